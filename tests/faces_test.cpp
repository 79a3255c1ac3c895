// Every version of the per-face work this machine runs against the plain one, byte for byte: on
// random faces drawn one at a time, on whole frames (screen, span tables, pixel count and
// vertex caches), and on faces with a vertex of no depth; none of it may end the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/texture.h"
#include "render/bitmap.h"
#include "render/faces.h"
#include "render/method.h"
#include "render/object.h"
#include "render/spans.h"
#include "tests/support/canvas.h"
#include "tests/support/methods.h"
#include "tests/support/program.h"
#include "tests/support/twins.h"
#include "tools/solids.h"

using namespace render;
using namespace display;

namespace {

// The vector versions built in and runnable here.
std::vector<const FaceLoops*> Twins() {
    return Runnable<FaceLoops>({sse2_faces, avx2_faces, simd128_faces});
}

void Keep(std::vector<std::uint8_t>& shot, const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    shot.insert(shot.end(), b, b + n);
}

// The screen, the span tables, the pixel count and every vertex cache.
std::vector<std::uint8_t> Snapshot() {
    std::vector<std::uint8_t> shot(screen, screen + MAXX * MAXY);
    for (auto* table : {firstx, last, oldfirst, oldlast})
        Keep(shot, table, sizeof(std::int32_t) * MAXY);
    for (const std::int32_t* v : {&firsty, &lasty, &oldfirsty, &oldlasty}) Keep(shot, v, 4);
    Keep(shot, &pixels, sizeof pixels);
    for (std::int32_t i = 0; i < object.nverts; ++i) {
        const Vertex& v = object.verts[i];
        Keep(shot, &v.stamp, 1);
        if (v.stamp == 0) continue; // never projected: the cache holds nothing
        for (const Fixed* w : {&v.px, &v.py, &v.pw, &v.shade}) Keep(shot, w, 4);
    }
    return shot;
}

// Runs draw with the given version of the per-face work; whether it ended the program (which
// nothing here may do: it is caught so that the test says so).
template <class Draw> bool With(const FaceLoops& loops, Draw draw) {
    const FaceLoops* was = face_loops;
    face_loops = &loops;
    Survive survive;
    bool ended = false;
    try {
        draw();
    } catch (const Ended&) {
        ended = true;
    }
    face_loops = was;
    return ended;
}

using FacesInUse = Screen;

TEST_F(FacesInUse, TheWidestVersionThatRunsIsInUse) {
    const FaceLoops* widest = &plain_faces;
    for (const FaceLoops* loops : {sse2_faces, avx2_faces, simd128_faces})
        if (loops && loops->runs()) widest = loops;
    // The choice is made by the first face drawn, whichever test draws it.
    ScreenVertex v[4];
    Corners({{10, 20, 10, 20}, {10, 10, 12, 12}}, v);
    face_loops->fill_area(v, 7);
    EXPECT_EQ(At(15, 11), 7);
    EXPECT_EQ(face_loops, widest) << face_loops->name << " in use, " << widest->name << " runs";
}

// --- One face at a time --------------------------------------------------------------------------

struct FacesOne : Screen {
    std::mt19937 rng{2024};
    std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(BITMAP_SIZE);

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::int32_t Any() { return static_cast<std::int32_t>(rng()); }

    void SetUp() override {
        Screen::SetUp();
        for (auto& t : texture) t = static_cast<std::uint8_t>(rng());
        texture[0] = texture[4] = 64;
        texture[1] = texture[2] = texture[3] = texture[5] = texture[6] = texture[7] = 0;
        light[0] = 37837, light[1] = -37837, light[2] = 37837;
        GOURAUD_COLORS = 20;
        color = 40;
    }

    // Corners of one of the kinds of face that matter to the walk.
    void Face(int kind, ScreenVertex* v) {
        const int cx = Uniform(-40, MAXX + 40), cy = Uniform(-40, MAXY + 40);
        int reach = 3;
        switch (kind) {
        case 0: reach = 2; break;  // a pixel or two, as most faces of a dense solid
        case 1: reach = 12; break; // a few rows
        case 2: reach = 90; break; // tall
        default: break;
        }
        for (int k = 0; k < 4; ++k) {
            v[k] = {};
            v[k].x = (cx + Uniform(-reach, reach)) * 65536 + Uniform(0, 65535);
            v[k].y = (cy + Uniform(-reach, reach)) * 65536 + Uniform(0, 65535);
        }
        switch (kind) {
        case 3: // a triangle, its last corner doubled, as the importer makes them
            v[3] = v[2];
            break;
        case 4: // every corner in one pixel row, some on equal y
            for (int k = 0; k < 4; ++k)
                v[k].y = (cy << 16) + (Uniform(0, 1) ? 1000 : Uniform(0, 65535));
            break;
        case 5: // anything at all: edges that wrap, divisors at their limits
            for (int k = 0; k < 4; ++k) {
                v[k].x = Any() >> Uniform(0, 12);
                v[k].y = Any() >> Uniform(0, 20);
            }
            break;
        case 6: // an upright rectangle, wound either way
        {
            const int w = Uniform(0, 6), h = Uniform(0, 3);
            const Fixed x0 = cx << 16, y0 = cy << 16;
            const bool back = Uniform(0, 1);
            v[0].x = v[2].x = back ? x0 + (w << 16) : x0;
            v[1].x = v[3].x = back ? x0 : x0 + (w << 16);
            v[0].y = v[1].y = y0;
            v[2].y = v[3].y = y0 + (h << 16) + Uniform(0, 65535);
            break;
        }
        default: break;
        }
        for (int k = 0; k < 4; ++k) {
            v[k].c = Any() >> Uniform(0, 8);
            v[k].w = Uniform(0, 7) ? Uniform(1, 1 << 18) : Uniform(-2000, 2000);
            v[k].nx = Uniform(-65536, 65536);
            v[k].ny = Uniform(-65536, 65536);
            v[k].nz = Uniform(-65536, 65536);
        }
        if (Uniform(0, 9) == 0) // opposite normals: one of no length on the way, now and then
            for (int k = 0; k < 4; ++k) {
                const int s = (k & 1) ? 1 : -1;
                v[k].nx = s * 65536;
                v[k].ny = v[k].nz = 0;
            }
    }

    // The face drawn by the method with the version given, from the same screen and record.
    std::vector<std::uint8_t> Draw(const FaceLoops& loops, int method, const ScreenVertex* v) {
        std::memset(screen, 0x5A, static_cast<std::size_t>(MAXX) * MAXY);
        FreshRecord();
        pixels = 0;
        const bool ended = With(loops, [&] {
            switch (method) {
            case 0: face_loops->fill_area(v, 0x3C); break;
            case 1: face_loops->gouraud(v); break;
            case 2: face_loops->phong(v); break;
            default: face_loops->inverse_map(v, texture.data()); break;
            }
        });
        EXPECT_FALSE(ended) << loops.name;
        return Snapshot();
    }
};

TEST_F(FacesOne, EveryVersionDrawsThePlainFaces) {
    const std::vector<const FaceLoops*> twins = Twins();
    if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
    const char* const methods[] = {"flat", "gouraud", "phong", "texture"};
    for (int face = 0; face < 40000; ++face) {
        ScreenVertex v[4];
        const int kind = Uniform(0, 7);
        Face(kind, v);
        const int method = face % 4;
        const auto want = Draw(plain_faces, method, v);
        for (const FaceLoops* twin : twins)
            ASSERT_EQ(FirstDifference(want, Draw(*twin, method, v)), "")
                << "face " << face << " (kind " << kind << "), " << methods[method] << ", "
                << twin->name;
    }
}

// --- Whole frames --------------------------------------------------------------------------------

// A dense solid of small faces (the sphere's construction, finer), and the solids of the
// samples; with assimp-testmodels, an imported model of triangles too.
struct FacesFrames : testing::Test {
    std::filesystem::path dir;

    void TearDown() override {
        StopProgram();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // The program started on the object file given, at 320 x 200 or 640 x 480.
    void Start(const std::string& file, bool large) {
        if (large) setenv("GO32", "driver", 1);
        PowerOn();
        app::AllocateBitmap();
        app::LoadFiles(std::fopen(file.c_str(), "rb"), OpenAsset("texture.gfx"));
        app::StartGraphics();
        app::FirstPicture();
        unsetenv("GO32");
    }

    // Every method in turn with the version given, the eye circling, coming close and going away:
    // every frame's snapshot.
    std::vector<std::vector<std::uint8_t>> Draw(const std::string& file, bool large,
                                                const FaceLoops& loops, int per_method) {
        Start(file, large);
        std::vector<std::vector<std::uint8_t>> frames;
        for (const MethodSetting& s : TabCycle()) {
            mode = s.method;
            color = s.color;
            GOURAUD_COLORS = s.shades;
            for (int k = 0; k < per_method; ++k) {
                const int frame = s.method * per_method + k;
                app::eye = {frame * 7, 256 + frame * 3, 1, 1, 50000 + (frame * 4099) % 150000, 0};
                app::lamp = {frame * 3, frame * 2, 1, 1};
                app::EyeUpdate();
                app::LightUpdate();
                EXPECT_FALSE(With(loops, [] { Refresh(app::bitmap); })) << loops.name;
                frames.push_back(Snapshot());
            }
        }
        StopProgram();
        return frames;
    }

    void Compare(const std::string& name, const std::string& file, int per_method) {
        const std::vector<const FaceLoops*> twins = Twins();
        if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
        for (bool large : {false, true}) {
            const auto want = Draw(file, large, plain_faces, per_method);
            for (const FaceLoops* twin : twins) {
                const auto got = Draw(file, large, *twin, per_method);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(FirstDifference(want[i], got[i]), "")
                        << name << (large ? " 640x480" : " 320x200") << ", frame " << i
                        << " (method " << i / per_method << "), " << twin->name;
            }
        }
    }

    std::string Scratch() {
        dir =
            std::filesystem::temp_directory_path() / ("plovik-faces-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }
};

TEST_F(FacesFrames, EveryVersionDrawsThePlainFramesOfTheSamples) {
    for (const char* solid : {"box", "sphere", "prism"}) Compare(solid, Asset(solid), 30);
}

// The twins call the rows of the span loops of their own lanes directly when those are in use,
// and through span_loops otherwise: both ways, with every version of the span loops.
TEST_F(FacesFrames, EveryVersionDrawsThePlainFramesWithEveryVersionOfTheSpanLoops) {
    const SpanLoops* const was = span_loops;
    for (const SpanLoops* loops :
         Runnable<SpanLoops>({&plain_loops, sse2_loops, avx2_loops, simd128_loops})) {
        span_loops = loops;
        Compare(std::string("sphere, ") + loops->name, Asset("sphere"), 10);
    }
    span_loops = was;
}

TEST_F(FacesFrames, EveryVersionDrawsThePlainFramesOfADenseSolid) {
    const std::string file = Scratch() + "/dense";
    const std::string text = FormatSolid(MakeSphere("dense", 40, 0.8));
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    Compare("dense", file, 6);
}

#ifdef PLOVIK_IMPORT
TEST_F(FacesFrames, EveryVersionDrawsThePlainFramesOfAnImportedModel) {
    const char* const model = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/"
                              "2CylinderEngine.glb";
    if (!std::filesystem::exists(model)) GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::string file = Scratch() + "/engine";
    const std::string command =
        std::string(PLOVIK_IMPORT) + " " + model + " " + file + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Compare("engine", file, 2);
}
#endif

// --- A vertex of no depth ------------------------------------------------------------------------

// A wall of faces turned to the eye at the origin, which looks along +z; vertex `flat` of it
// is moved into the plane of the eye (depth 0), where it is projected as at the least depth.
struct FacesDepth : Screen {
    std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(BITMAP_SIZE, 9);

    void SetUp() override {
        Screen::SetUp();
        texture[0] = texture[4] = 64;
        texture[1] = texture[2] = texture[3] = texture[5] = texture[6] = texture[7] = 0;
        pos[0] = pos[1] = pos[2] = 0;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) view[r][k] = r == k ? 65536 : 0;
    }

    // columns x rows faces of corners in a grid at depth 2.0, the faces listed row by row.
    static void Wall(int columns, int rows, int flat, bool hidden) {
        std::free(object.verts);
        std::free(object.polys);
        const int across = columns + 1;
        object.nverts = across * (rows + 1);
        object.npolys = columns * rows;
        object.verts = static_cast<Vertex*>(std::calloc(object.nverts + 1, sizeof(Vertex)));
        object.polys = static_cast<Polygon*>(std::calloc(object.npolys + 1, sizeof(Polygon)));
        for (int i = 0; i < object.nverts; ++i) {
            Vertex& v = object.verts[i];
            v.x = (i % across - columns / 2) * 3000;
            v.y = (rows / 2 - i / across) * 3000;
            v.z = 2 * 65536;
            v.nz = -65536;
        }
        object.verts[flat].z = 0;
        for (int f = 0; f < object.npolys; ++f) {
            Polygon& p = object.polys[f];
            const int c = f % columns, r = f / columns, v0 = r * across + c;
            const int corner[4] = {v0, v0 + 1, v0 + across, v0 + across + 1};
            for (int k = 0; k < 4; ++k) p.corner[k] = &object.verts[corner[k]];
            // The faces that use the flat vertex face away when it is to stay unprojected.
            bool uses = false;
            for (int k : corner) uses = uses || k == flat;
            p.nz = hidden && uses ? 65536 : -65536;
            p.index = f;
        }
    }
};

TEST_F(FacesDepth, EveryVersionProjectsAVertexOfNoDepthAsThePlainFacesDo) {
    const std::vector<const FaceLoops*> twins = Twins();
    if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
    const struct {
        const char* what;
        int columns, rows, flat;
        bool hidden;
    } cases[] = {
        {"in the first face", 4, 4, 1, false},
        {"a later corner of a face", 4, 4, 6, false},
        {"far into the faces, past the first batch", 40, 40, 41 * 30 + 17, false},
        {"in the last face", 40, 40, 41 * 41 - 1, false},
        {"only in faces turned away", 40, 40, 41 * 20 + 20, true},
    };
    for (const auto& c : cases)
        for (const MethodRules& rules : METHOD_RULES) {
            mode = rules.method;
            GOURAUD_COLORS = 15;
            auto frame = [&](const FaceLoops& loops) {
                Wall(c.columns, c.rows, c.flat, c.hidden);
                std::memset(screen, 0x5A, static_cast<std::size_t>(MAXX) * MAXY);
                FreshRecord();
                oldfirsty = oldlasty = 0; // nothing of an earlier frame to restore
                pixels = 0;
                chk = 0;
                EXPECT_FALSE(With(loops, [&] { Refresh(texture.data()); }))
                    << c.what << ", " << rules.name << ", " << loops.name;
                return Snapshot();
            };
            const auto want = frame(plain_faces);
            // Projected at depth 1/65536: the largest inverse depth, when it is projected at all.
            EXPECT_EQ(object.verts[c.flat].stamp != 0, !c.hidden) << c.what << ", " << rules.name;
            if (!c.hidden) {
                EXPECT_EQ(object.verts[c.flat].pw, 2147483647) << c.what;
            }
            for (const FaceLoops* twin : twins)
                EXPECT_EQ(FirstDifference(want, frame(*twin)), "")
                    << c.what << ", " << rules.name << ", " << twin->name;
        }
}

} // namespace
