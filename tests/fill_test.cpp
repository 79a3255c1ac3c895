#include <cstdint>

#include "render/scan.h"
#include "tests/support/canvas.h"

using namespace render;
using namespace display;

namespace {

using FillArea_ = Screen;

// The rows an edge steps over: the difference of its ends' y by magnitude, and less than one row
// counted as one, so that every step divides by at least 65536.
TEST(FillScanWalk, EdgeDivisor) {
    const struct {
        Fixed ya, yb, rows;
    } cases[] = {
        {0, 0, 65536},
        {0, 1, 65536},
        {0, 65535, 65536}, // just under a row
        {65535, 0, 65536},
        {0, 65536, 65536}, // exactly one
        {0, 65537, 65537}, // just over
        {65537, 0, 65537},
        {10 << 16, 12 << 16, 2 << 16},
        {-(5 << 16), 5 << 16, 10 << 16},
        {0, 0x7FFFFFFF, 0x7FFFFFFF},
        {0, INT32_MIN, 65536},  // the difference that has no magnitude: one row too
        {INT32_MAX, -1, 65536}, // wraps to the same
    };
    for (const auto& c : cases)
        EXPECT_EQ(EdgeDivisor(c.ya, c.yb), c.rows) << c.ya << " to " << c.yb;
}

TEST_F(FillArea_, RowsAndColumnsCovered) {
    const struct {
        const char* what;
        Quad q;
        int row;
        const char* run; // columns of that row filled
    } cases[] = {
        {"square top row", {{10, 20, 10, 20}, {10, 10, 20, 20}}, 10, "10-19"},
        {"square bottom row is included", {{10, 20, 10, 20}, {10, 10, 20, 20}}, 20, "10-19"},
        {"square below the bottom row", {{10, 20, 10, 20}, {10, 10, 20, 20}}, 21, ""},
        // All corners in one row: from corner two's column up to corner three's.
        {"one row, top corner 0", {{10, 20, 30, 40}, {10, 10, 10, 10}}, 10, "30-39"},
        // Corners 1 and 3 share the least y: the lower index, 1, is the top.
        {"one row, top corner 1", {{5, 50, 60, 70}, {10.5, 10, 10.5, 10}}, 10, "5-59"},
        {"one row, top corner 2", {{50, 60, 10, 30}, {10.9, 10.9, 10.5, 10.9}}, 10, "30-59"},
        // The top corner's x is used unchanged in its row.
        {"top corner at 10.9", {{40.7, 60, 20, 60}, {10.9, 30, 30, 50}}, 10, ""},
        {"top corner at 10.9, next row", {{40.7, 60, 20, 60}, {10.9, 30, 30, 50}}, 11, "39-40"},
        // An edge under one row high moves by its whole difference in one row.
        {"short edge row 10", {{10, 20, 0, 30}, {10, 10, 10.5, 11}}, 10, "0-19"},
        {"short edge row 11", {{10, 20, 0, 30}, {10, 10, 10.5, 11}}, 11, ""},
        // Clipped on both sides.
        {"wider than the screen", {{-50, 400, -50, 400}, {5, 5, 8, 8}}, 6, "0-319"},
    };
    for (const auto& c : cases) {
        SetUp();
        ScreenVertex v[4];
        Corners(c.q, v);
        FillArea(v, 7);
        EXPECT_EQ(Run(c.row, 7), c.run) << c.what;
        TearDown();
    }
}

TEST_F(FillArea_, CountsClampedWidthAndRecordsSpans) {
    ScreenVertex v[4];
    Corners({{-10, 30, -10, 30}, {-3, -3, 2, 2}}, v); // rows -3 to 2, columns -10 to 29
    FreshRecord();
    FillArea(v, 9);
    EXPECT_EQ(pixels, 3u * 30);
    EXPECT_EQ(firsty, 0);
    EXPECT_EQ(lasty, 3);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(firstx[y], 0);
        EXPECT_EQ(last[y], 30);
    }
    EXPECT_EQ(firstx[3], MAXX);
    EXPECT_EQ(last[3], 0);
}

TEST_F(FillArea_, OffScreenFaces) {
    const struct {
        const char* what;
        Quad q;
        std::int32_t firsty, lasty, first5, last5;
    } cases[] = {
        // Wholly above: nothing drawn, firsty down to 0, lasty as it was.
        {"above", {{10, 20, 10, 20}, {-30, -30, -20, -20}}, 0, 0, 320, 0},
        // Wholly below: firsty as it was, lasty up to MAXY.
        {"below", {{10, 20, 10, 20}, {230, 230, 240, 240}}, 200, 200, 320, 0},
        // Wholly left: its rows get firstx 0; wholly right: last MAXX.
        {"left", {{-30, -20, -30, -20}, {5, 5, 10, 10}}, 5, 11, 0, 0},
        {"right", {{330, 340, 330, 340}, {5, 5, 10, 10}}, 5, 11, 320, 320},
    };
    for (const auto& c : cases) {
        SetUp();
        FreshRecord();
        ScreenVertex v[4];
        Corners(c.q, v);
        FillArea(v, 9);
        EXPECT_EQ(pixels, 0u) << c.what;
        EXPECT_EQ(firsty, c.firsty) << c.what;
        EXPECT_EQ(lasty, c.lasty) << c.what;
        EXPECT_EQ(firstx[5], c.first5) << c.what;
        EXPECT_EQ(last[5], c.last5) << c.what;
        for (int i = 0; i < MAXX * MAXY; ++i) ASSERT_EQ(screen[i], 0) << c.what;
        TearDown();
    }
}

TEST_F(FillArea_, CounterClockwiseIsRecordedNotDrawn) {
    ScreenVertex v[4];
    Corners({{20, 10, 20, 10}, {10, 10, 20, 20}}, v); // the square seen from behind
    FreshRecord();
    FillArea(v, 9);
    EXPECT_EQ(pixels, 0u);
    EXPECT_EQ(Run(15, 9), "");
    EXPECT_EQ(firsty, 10);
    EXPECT_EQ(lasty, 21);
    EXPECT_EQ(firstx[15], 10);
    EXPECT_EQ(last[15], 20);
}

TEST_F(FillArea_, SpanInsideOneGroupOfFour) {
    std::memset(screen, 5, static_cast<std::size_t>(MAXX) * MAXY);
    ScreenVertex v[4];
    Corners({{9, 11, 9, 11}, {3, 3, 3, 3}}, v); // columns 9 and 10 of row 3
    FillArea(v, 200);
    for (int x = 6; x < 14; ++x) EXPECT_EQ(At(x, 3), (x == 9 || x == 10) ? 200 : 5) << x;
    EXPECT_EQ(pixels, 2u);
}

} // namespace
