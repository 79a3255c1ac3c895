#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "platform/dos/dos.h"
#include "tests/support/png_read.h"
#include "tests/support/support.h"

using namespace display;

namespace {

struct Platform : testing::Test {
    void SetUp() override { host::reset(); }
};

TEST_F(Platform, ConventionalMemoryBlocks) {
    dos::_go32_dpmi_seginfo a{}, b{}, big{};
    a.size = 0x3000;
    ASSERT_EQ(dos::_go32_dpmi_allocate_dos_memory(&a), 0);
    b.size = 49;
    ASSERT_EQ(dos::_go32_dpmi_allocate_dos_memory(&b), 0);
    EXPECT_GE(b.rm_segment, a.rm_segment + 0x3000); // no overlap
    big.size = 0xA000;
    EXPECT_NE(dos::_go32_dpmi_allocate_dos_memory(&big), 0);
    EXPECT_EQ(big.size, 0xA000u - 0x1000 - 0x3000 - 49); // the largest free block is reported
    const char text[] = "hello";
    std::uint32_t at = std::uint32_t{b.rm_segment} << 4;
    dos::dosmemput(text, 6, at);
    char back[6];
    dos::dosmemget(at, 6, back);
    EXPECT_STREQ(back, "hello");
    EXPECT_EQ(dos::_go32_dpmi_free_dos_memory(&a), 0);
    EXPECT_NE(dos::_go32_dpmi_free_dos_memory(&a), 0); // not held any more
    // A copy past the first MiB is cut off rather than written outside it.
    dos::dosmemput("abc", 3, 0xFFFFF);
    EXPECT_EQ(host::conventional_memory()[0xFFFFF], 'a');
}

TEST_F(Platform, KeyboardBufferAndScripts) {
    EXPECT_EQ(dos::kbhit(), 0);
    ASSERT_TRUE(host::set_key_script("2:a 2:UP 3:TAB", nullptr));
    EXPECT_EQ(dos::kbhit(), 1); // pass 2
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_EQ(dos::getch(), 0);
    EXPECT_EQ(dos::getch(), 72);
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 9);
    // Fifteen keys fit, the sixteenth is dropped as by the BIOS.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(host::push_key('0' + i)) << i;
    EXPECT_FALSE(host::push_key('x'));
    // Head copied into tail empties the buffer.
    std::uint16_t head;
    dos::dosmemget(dos::BIOS_KEYBOARD_HEAD, 2, &head);
    dos::dosmemput(&head, 2, dos::BIOS_KEYBOARD_TAIL);
    EXPECT_EQ(dos::kbhit(), 0);
}

TEST_F(Platform, HeadlessRunsEnd) {
    host::set_quit_pass(3);
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 27);
}

TEST_F(Platform, KeyScriptErrors) {
    const char* bad[] = {"1", "x:a", "1:", ":a", "1:F13", "1:ab", "-1:a"};
    for (const char* script : bad) {
        std::string error;
        EXPECT_FALSE(host::set_key_script(script, &error)) << script;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(Platform, DumpIsAnIndexedPngThroughTheDac) {
    GraphMode();
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    SetPalette();
    for (int i = 0; i < MAXX * MAXY; ++i) screen[i] = static_cast<std::uint8_t>(i);
    std::string path = testing::TempDir() + "dump.png";
    ASSERT_TRUE(host::dump_png(path));

    IndexedPng image;
    ASSERT_TRUE(ReadIndexedPng(path, &image));
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    ASSERT_EQ(image.rgb.size(), 768u);
    for (int i = 0; i < 320 * 200; ++i) ASSERT_EQ(image.pixels[i], i & 0xFF) << i;
    // Level v becomes (v << 2) | (v >> 4): 63 is 255, 32 is 130.
    for (int i = 0; i < 768; ++i) {
        int v = i % 64;
        ASSERT_EQ(image.rgb[i], (v << 2) | (v >> 4)) << i;
    }
    TextMode();
}

} // namespace
