#include <vector>

#include "tests/support/canvas.h"

using namespace render;
using namespace display;

namespace {

struct Hide : Screen {
    void SetUp() override {
        Screen::SetUp();
        // A background with a different byte nearly everywhere, shown on the screen.
        for (int i = 0; i < MAXX * MAXY; ++i)
            background[i] = static_cast<std::uint8_t>(100 + i % 97);
        std::memcpy(screen, background, static_cast<std::size_t>(MAXX) * MAXY);
    }
    // Draws one frame of squares (x0, y0, x1, y1: columns x0 to x1 - 1, rows y0 to y1) and checks
    // that the screen then shows exactly them over the background.
    void Frame(const std::vector<std::vector<double>>& squares, const char* what) {
        for (const auto& q : squares) {
            ScreenVertex v[4];
            Corners({{q[0], q[2], q[0], q[2]}, {q[1], q[1], q[3], q[3]}}, v);
            FillArea(v, 7);
        }
        hide();
        for (int y = 0; y < MAXY; ++y)
            for (int x = 0; x < MAXX; ++x) {
                bool inside = false;
                for (const auto& q : squares)
                    inside |= x >= q[0] && x < q[2] && y >= q[1] && y <= q[3];
                std::uint8_t want = inside ? 7 : background[y * MAXX + x];
                ASSERT_EQ(At(x, y), want) << what << ": column " << x << " row " << y;
            }
    }
};

TEST_F(Hide, FramesLeaveNothingBehind) {
    const struct {
        const char* what;
        std::vector<std::vector<std::vector<double>>> frames;
    } cases[] = {
        {"first frame, then nothing", {{{10, 10, 50, 40}}, {}, {}}},
        {"moving down one row", {{{10, 10, 50, 40}}, {{10, 11, 50, 41}}, {{10, 12, 50, 42}}}},
        {"moving up one row", {{{10, 12, 50, 42}}, {{10, 11, 50, 41}}}},
        {"moving right, apart", {{{10, 10, 50, 40}}, {{80, 10, 120, 40}}}},
        {"moving left, overlapping", {{{80, 10, 120, 40}}, {{70, 10, 110, 40}}}},
        {"shrinking inside", {{{10, 10, 100, 90}}, {{40, 40, 60, 60}}}},
        {"growing", {{{40, 40, 60, 60}}, {{10, 10, 100, 90}}}},
        {"row ranges apart", {{{10, 10, 50, 40}}, {{10, 150, 50, 190}}, {{10, 10, 50, 40}}}},
        {"two faces, then one", {{{10, 10, 50, 40}, {60, 30, 90, 60}}, {{60, 30, 90, 60}}}},
        {"edges of the screen", {{{0, 0, 320, 5}}, {{300, 195, 320, 199}}, {}}},
    };
    for (const auto& c : cases) {
        SetUp();
        int n = 0;
        for (const auto& frame : c.frames) {
            std::string what = std::string(c.what) + ", frame " + std::to_string(n++);
            Frame(frame, what.c_str());
        }
        TearDown();
    }
}

TEST_F(Hide, RangesBetweenFrames) {
    // Right after set-up the previous range is empty, so the first frame restores nothing.
    EXPECT_EQ(oldfirsty, 0);
    EXPECT_EQ(oldlasty, 0);
    Frame({{10, 10, 50, 40}}, "first");
    EXPECT_EQ(oldfirsty, 10);
    EXPECT_EQ(oldlasty, 41);
    EXPECT_EQ(firsty, MAXY);
    EXPECT_EQ(lasty, 0);
    EXPECT_EQ(oldfirst[20], 0); // no frame had recorded the row: its first record starts at 0
    EXPECT_EQ(oldlast[20], 50);
    // A frame that draws nothing restores everything and leaves an empty previous range.
    Frame({}, "empty");
    EXPECT_EQ(oldfirsty, MAXY);
    EXPECT_EQ(oldlasty, 0);
    Frame({}, "empty again");
}

} // namespace
