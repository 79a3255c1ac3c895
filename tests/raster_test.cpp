// The Gouraud, Phong and texture rasterizers on faces whose pixels can be worked out by hand.
#include <algorithm>
#include <vector>

#include "render/bitmap.h"
#include "tests/support/canvas.h"

using namespace render;
using namespace display;

namespace {

struct Raster : Screen {
    void SetUp() override {
        Screen::SetUp();
        std::memset(screen, 255, static_cast<std::size_t>(MAXX) * MAXY);
    }
    // A rectangle of columns x0 to x1 (exclusive) and rows y0 to y1, corners in grid order.
    static void Rect(ScreenVertex* v, double x0, double y0, double x1, double y1) {
        Corners({{x0, x1, x0, x1}, {y0, y0, y1, y1}}, v);
    }
};

// --- Gouraud -------------------------------------------------------------------------------------

TEST_F(Raster, GouraudRows) {
    ScreenVertex v[4];
    // Width 10 from 250.0 to 260.0: the index wraps past 255.
    Rect(v, 20, 10, 30, 10);
    v[0].c = v[2].c = 250 << 16;
    v[1].c = v[3].c = 260 << 16;
    Gouraud(v);
    const int want[10] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(At(20 + i, 10), want[i]) << i;
    EXPECT_EQ(At(30, 10), 255); // the right edge's own value is never drawn
    EXPECT_EQ(pixels, 10u);
}

TEST_F(Raster, GouraudClippedAndOffScreenRows) {
    ScreenVertex v[4];
    // Half off the left: column 0 shows what the unclipped row has there.
    Rect(v, -10, 20, 10, 20);
    v[0].c = v[2].c = 0;
    v[1].c = v[3].c = 20 << 16;
    Gouraud(v);
    EXPECT_EQ(At(0, 20), 10);
    EXPECT_EQ(At(9, 20), 19);
    EXPECT_EQ(pixels, 20u); // the unclamped width
    // Width 1: the left intensity's integer part.
    Rect(v, 40, 30, 41, 30);
    v[0].c = v[2].c = (77 << 16) + 65535;
    v[1].c = v[3].c = 200 << 16;
    Gouraud(v);
    EXPECT_EQ(At(40, 30), 77);
    EXPECT_EQ(At(41, 30), 255);
    // Wholly off the left: nothing drawn, the whole width counted.
    pixels = 0;
    Rect(v, -50, 40, -20, 41);
    Gouraud(v);
    EXPECT_EQ(pixels, 60u);
    // Crossed ends draw and count nothing.
    pixels = 0;
    Corners({{60, 50, 60, 50}, {50, 50, 52, 52}}, v);
    Gouraud(v);
    EXPECT_EQ(pixels, 0u);
    EXPECT_EQ(At(55, 51), 255);
}

// --- Phong ---------------------------------------------------------------------------------------

struct RasterPhong : Raster {
    void Draw(Fixed nx, Fixed ny, Fixed nz) {
        ScreenVertex v[4];
        Rect(v, 5, 5, 60, 8);
        for (auto& c : v) {
            c.nx = nx;
            c.ny = ny;
            c.nz = nz;
        }
        Phong(v);
    }
};

TEST_F(RasterPhong, LightAlongY) {
    auto lighting = [] {
        light[0] = 0;
        light[1] = 65536;
        light[2] = 0;
        color = 100;
        GOURAUD_COLORS = 8;
    };
    const struct {
        Fixed n[3];
        int shown;
    } cases[] = {
        {{0, 65536, 0}, 108},
        {{65536, 0, 0}, 100},
        {{0, -65536, 0}, 92},
        {{0, 32768, 0}, 100 + (((166937 >> 8) * 256 * 8) >> 16)}, // renormalised to about 2.547
        // Lengths that come out 0: lit at right angles to the light, the base colour.
        {{0, 100, 0}, 100},
        {{-1, -1, -1}, 100},
    };
    for (const auto& c : cases) {
        SetUp();
        lighting();
        Draw(c.n[0], c.n[1], c.n[2]);
        // Head, groups and tail alike.
        for (int x = 5; x < 60; ++x)
            ASSERT_EQ(At(x, 6), c.shown) << "column " << x << ", normal y " << c.n[1];
        EXPECT_EQ(At(60, 6), 255);
    }
    // Nothing is clamped: below color the index wraps.
    SetUp();
    lighting();
    color = 3;
    Draw(0, -65536, 0);
    EXPECT_EQ(At(30, 6), 251);
}

TEST_F(RasterPhong, GroupsInterpolateBetweenExactEnds) {
    const struct {
        const char* what;
        Fixed light[3];
        int to;            // the row runs from column 8 (a multiple of 8: no head) to here
        Fixed left, right; // the normals' x at the ends; y makes up the rest to unit length
        int first, step;   // the pixels: first, first + step, ...
    } cases[] = {
        // One group whose exact ends are 10.0, with the normal (1, 0, 0), and 18.0 at column
        // 16, with (0, 1, 0).
        {"one group", {0, 65536, 0}, 16, 65536, 0, 10, 1},
        // Opposite normals, the light along the first: the normal is 0 at column 16, a
        // group's exact end, which gets the base colour 10; the groups interpolate down to it
        // from 18 and on from it towards 2.
        {"a normal that vanishes", {65536, 0, 0}, 24, 65536, -65536, 18, -1},
    };
    for (const auto& c : cases) {
        SetUp();
        for (int k = 0; k < 3; ++k) light[k] = c.light[k];
        color = 10;
        GOURAUD_COLORS = 8;
        ScreenVertex v[4];
        Rect(v, 8, 10, c.to, 10);
        v[0].nx = v[2].nx = c.left;
        v[1].nx = v[3].nx = c.right;
        v[1].ny = v[3].ny = c.right == 0 ? 65536 : 0;
        Phong(v);
        for (int k = 0; k < c.to - 8; ++k)
            EXPECT_EQ(At(8 + k, 10), c.first + k * c.step) << c.what << ", column " << 8 + k;
        EXPECT_EQ(At(c.to, 10), 255) << c.what;
    }
}

// --- Texture mapping -----------------------------------------------------------------------------

struct RasterTexture : Raster {
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(render::BITMAP_SIZE, 0);

    template <class F> void Texels(std::int32_t w, std::int32_t h, F texel) {
        texture_file::PutSize(record.data(), w, h);
        for (int r = 0; r < 64; ++r)
            for (int c = 0; c < 64; ++c)
                record[texture_file::RECORD_HEADER + r * 64 + c] =
                    static_cast<std::uint8_t>(texel(r, c));
    }
    // A face parallel to the screen: every corner at the same inverse depth.
    void Draw(double x0, double y0, double x1, double y1, Fixed w) {
        ScreenVertex v[4];
        Rect(v, x0, y0, x1, y1);
        for (auto& c : v) c.w = w;
        InverseMap(v, record.data());
    }
    int Largest(int y0, int y1) {
        int most = -1;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < MAXX; ++x)
                if (At(x, y) != 255) most = std::max<int>(most, At(x, y));
        return most;
    }
};

TEST_F(RasterTexture, TheLastColumnNarrowsWithDepth) {
    Texels(64, 64, [](int, int c) { return c; });
    // At depth 5 the right corner maps to u = 63.747, at depth 10 to 62.502.
    Draw(10, 50, 310, 60, 65536 / 5);
    EXPECT_EQ(Largest(51, 59), 63);
    SetUp();
    Draw(10, 50, 310, 60, 65536 / 10);
    EXPECT_EQ(Largest(51, 59), 62);
}

TEST_F(RasterTexture, ZeroCoordinatesAreDrawnOnlyInsideGroups) {
    Texels(64, 64, [](int r, int c) { return 10 + c + (r > 0 ? 100 : 0); });
    // Left edge at column 3, a head column: u there is exactly 0 and it is not drawn.
    Draw(3, 20, 200, 40, 65536 / 2);
    EXPECT_EQ(At(3, 30), 255);
    EXPECT_NE(At(4, 30), 255);
    // The top row has v exactly 0: its head and tail columns stay undrawn, its groups show row 0.
    EXPECT_EQ(At(5, 20), 255);
    EXPECT_EQ(At(199, 20), 255);
    EXPECT_EQ(At(16, 20), 10 + 4); // 13 / 197 of the way across: texel column 4, row 0
    SetUp();
    // Left edge at column 16, inside the grouped part: drawn with texel column 0.
    Draw(16, 20, 200, 40, 65536 / 2);
    EXPECT_EQ(At(16, 30), 110);
}

TEST_F(RasterTexture, RowsWithoutAWholeGroupAreDividedAtEveryPixel) {
    Texels(64, 64, [](int, int c) { return 10 + c; });
    // Columns 16 to 29 hold no whole group of 16: all are divided exactly, so column 16, where
    // u is exactly 0, is not drawn. Columns 16 to 40 hold one, and there it is drawn.
    Draw(16, 20, 30, 30, 65536 / 2);
    EXPECT_EQ(At(16, 25), 255);
    EXPECT_NE(At(17, 25), 255);
    SetUp();
    Draw(16, 20, 40, 30, 65536 / 2);
    EXPECT_EQ(At(16, 25), 10);
}

TEST_F(RasterTexture, SmallHeaderKeepsToItsCorner) {
    // A 32 x 32 header reads columns and rows 0 to 31 only.
    Texels(32, 32, [](int r, int c) { return (c >= 32 || r >= 32) ? 200 : r + c; });
    Draw(0, 0, 320, 200, 65536 / 3);
    for (int i = 0; i < MAXX * MAXY; ++i) ASSERT_NE(screen[i], 200) << i;
    EXPECT_EQ(Largest(0, 199), 62);
}

TEST_F(RasterTexture, EqualDepthsMapAffinely) {
    Texels(64, 64, [](int, int c) { return c; });
    Draw(0, 10, 256, 12, 65536 / 4);
    // Every texel column takes the same number of pixels, to within one.
    std::vector<int> runs;
    int run = 1;
    for (int x = 1; x < 256; ++x) {
        if (At(x, 11) == At(x - 1, 11))
            ++run;
        else {
            runs.push_back(run);
            run = 1;
        }
    }
    ASSERT_GT(runs.size(), 60u);
    auto [lo, hi] = std::minmax_element(runs.begin() + 1, runs.end());
    EXPECT_LE(*hi - *lo, 1);
}

TEST_F(RasterTexture, FarCornersShowTheFirstTexel) {
    Texels(64, 64, [](int r, int c) { return 1 + r + c; });
    Draw(3, 30, 300, 40, 200); // w below 256: uw and vw are 0
    for (int x = 3; x < 300; ++x) {
        bool grouped = x >= 16 && x < 288;
        ASSERT_EQ(At(x, 35), grouped ? 1 : 255) << x;
    }
}

TEST_F(RasterTexture, CountsTheUnclampedWidth) {
    Texels(64, 64, [](int, int) { return 9; });
    Draw(-100, 30, 20, 30, 65536);
    EXPECT_EQ(pixels, 120u);
    pixels = 0;
    Draw(330, 30, 400, 31, 65536); // wholly off the right
    EXPECT_EQ(pixels, 140u);
    for (int x = 0; x < MAXX; ++x) EXPECT_NE(At(x, 31), 9);
}

} // namespace
