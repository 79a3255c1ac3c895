// Frames drawn by the renderer against the reference model, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/texture.h"
#include "display/display.h"
#include "model.h"
#include "platform/controls/host.h"
#include "render/frame.h"
#include "render/method.h"
#include "render/object.h"
#include "tests/support/against_model.h"
#include "tests/support/methods.h"
#include "tests/support/program.h"
#include "tests/support/support.h"

using namespace app;
using namespace render;
using namespace display;

namespace {

struct Lockstep : testing::Test {
    model::Screen m;
    std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(BITMAP_SIZE);

    // A plain screen of 320 x 200, or of 640 x 480 when large, for the program and the model.
    void Start(bool large) {
        if (large) setenv("GO32", "driver", 1);
        StartScreen();
        unsetenv("GO32");
        m.init(MAXX, MAXY);
        model::set_background(m, nullptr);
    }
    void TearDown() override { StopProgram(); }
};

// --- Single faces with random corners ------------------------------------------------------------

struct ModelCompareFaces : Lockstep {
    std::mt19937 rng{12345};

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // A coordinate mostly on the screen, sometimes far off it, sometimes on a pixel boundary.
    Fixed Coordinate(int size) {
        switch (Uniform(0, 29)) {
        case 0: return static_cast<Fixed>(rng()); // anywhere at all: behind the eye, say
        case 1:
        case 2:
        case 3: return Uniform(-3000, 3000) << 16;
        case 4:
        case 5:
        case 6: return Uniform(-20, size + 20) << 16;
        default: return Uniform(-30 << 16, (size + 30) << 16);
        }
    }
    void Corners(ScreenVertex* v, model::Corner* c, bool convex) {
        for (int k = 0; k < 4; ++k) {
            v[k].x = Coordinate(MAXX);
            v[k].y = Coordinate(MAXY);
            v[k].w = Uniform(0, 9) == 0 ? Uniform(1000, 4000) : Uniform(4000, 1 << 18);
            v[k].c = Uniform(-300 << 16, 300 << 16);
            // Unit normals in one hemisphere, as the loader makes them: their interpolation
            // never comes near zero, and the lighting's renormalisation holds for lengths of
            // about 1 and below.
            double nx = Uniform(-600, 600) / 1000.0, ny = Uniform(-600, 600) / 1000.0;
            v[k].nx = static_cast<Fixed>(nx * 65536);
            v[k].ny = static_cast<Fixed>(ny * 65536);
            v[k].nz = static_cast<Fixed>(std::sqrt(1 - nx * nx - ny * ny) * 65536);
            std::memcpy(&c[k], &v[k], sizeof c[k]);
        }
        // A convex, clockwise quad now and then, as the frame hands them over. Phong gets only
        // those: edges stepped past their corners would extrapolate the normals through zero,
        // which ends the program.
        if (convex || Uniform(0, 1)) {
            int cx = Uniform(0, MAXX), cy = Uniform(0, MAXY), rx = Uniform(1, 200),
                ry = Uniform(1, 150);
            const int sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                v[k].x = c[k].x =
                    (cx + sx[k] * rx + Uniform(-rx / 3, rx / 3)) * 65536 + Uniform(0, 65535);
                v[k].y = c[k].y =
                    (cy + sy[k] * ry + Uniform(-ry / 3, ry / 3)) * 65536 + Uniform(0, 65535);
            }
        }
    }
    void Texture(int w, int h) {
        texture_file::PutSize(texture.data(), w, h);
        for (int i = 0; i < texture_file::MAX_PIXELS; ++i)
            texture[texture_file::RECORD_HEADER + i] = static_cast<std::uint8_t>(Uniform(0, 255));
    }

    template <class Draw> void Run(const char* what, Draw draw, bool convex = false) {
        for (bool large : {false, true}) {
            Start(large);
            for (int face = 0; face < 1500; ++face) {
                ScreenVertex v[4];
                model::Corner c[4];
                Corners(v, c, convex);
                draw(v, c);
                std::string diff = Difference(m);
                ASSERT_EQ(diff, "") << what << ", face " << face << (large ? " at 640x480" : "");
                if (face % 50 == 49) {
                    hide();
                    model::hide(m);
                }
            }
            TearDown();
        }
    }
};

TEST_F(ModelCompareFaces, FlatFill) {
    Run("flat", [&](ScreenVertex* v, model::Corner* c) {
        int colour = Uniform(-1000, 1000);
        FillArea(v, colour);
        model::fill_area(m, c, colour);
    });
}

TEST_F(ModelCompareFaces, Gouraud) {
    Run("gouraud", [&](ScreenVertex* v, model::Corner* c) {
        Gouraud(v);
        model::gouraud(m, c);
    });
}

TEST_F(ModelCompareFaces, Phong) {
    Run(
        "phong",
        [&](ScreenVertex* v, model::Corner* c) {
            const int light_cases[][3] = {
                {0, 65536, 0}, {37837, 37837, 37837}, {0, 0, -65536}, {46340, 0, 46340}};
            const int* l = light_cases[Uniform(0, 3)];
            for (int k = 0; k < 3; ++k) light[k] = l[k];
            color = static_cast<std::int8_t>(Uniform(-128, 127));
            GOURAUD_COLORS = Uniform(0, 120);
            model::Shading s{{l[0], l[1], l[2]}, GOURAUD_COLORS, color};
            Phong(v);
            model::phong(m, c, s);
        },
        true);
}

TEST_F(ModelCompareFaces, TextureMapping) {
    const int sizes[][2] = {{64, 64}, {32, 32}, {128, 32}, {16, 256}, {1, 1}, {64, 1}};
    Run("texture", [&](ScreenVertex* v, model::Corner* c) {
        const int* size = sizes[Uniform(0, 5)];
        Texture(size[0], size[1]);
        InverseMap(v, texture.data());
        model::inverse_map(m, c, texture.data());
    });
}

// --- Whole frames of the generated solids --------------------------------------------------------

// The program started on a solid, at 320 x 200 or at 640 x 480, with the model beside it: the
// background of the start-up's background bitmap, the texture bitmap in the buffer.
struct ModelCompareSolids : Lockstep {
    void Start(const char* solid, bool large) {
        if (large) setenv("GO32", "driver", 1);
        StartProgram(solid);
        unsetenv("GO32");
        m.init(MAXX, MAXY);
        Seek(currb); // the background bitmap once more, for the model's painter
        const std::vector<std::uint8_t> back(bitmap, bitmap + BITMAP_SIZE);
        Seek(curr);
        model::set_background(m, back.data());
    }
};

TEST_F(ModelCompareSolids, FramesMatchTheModel) {
    const std::string pictures = testing::TempDir() + "plovik-pictures";
    std::filesystem::create_directories(pictures);
    for (const char* solid : {"box", "sphere", "prism"}) {
        for (bool large : {false, true}) {
            Start(solid, large);
            ASSERT_EQ(Difference(m), "") << solid << ": the background";
            const model::Object mo = ModelOf();
            std::int32_t ex = 0, ez = 256, lx = 0, lz = 0, r = 0x20000;
            int frame = 0;
            for (const MethodSetting& s : TabCycle()) {
                const MethodRules& rules = METHOD_RULES[s.method];
                mode = s.method;
                color = s.color;
                GOURAUD_COLORS = s.shades;
                for (int k = 0; k < 60; ++k, ++frame) {
                    // The eye circles and comes closer and goes away again; the light turns.
                    ex += 7;
                    ez += (frame / 40) % 2 ? -5 : 3;
                    lx += 3;
                    lz += 2;
                    r = 57344 + ((frame * 3072) % (40 * 3072));
                    app::eye = {ex - 1, ez - 1, 1, 1, r, 0};
                    app::lamp = {lx - 1, lz - 1, 1, 1};
                    EyeUpdate();
                    LightUpdate();
                    std::string camera;
                    const model::Camera cam = CameraNow(&camera);
                    ASSERT_EQ(camera, "") << "frame " << frame;
                    Refresh(bitmap);
                    model::refresh(m, mo, cam, bitmap);
                    ASSERT_EQ(Difference(m), "") << solid << ", " << rules.name << ", frame "
                                                 << frame << (large ? " at 640x480" : "");
                    // Outside the spans just drawn the screen shows the background: nothing of an
                    // earlier frame is left behind.
                    for (int y = 0; y < MAXY; ++y)
                        for (int px = 0; px < MAXX; ++px) {
                            bool drawn = y >= oldfirsty && y < oldlasty && px >= oldfirst[y] &&
                                         px < oldlast[y];
                            std::size_t at = static_cast<std::size_t>(y) * MAXX + px;
                            if (!drawn) {
                                ASSERT_EQ(screen[at], background[at])
                                    << "left behind at " << px << ", " << y;
                            }
                        }
                    if (k == 30 && (rules.rasterizer == Rasterizer::FILL_AREA || !large))
                        host::dump_png(pictures + "/" + solid + "-" + rules.name +
                                       (large ? "-640" : "-320") + ".png");
                }
            }
            TearDown();
        }
    }
}

} // namespace
