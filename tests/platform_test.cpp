/*
 * Checks the emulated DOS machine from the program's side: conventional memory, the keyboard
 * buffer and its scripts, power-on, and the picture dump. The tests call the dos services as the
 * program would and steer or inspect the machine through host. The fixture resets the machine
 * before each of its tests, because memory blocks, waiting keys and the pass count are shared
 * state. The power-on test stands outside the fixture and does its work in child processes, since
 * it needs a machine that no call has reached yet.
 */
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
    // Sizes and segments count paragraphs of 16 bytes: 0x3000 is 192 KiB, and the 49 asked for
    // below is 784 bytes.
    a.size = 0x3000;
    ASSERT_EQ(dos::_go32_dpmi_allocate_dos_memory(&a), 0);
    b.size = 49;
    ASSERT_EQ(dos::_go32_dpmi_allocate_dos_memory(&b), 0);
    EXPECT_GE(b.rm_segment, a.rm_segment + 0x3000); // no overlap
    big.size = 0xA000;
    EXPECT_NE(dos::_go32_dpmi_allocate_dos_memory(&big), 0);
    // The failed request overwrites the size it was given. Here 0xA000 - 0x1000 - 0x3000 leaves
    // 0x6000, and less 49 that is 24527 paragraphs.
    EXPECT_EQ(big.size, 0xA000u - 0x1000 - 0x3000 - 49); // the largest free block is reported
    const char text[] = "hello";
    // A real-mode segment becomes a linear address when multiplied by 16. The six bytes copied
    // include the terminator, which the string comparison below relies on.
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
    // Every kbhit counts as one pass and getch does not, so this call is pass 1, before any
    // scripted key is due. The next kbhit brings in both keys of pass 2, and TAB waits for the
    // third.
    EXPECT_EQ(dos::kbhit(), 0);
    ASSERT_TRUE(host::set_key_script("2:a 2:UP 3:TAB", nullptr));
    EXPECT_EQ(dos::kbhit(), 1); // pass 2
    EXPECT_EQ(dos::getch(), 'a');
    // An extended key takes two reads: a 0, then its scan code, 72 for UP.
    EXPECT_EQ(dos::getch(), 0);
    EXPECT_EQ(dos::getch(), 72);
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 9);
    // Fifteen keys fit, the sixteenth is dropped as by the BIOS.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(host::push_key('0' + i)) << i;
    EXPECT_FALSE(host::push_key('x'));
    // Head copied into tail empties the buffer.
    std::uint16_t head;
    // The buffer is empty when head and tail are equal, so this drops all fifteen keys without
    // reading them.
    dos::dosmemget(dos::BIOS_KEYBOARD_HEAD, 2, &head);
    dos::dosmemput(&head, 2, dos::BIOS_KEYBOARD_TAIL);
    EXPECT_EQ(dos::kbhit(), 0);
}

TEST_F(Platform, HeadlessRunsEnd) {
    host::set_quit_pass(3);
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(dos::kbhit(), 0);
    // No key was scripted or pushed: the third pass itself supplies the ESC that getch then
    // returns.
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 27);
}

TEST_F(Platform, KeyScriptErrors) {
    // In turn: no colon, a pass that is no number, no key, no pass, an unknown key name, two
    // characters that form no name, and a negative pass.
    const char* bad[] = {"1", "x:a", "1:", ":a", "1:F13", "1:ab", "-1:a"};
    for (const char* script : bad) {
        std::string error;
        EXPECT_FALSE(host::set_key_script(script, &error)) << script;
        EXPECT_FALSE(error.empty());
    }
}

// Nothing powers the machine on before main: whichever service the program calls first does, and
// it reads the settings then. Each case runs in a fresh process of its own, where no other test
// has touched the machine.
TEST(PlatformPowerOnDeathTest, TheFirstServiceCallPowersOn) {
    // This style starts the test binary again for each death check instead of only forking, so the
    // child does not inherit a machine already powered on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Static, so that the lambdas can use them without a capture; one with a capture would not
    // convert to the plain function pointer in the table.
    static dos::_go32_dpmi_seginfo info;
    static dos::_go32_dpmi_registers regs;
    static std::uint8_t byte;
    const struct {
        const char* name;
        void (*call)();
    } services[] = {
        {"remaining physical memory", [] { dos::_go32_dpmi_remaining_physical_memory(); }},
        {"remaining virtual memory", [] { dos::_go32_dpmi_remaining_virtual_memory(); }},
        {"allocate dos memory",
         [] {
             info.size = 1;
             dos::_go32_dpmi_allocate_dos_memory(&info);
         }},
        {"free dos memory", [] { dos::_go32_dpmi_free_dos_memory(&info); }},
        {"dosmemget", [] { dos::dosmemget(0x400, 1, &byte); }},
        {"dosmemput", [] { dos::dosmemput(&byte, 1, 0x500); }},
        {"int86", [] { dos::int86(0x10, &regs); }},
        {"simulate int", [] { dos::_go32_dpmi_simulate_int(0x10, &regs); }},
        {"video memory", [] { dos::video_memory(); }},
        {"GrMaxX", [] { dos::GrMaxX(); }},
        {"clock", [] { dos::clock(); }},
        {"kbhit", [] { dos::kbhit(); }},
        {"getch", [] { dos::getch(); }},
        {"inportb", [] { dos::inportb(0x22E); }},
        {"outportb", [] { dos::outportb(0x226, 0); }},
        {"disable", [] { dos::disable(); }},
        {"enable", [] { dos::enable(); }},
        {"real-mode callback",
         [] { dos::_go32_dpmi_allocate_real_mode_callback_iret(&info, &regs); }},
        {"free real-mode callback", [] { dos::_go32_dpmi_free_real_mode_callback(&info); }},
        {"iret wrapper", [] { dos::_go32_dpmi_allocate_iret_wrapper(&info); }},
        {"free iret wrapper", [] { dos::_go32_dpmi_free_iret_wrapper(&info); }},
        {"get real-mode vector", [] { dos::_go32_dpmi_get_real_mode_interrupt_vector(15, &info); }},
        {"set real-mode vector", [] { dos::_go32_dpmi_set_real_mode_interrupt_vector(15, &info); }},
        {"get protected-mode vector",
         [] { dos::_go32_dpmi_get_protected_mode_interrupt_vector(15, &info); }},
        {"set protected-mode vector",
         [] { dos::_go32_dpmi_set_protected_mode_interrupt_vector(15, &info); }},
    };
    // The exit codes tell the failures apart: 2 means the block was filled before the call, 3 that
    // the call did not fill it from the setting, 4 that a malformed setting let the call return.
    // The variables are set inside the child, so they do not leak into the next case.
    for (const auto& service : services) {
        // Unfilled before, and filled by the call with the run mode of the settings.
        EXPECT_EXIT(
            {
                setenv("PLOVIK_RUNMODE", "3", 1);
                if (dos::_go32_info_block.run_mode != 0) std::exit(2);
                service.call();
                std::exit(dos::_go32_info_block.run_mode == 3 ? 0 : 3);
            },
            testing::ExitedWithCode(0), "")
            << service.name;
        // A malformed setting ends the program inside that first call.
        EXPECT_EXIT(
            {
                setenv("PLOVIK_VIDEO", "bogus", 1);
                service.call();
                std::exit(4);
            },
            testing::ExitedWithCode(1), "PLOVIK_VIDEO must be window or headless, not \"bogus\"")
            << service.name;
    }
}

TEST_F(Platform, DumpIsAnIndexedPngThroughTheDac) {
    GraphMode();
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    SetPalette();
    // The colours run on across row ends: 320 is not a multiple of 256, so row 1 starts at colour
    // 64, and a dump with shifted or repeated rows would not match.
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
