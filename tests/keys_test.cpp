#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/keys.h"
#include "app/loop.h"
#include "app/texture.h"
#include "display/display.h"
#include "platform/dos/dos.h"
#include "platform/keys/keycodes.h"
#include "render/frame.h"
#include "render/method.h"
#include "render/object.h"
#include "tests/support/program.h"
#include "tests/support/support.h"

using namespace app;
using namespace render;
using namespace display;

namespace {

// The program's state right after start-up, on the generated assets, in this process.
struct Keys : testing::Test {
    void SetUp() override {
        unsetenv("GO32");
        StartProgram();
    }
    void TearDown() override { StopProgram(); }
    // One key through the keyboard buffer, as the frame loop would hand it over.
    static void Press(std::uint16_t word) {
        ASSERT_TRUE(host::push_key(word));
        ASSERT_TRUE(dos::kbhit());
        PKB();
        EXPECT_FALSE(dos::kbhit()) << "the buffer is emptied after every key";
    }
    static void Press(const char* name) { Press(host::key_word(name)); }
    static std::size_t ScreenSize() { return static_cast<std::size_t>(MAXX) * MAXY; }
};

TEST_F(Keys, TabCycle) {
    const struct {
        std::int8_t mode;
        int color;
        std::int32_t shades;
        bool grey;
    } steps[] = {
        {LIT, 64, 0, false},      {GOURAUD, 96, 15, false},    {GOURAUD_GREY, 128, 120, true},
        {PHONG, 32, 8, false},    {PHONG_GREY, 118, 65, true}, {FLAT, 64, 65, false},
        {TEXTURE, 64, 65, false},
    };
    for (const auto& s : steps) {
        Press("TAB");
        EXPECT_EQ(mode, s.mode);
        EXPECT_EQ(color & 0xFF, s.color) << int{mode};
        EXPECT_EQ(GOURAUD_COLORS, s.shades) << int{mode};
        EXPECT_EQ(std::memcmp(host::dac(), s.grey ? greypalette.data() : palette, 768), 0)
            << int{mode};
        if (s.grey) {
            // A black background in the grey methods.
            for (std::size_t i = 0; i < ScreenSize(); ++i) ASSERT_EQ(background[i], 0);
        }
        if (mode == FLAT) {
            // The picture is kept, but the screen starts black.
            for (std::size_t i = 0; i < ScreenSize(); ++i) ASSERT_EQ(screen[i], 0);
            EXPECT_NE(background[ScreenSize() / 2], 0);
        }
    }
    EXPECT_EQ(currcolor, 1);
}

// Entering a method does what its row of the method table says, and nothing it does not say:
// from a state that every row changes or visibly keeps.
TEST_F(Keys, EnteringAMethodFollowsItsRow) {
    const std::vector<std::uint8_t> texture(bitmap, bitmap + BITMAP_SIZE);
    std::vector<std::uint8_t> picture(ScreenSize());
    Seek(currb);
    SetBackGround(bitmap);
    Seek(curr);
    std::memcpy(picture.data(), background, ScreenSize());
    for (const MethodRules& row : METHOD_RULES) {
        const bool grey_before = row.palette != Palette::GREY;
        if (grey_before)
            SetGreyPalette();
        else
            SetPalette();
        std::memset(background, 77, ScreenSize());
        std::memset(screen, 77, ScreenSize());
        color = 5;
        currcolor = 0;
        GOURAUD_COLORS = 1234;
        mode = row.method;
        EnterMode();

        const bool grey =
            row.palette == Palette::GREY || (row.palette == Palette::KEEP && grey_before);
        EXPECT_EQ(std::memcmp(host::dac(), grey ? greypalette.data() : palette, 768), 0)
            << row.name;
        const std::vector<std::uint8_t> kept(ScreenSize(), 77), plain(ScreenSize(), 0);
        const std::vector<std::uint8_t>& back = row.background == Background::RELOAD  ? picture
                                                : row.background == Background::PLAIN ? plain
                                                                                      : kept;
        EXPECT_EQ(std::memcmp(background, back.data(), ScreenSize()), 0) << row.name;
        const std::vector<std::uint8_t>& shown = row.clear_screen ? plain : back;
        EXPECT_EQ(std::memcmp(screen, shown.data(), ScreenSize()), 0) << row.name;
        const int want_colour = row.step_colour ? colormap[1] : row.colour ? *row.colour : 5;
        EXPECT_EQ(color & 0xFF, want_colour) << row.name;
        EXPECT_EQ(GOURAUD_COLORS, row.shades ? *row.shades : 1234) << row.name;
        EXPECT_EQ(std::memcmp(bitmap, texture.data(), BITMAP_SIZE), 0)
            << row.name << ": the texture is back in the buffer";
    }
}

TEST_F(Keys, DistanceKeys) {
    for (int i = 0; i < 30; ++i) Press(".");
    EXPECT_EQ(eye.radius, 57344); // 24 steps of 3072 and no further
    EXPECT_EQ(eye.first, 1);
    for (int i = 0; i < 1000; ++i) Press(",");
    EXPECT_EQ(eye.radius, 57344 + 1000 * 3072); // no upper bound
    // One distance key with the eye at rest moves it once and leaves the angles.
    eye.dx = eye.dz = 0;
    Pass();
    EXPECT_EQ(eye.first, 0);
    EXPECT_EQ(eye.x, 0);
    EXPECT_EQ(eye.z, 256);
}

TEST_F(Keys, BitmapKeysStopAtZero) {
    curr = 0;
    Seek(0);
    std::uint8_t before[BITMAP_SIZE];
    std::memcpy(before, bitmap, BITMAP_SIZE);
    bitmap[100] ^= 0xFF; // a reload would undo this
    Press("-");
    EXPECT_EQ(curr, 0);
    EXPECT_NE(bitmap[100], before[100]);
    currb = 0;
    std::memset(screen, 77, ScreenSize());
    Press(";");
    EXPECT_EQ(currb, 0);
    EXPECT_EQ(screen[0], 77); // no background was drawn
    Press("=");
    EXPECT_EQ(curr, 1);
    Press("'");
    EXPECT_EQ(currb, 1);
    EXPECT_NE(screen[0], 77);
    Press(";");
    EXPECT_EQ(currb, 0);
}

// Past the largest index the bitmap keys wrap to the most negative one, which loads nothing,
// and the way back down wraps again.
TEST_F(Keys, BitmapKeysWrapPastTheLargestIndex) {
    std::uint8_t texture[BITMAP_SIZE];
    std::memcpy(texture, bitmap, BITMAP_SIZE);
    curr = 0x7FFFFFFF;
    Press("=");
    EXPECT_EQ(curr, -0x7FFFFFFF - 1);
    EXPECT_EQ(std::memcmp(bitmap, texture, BITMAP_SIZE), 0);
    Press("-"); // not above 0: nothing
    EXPECT_EQ(curr, -0x7FFFFFFF - 1);
    currb = 0x7FFFFFFF;
    Press("'");
    EXPECT_EQ(currb, -0x7FFFFFFF - 1);
    Press(";");
    EXPECT_EQ(currb, 0x7FFFFFFF);
    EXPECT_EQ(std::memcmp(bitmap, texture, BITMAP_SIZE), 0);
}

TEST_F(Keys, BackgroundKeysLeaveTheTextureInTheBuffer) {
    std::uint8_t texture[BITMAP_SIZE];
    std::memcpy(texture, bitmap, BITMAP_SIZE);
    Press("'");
    EXPECT_EQ(std::memcmp(bitmap, texture, BITMAP_SIZE), 0);
}

TEST_F(Keys, ColourKeys) {
    for (int i = 0; i < 128; ++i) Press("[");
    EXPECT_EQ(color, 0); // 128 presses from 128 wrap the byte to 0
    Press("]");
    EXPECT_EQ(color, 64);
    EXPECT_EQ(mode, TEXTURE); // the texture mapper does not use it
}

TEST_F(Keys, SpeedKeys) {
    const struct {
        const char* key;
        std::int32_t *var, change;
    } cases[] = {
        {"i", &lamp.lightdz, -1}, {"m", &lamp.lightdz, 1}, {"j", &lamp.lightdx, -1},
        {"l", &lamp.lightdx, 1},  {"UP", &eye.dz, -1},     {"DOWN", &eye.dz, 1},
        {"LEFT", &eye.dx, 1},     {"RIGHT", &eye.dx, -1},
    };
    for (const auto& c : cases) {
        std::int32_t before = *c.var;
        Press(c.key);
        EXPECT_EQ(*c.var, before + c.change) << c.key;
    }
    // Upper-case letters and unknown keys do nothing.
    const std::int32_t* all[] = {&lamp.lightdz, &lamp.lightdx, &eye.dz, &eye.dx};
    std::int32_t snapshot[4];
    for (int i = 0; i < 4; ++i) snapshot[i] = *all[i];
    for (const char* key : {"I", "J", "L", "M", "x", "ENTER", "SPACE"}) Press(key);
    Press(keycodes::word::F1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(*all[i], snapshot[i]);
    EXPECT_EQ(con, 1);
}

TEST_F(Keys, QuitKeys) {
    for (const char* key : {"ESC", "q", "Q"}) {
        con = 1;
        Press(key);
        EXPECT_EQ(con, 0) << key;
    }
}

TEST_F(Keys, OnlyTheFirstKeyOfAFrameCounts) {
    host::push_key(host::key_word("TAB"));
    host::push_key(host::key_word("TAB"));
    host::push_key(host::key_word("q"));
    Pass();
    EXPECT_EQ(mode, LIT);
    EXPECT_EQ(con, 1);
    EXPECT_FALSE(dos::kbhit());
}

TEST_F(Keys, ViewUpdate) {
    // The eye on the positive x axis looking back at the origin.
    eye.x = eye.z = 0;
    eye.dx = eye.dz = 0;
    EyeUpdate();
    const Fixed want_pos[3] = {131072, 0, 0};
    const Fixed want_view[3][3] = {{-1, 65536, 0}, {0, 0, 65536}, {-65536, -256, -1}};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pos[k], want_pos[k]) << k;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(view[r][k], want_view[r][k]) << r << k;
    // Negative angles index through the low ten bits: -1 reads entry 1023.
    eye.x = 0;
    eye.dx = -1;
    EyeUpdate();
    EXPECT_EQ(eye.x, -1);
    EXPECT_EQ(view[0][0], 402); // -sin(-1 step)
    lamp.lightx = lamp.lightz = 0;
    lamp.lightdx = -1;
    lamp.lightdz = 0;
    LightUpdate();
    EXPECT_EQ(light[1], (-402 >> 8) * (65536 >> 8));
    EXPECT_EQ(light[2], 1);
}

TEST_F(Keys, FirstPassTurnsFromTheStart) {
    Pass();
    EXPECT_EQ(eye.x, 2);
    EXPECT_EQ(eye.z, 257);
    EXPECT_EQ(lamp.lightx, 1);
    EXPECT_EQ(lamp.lightz, 1);
    EXPECT_EQ(total, 1);
    EXPECT_GT(pixels, 0u);
    // At rest the view stays and the frame is still drawn.
    eye.dx = eye.dz = lamp.lightdx = lamp.lightdz = 0;
    Fixed before[9];
    std::memcpy(before, view, sizeof before);
    Fixed light_before[3];
    std::memcpy(light_before, light, sizeof light_before);
    const std::uint64_t drawn = pixels;
    Pass();
    EXPECT_EQ(std::memcmp(before, view, sizeof before), 0);
    EXPECT_EQ(std::memcmp(light_before, light, sizeof light_before), 0);
    EXPECT_GT(pixels, drawn);
}

// The counts behind the statistics go on past 32 bits in every method.
TEST_F(Keys, CountsGoPast32Bits) {
    eye.dx = eye.dz = 0; // the same view for every frame: the same pixels
    EyeUpdate();
    for (const MethodRules& rules : METHOD_RULES) {
        mode = rules.method;
        pixels = 0;
        Refresh(bitmap);
        const std::uint64_t frame = pixels;
        ASSERT_GT(frame, 0u) << rules.name;
        const std::uint64_t start = (std::uint64_t{1} << 32) - frame / 2;
        pixels = start;
        Refresh(bitmap);
        EXPECT_EQ(pixels, start + frame) << rules.name;
    }
    total = 0x7FFFFFFF;
    Pass();
    EXPECT_EQ(total, std::int64_t{1} << 31);
}

} // namespace
