// Every version of the span loops this machine runs against the plain loops, byte for byte: on
// random rows, on rows and faces whose normals vanish or whose w passes through 0, and on whole
// frames of the generated solids.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/texture.h"
#include "display/display.h"
#include "platform/controls/host.h"
#include "render/frame.h"
#include "render/object.h"
#include "render/spans.h"
#include "tests/support/canvas.h"
#include "tests/support/methods.h"
#include "tests/support/program.h"
#include "tests/support/support.h"
#include "tests/support/twins.h"

using namespace app;
using namespace render;
using namespace display;

namespace {

// The vector versions built in and runnable here.
std::vector<const SpanLoops*> Twins() {
    return Runnable<SpanLoops>({sse2_loops, avx2_loops, simd128_loops});
}

// Thrown instead of ending the program, which no row may do: the test then says which.
struct Stopped {};

struct SpansRows : testing::Test {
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
        default: from = Uniform(0, kWidth); to = Uniform(from, kWidth);
        }
    }

    // Draws with the plain loop and with every twin into copies of one random row and compares
    // them; none may end the program.
    template <class Draw> void Compare(const char* what, int rows, Draw draw) {
        const std::vector<const SpanLoops*> twins = Twins();
        if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
        AtFatalExit = nullptr;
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
            ASSERT_FALSE(run(plain_loops, want)) << what << " row " << i << " ends the program";
            for (const SpanLoops* twin : twins) {
                std::vector<std::uint8_t> got = before;
                ASSERT_FALSE(run(*twin, got))
                    << what << " row " << i << " ends the program, " << twin->name;
                ASSERT_EQ(FirstDifference(want, got), "")
                    << what << " row " << i << ", " << twin->name;
            }
        }
    }
};

TEST_F(SpansRows, Gouraud) {
    Compare("gouraud", 30000, [&](const SpanLoops& loops, std::uint8_t* line) {
        std::int32_t from, to;
        Ends(from, to);
        // Steps of every size: wrapping sums included.
        const Fixed c = Any(), dc = Any() >> Uniform(0, 31);
        loops.gouraud(line, from, to, c, dc);
    });
}

TEST_F(SpansRows, Phong) {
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
        case 3: // normals some of whose quotients by their length are whole numbers, lengths no
                // power of two: where a division formed any other way first comes out different
        {
            const Vector whole[] = {{0, -7365, -64515},    {-25947, 30762, 0}, {-30510, 53865, 0},
                                    {0, -37485, -1624},    {0, -64515, 7725},  {-315, -37485, 0},
                                    {0, -59427, -4293},    {-62100, 1305, 0},  {18525, 0, 26235},
                                    {-9975, -5460, -19656}};
            const Fixed* pick = whole[Uniform(0, 9)];
            for (int k = 0; k < 3; ++k) {
                n[k] = pick[k];
                dn[k] = 0;
            }
            break;
        }
        default: break;
        }
        loops.phong(line, from, to, n, dn, l);
    });
}

TEST_F(SpansRows, Texture) {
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
        default: break;
        }
        loops.texture(line, from, to, s, t);
    });
}

TEST_F(SpansRows, TextureQuotientsOnAndBesideWholeNumbers) {
    // The quotients are where a division formed any other way than the plain loops' would first
    // come out different: u·w and v·w a whole multiple of w or one beside it in every column,
    // w from 1 to the largest magnitudes, now and then stepping through small values, 0 and
    // below; a w of 1 with large u·w saturates the quotients at the group ends. And groups that
    // end a few 65536ths inside the texture, where one more would take them off it.
    std::vector<std::uint8_t> record(BITMAP_SIZE);
    for (auto& t : record) t = static_cast<std::uint8_t>(rng());
    const Texture t{record.data() + 8, 64, 64, 64, 64};
    const Fixed divisors[] = {1,       2,       3,       7,       255,     65535,  65536, 65537,
                              1 << 20, 1000003, 1 << 30, INT_MAX, INT_MIN, -65537, -3,    -1};
    Compare("texture quotients", 20000, [&](const SpanLoops& loops, std::uint8_t* line) {
        std::int32_t from, to;
        Ends(from, to);
        const Fixed w = divisors[Uniform(0, 15)];
        // A multiple of w that fits, and one beside it.
        auto near = [&] {
            const std::int64_t most = INT_MAX / std::abs(std::int64_t{w});
            const std::int64_t q = std::uniform_int_distribution<std::int64_t>(-most, most)(rng);
            const int shift = Uniform(0, 31);
            return add(imul(static_cast<std::int32_t>(q >> shift), w), Uniform(-1, 1));
        };
        // Steps that are whole multiples of w too, small or of any size.
        auto step = [&] {
            if (Uniform(0, 1)) return imul(Uniform(-4, 4), w);
            const Fixed any = Any();
            return imul(any >> Uniform(8, 31), w);
        };
        Scan s = {near(), near(), w, step(), step(), 0};
        switch (Uniform(0, 3)) {
        case 0: // w near 1, stepping through 0 somewhere in the row or not
            s.z = Uniform(-3, 3);
            s.dz = Uniform(-1, 1);
            break;
        case 1: // u and v a few 65536ths from the texture's first or last texel, moving slowly
        {
            auto edge = [&] {
                const Fixed near_first = Uniform(-600, 600);
                return Uniform(0, 1) ? near_first : near_first + (64 << 20);
            };
            s = {edge(), edge(), 1 << 20, Uniform(-3, 3), Uniform(-3, 3), 0};
            break;
        }
        default: break;
        }
        loops.texture(line, from, to, s, t);
    });
}

// Where a normal vanishes or w is 0 at a multiple of 16, every version, the plain loops too,
// draws the pixels worked out by hand.
TEST_F(SpansRows, NoLengthAndNoDepthDrawTheirDefinedPixels) {
    std::vector<const SpanLoops*> all = Twins();
    all.insert(all.begin(), &plain_loops);
    // Phong from column 16: the normal runs from along the light to against it and vanishes at
    // column 32, a group's exact end, which gets the base colour; the group before it falls
    // from 108 towards it (the normals between are short, so over-bright).
    const Lighting l{{65536, 0, 0}, 8, 100 << 16};
    const Vector n = {65536, 0, 0}, dn = {-4096, 0, 0};
    // A texture row from column 32 (a group's start): u = 10 and v = 20 there, where w is 1600;
    // at column 48 u·w, v·w and w are all 0, and 0 divided by the w of 1 that stands for 0 puts
    // u and v at 0. The group between steps from (10, 20) by (-0.625, -1.25).
    std::vector<std::uint8_t> record(BITMAP_SIZE);
    for (int i = 0; i < 4096; ++i) record[8 + i] = static_cast<std::uint8_t>(i * 7 + i / 64 * 3);
    const Texture t{record.data() + 8, 64, 64, 64, 64};
    const Scan s = {16000, 32000, 1600, -1000, -2000, -100};
    for (const SpanLoops* loops : all) {
        std::vector<std::uint8_t> line(kWidth);
        AtFatalExit = [] { throw Stopped{}; };
        try {
            loops->phong(line.data(), 16, 300, n, dn, l);
            EXPECT_EQ(line[16], 108) << loops->name;
            EXPECT_EQ(line[32], 100) << loops->name;
            EXPECT_GT(line[31], 100) << loops->name;
            EXPECT_LT(line[33], 100) << loops->name;
            loops->texture(line.data(), 32, 48, s, t);
            for (int k = 0; k < 16; ++k) {
                const int u = (655360 - k * 40960) >> 16, v = (1310720 - k * 81920) >> 16;
                EXPECT_EQ(line[32 + k], record[8 + v * 64 + u]) << loops->name << " column " << k;
            }
        } catch (const Stopped&) {
            ADD_FAILURE() << loops->name << " ends the program";
        }
        AtFatalExit = nullptr;
    }
}

TEST(SpansLoops, TheWidestVersionThatRunsIsInUse) {
    const SpanLoops* widest = &plain_loops;
    for (const SpanLoops* loops : {sse2_loops, avx2_loops, simd128_loops})
        if (loops && loops->runs()) widest = loops;
    // The choice is made by the first row drawn, whichever test draws it.
    std::uint8_t line[16] = {};
    span_loops->gouraud(line, 0, 16, 5 << 16, 1 << 16);
    EXPECT_EQ(line[15], 20);
    EXPECT_EQ(span_loops, widest) << span_loops->name << " in use, " << widest->name << " runs";
}

// The rasterizers draw their rows through the loops in use, whichever they are.
using SpansThrough = Screen;

TEST_F(SpansThrough, TheRasterizersDrawThroughTheLoopsInUse) {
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

// Faces whose normals or depths pass through zero, drawn through the whole rasterizer: every
// version leaves the same screen and span tables, and none ends the program.
struct SpansVanishing : Screen {
    std::mt19937 rng{4242};
    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // The screen, the span tables and whether the face ended the program.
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

std::vector<std::uint8_t> vanishing_texture(BITMAP_SIZE, 77);

TEST_F(SpansVanishing, EveryVersionDrawsThePlainFacesAndNoneEndsTheProgram) {
    const std::vector<const SpanLoops*> twins = Twins();
    if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
    vanishing_texture[0] = vanishing_texture[4] = 64;
    light[0] = 37837, light[1] = 37837, light[2] = 37837;
    GOURAUD_COLORS = 20;
    color = 40;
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
            Phong, [](const ScreenVertex* c) { InverseMap(c, vanishing_texture.data()); }};
        for (int m = 0; m < 2; ++m) {
            auto* draw = methods[m];
            const auto want = Draw(plain_loops, draw, v);
            ASSERT_FALSE(want.back()) << "face " << face << " ends the program";
            for (const SpanLoops* twin : twins)
                ASSERT_EQ(FirstDifference(want, Draw(*twin, draw, v)), "")
                    << "face " << face << ", " << twin->name;
        }
    }
}

// --- Whole frames --------------------------------------------------------------------------------

struct SpansFrames : testing::Test {
    const SpanLoops* was = span_loops;

    void TearDown() override {
        span_loops = was;
        StopProgram();
    }
    // Every method in turn, the eye circling, coming close and going away, with the loops given.
    // Returns every frame with its span tables and pixel count.
    std::vector<std::vector<std::uint8_t>> Draw(const char* solid, bool large,
                                                const SpanLoops& loops) {
        if (large) setenv("GO32", "driver", 1);
        StartProgram(solid);
        unsetenv("GO32");
        span_loops = &loops;
        std::vector<std::vector<std::uint8_t>> frames;
        for (const MethodSetting& s : TabCycle()) {
            const int m = s.method;
            mode = s.method;
            color = s.color;
            GOURAUD_COLORS = s.shades;
            for (int k = 0; k < 40; ++k) {
                const int frame = m * 40 + k;
                app::eye = {frame * 7, 256 + frame * 3, 1, 1, 50000 + (frame * 4099) % 150000, 0};
                app::lamp = {frame * 3, frame * 2, 1, 1};
                EyeUpdate();
                LightUpdate();
                Refresh(bitmap);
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

TEST_F(SpansFrames, EveryVersionDrawsThePlainFrames) {
    const std::vector<const SpanLoops*> twins = Twins();
    if (twins.empty()) GTEST_SKIP() << "no vector version runs here";
    for (const char* solid : {"box", "sphere", "prism"})
        for (bool large : {false, true}) {
            const auto want = Draw(solid, large, plain_loops);
            for (const SpanLoops* twin : twins) {
                const auto got = Draw(solid, large, *twin);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(FirstDifference(want[i], got[i]), "")
                        << solid << (large ? " 640x480" : " 320x200") << ", frame " << i
                        << " (method " << i / 40 << "), " << twin->name;
            }
        }
}

} // namespace
