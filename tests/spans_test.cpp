// Every version of the span loops this machine runs against the plain loops, byte for byte: on
// random rows, on rows that stop the program, and on whole frames of the generated solids.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/test.h"
#include "display/asm.h"
#include "frame.h"
#include "platform/host.h"
#include "render/spans.h"
#include "render/vector.h"
#include "support.h"

namespace {

// The vector versions built in and runnable here.
std::vector<const SpanLoops*> Twins() {
    std::vector<const SpanLoops*> twins;
    for (const SpanLoops* loops : {sse2_loops, avx2_loops})
        if (loops && loops->runs()) twins.push_back(loops);
    return twins;
}

// Where the two rows or frames first differ, if they do.
std::string Diff(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got) {
    for (std::size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return "byte " + std::to_string(i) + ": plain " + std::to_string(want[i]) + ", twin " +
                   std::to_string(got[i]);
    return "";
}

// Thrown instead of ending the program, so that the row drawn up to the stop can be compared.
struct Stopped {};

struct Rows : testing::Test {
    std::mt19937 rng{777};
    static constexpr int kWidth = 640;

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::int32_t Any() { return static_cast<std::int32_t>(rng()); }

    // A row of the screen: mostly short or clipped ones, whose ends and groups matter most.
    void Ends(std::int32_t& from, std::int32_t& to) {
        switch (Uniform(0, 3)) {
        case 0: // short, anywhere
            from = Uniform(0, kWidth);
            to = std::min(kWidth, from + Uniform(0, 40));
            break;
        case 1: // starting or ending on a group boundary
            from = Uniform(0, kWidth / 16) * 16;
            to = std::min(kWidth, from + Uniform(0, 300));
            if (Uniform(0, 1)) to &= ~7;
            break;
        case 2: // the whole width, or up to one end
            from = Uniform(0, 1) ? 0 : Uniform(0, kWidth);
            to = Uniform(0, 1) ? kWidth : Uniform(from, kWidth);
            break;
        default:
            from = Uniform(0, kWidth);
            to = Uniform(from, kWidth);
        }
    }

    // Draws with the plain loop and with every twin into copies of one random row and compares
    // them; a row that stops the program is compared as it stood at the stop.
    template <class Draw> void Compare(const char* what, int rows, Draw draw) {
        const std::vector<const SpanLoops*> twins = Twins();
        if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
        AtFatalExit = nullptr;
        int stopped = 0;
        for (int i = 0; i < rows; ++i) {
            std::vector<std::uint8_t> row(kWidth);
            for (auto& b : row) b = static_cast<std::uint8_t>(rng());
            const std::vector<std::uint8_t> before = row;
            const std::mt19937 state = rng;
            // Each version draws the same row: the generator is set back before each.
            auto run = [&](const SpanLoops& loops, std::vector<std::uint8_t>& out) {
                rng = state;
                AtFatalExit = [] { throw Stopped{}; };
                bool stop = false;
                try {
                    draw(loops, out.data());
                } catch (const Stopped&) {
                    stop = true;
                }
                AtFatalExit = nullptr;
                return stop;
            };
            std::vector<std::uint8_t> want = before;
            const bool stops = run(plain_loops, want);
            stopped += stops;
            for (const SpanLoops* twin : twins) {
                std::vector<std::uint8_t> got = before;
                ASSERT_EQ(run(*twin, got), stops) << what << " row " << i << ", " << twin->name;
                ASSERT_EQ(Diff(want, got), "")
                    << what << " row " << i << ", " << twin->name << (stops ? " (stopped)" : "");
            }
        }
        RecordProperty(std::string(what) + "_stopped", stopped);
    }
};

TEST_F(Rows, Gouraud) {
    Compare("gouraud", 30000, [&](const SpanLoops& loops, std::uint8_t* line) {
        std::int32_t from, to;
        Ends(from, to);
        // Steps of every size: wrapping sums included.
        const Fixed c = Any(), dc = Any() >> Uniform(0, 31);
        loops.gouraud(line, from, to, c, dc);
    });
}

TEST_F(Rows, Phong) {
    Compare("phong", 30000, [&](const SpanLoops& loops, std::uint8_t* line) {
        std::int32_t from, to;
        Ends(from, to);
        Lighting l{{Any() >> 14, Any() >> 14, Any() >> 14}, Uniform(-200, 200), Any() & ~0xFFFF};
        Vector n, dn;
        for (int k = 0; k < 3; ++k) {
            n[k] = Uniform(-70000, 70000);
            dn[k] = Uniform(-3000, 3000) >> Uniform(0, 10);
        }
        switch (Uniform(0, 5)) {
        case 0: // passing through a normal of no length somewhere in the row, or just beside it
        {
            const std::int32_t at = Uniform(from, std::max(from, to - 1)) + Uniform(-1, 1);
            for (int k = 0; k < 3; ++k) n[k] = sub(Uniform(0, 255), imul(at - from, dn[k]));
            break;
        }
        case 1: // anything at all: lengths that overflow, steps that wrap
            for (int k = 0; k < 3; ++k) {
                n[k] = Any() >> Uniform(0, 20);
                dn[k] = Any() >> Uniform(0, 31);
            }
            break;
        case 2: // normals whose length comes out so short that the quotients saturate
        {
            const Vector saturating[] = {{1852831169, -540238193, -828683822},
                                         {-1849918672, -1936993098, -1794873867},
                                         {-81356001, 63082260, 84662555},
                                         {-23012691, 25159301, -32999669}};
            const Fixed* pick = saturating[Uniform(0, 3)];
            for (int k = 0; k < 3; ++k) {
                n[k] = pick[k];
                dn[k] = Uniform(0, 1) ? 0 : Uniform(-2, 2);
            }
            break;
        }
        default:
            break;
        }
        loops.phong(line, from, to, n, dn, l);
    });
}

TEST_F(Rows, Texture) {
    // A whole record: the header before the texels may be read by the vector loops.
    std::vector<std::uint8_t> record(BITMAP_SIZE);
    for (auto& t : record) t = static_cast<std::uint8_t>(rng());
    const std::uint8_t* texels = record.data() + 8;
    const int sizes[][2] = {{64, 64}, {32, 32}, {128, 32}, {16, 256}, {1, 1}, {64, 1}, {4096, 1}};
    Compare("texture", 30000, [&](const SpanLoops& loops, std::uint8_t* line) {
        std::int32_t from, to;
        Ends(from, to);
        const int* size = sizes[Uniform(0, 6)];
        const Texture t{texels, size[0], size[1], std::min(size[1], 64), std::min(size[0], 64)};
        Scan s;
        // u, v and w at both ends of the row, as a face hands them over, or anything at all.
        const int n = std::max(1, to - from);
        const Fixed w0 = Uniform(1, 1 << 18), w1 = Uniform(1, 1 << 18);
        const Fixed u0 = Uniform(-4, 80) << 16, u1 = Uniform(-4, 80) << 16;
        const Fixed v0 = Uniform(-4, 80) << 16, v1 = Uniform(-4, 80) << 16;
        s.x = imul(u0 >> 8, w0 >> 8);
        s.y = imul(v0 >> 8, w0 >> 8);
        s.z = w0;
        s.dx = idiv(sub(imul(u1 >> 8, w1 >> 8), s.x), n);
        s.dy = idiv(sub(imul(v1 >> 8, w1 >> 8), s.y), n);
        s.dz = idiv(sub(w1, w0), n);
        switch (Uniform(0, 5)) {
        case 0: // w passing through 0 at a multiple of 16, or beside it
        {
            const std::int32_t at = (Uniform(from, to) & ~15) + Uniform(-1, 1);
            s.dz = Uniform(-5000, 5000);
            s.z = neg(imul(at - from, s.dz));
            break;
        }
        case 1:
            s = {Any(),
                 Any(),
                 Any(),
                 Any() >> Uniform(0, 31),
                 Any() >> Uniform(0, 31),
                 Any() >> Uniform(0, 31)};
            break;
        default:
            break;
        }
        loops.texture(line, from, to, s, t);
    });
}

// The same rows really end the program, in every version, as the plain loops do.
struct RowsDeathTest : Rows {};

TEST_F(RowsDeathTest, NoLengthOrNoDepthEndsTheProgram) {
    std::vector<const SpanLoops*> all = Twins();
    all.insert(all.begin(), &plain_loops);
    std::vector<std::uint8_t> line(kWidth);
    const Lighting l{{0, 65536, 0}, 8, 100 << 16};
    const Vector n = {65536, 0, 0}, dn = {-4096, 0, 0}; // no length at column 32
    std::vector<std::uint8_t> record(BITMAP_SIZE);
    const Texture t{record.data() + 8, 64, 64, 64, 64};
    const Scan s = {1 << 20, 1 << 20, 48 * 100, 10, 10, -100}; // w 0 at column 48
    for (const SpanLoops* loops : all) {
        EXPECT_EXIT(STDOUT_TO_STDERR(loops->phong(line.data(), 16, 300, n, dn, l)),
                    testing::ExitedWithCode(1), "^b==0$")
            << loops->name;
        EXPECT_EXIT(STDOUT_TO_STDERR(loops->texture(line.data(), 0, 300, s, t)),
                    testing::ExitedWithCode(1), "^b==0$")
            << loops->name;
    }
}

TEST(SpanLoops, TheWidestVersionThatRunsIsInUse) {
    const SpanLoops* widest = &plain_loops;
    for (const SpanLoops* loops : {sse2_loops, avx2_loops})
        if (loops && loops->runs()) widest = loops;
    EXPECT_EQ(span_loops, widest) << span_loops->name << " in use, " << widest->name << " runs";
}

// The rasterizers draw their rows through the loops in use, whichever they are.
using Through = Screen;

TEST_F(Through, TheRasterizersDrawThroughTheLoopsInUse) {
    static int calls[3];
    const SpanLoops counting = {
        "counting", [] { return true; },
        [](std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc) {
            ++calls[0];
            GouraudRow(line, from, to, c, dc);
        },
        [](std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* n, const Fixed* dn,
           const Lighting& l) {
            ++calls[1];
            PhongRow(line, from, to, n, dn, l);
        },
        [](std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& s,
           const Texture& t) {
            ++calls[2];
            TextureRow(line, from, to, s, t);
        }};
    const SpanLoops* was = span_loops;
    span_loops = &counting;
    ScreenVertex v[4];
    Corners({{10, 50, 10, 50}, {10, 10, 20, 20}}, v); // rows 10 to 20
    for (auto& c : v) {
        c.w = 65536;
        c.nx = 65536;
    }
    std::vector<std::uint8_t> texture(BITMAP_SIZE);
    texture[0] = texture[4] = 64;
    Gouraud(v);
    Phong(v);
    InverseMap(v, texture.data());
    span_loops = was;
    EXPECT_EQ(calls[0], 11);
    EXPECT_EQ(calls[1], 11);
    EXPECT_EQ(calls[2], 11);
}

// Faces whose normals or depths pass through zero, drawn through the whole rasterizer: where
// one stops the program part-way, every version leaves the same screen and span tables.
struct Stopping : Screen {
    std::mt19937 rng{4242};
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // The screen, the span tables and whether the face stopped the program.
    std::vector<std::uint8_t> Draw(const SpanLoops& loops, void (*draw)(const ScreenVertex*),
                                   const ScreenVertex* v) {
        std::memset(screen, 0x5A, static_cast<std::size_t>(MAXX) * MAXY);
        FreshRecord();
        const SpanLoops* was = span_loops;
        span_loops = &loops;
        AtFatalExit = [] { throw Stopped{}; };
        bool stopped = false;
        try {
            draw(v);
        } catch (const Stopped&) {
            stopped = true;
        }
        AtFatalExit = nullptr;
        span_loops = was;
        std::vector<std::uint8_t> shot(screen, screen + MAXX * MAXY);
        for (int y = 0; y < MAXY; ++y) {
            shot.push_back(static_cast<std::uint8_t>(firstx[y]));
            shot.push_back(static_cast<std::uint8_t>(last[y]));
        }
        shot.push_back(stopped);
        return shot;
    }
};

std::vector<std::uint8_t> stopping_texture(BITMAP_SIZE, 77);

TEST_F(Stopping, EveryVersionStopsWhereThePlainLoopsStop) {
    const std::vector<const SpanLoops*> twins = Twins();
    if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
    stopping_texture[0] = stopping_texture[4] = 64;
    light[0] = 37837, light[1] = 37837, light[2] = 37837;
    GOURAUD_COLORS = 20;
    color = 40;
    int stops[2] = {};
    for (int face = 0; face < 3000; ++face) {
        ScreenVertex v[4];
        const int cx = Uniform(0, MAXX), cy = Uniform(0, MAXY), rx = Uniform(1, 150),
                  ry = Uniform(1, 60);
        const int sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            v[k] = {};
            v[k].x = (cx + sx[k] * rx) * 65536 + Uniform(0, 65535);
            v[k].y = (cy + sy[k] * ry) * 65536 + Uniform(0, 65535);
            // Opposite normals and depths of opposite sign on the left and the right: the
            // interpolation passes through zero somewhere in the rows.
            v[k].nx = sx[k] * Uniform(1, 65536);
            v[k].ny = Uniform(-300, 300);
            v[k].w = sx[k] * Uniform(1, 1 << 17);
        }
        // Now and then no depth at all down the left edge, which may start on a group boundary.
        if (Uniform(0, 2) == 0) {
            v[0].w = v[2].w = 0;
            if (Uniform(0, 1)) v[0].x = v[2].x = (v[0].x >> 20) << 20;
        }
        void (*const methods[2])(const ScreenVertex*) = {
            Phong, [](const ScreenVertex* c) { InverseMap(c, stopping_texture.data()); }};
        for (int m = 0; m < 2; ++m) {
            auto* draw = methods[m];
            const auto want = Draw(plain_loops, draw, v);
            stops[m] += want.back();
            for (const SpanLoops* twin : twins)
                ASSERT_EQ(Diff(want, Draw(*twin, draw, v)), "")
                    << "face " << face << ", " << twin->name << (want.back() ? " (stopped)" : "");
        }
    }
    RecordProperty("phong_stopped", stops[0]);
    RecordProperty("texture_stopped", stops[1]);
}

// --- Whole frames
// -------------------------------------------------------------------------------------

struct Frames : testing::Test {
    std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(BITMAP_SIZE);
    const SpanLoops* was = span_loops;

    void TearDown() override {
        span_loops = was;
        TextMode();
        UnInit();
        std::free(background);
        background = nullptr;
    }
    void Bitmap(std::int32_t n) {
        f = std::fopen(Asset("texture.gfx").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fread(palette, 1, 768, f), 768u);
        bitmap = texture.data();
        Seek(n);
        std::fclose(f);
        f = nullptr;
    }
    // Every method in turn, the eye circling, coming close and going away, with the loops given.
    // Returns every frame with its span tables and pixel count.
    std::vector<std::vector<std::uint8_t>> Draw(const char* solid, bool large,
                                                const SpanLoops& loops) {
        if (large)
            setenv("GO32", "driver", 1);
        else
            unsetenv("GO32");
        host::reset();
        GraphMode();
        unsetenv("GO32");
        SetUpHide();
        pixels = 0;
        std::FILE* file = std::fopen(Asset(solid).c_str(), "rb");
        EXPECT_NE(file, nullptr) << solid;
        if (!file) return {};
        Init(file);
        std::fclose(file);
        Bitmap(34);
        SetBackGround(texture.data());
        Bitmap(20);
        span_loops = &loops;
        const int settings[7][2] = {{64, 0},    {128, 0}, {64, 0},  {96, 15},
                                    {128, 120}, {32, 8},  {118, 65}};
        std::vector<std::vector<std::uint8_t>> frames;
        for (int m = 0; m < 7; ++m) {
            mode = static_cast<std::int8_t>(m);
            color = static_cast<std::int8_t>(settings[m][0]);
            GOURAUD_COLORS = settings[m][1];
            for (int k = 0; k < 40; ++k) {
                const int frame = m * 40 + k;
                x = frame * 7, z = 256 + frame * 3, dx = 1, dz = 1;
                radius = 50000 + (frame * 4099) % 150000;
                lightx = frame * 3, lightz = frame * 2, lightdx = 1, lightdz = 1;
                EyeUpdate();
                LightUpdate();
                Refresh(texture.data());
                std::vector<std::uint8_t> shot(screen, screen + MAXX * MAXY);
                auto keep = [&shot](const void* p, std::size_t n) {
                    const auto* b = static_cast<const std::uint8_t*>(p);
                    shot.insert(shot.end(), b, b + n);
                };
                keep(oldfirst, sizeof(std::int32_t) * MAXY);
                keep(oldlast, sizeof(std::int32_t) * MAXY);
                keep(&oldfirsty, sizeof oldfirsty);
                keep(&oldlasty, sizeof oldlasty);
                keep(&pixels, sizeof pixels);
                frames.push_back(std::move(shot));
            }
        }
        TearDown();
        return frames;
    }
};

TEST_F(Frames, EveryVersionDrawsThePlainFrames) {
    const std::vector<const SpanLoops*> twins = Twins();
    if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
    for (const char* solid : {"box", "sphere", "prism"})
        for (bool large : {false, true}) {
            const auto want = Draw(solid, large, plain_loops);
            for (const SpanLoops* twin : twins) {
                const auto got = Draw(solid, large, *twin);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(Diff(want[i], got[i]), "")
                        << solid << (large ? " 640x480" : " 320x200") << ", frame " << i
                        << " (method " << i / 40 << "), " << twin->name;
            }
        }
}

} // namespace
