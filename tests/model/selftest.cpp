// Checks of the reference model against the behaviour it is meant to have, case by case.
#include "model.h"
#include "model_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

using namespace model;

namespace {

constexpr i32 ONE = 65536;
i32 F(double v) {
    return static_cast<i32>(v * 65536.0);
}

using Quad = std::array<Corner, 4>;

Corner at(double x, double y) {
    return Corner{F(x), F(y), 0, 0, 0, 0, 0};
}

// Corners in grid order: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
Quad rect(double xl, double yt, double xr, double yb) {
    return {at(xl, yt), at(xr, yt), at(xl, yb), at(xr, yb)};
}

std::uint8_t px(const Screen& s, int x, int y) {
    return s.fb.at(y * s.maxx + x);
}

// A record whose pixel rows are `stride` bytes apart (the blit uses the width, the
// texture mapper 64).
std::vector<std::uint8_t> record(i32 w, i32 h, int stride,
                                 const std::function<int(int r, int c)>& texel) {
    std::vector<std::uint8_t> rec(4104, 0);
    std::memcpy(rec.data(), &w, 4); // little-endian host
    std::memcpy(rec.data() + 4, &h, 4);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            if (r * stride + c < 4096)
                rec[8 + r * stride + c] = static_cast<std::uint8_t>(texel(r, c));
    return rec;
}

// As after a frame's hide: every row's current record empty.
void empty_record(Screen& s) {
    s.firstx.assign(s.maxy, s.maxx);
    s.last.assign(s.maxy, 0);
}

// Expects exactly the pixels of `drawn` (x, y) -> value, everything else `other`.
void expect_screen(const Screen& s, const std::function<std::optional<int>(int, int)>& drawn,
                   const std::function<int(int, int)>& other) {
    int bad = 0;
    for (int y = 0; y < s.maxy; ++y)
        for (int x = 0; x < s.maxx; ++x) {
            const auto d = drawn(x, y);
            const int want = d ? *d : other(x, y);
            if (px(s, x, y) != want && ++bad <= 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << int(px(s, x, y))
                              << ", want " << want;
        }
    EXPECT_EQ(bad, 0);
}

} // namespace

// ---------------------------------------------------------------- fixed point

TEST(Arith, SineTableEntries) {
    const std::pair<int, i32> cases[] = {{0, 1},        {1, 402},      {128, 46340}, {256, 65536},
                                         {384, 46340},  {512, 0},      {513, -402},  {640, -46340},
                                         {768, -65536}, {896, -46340}, {1023, -402}};
    for (auto [i, v] : cases) EXPECT_EQ(sint(i), v) << "entry " << i;
    for (int i = 1; i < 512; ++i) EXPECT_EQ(sint(512 + i), -sint(i)) << "entry " << i;
}

TEST(Arith, SineAndCosineOfAngles) {
    EXPECT_EQ(detail::cos_a(768), 1); // entry 0 is 1, not 0
    EXPECT_EQ(detail::sin_a(1024), 1);
    EXPECT_EQ(detail::sin_a(-1), -402);
    EXPECT_EQ(detail::sin_a(1024 + 5), sint(5));
}

TEST(Arith, FdQuotients) {
    struct Case {
        i32 a, b, want;
    };
    const Case cases[] = {
        {1, 3, 21845},
        {-1, 3, -21845}, // toward zero, not toward minus infinity
        {-1, 65537, 0},
        {65536, 65536, 65536},
        {65536, 131072, 32768},
        {65536, 32768, 131072},
        {-32768, 1, INT32_MIN}, // just representable
        {32768, 1, INT32_MAX},  // too large: saturated by sign
        {-32769, 1, INT32_MIN},
        {INT32_MIN, -1, INT32_MAX},
        {INT32_MAX, 1, INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(fd(c.a, c.b), c.want) << c.a << "/" << c.b;
}

TEST(Arith, FdByZeroIsFatal) {
    for (i32 a : {0, 1, -7, INT32_MIN, INT32_MAX}) {
        try {
            fd(a, 0);
            ADD_FAILURE() << "no stop for " << a;
        } catch (const Fatal& f) {
            EXPECT_EQ(f.message, "b==0");
        }
    }
}

TEST(Arith, ProductDropsEightBitsOfEachFactor) {
    EXPECT_EQ(detail::fmul(ONE, ONE), ONE);
    EXPECT_EQ(detail::fmul(255, ONE), 0);
    EXPECT_EQ(detail::fmul(-1, ONE), -256);
}

// ---------------------------------------------------------------- flat fill frame

TEST(FillArea, OneRowFacesPickTheTopCornerByLeastYThenLowestIndex) {
    // x of corners 0..3 = 5, 30, 12, 22; y in one pixel row. The span runs from the
    // top corner's `two` to its `three`, so it tells which corner was taken as the top.
    struct Case {
        double y[4];
        int a, b;
        const char* what;
    };
    const Case cases[] = {
        {{10, 10, 10, 10}, 12, 22, "all equal: corner 0"},
        {{10.5, 10, 10, 10.5}, 5, 12, "1 and 2 least: corner 1"},
        {{10.5, 10.5, 10, 10}, 22, 30, "2 and 3 least: corner 2"},
        {{10.5, 10.5, 10.5, 10}, 30, 5, "3 least: crossed ends, nothing drawn"},
    };
    const double xs[4] = {5, 30, 12, 22};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(40, 30);
        empty_record(s);
        Quad q;
        for (int k = 0; k < 4; ++k) q[k] = at(xs[k], c.y[k]);
        fill_area(s, q.data(), 7);
        expect_screen(
            s,
            [&](int x, int y) -> std::optional<int> {
                if (y == 10 && x >= c.a && x < c.b) return 7;
                return std::nullopt;
            },
            [](int, int) { return 0; });
        EXPECT_EQ(s.pixels, static_cast<std::uint32_t>(c.b > c.a ? c.b - c.a : 0));
        EXPECT_EQ(s.firstx[10], std::min(c.a, c.b));
        EXPECT_EQ(s.last[10], std::max(c.a, c.b));
        EXPECT_EQ(s.firsty, 10);
        EXPECT_EQ(s.lasty, 11);
        EXPECT_EQ(s.firstx[9], 40);
        EXPECT_EQ(s.firstx[11], 40);
    }
}

TEST(FillArea, CoversTopToBottomRowInclusiveWithTheLowByteOfTheColour) {
    Screen s;
    s.init(40, 30);
    const Quad q = rect(10, 10, 20, 20);
    fill_area(s, q.data(), 0x17B);
    expect_screen(
        s,
        [](int x, int y) -> std::optional<int> {
            if (y >= 10 && y <= 20 && x >= 10 && x < 20) return 0x7B;
            return std::nullopt;
        },
        [](int, int) { return 0; });
    EXPECT_EQ(s.pixels, 110u);
    EXPECT_EQ(s.firsty, 10);
    EXPECT_EQ(s.lasty, 21);
    // Rows never recorded since set-up still hold 0, so the record starts at column 0.
    EXPECT_EQ(s.firstx[15], 0);
    EXPECT_EQ(s.last[15], 20);
}

TEST(FillArea, SlopedEdgesStepOncePerRow) {
    Screen s;
    s.init(40, 30);
    const Quad q = {at(10, 10), at(20, 10), at(0, 20), at(30, 20)};
    fill_area(s, q.data(), 3);
    expect_screen(
        s,
        [](int x, int y) -> std::optional<int> {
            const int k = y - 10;
            if (k >= 0 && k <= 10 && x >= 10 - k && x < 20 + k) return 3;
            return std::nullopt;
        },
        [](int, int) { return 0; });
    EXPECT_EQ(s.pixels, 220u);
}

TEST(FillArea, TopRowStartsAtTheTopCornersOwnX) {
    // y = 10.9: no correction for the fraction, so row 10 starts at column 10, not 9.
    Screen s;
    s.init(40, 30);
    const Quad q = {at(10, 10.9), at(20, 10.9), at(0, 20.9), at(30, 20.9)};
    fill_area(s, q.data(), 5);
    EXPECT_EQ(px(s, 9, 10), 0);
    EXPECT_EQ(px(s, 10, 10), 5);
    EXPECT_EQ(px(s, 8, 11), 0);
    EXPECT_EQ(px(s, 9, 11), 5);
    EXPECT_EQ(px(s, 0, 20), 5);
    EXPECT_EQ(px(s, 29, 20), 5);
}

TEST(FillArea, EdgeUnderOneRowHighMovesByItsWholeDifference) {
    // The left edge 2 -> 3 spans 0.2 of a row but crosses into row 11, where it is not
    // restarted: one step takes it from x 30 to x 20, meeting the right edge there.
    Screen s;
    s.init(40, 30);
    empty_record(s);
    const Quad q = {at(10, 10), at(40, 10.5), at(30, 10.9), at(20, 11.1)};
    fill_area(s, q.data(), 4);
    expect_screen(
        s,
        [](int x, int y) -> std::optional<int> {
            if (y == 10 && x >= 30) return 4;
            return std::nullopt;
        },
        [](int, int) { return 0; });
    EXPECT_EQ(s.pixels, 10u);
    EXPECT_EQ(s.firstx[11], 20);
    EXPECT_EQ(s.last[11], 20);
    EXPECT_EQ(s.lasty, 12);
}

TEST(FillArea, FacesOffTheScreen) {
    struct Case {
        const char* what;
        Quad q;
        i32 firsty, lasty;
        int row; // a row of the face on the screen, or -1
        i32 firstx, last;
        std::uint32_t pixels;
    };
    const Case cases[] = {
        {"wholly above", rect(10, -20, 20, -10), 0, 0, -1, 0, 0, 0},
        {"wholly below", rect(10, 35, 20, 45), 30, 30, -1, 0, 0, 0},
        {"wholly left", rect(-20, 10, -10, 20), 10, 21, 15, 0, 0, 0},
        {"wholly right", rect(50, 10, 60, 20), 10, 21, 15, 40, 40, 0},
        {"partly above", rect(10, -5, 20, 5), 0, 6, 0, 10, 20, 60},
        {"partly below", rect(10, 25, 20, 35), 25, 30, 29, 10, 20, 50},
        {"counter-clockwise", Quad{at(20, 10), at(10, 10), at(20, 20), at(10, 20)}, 10, 21, 15, 10,
         20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(40, 30);
        empty_record(s);
        fill_area(s, c.q.data(), 9);
        EXPECT_EQ(s.firsty, c.firsty);
        EXPECT_EQ(s.lasty, c.lasty);
        EXPECT_EQ(s.pixels, c.pixels);
        int drawn = 0;
        for (std::uint8_t b : s.fb) drawn += b != 0;
        EXPECT_EQ(static_cast<std::uint32_t>(drawn), c.pixels);
        for (int y = 0; y < 30; ++y) {
            const bool face_row = c.row >= 0 && y >= c.firsty && y < c.lasty;
            EXPECT_EQ(s.firstx[y], face_row ? c.firstx : 40) << "row " << y;
            EXPECT_EQ(s.last[y], face_row ? c.last : 0) << "row " << y;
        }
    }
}

namespace {

// Expects the face filled with `colour` exactly over span(y) = [a, b) in each row that has
// one, and 0 everywhere else.
using Span = std::optional<std::pair<int, int>>;
void expect_spans(const Screen& s, int colour, const std::function<Span(int y)>& span) {
    expect_screen(
        s,
        [&](int x, int y) -> std::optional<int> {
            const Span sp = span(y);
            if (sp && x >= sp->first && x < sp->second) return colour;
            return std::nullopt;
        },
        [](int, int) { return 0; });
}

int floor_of(double v) {
    return static_cast<int>(std::floor(v));
}

} // namespace

TEST(FillArea, EveryCornerOnTopDrawsTheSameDiamond) {
    // Going around a face the corners come 0, 1, 3, 2. Put the diamond's top, right,
    // bottom and left points on four consecutive places of that cycle, starting at each
    // place in turn: each corner is once the top, and the picture must not change. With
    // the points in the other direction the face is wound counter-clockwise: nothing
    // drawn, its rows recorded between their crossed ends.
    const int around[4] = {0, 1, 3, 2};
    const Corner points[4] = {at(20, 2), at(36, 18), at(20, 34), at(4, 18)}; // clockwise
    for (bool clockwise : {true, false}) {
        for (int start = 0; start < 4; ++start) {
            SCOPED_TRACE(::testing::Message() << "top corner " << around[start]
                                              << (clockwise ? "" : ", counter-clockwise"));
            Quad q;
            for (int i = 0; i < 4; ++i) {
                const int place = clockwise ? start + i : start - i + 4;
                q[around[place % 4]] = points[i];
            }
            Screen s;
            s.init(40, 40);
            empty_record(s);
            fill_area(s, q.data(), 6);
            const auto span = [&](int y) -> Span {
                if (!clockwise || y < 2 || y > 34) return std::nullopt;
                const int half = 16 - std::abs(y - 18);
                return std::pair{20 - half, 20 + half};
            };
            expect_spans(s, 6, span);
            EXPECT_EQ(s.firsty, 2);
            EXPECT_EQ(s.lasty, 35);
            const int half = 16 - std::abs(10 - 18);
            EXPECT_EQ(s.firstx[10], 20 - half);
            EXPECT_EQ(s.last[10], 20 + half);
        }
    }
}

TEST(FillArea, TheOppositeCornerRestartsTheSideWhoseCornerWasReached) {
    struct Case {
        const char* what;
        Quad q; // corner 0 on top in both
        std::function<Span(int)> span;
        int lasty;
    };
    const Case cases[] = {
        // Corner 3 (20, 10) comes before 1 (30, 20) and 2 (10, 20): the right side has not
        // reached its corner, so the left edge restarts at 3 towards 1, while the right
        // edge runs on from 0 towards 1. In row 20 both sides reach their corners.
        {"opposite corner first", Quad{at(20, 0), at(30, 20), at(10, 20), at(20, 10)},
         [](int y) -> Span {
             if (y < 10) return std::pair{floor_of(20 - y / 2.0), floor_of(20 + y / 2.0)};
             if (y < 20) return std::pair{y + 10, floor_of(20 + y / 2.0)};
             if (y == 20) return std::pair{10, 30};
             return std::nullopt;
         },
         21},
        // Corners 1 (30, 10) and 3 (20, 10) share row 10: the right side reaches 1 first,
        // in the same row, so the right edge restarts at 3 towards 2 and the left edge
        // runs on from 0 towards 2.
        {"right corner and opposite corner in one row",
         Quad{at(10, 0), at(30, 10), at(0, 20), at(20, 10)},
         [](int y) -> Span {
             if (y < 10) return std::pair{floor_of(10 - y / 2.0), 10 + 2 * y};
             if (y < 20) return std::pair{floor_of(10 - y / 2.0), 40 - 2 * y};
             return std::nullopt; // row 20: both edges at column 0
         },
         21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(40, 30);
        empty_record(s);
        fill_area(s, c.q.data(), 8);
        expect_spans(s, 8, c.span);
        EXPECT_EQ(s.firsty, 0);
        EXPECT_EQ(s.lasty, c.lasty);
    }
}

// ---------------------------------------------------------------- hide

namespace {

int bg_at(int x, int y) {
    return 1 + (x + 7 * y) % 200;
}

struct Restore : ::testing::Test {
    Screen s;
    void SetUp() override {
        s.init(40, 30);
        s.background.resize(s.fb.size());
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                s.background[y * 40 + x] = static_cast<std::uint8_t>(bg_at(x, y));
        s.fb = s.background;
    }
    // One frame of a rectangle (or of nothing), then the restore.
    void frame(std::optional<std::array<double, 4>> r) {
        if (r) {
            const Quad q = rect((*r)[0], (*r)[1], (*r)[2], (*r)[3]);
            fill_area(s, q.data(), 250);
        }
        hide(s);
    }
    // Background everywhere except the rectangle (clipped to the screen).
    void expect_only(std::optional<std::array<double, 4>> r) {
        expect_screen(
            s,
            [&](int x, int y) -> std::optional<int> {
                if (r && x >= (*r)[0] && x < (*r)[2] && y >= (*r)[1] && y <= (*r)[3]) return 250;
                return std::nullopt;
            },
            bg_at);
    }
};

} // namespace

TEST_F(Restore, FirstFrameRestoresNothingAndKeepsItsSpans) {
    frame(std::array<double, 4>{10, 10, 20, 20});
    expect_only(std::array<double, 4>{10, 10, 20, 20});
    EXPECT_EQ(s.oldfirsty, 10);
    EXPECT_EQ(s.oldlasty, 21);
    EXPECT_EQ(s.oldfirst[10], 0); // never-recorded rows start their record at column 0
    EXPECT_EQ(s.oldlast[10], 20);
    EXPECT_EQ(s.firstx[10], 40);
    EXPECT_EQ(s.last[10], 0);
    EXPECT_EQ(s.firsty, 30);
    EXPECT_EQ(s.lasty, 0);
}

TEST_F(Restore, EmptyFrameRestoresAllThenTheNextRestoresNothing) {
    frame(std::array<double, 4>{10, 10, 20, 20});
    frame(std::nullopt);
    expect_only(std::nullopt);
    EXPECT_EQ(s.oldfirsty, 30);
    EXPECT_EQ(s.oldlasty, 0);
    s.fb[15 * 40 + 15] = 99; // not a background byte: must survive the next empty frame
    frame(std::nullopt);
    EXPECT_EQ(px(s, 15, 15), 99);
}

TEST_F(Restore, SequencesLeaveOnlyTheLastFrameOnTheBackground) {
    using R = std::optional<std::array<double, 4>>;
    using A = std::array<double, 4>;
    struct Case {
        const char* what;
        std::vector<R> frames;
    };
    const Case cases[] = {
        {"moves down one row", {A{10, 10, 20, 20}, A{10, 11, 20, 21}}},
        {"moves up one row", {A{10, 11, 20, 21}, A{10, 10, 20, 20}}},
        {"new span wholly right of the old", {A{5, 10, 10, 12}, A{20, 10, 25, 12}}},
        {"new span wholly left of the old", {A{20, 10, 25, 12}, A{5, 10, 10, 12}}},
        {"shrinks inside", {A{5, 10, 30, 20}, A{10, 12, 20, 15}}},
        {"grows around", {A{10, 12, 20, 15}, A{5, 10, 30, 20}}},
        {"ranges apart, downwards", {A{10, 5, 20, 8}, A{10, 20, 20, 23}}},
        {"ranges apart, upwards", {A{10, 20, 20, 23}, A{10, 5, 20, 8}}},
        {"through an empty frame", {A{10, 5, 20, 8}, std::nullopt, A{12, 6, 22, 25}}},
        {"off the top and bottom", {A{10, -5, 20, 40}, A{15, 3, 30, 12}, A{0, 20, 40, 35}}},
        {"long walk",
         {A{0, 0, 10, 10}, A{5, 5, 15, 15}, A{10, 10, 20, 20}, A{30, 0, 40, 29}, A{15, 15, 25, 25},
          A{0, 0, 40, 29}, A{12, 12, 13, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            frame(c.frames[i]);
            expect_only(c.frames[i]);
        }
    }
}

TEST_F(Restore, MovingDownRetiresTheNewBottomRowOnly) {
    frame(std::array<double, 4>{10, 10, 20, 20});
    frame(std::array<double, 4>{12, 11, 22, 21});
    EXPECT_EQ(s.oldfirsty, 11);
    EXPECT_EQ(s.oldlasty, 22);
    EXPECT_EQ(s.oldfirst[21], 0); // first record ever in row 21
    EXPECT_EQ(s.oldlast[21], 22);
    EXPECT_EQ(s.oldfirst[15], 12);
    EXPECT_EQ(s.oldlast[15], 22);
    // Row 10 was restored, not retired: its old entries stay.
    EXPECT_EQ(s.oldfirst[10], 0);
    EXPECT_EQ(s.oldlast[10], 20);
}

// ---------------------------------------------------------------- sprite and background

TEST(MapSprite, Bitmap64OverTheWholeScreen) {
    Screen s;
    s.init(320, 200);
    const Quad r = rect(0, 0, 320, 200);
    const auto by_column = record(64, 64, 64, [](int, int c) { return c; });
    map_sprite(s, r.data(), by_column.data());
    // dx = 13107: 5 * 13107 = 65535 is still source column 0.
    const std::pair<int, int> cols[] = {{0, 0}, {5, 0}, {6, 1}, {318, 63}, {319, 63}};
    for (auto [dst, src] : cols) EXPECT_EQ(px(s, dst, 100), src) << "column " << dst;
    const auto by_row = record(64, 64, 64, [](int row, int) { return row; });
    map_sprite(s, r.data(), by_row.data());
    // dy = 20971: 3 * 20971 = 62913 is still source row 0.
    const std::pair<int, int> rows[] = {{0, 0}, {3, 0}, {4, 1}, {199, 63}};
    for (auto [dst, src] : rows) EXPECT_EQ(px(s, 160, dst), src) << "row " << dst;
}

TEST(MapSprite, OwnSizeShowsTheFirstColumnAndRowTwice) {
    Screen s;
    s.init(40, 30);
    std::fill(s.fb.begin(), s.fb.end(), 0xEE);
    const Quad r = rect(3, 4, 11, 12);
    const auto bmp = record(8, 8, 8, [](int row, int c) { return row * 8 + c; });
    map_sprite(s, r.data(), bmp.data());
    expect_screen(
        s,
        [](int x, int y) -> std::optional<int> {
            if (x < 3 || x >= 11 || y < 4 || y >= 12) return std::nullopt;
            const int i = x - 3, j = y - 4;
            return std::max(j - 1, 0) * 8 + std::max(i - 1, 0);
        },
        [](int, int) { return 0xEE; });
}

TEST(MapSprite, DrawsNothingForEmptyRectanglesOrUnusableBitmaps) {
    const auto good = record(8, 8, 8, [](int, int) { return 1; });
    struct Case {
        const char* what;
        Quad r;
        std::vector<std::uint8_t> bmp;
    };
    const Case cases[] = {
        {"right left of left", rect(20, 5, 10, 15), good},
        {"bottom above top", rect(5, 20, 15, 10), good},
        {"no width", rect(5, 5, 5.9, 15), good},
        {"no height", rect(5, 5, 15, 5.5), good},
        {"width 0", rect(0, 0, 40, 30), record(0, 8, 8, [](int, int) { return 1; })},
        {"height -1", rect(0, 0, 40, 30), record(8, -1, 8, [](int, int) { return 1; })},
        {"65 x 64", rect(0, 0, 40, 30), record(65, 64, 65, [](int, int) { return 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(40, 30);
        map_sprite(s, c.r.data(), c.bmp.data());
        for (std::uint8_t b : s.fb) ASSERT_EQ(b, 0);
    }
}

TEST(MapSprite, TheEmptyRecordShowsItsFirstPixelByte) {
    // 0 x 0: lmaxx and lmaxy are -1, so both steps are 0 for any rectangle of two pixels or
    // more, and every destination pixel reads source pixel 0.
    Screen s;
    s.init(40, 30);
    auto empty = record(0, 0, 8, [](int, int) { return 0; });
    empty[8] = 9;
    map_sprite(s, rect(5, 5, 25, 20).data(), empty.data());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(px(s, x, y), x >= 5 && x < 25 && y >= 5 && y < 20 ? 9 : 0) << x << "," << y;
}

TEST(MapSprite, ClipsWithoutChangingTheMapping) {
    Screen s;
    s.init(40, 30);
    const auto bmp = record(16, 16, 16, [](int r, int c) { return r * 16 + c; });
    const Quad r = rect(-8, -8, 8, 8); // own size: destination i shows source i - 1
    map_sprite(s, r.data(), bmp.data());
    EXPECT_EQ(px(s, 0, 0), 7 * 16 + 7);
    EXPECT_EQ(px(s, 7, 7), 14 * 16 + 14);
    EXPECT_EQ(px(s, 8, 0), 0);
    const Quad far = rect(32, 24, 48, 40);
    map_sprite(s, far.data(), bmp.data());
    EXPECT_EQ(px(s, 32, 24), 0);
    EXPECT_EQ(px(s, 39, 29), 4 * 16 + 6);
}

TEST(SetBackground, NullGivesAllZero) {
    Screen s;
    s.init(40, 30);
    std::fill(s.fb.begin(), s.fb.end(), 5);
    set_background(s, nullptr);
    ASSERT_EQ(s.background.size(), s.fb.size());
    for (std::size_t i = 0; i < s.fb.size(); ++i) {
        ASSERT_EQ(s.fb[i], 0);
        ASSERT_EQ(s.background[i], 0);
    }
}

TEST(SetBackground, EndsWithTheWholeScreenBlitKeptAsBackground) {
    for (auto [w, h] : {std::pair{320, 200}, std::pair{640, 480}}) {
        Screen s, want;
        s.init(w, h);
        want.init(w, h);
        const auto a = record(64, 64, 64, [](int r, int c) { return (r * 3 + c) & 0xFF; });
        const auto b = record(32, 16, 32, [](int r, int c) { return 100 + r + c; });
        for (const auto* bmp : {&a, &b}) { // the second call replaces the picture
            const Quad full = rect(0, 0, w, h);
            map_sprite(want, full.data(), bmp->data());
            set_background(s, bmp->data());
            EXPECT_EQ(s.fb, want.fb);
            EXPECT_EQ(s.background, want.fb);
        }
    }
}

// ---------------------------------------------------------------- Gouraud

namespace {

// Rows 10..12 from column xl to xr, intensity cl on the left corners and cr on the right.
Quad shaded_rect(double xl, double xr, i32 cl, i32 cr) {
    Quad q = rect(xl, 10, xr, 12);
    q[0].c = q[2].c = cl;
    q[1].c = q[3].c = cr;
    return q;
}

} // namespace

TEST(Gouraud, RowsInterpolateUnclampedAndWrap) {
    struct Case {
        const char* what;
        double xl, xr;
        i32 cl, cr;
        std::vector<int> want; // pixels from column max(xl, 0)
        std::uint32_t per_row;
    };
    const Case cases[] = {
        {"250 to 260 wraps",
         10,
         20,
         F(250),
         F(260),
         {250, 251, 252, 253, 254, 255, 0, 1, 2, 3},
         10},
        {"width 1 shows the integer part", 10, 11, F(77.9), F(200), {77}, 1},
        {"right intensity never drawn", 10, 14, 0, F(4), {0, 1, 2, 3}, 4},
        {"step truncates toward zero", 10, 13, 0, -196609, {0, 255, 254}, 3},
        {"clipped left shows the unclipped value",
         -5,
         5,
         F(100),
         F(110),
         {105, 106, 107, 108, 109},
         10},
        {"wholly off the left still counts", -20, -10, F(1), F(2), {}, 10},
        {"crossed row", 20, 10, F(1), F(2), {}, 0},
        {"ends meet", 10, 10.5, F(1), F(2), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(40, 30);
        std::fill(s.fb.begin(), s.fb.end(), 0xEE);
        const Quad q = shaded_rect(c.xl, c.xr, c.cl, c.cr);
        gouraud(s, q.data());
        const int x0 = std::max(static_cast<int>(c.xl), 0);
        expect_screen(
            s,
            [&](int x, int y) -> std::optional<int> {
                if (y >= 10 && y <= 12 && x >= x0 && x - x0 < static_cast<int>(c.want.size()))
                    return c.want[x - x0];
                return std::nullopt;
            },
            [](int, int) { return 0xEE; });
        EXPECT_EQ(s.pixels, 3 * c.per_row);
    }
}

// ---------------------------------------------------------------- Phong

namespace {

Quad normal_rect(double xl, double xr, std::array<i32, 3> nl, std::array<i32, 3> nr) {
    Quad q = rect(xl, 10, xr, 12);
    for (int k : {0, 2}) q[k].nx = nl[0], q[k].ny = nl[1], q[k].nz = nl[2];
    for (int k : {1, 3}) q[k].nx = nr[0], q[k].ny = nr[1], q[k].nz = nr[2];
    return q;
}

std::vector<int> row_pixels(const Screen& s, int y, int x0, int x1) {
    std::vector<int> v;
    for (int x = x0; x < x1; ++x) v.push_back(px(s, x, y));
    return v;
}

} // namespace

TEST(Phong, UnitNormalsUnderLightAlongY) {
    struct Case {
        std::array<i32, 3> n;
        std::int8_t color;
        int want;
    };
    const Case cases[] = {
        {{0, ONE, 0}, 100, 120},  {{ONE, 0, 0}, 100, 100}, {{0, -ONE, 0}, 100, 80},
        {{0, ONE, 0}, -128, 148}, {{0, -ONE, 0}, 10, 246},
    };
    for (const Case& c : cases) {
        Screen s;
        s.init(40, 30);
        const Shading sh{{0, ONE, 0}, 20, c.color};
        const Quad q = normal_rect(3, 29, c.n, c.n); // head, groups and tail
        phong(s, q.data(), sh);
        EXPECT_EQ(row_pixels(s, 11, 3, 29), std::vector<int>(26, c.want));
        EXPECT_EQ(px(s, 29, 11), 0);
    }
}

TEST(Phong, ShortNormalIsOverBrightened) {
    // (0, 0.5, 0) comes out with a length of about 0.196 and is renormalised to about 2.547.
    const Shading unit{{0, ONE, 0}, 1, 0};
    const i32 n[3] = {0, 32768, 0};
    EXPECT_NEAR(detail::lit_colour(n, unit) / 65536.0, 2.547, 0.001);
    Screen s;
    s.init(40, 30);
    const Quad q = normal_rect(0, 8, {0, 32768, 0}, {0, 32768, 0});
    phong(s, q.data(), Shading{{0, ONE, 0}, 100, 0});
    EXPECT_EQ(px(s, 0, 10), 254);
}

TEST(Phong, GroupInterpolatesBetweenExactEnds) {
    // Exact colours 10.0 at column 0 and 18.0 at column 8; column 8 is the tail.
    Screen s;
    s.init(40, 30);
    const Quad q = normal_rect(0, 9, {ONE, 0, 0}, {-8192, 73728, 0});
    phong(s, q.data(), Shading{{0, ONE, 0}, 8, 10});
    EXPECT_EQ(row_pixels(s, 10, 0, 10), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 0}));
}

TEST(Phong, GroupStepIsFloored) {
    // The colour falls by 8.0 plus one unit across the group: the floored step reaches the
    // next lower index one column early; exact colours elsewhere.
    const Shading sh{{0, 0, 256}, 524289, 20};
    struct Case {
        const char* what;
        double xl, xr;
        i32 nzr;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"two groups",
         0,
         16,
         -256,
         {20, 18, 17, 16, 15, 14, 13, 12, 11, 11, 11, 11, 11, 11, 11, 11}},
        {"head only", 1, 6, -80, {20, 11, 11, 11, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(40, 30);
        const Quad q = normal_rect(c.xl, c.xr, {ONE, 0, 0}, {ONE, 0, c.nzr});
        phong(s, q.data(), sh);
        EXPECT_EQ(row_pixels(s, 11, static_cast<int>(c.xl), static_cast<int>(c.xr)), c.want);
    }
}

TEST(Phong, ZeroLengthNormalHasTheBaseColour) {
    // Normals whose length comes out 0 (components that the shift by 8 takes to 0 or -1) are
    // lit as normals at right angles to the light: the base colour, in the head, a group and
    // the tail alike.
    for (i32 small : {0, 255, -1}) {
        Screen s;
        s.init(40, 30);
        const Quad q = normal_rect(2, 20, {small, 0, 0}, {small, 0, 0});
        phong(s, q.data(), Shading{{0, ONE, 0}, 8, 10});
        EXPECT_EQ(row_pixels(s, 11, 2, 20), std::vector<int>(18, 10)) << small;
    }
    // A normal that turns from along the light to against it vanishes at column 8, a group's
    // exact end: 10 there, and the two groups interpolate to it and from it.
    Screen s;
    s.init(40, 30);
    const Quad q = normal_rect(0, 16, {ONE, 0, 0}, {-ONE, 0, 0});
    phong(s, q.data(), Shading{{ONE, 0, 0}, 8, 10});
    EXPECT_EQ(row_pixels(s, 11, 0, 16),
              (std::vector<int>{18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));
}

// ---------------------------------------------------------------- pixel counting

TEST(PixelCount, FlatCountsClampedWidthTheOthersUnclamped) {
    struct Case {
        const char* what;
        double xl, xr;
        std::uint32_t flat, other;
    };
    const Case cases[] = {
        {"inside", 3, 13, 10, 10},
        {"over the left edge", -6, 4, 4, 10},
        {"over the right edge", 35, 45, 5, 10},
        {"wholly left", -20, -10, 0, 10},
        {"wholly right", 50, 60, 0, 10},
        {"crossed", 20, 10, 0, 0},
    };
    const auto tex = record(64, 64, 64, [](int, int) { return 1; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quad q = normal_rect(c.xl, c.xr, {0, ONE, 0}, {0, ONE, 0});
        for (Corner& k : q) k.w = ONE;
        Screen s;
        s.init(40, 30);
        fill_area(s, q.data(), 1);
        EXPECT_EQ(s.pixels, 3 * c.flat);
        s.init(40, 30);
        gouraud(s, q.data());
        EXPECT_EQ(s.pixels, 3 * c.other);
        s.init(40, 30);
        phong(s, q.data(), Shading{{0, ONE, 0}, 8, 10});
        EXPECT_EQ(s.pixels, 3 * c.other);
        s.init(40, 30);
        inverse_map(s, q.data(), tex.data());
        EXPECT_EQ(s.pixels, 3 * c.other);
    }
}

// ---------------------------------------------------------------- texture mapping

namespace {

// A face parallel to the screen, columns xl..xr and rows yt..yb, inverse depth w.
Quad flat_face(double xl, double yt, double xr, double yb, i32 w) {
    Quad q = rect(xl, yt, xr, yb);
    for (Corner& k : q) k.w = w;
    return q;
}

} // namespace

TEST(InverseMap, DepthNarrowsTheTexture) {
    // u at the far corner: 63.747 at depth 5.0, 62.502 at depth 10.0.
    struct Case {
        i32 w;
        double u;
        int max_column;
    };
    const Case cases[] = {{65536 / 5, 63.747, 63}, {65536 / 10, 62.502, 62}};
    const i32 lmaxx = 64 * 65536 - 1;
    const auto tex = record(64, 64, 64, [](int, int c) { return c; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_NEAR(fd(detail::fmul(lmaxx, c.w), c.w) / 65536.0, c.u, 0.001);
        Screen s;
        s.init(160, 40);
        const Quad q = flat_face(0, 0, 150, 10, c.w);
        inverse_map(s, q.data(), tex.data());
        const auto row = row_pixels(s, 5, 0, 150);
        EXPECT_EQ(*std::max_element(row.begin(), row.end()), c.max_column);
        EXPECT_EQ(row.back(), c.max_column); // the last column is in the tail
    }
}

TEST(InverseMap, EqualDepthsMapAffinely) {
    // w = 1.0 everywhere: uw steps by 4194048 / 100 = 41940 a column, vw by 419404 a row.
    const auto by_column = record(64, 64, 64, [](int, int c) { return c; });
    const auto by_row = record(64, 64, 64, [](int r, int) { return r; });
    const Quad q = flat_face(0, 0, 100, 10, ONE);
    Screen s;
    s.init(160, 40);
    inverse_map(s, q.data(), by_column.data());
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(px(s, x, 5), static_cast<int>(std::int64_t{x} * 41940 / 65536)) << "column " << x;
    inverse_map(s, q.data(), by_row.data());
    for (int y = 1; y <= 10; ++y)
        ASSERT_EQ(px(s, 40, y), static_cast<int>(std::int64_t{y} * 419404 / 65536)) << "row " << y;
}

TEST(InverseMap, FaceOfTheTexturesOwnSizeShowsItsFirstColumnAndRowTwice) {
    // Like the blit: the extent is just under 64.0, so at depth 1.0 a 64-pixel face steps
    // by 65532 and pixel i shows texel i - 1 for i >= 1.
    const auto by_column = record(64, 64, 64, [](int, int c) { return c; });
    const auto by_row = record(64, 64, 64, [](int r, int) { return r; });
    const Quad q = flat_face(0, 0, 64, 64, ONE);
    Screen s;
    s.init(160, 80);
    inverse_map(s, q.data(), by_column.data());
    for (int x = 0; x < 64; ++x) ASSERT_EQ(px(s, x, 30), std::max(x - 1, 0)) << "column " << x;
    inverse_map(s, q.data(), by_row.data());
    for (int y = 0; y < 64; ++y) ASSERT_EQ(px(s, 32, y), std::max(y - 1, 0)) << "row " << y;
}

TEST(InverseMap, ZeroCoordinatesSkipHeadAndTailButNotGroups) {
    // Texel row 0 reads 200, column 0 of the other rows 150.
    const auto tex = record(64, 64, 64, [](int r, int c) {
        return r == 0 ? 200 : c == 0 ? 150 : 1;
    });
    Screen s;
    s.init(160, 40);
    std::fill(s.fb.begin(), s.fb.end(), 0xEE);
    const Quad a = flat_face(3, 10, 53, 20, ONE);
    inverse_map(s, a.data(), tex.data());
    // Row 10 carries the texture's first row (vw = 0): only the groups 16..47 are drawn.
    for (int x = 3; x < 53; ++x)
        EXPECT_EQ(px(s, x, 10), x >= 16 && x < 48 ? 200 : 0xEE) << "column " << x;
    // Column 3 carries the texture's first column (uw = 0) and lies in the head.
    EXPECT_EQ(px(s, 3, 15), 0xEE);
    EXPECT_EQ(px(s, 4, 15), 1);

    std::fill(s.fb.begin(), s.fb.end(), 0xEE);
    const Quad b = flat_face(16, 10, 40, 20, ONE);
    inverse_map(s, b.data(), tex.data());
    EXPECT_EQ(px(s, 16, 15), 150); // the same column starting a group is drawn
}

TEST(InverseMap, SmallInverseDepthShowsTexelZeroInGroupsOnly) {
    const auto tex = record(64, 64, 64, [](int r, int c) { return 1 + ((r * 5 + c) & 0x3F); });
    Screen s;
    s.init(160, 40);
    std::fill(s.fb.begin(), s.fb.end(), 0xEE);
    const Quad q = flat_face(5, 0, 40, 10, 200); // w below 256: uw = vw = 0
    inverse_map(s, q.data(), tex.data());
    for (int x = 5; x < 40; ++x)
        EXPECT_EQ(px(s, x, 5), x >= 16 && x < 32 ? tex[8] : 0xEE) << "column " << x;
}

TEST(InverseMap, NarrowHeaderKeepsReadsInsideIt) {
    // Bytes outside the 32 x 32 header are marked; a perspective face must never show them.
    const auto tex =
        record(64, 64, 64, [](int r, int c) { return r < 32 && c < 32 ? (r ^ c) : 0xFF; });
    std::vector<std::uint8_t> rec = tex;
    const i32 w = 32, h = 32;
    std::memcpy(rec.data(), &w, 4);
    std::memcpy(rec.data() + 4, &h, 4);
    Screen s;
    s.init(160, 40);
    Quad q = rect(0, 0, 150, 39);
    q[0].w = q[2].w = ONE;
    q[1].w = q[3].w = ONE / 3;
    inverse_map(s, q.data(), rec.data());
    int drawn = 0;
    for (std::uint8_t b : s.fb) {
        ASSERT_NE(b, 0xFF);
        drawn += b != 0;
    }
    EXPECT_GT(drawn, 4000);
}

TEST(InverseMap, ZeroDepthAtAGroupBoundaryDividesAsOne) {
    // Every corner's w is 0, and so are u*w and v*w: the head and the tail are not drawn (w is
    // not positive), and the groups divide 0 by a w of 1 instead of 0, which puts every pixel of
    // them on the texel at row 0, column 0. A row that lies wholly in the head draws nothing.
    const auto tex = record(64, 64, 64, [](int r, int c) { return r == 0 && c == 0 ? 9 : 1; });
    struct Case {
        const char* what;
        double xl, xr;
        std::vector<int> want; // row 5 from column xl on
    };
    std::vector<int> groups(32, 9);
    groups.resize(40, 0);
    const Case cases[] = {{"groups follow", 0, 40, groups},
                          {"head only", 1, 9, std::vector<int>(8, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        s.init(160, 40);
        const Quad q = flat_face(c.xl, 0, c.xr, 10, 0);
        inverse_map(s, q.data(), tex.data());
        EXPECT_EQ(row_pixels(s, 5, static_cast<int>(c.xl), static_cast<int>(c.xr)), c.want);
    }
}

namespace {

// Rows 10..12 with the texture's left edge at inverse depth 1.0 and its right edge at 0.5,
// over 32 columns from xl. In row 11 u*w runs from 0 by 16383*128/32 = 65532 a column and
// w from 65536 by (32768 - 65536)/32 = -1024, both exactly.
Quad receding_face(double xl) {
    Quad q = rect(xl, 10, xl + 32, 12);
    q[0].w = q[2].w = ONE;
    q[1].w = q[3].w = ONE / 2;
    return q;
}

} // namespace

TEST(InverseMap, GroupsAreExactAtTheirEndsAndAffineBetween) {
    const auto by_column = record(64, 64, 64, [](int, int c) { return c; });
    Screen s;
    s.init(64, 20);
    std::fill(s.fb.begin(), s.fb.end(), 0xEE);
    const Quad q = receding_face(0);
    inverse_map(s, q.data(), by_column.data());
    // Two groups, no head or tail. u at column 16 is 16*65532 / 49152 * 65536 = 1398016,
    // at column 32 it is 32*65532 / 32768 * 65536 = 4194048; in between u steps by a
    // sixteenth of the difference: 87376, then 174752.
    std::vector<int> want;
    for (std::int64_t k = 0; k < 16; ++k) want.push_back(static_cast<int>(k * 87376 >> 16));
    for (std::int64_t k = 0; k < 16; ++k)
        want.push_back(static_cast<int>((1398016 + k * 174752) >> 16));
    EXPECT_EQ(row_pixels(s, 11, 0, 32), want);
    EXPECT_EQ(px(s, 32, 11), 0xEE);
    // Column 8 tells the three mappings apart: exactly 9.14, affine over the row 7.99, and
    // 10.67 interpolated across its group, which is what is drawn.
    EXPECT_EQ(px(s, 8, 11), 10);
}

TEST(InverseMap, HeadAndTailDivideAtEveryColumn) {
    // The face of the case above moved to column 4: columns 4..15 are the head, 16..31 a
    // group and 32..35 the tail. Head and tail show the column j = x - 4 exactly,
    // j*65532 / (65536 - 1024*j), except column 4 where u*w is 0 and nothing is drawn.
    const auto by_column = record(64, 64, 64, [](int, int c) { return c; });
    Screen s;
    s.init(64, 20);
    std::fill(s.fb.begin(), s.fb.end(), 0xEE);
    const Quad q = receding_face(4);
    inverse_map(s, q.data(), by_column.data());
    EXPECT_EQ(px(s, 4, 11), 0xEE);
    for (int x = 5; x < 36; ++x) {
        if (x >= 16 && x < 32) continue;
        const int j = x - 4;
        EXPECT_EQ(px(s, x, 11), j * 65532 / (65536 - 1024 * j)) << "column " << x;
    }
    EXPECT_EQ(px(s, 36, 11), 0xEE);
}

TEST(InverseMap, TexelsOutsideTheTextureOrTheArrayReadTheNearestOneHeld) {
    // Rows are 64 bytes apart whatever the width. A place outside the texture reads the
    // nearest texel of it (a header of no width or height counts as one texel); one that
    // is still past the 4096-byte array reads the same column in its last row there.
    struct Case {
        const char* what;
        i32 w, h, r, c;
        int offset;
    };
    const Case cases[] = {
        {"inside", 64, 64, 5, 7, 5 * 64 + 7},
        {"wider than 64: into the next row's bytes", 128, 32, 3, 100, 3 * 64 + 100},
        {"left of the texture", 32, 32, 4, -5, 4 * 64},
        {"at its width", 32, 32, 4, 32, 4 * 64 + 31},
        {"above it", 32, 32, -1, 9, 9},
        {"at its height", 32, 32, 40, 9, 31 * 64 + 9},
        {"far off", 64, 64, 1 << 30, -(1 << 30), 63 * 64},
        {"tall and narrow, past the array", 16, 256, 100, 5, 63 * 64 + 5},
        {"tall and narrow, last row held", 16, 256, 63, 15, 63 * 64 + 15},
        {"too large for the array", 128, 128, 70, 100, 62 * 64 + 100},
        {"wider than the array", 5000, 1, 0, 4500, 4095},
        {"no width or height", 0, 0, 9, 9, 0},
        {"negative width", -3, 5, 2, 2, 2 * 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> rec(4104, 0);
        std::memcpy(rec.data(), &c.w, 4);
        std::memcpy(rec.data() + 4, &c.h, 4);
        rec[8 + c.offset] = 0xA5;
        EXPECT_EQ(detail::texel(rec.data(), c.r, c.c), 0xA5);
    }
}

namespace {

// A face over columns xl..xl+40 of rows 10..12, with everything the rasterizers read
// changing from its left edge to its right edge.
Quad varied_face(double xl) {
    Quad q = rect(xl, 10, xl + 40, 12);
    for (int k : {0, 2}) q[k].w = ONE, q[k].c = 0, q[k].nx = ONE, q[k].ny = q[k].nz = 0;
    for (int k : {1, 3}) q[k].w = ONE / 3, q[k].c = F(200), q[k].ny = ONE, q[k].nx = q[k].nz = 0;
    return q;
}

} // namespace

TEST(Clipping, ARowCutByTheLeftEdgeShowsWhatTheWholeRowHasThere) {
    // The same face drawn from column -16 and from column 16: a shift by a multiple of 16
    // keeps the columns of exact evaluation in step, so what shows of the cut face must be
    // the right part of the whole one.
    const auto tex = record(64, 64, 64, [](int r, int c) { return (r * 3 + c) & 0xFF; });
    const Shading sh{{0, ONE, 0}, 100, 0};
    const std::pair<const char*, std::function<void(Screen&, const Quad&)>> methods[] = {
        {"gouraud", [](Screen& s, const Quad& q) { gouraud(s, q.data()); }},
        {"phong", [&](Screen& s, const Quad& q) { phong(s, q.data(), sh); }},
        {"texture", [&](Screen& s, const Quad& q) { inverse_map(s, q.data(), tex.data()); }},
    };
    for (const auto& [what, draw] : methods) {
        SCOPED_TRACE(what);
        Screen cut, whole;
        cut.init(64, 20);
        whole.init(64, 20);
        draw(cut, varied_face(-16));
        draw(whole, varied_face(16));
        for (int y = 10; y <= 12; ++y)
            EXPECT_EQ(row_pixels(cut, y, 0, 24), row_pixels(whole, y, 32, 56)) << "row " << y;
        EXPECT_EQ(cut.pixels, whole.pixels);             // the unclamped widths
        EXPECT_NE(px(whole, 32, 11), px(whole, 55, 11)); // the row does change
    }
}

// ---------------------------------------------------------------- frame refresh

namespace {

// A camera at the origin looking along -normal at a square face 2a wide at distance h,
// with screen right `r` and screen up `u`; the face's normal can be overridden.
struct Scene {
    Object obj;
    Camera cam{};
    Scene() {
        cam.view[0][0] = ONE;
        cam.view[1][1] = ONE;
        cam.view[2][2] = -ONE;
        cam.light[1] = ONE;
    }
    int add_square(std::array<int, 3> n, std::array<int, 3> r, std::array<int, 3> u, double h,
                   double cx, double cy, double a, std::array<i32, 3> face_normal) {
        const int base = static_cast<int>(obj.verts.size());
        const int sx[4] = {-1, 1, -1, 1}, sy[4] = {1, 1, -1, -1};
        for (int k = 0; k < 4; ++k) {
            Vertex v{};
            i32* p[3] = {&v.x, &v.y, &v.z};
            for (int d = 0; d < 3; ++d)
                *p[d] = F(-h * n[d] + (cx + sx[k] * a) * r[d] + (cy + sy[k] * a) * u[d]);
            v.nx = n[0] * ONE;
            v.ny = n[1] * ONE;
            v.nz = n[2] * ONE;
            obj.verts.push_back(v);
        }
        Face f{{base, base + 1, base + 2, base + 3},
               face_normal[0],
               face_normal[1],
               face_normal[2],
               static_cast<int>(obj.faces.size())};
        obj.faces.push_back(f);
        return f.index;
    }
    // A square facing the default camera (looking down -z), centred at (cx, cy).
    int add_front(double cx, double cy, double a, double h = 2.0) {
        return add_square({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, h, cx, cy, a, {0, 0, ONE});
    }
};

Screen screen_320() {
    Screen s;
    s.init(320, 200);
    set_background(s, nullptr);
    return s;
}

} // namespace

TEST(Refresh, BackFaceThreshold) {
    // Face normal (0, 0, 256): d is the corner's z >> 8.
    struct Case {
        double z;
        bool drawn;
    };
    for (const Case& c : {Case{-13 * 256 / 65536.0, false}, Case{-14 * 256 / 65536.0, true}}) {
        Scene sc;
        sc.add_square({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, -c.z, 0, 0, 0.01, {0, 0, 256});
        sc.cam.mode = 0;
        sc.cam.color = 40;
        Screen s = screen_320();
        refresh(s, sc.obj, sc.cam, nullptr);
        EXPECT_EQ(px(s, 160, 100), c.drawn ? 40 : 0) << c.z;
    }
}

TEST(Refresh, EdgeOnFaceIsCulledBeforeProjection) {
    // The camera lies in the face's plane: d = 0, and its depth 0 is never divided by.
    Scene sc;
    sc.add_square({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 0, 0, 0, 1, {0, 0, ONE});
    sc.cam.mode = 0;
    Screen s = screen_320();
    EXPECT_NO_THROW(refresh(s, sc.obj, sc.cam, nullptr));
}

TEST(Refresh, ZeroDepthOfAVisibleFaceIsTakenAsTheLeast) {
    // Corner 0 decides the culling, corner 3 lies in the eye's plane: it is projected as at
    // depth 1/65536, in every mode that projects, and the frame goes on.
    for (std::int8_t mode : {0, 7}) { // an undrawn mode still projects
        Scene sc;
        sc.add_front(0, 0, 0.5);
        sc.obj.verts[3].z = 0;
        sc.cam.mode = mode;
        Screen s = screen_320();
        EXPECT_NO_THROW(refresh(s, sc.obj, sc.cam, nullptr)) << int(mode);
    }
}

TEST(Refresh, FlatColourWrapsAtFace256) {
    Scene sc;
    sc.add_front(-1, 0, 0.2); // face 0
    for (int k = 1; k < 256; ++k)
        sc.add_square({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2, 0, 0, 0.2, {0, 0, -ONE}); // back faces
    sc.obj.faces[3].nz = ONE; // of the back faces at the centre, face 3 turns to the eye
    sc.add_front(1, 0, 0.2);  // face 256
    sc.cam.mode = 0;
    for (std::int8_t color : {100, -128}) {
        sc.cam.color = color;
        Screen s = screen_320();
        refresh(s, sc.obj, sc.cam, nullptr);
        const int base = static_cast<std::uint8_t>(color);
        EXPECT_EQ(px(s, 160 - 62, 100), base);
        EXPECT_EQ(px(s, 160, 100), (base + 3) & 0xFF);
        EXPECT_EQ(px(s, 160 + 62, 100), base);
    }
}

TEST(Refresh, LitFlatLevels) {
    // light (0, 1, 0); each face seen from the side its normal points to.
    struct Case {
        const char* what;
        std::array<int, 3> n, r, u;
        std::array<i32, 3> face_normal;
        int level;
    };
    const Case cases[] = {
        {"towards the light", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, ONE, 0}, 8},
        {"away from the light", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -ONE, 0}, -8},
        {"across the light", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {ONE, 0, 0}, 0},
        {"slightly away", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {ONE, -256, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene sc;
        sc.add_square(c.n, c.r, c.u, 2, 0, 0, 0.5, c.face_normal);
        for (int d = 0; d < 3; ++d) {
            sc.cam.view[0][d] = c.r[d] * ONE;
            sc.cam.view[1][d] = c.u[d] * ONE;
            sc.cam.view[2][d] = -c.n[d] * ONE;
        }
        sc.cam.mode = 2;
        sc.cam.color = 50;
        Screen s = screen_320();
        refresh(s, sc.obj, sc.cam, nullptr);
        EXPECT_EQ(px(s, 160, 100), 50 + c.level);
    }
}

TEST(Refresh, SmoothMethodsTakeTheVertexLight) {
    // Vertex normals equal to the light: intensity color + GOURAUD_COLORS everywhere.
    struct Case {
        std::int8_t mode, color;
        i32 gc;
        int want;
    };
    const Case cases[] = {
        {3, 10, 15, 25},
        {4, -128, 120, 248},
        {5, 10, 15, 25},
        {6, -128, 120, 248},
    };
    for (const Case& c : cases) {
        Scene sc;
        sc.add_square({0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 2, 0, 0, 0.5, {0, ONE, 0});
        for (int d = 0; d < 3; ++d) sc.cam.view[1][d] = sc.cam.view[2][d] = 0;
        sc.cam.view[1][2] = ONE;
        sc.cam.view[2][1] = -ONE;
        sc.cam.mode = c.mode;
        sc.cam.color = c.color;
        sc.cam.gouraud_colors = c.gc;
        Screen s = screen_320();
        refresh(s, sc.obj, sc.cam, nullptr);
        EXPECT_EQ(px(s, 160, 100), c.want) << "mode " << int(c.mode);
        EXPECT_EQ(px(s, 140, 90), c.want) << "mode " << int(c.mode);
    }
}

TEST(Refresh, TextureMethodMapsTheBitmapAcrossTheFace) {
    // The square spans columns 128.9 to 191.1 at depth 2.0: one texel column per pixel,
    // the last column (63) not reached.
    Scene sc;
    sc.add_front(0, 0, 0.5);
    sc.cam.mode = 1;
    const auto tex = record(64, 64, 64, [](int, int c) { return 1 + c; });
    Screen s = screen_320();
    refresh(s, sc.obj, sc.cam, tex.data());
    std::vector<int> want(63);
    for (int i = 0; i < 63; ++i) want[i] = 1 + i;
    EXPECT_EQ(row_pixels(s, 100, 128, 191), want);
    EXPECT_EQ(px(s, 127, 100), 0);
    EXPECT_EQ(px(s, 191, 100), 0);
}

TEST(Refresh, OtherModesDrawNothing) {
    for (std::int8_t mode : {7, -1, 127}) {
        Scene sc;
        sc.add_front(0, 0, 0.5);
        sc.cam.mode = mode;
        Screen s = screen_320();
        refresh(s, sc.obj, sc.cam, nullptr);
        for (std::uint8_t b : s.fb) ASSERT_EQ(b, 0) << "mode " << int(mode);
    }
}

TEST(Refresh, EndsWithTheRestore) {
    Scene sc;
    sc.add_front(0, 0, 0.5);
    sc.cam.mode = 0;
    sc.cam.color = 9;
    Screen s;
    s.init(320, 200);
    const auto bg = record(64, 64, 64, [](int r, int c) { return 100 + ((r + c) & 63); });
    set_background(s, bg.data());
    refresh(s, sc.obj, sc.cam, nullptr);
    EXPECT_EQ(px(s, 160, 100), 9);
    EXPECT_EQ(s.firsty, 200);              // the record was handed over to the previous frame
    EXPECT_EQ(s.oldfirsty, 75);            // top corner at row 100 * (1 - 0.25)
    refresh(s, Object{}, sc.cam, nullptr); // no faces: only the restore
    EXPECT_EQ(s.fb, s.background);
}

TEST(Projection, ScreenCentreAndEdges) {
    struct Case {
        int maxx, maxy;
        Vertex v;
        i32 x, y, w;
    };
    const Case cases[] = {
        {320, 200, {0, 0, -ONE, 0, 0, 0}, 160 * ONE, 100 * ONE, ONE},
        {640, 480, {0, 0, -2 * ONE, 0, 0, 0}, 320 * ONE, 240 * ONE, ONE / 2},
        {321, 201, {0, 0, -ONE, 0, 0, 0}, 160 * ONE, 100 * ONE, ONE},
        // X/Z = 1 lands at 160 * (1 + 199/256) = 284.375; Y/Z = 0.5 at row 50.
        {320, 200, {ONE, ONE / 2, -ONE, 0, 0, 0}, 18636800, 50 * ONE, ONE},
        {320, 200, {-ONE, -ONE, -ONE, 0, 0, 0}, 160 * (65536 - 199 * 256), 200 * ONE, ONE},
        // X/Z = 1/3: the quotient is shifted before the factor 199 (21845 >> 8 = 85).
        {320, 200, {ONE, 0, -3 * ONE, 0, 0, 0}, 160 * (65536 + 199 * 85), 100 * ONE, 21845},
        // Depth 0 is taken as 1: the eye's own point goes to the centre with the largest w;
        // X = 1 and Y = 0.5 give quotients that saturate, and the products wrap.
        {320, 200, {0, 0, 0, 0, 0, 0}, 160 * ONE, 100 * ONE, INT32_MAX},
        {320, 200, {ONE, ONE / 2, 0, 0, 0, 0}, 815760288, 6553700, INT32_MAX},
        {320, 200, {-ONE, -ONE, 0, 0, 0, 0}, -794820608, 6553600, INT32_MAX},
    };
    for (const Case& c : cases) {
        Screen s;
        s.init(c.maxx, c.maxy);
        Scene sc;
        Corner out{};
        detail::project(s, c.v, sc.cam, out);
        EXPECT_EQ(out.x, c.x);
        EXPECT_EQ(out.y, c.y);
        EXPECT_EQ(out.w, c.w);
    }
}

// ---------------------------------------------------------------- eye and light

TEST(MainLoop, EyePositionAndView) {
    struct Case {
        i32 x, z;
        i32 pos[3];
        i32 view[3][3];
    };
    const Case cases[] = {
        // On the positive x axis looking back at the origin, as far as the shifts allow.
        {0, 0, {256 * 512, 0, 0}, {{-1, ONE, 0}, {0, 0, ONE}, {-ONE, -256, -1}}},
        // All four sines and cosines 46340: (-46340) >> 8 is -182, not -181.
        {128,
         128,
         {127 * 512, 127 * 512, 181 * 512},
         {{-46340, 46340, 0}, {-32942, -32942, 46340}, {-32942, -32942, -46340}}},
    };
    for (const Case& c : cases) {
        i32 pos[3], view[3][3];
        eye_update(c.x, c.z, 0x20000, pos, view);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(pos[k], c.pos[k]) << c.x << "," << c.z << " pos " << k;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(view[r][k], c.view[r][k])
                    << c.x << "," << c.z << " row " << r << "," << k;
    }
}

TEST(MainLoop, LightDirection) {
    struct Case {
        i32 lx, lz;
        i32 want[3];
    };
    const Case cases[] = {
        {0, 0, {ONE, 0, 1}},
        {-1, 0, {255 * 256, -2 * 256, 1}}, // angle -1: sine entry 1023 (-402), cosine 255
        {1024 + 256, 0, {0, ONE, 1}},      // reduced by the AND with 1023
        {0, 256, {0, 0, ONE}},
    };
    for (const Case& c : cases) {
        i32 l[3];
        light_update(c.lx, c.lz, l);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(l[k], c.want[k]) << c.lx << "," << c.lz << " [" << k << "]";
    }
}
