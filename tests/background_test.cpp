#include <vector>

#include "render/bitmap.h"
#include "tests/support/canvas.h"

using namespace render;
using namespace display;

namespace {

// Pixel k of a bitmap in the bitmap buffer.
constexpr int PIXELS = texture_file::RECORD_HEADER;

// A bitmap buffer whose pixel at row r, column c is pixel(r, c).
template <class F> std::vector<std::uint8_t> Bitmap(std::int32_t w, std::int32_t h, F pixel) {
    std::vector<std::uint8_t> b(render::BITMAP_SIZE, 0);
    texture_file::PutSize(b.data(), w, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) b[PIXELS + r * w + c] = static_cast<std::uint8_t>(pixel(r, c));
    return b;
}

void Rect(ScreenVertex* v, int left, int top, int right, int bottom) {
    v[0].x = left << 16;
    v[0].y = top << 16;
    v[1].x = right << 16;
    v[2].y = bottom << 16;
}

using BackgroundMapSprite = Screen;

TEST_F(BackgroundMapSprite, StretchesOverTheScreen) {
    auto columns = Bitmap(64, 64, [](int, int c) { return c; });
    auto rows = Bitmap(64, 64, [](int r, int) { return r; });
    ScreenVertex v[4] = {};
    Rect(v, 0, 0, 320, 200);
    MapSprite(v, columns.data());
    for (int x = 0; x < 320; ++x) ASSERT_EQ(At(x, 7), (x * 13107) >> 16) << x;
    EXPECT_EQ(At(319, 0), 63);
    MapSprite(v, rows.data());
    for (int y = 0; y < 200; ++y) ASSERT_EQ(At(5, y), (y * 20971) >> 16) << y;
    EXPECT_EQ(At(0, 199), 63);
}

TEST_F(BackgroundMapSprite, OwnSizeShowsTheFirstColumnTwice) {
    auto b = Bitmap(64, 64, [](int r, int c) { return r * 4 + c; });
    std::memset(screen, 255, static_cast<std::size_t>(MAXX) * MAXY);
    ScreenVertex v[4] = {};
    Rect(v, 10, 20, 74, 84);
    MapSprite(v, b.data());
    for (int i = 0; i < 64; ++i) {
        int c = i == 0 ? 0 : i - 1;
        EXPECT_EQ(At(10 + i, 20), c) << i;     // row 0 of the bitmap
        EXPECT_EQ(At(10 + i, 22), 4 + c) << i; // rows: the first twice too
    }
    EXPECT_EQ(At(9, 20), 255);
    EXPECT_EQ(At(74, 20), 255);
    EXPECT_EQ(At(10, 84), 255);
}

TEST_F(BackgroundMapSprite, EmptyRectanglesDrawNothing) {
    auto b = Bitmap(64, 64, [](int, int) { return 9; });
    const int rects[][4] = {
        {100, 50, 100, 80}, {100, 50, 90, 80}, {100, 50, 150, 50}, {100, 50, 150, 40}};
    for (const auto& r : rects) {
        ScreenVertex v[4] = {};
        Rect(v, r[0], r[1], r[2], r[3]);
        MapSprite(v, b.data());
    }
    for (int i = 0; i < MAXX * MAXY; ++i) ASSERT_EQ(screen[i], 0) << i;
}

TEST_F(BackgroundMapSprite, ClipsRectanglesOffTheScreen) {
    auto b = Bitmap(8, 8, [](int r, int c) { return 1 + r * 8 + c; });
    ScreenVertex v[4] = {};
    Rect(v, -80, -50, 400, 250);
    MapSprite(v, b.data());
    // The screen shows the middle of the stretched picture; nothing was written outside it.
    const Fixed dx = ((8 << 16) - 1) / 480, dy = ((8 << 16) - 1) / 300;
    for (int y = 0; y < 200; y += 13)
        for (int x = 0; x < 320; x += 7)
            ASSERT_EQ(At(x, y), 1 + ((y + 50) * dy >> 16) * 8 + ((x + 80) * dx >> 16))
                << x << "," << y;
}

using BackgroundSetBackGround = Screen;

TEST_F(BackgroundSetBackGround, KeepsTheFinishedPicture) {
    std::uint8_t* block = background;
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < MAXX * MAXY; ++i) EXPECT_EQ(background[i] | screen[i], 0) << i;
    auto b = Bitmap(64, 64, [](int r, int c) { return (r * 3 + c * 5) % 256; });
    SetBackGround(b.data());
    EXPECT_EQ(background, block); // the same block is used again
    EXPECT_EQ(std::memcmp(background, screen, static_cast<std::size_t>(MAXX) * MAXY), 0);
    for (int x = 0; x < 320; ++x)
        ASSERT_EQ(At(x, 100), b[PIXELS + ((100 * 20971) >> 16) * 64 + ((x * 13107) >> 16)]);
    auto other = Bitmap(32, 16, [](int, int) { return 3; });
    SetBackGround(other.data());
    EXPECT_EQ(background, block);
    for (int i = 0; i < MAXX * MAXY; ++i) ASSERT_EQ(background[i], 3) << i;
    SetBackGround(nullptr);
    for (int i = 0; i < MAXX * MAXY; ++i) ASSERT_EQ(background[i] | screen[i], 0) << i;
}

TEST_F(BackgroundSetBackGround, PaintsOverTheScreenBeforeAnyBitmapHasLoaded) {
    // The bitmap buffer as it is made, 0 x 0 and all zero, and the same with a first pixel
    // byte: the screen (the object on it) is painted over with that byte and kept so, not
    // kept as it stood.
    const struct {
        const char* what;
        std::uint8_t first;
    } cases[] = {{"all zero", 0}, {"a first pixel byte", 9}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> empty(render::BITMAP_SIZE, 0);
        empty[PIXELS] = c.first;
        std::memset(screen, 7, static_cast<std::size_t>(MAXX) * MAXY);
        SetBackGround(empty.data());
        for (int i = 0; i < MAXX * MAXY; ++i) {
            ASSERT_EQ(screen[i], c.first) << c.what << ": " << i;
            ASSERT_EQ(background[i], c.first) << c.what << ": " << i;
        }
    }
}

} // namespace
