#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "tests/support/support.h"

using namespace display;

namespace {

struct Display : testing::Test {
    void SetUp() override {
        unsetenv("GO32");
        host::reset();
    }
    void TearDown() override {
        TextMode();
        unsetenv("GO32");
    }
};

TEST_F(Display, GreyPaletteIsAFallingRamp) {
    const struct {
        int i, r, g, b;
    } cases[] = {
        {0, 0, 0, 0},   {1, 63, 63, 63}, {2, 62, 63, 63}, {3, 62, 62, 63}, {4, 62, 62, 62},
        {188, 0, 1, 1}, {189, 0, 0, 1},  {190, 0, 0, 0},  {255, 0, 0, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(greypalette[3 * c.i], c.r) << c.i;
        EXPECT_EQ(greypalette[3 * c.i + 1], c.g) << c.i;
        EXPECT_EQ(greypalette[3 * c.i + 2], c.b) << c.i;
    }
    // One DAC step in one channel from each entry to the next.
    for (int i = 1; i < 189; ++i) {
        int steps = 0;
        for (int k = 0; k < 3; ++k) steps += greypalette[3 * i + k] - greypalette[3 * (i + 1) + k];
        EXPECT_EQ(steps, 1) << i;
    }
}

TEST_F(Display, PalettesReachTheDacWhole) {
    GraphMode();
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>((i * 7) & 63);
    SetGreyPalette();
    EXPECT_EQ(std::memcmp(host::dac(), greypalette.data(), 768), 0);
    SetPalette();
    EXPECT_EQ(std::memcmp(host::dac(), palette, 768), 0);
}

TEST_F(Display, ModesFollowGo32) {
    const struct {
        const char* go32;
        int maxx, maxy;
        host::VideoMode mode;
    } cases[] = {
        {nullptr, 320, 200, host::VideoMode::Vga13h},
        {"DRIVER", 320, 200, host::VideoMode::Vga13h},
        {"drive", 320, 200, host::VideoMode::Vga13h},
        {" driver", 320, 200, host::VideoMode::Vga13h},
        {"driver", 640, 480, host::VideoMode::Driver},
        {"driverxyz gw 800 gh 600", 800, 600, host::VideoMode::Driver},
    };
    for (auto c : cases) {
        if (c.go32)
            setenv("GO32", c.go32, 1);
        else
            unsetenv("GO32");
        host::reset();
        GraphMode();
        EXPECT_EQ(MAXX, c.maxx) << (c.go32 ? c.go32 : "unset");
        EXPECT_EQ(MAXY, c.maxy);
        EXPECT_EQ(host::video_mode(), c.mode);
        ASSERT_NE(screen, nullptr);
        std::memset(screen, 7, static_cast<std::size_t>(MAXX) * MAXY);
        ClearScreen();
        for (int i = 0; i < MAXX * MAXY; ++i) ASSERT_EQ(screen[i], 0) << i;
    }
}

// The text screen's first row, on stderr as the process ends: what a window shows then.
void ShowFirstRowAtExit() {
    std::atexit([] {
        std::string row;
        for (int c = 0; c < 80; ++c) row += static_cast<char>(host::text_cells()[2 * c]);
        std::fprintf(stderr, "screen: %s\n", row.c_str());
    });
}

// The refusal reaches the text screen too, which a window goes on showing after the end: a
// program started from a desktop has no stderr anyone reads.
TEST(DisplayDeathTest, RefusesADriverSizeOnTheScreenToo) {
    const struct {
        const char* go32;
        const char* says;
    } cases[] = {
        {"driver gw 650", "GO32: screen width 650 is not a multiple of 16"},
        {"driver gh 5000", "GO32: gh must be followed by a size from 16 to 4096"},
    };
    for (const auto& c : cases) {
        setenv("GO32", c.go32, 1);
        host::reset();
        EXPECT_EXIT(
            {
                ShowFirstRowAtExit();
                GraphMode();
            },
            testing::ExitedWithCode(1), std::string(c.says) + "\nscreen: " + c.says + " *\n");
    }
    unsetenv("GO32");
}

TEST_F(Display, TextModeIsSafeInAnyState) {
    TextMode();
    EXPECT_EQ(host::video_mode(), host::VideoMode::Text);
    GraphMode();
    TextMode();
    TextMode();
    EXPECT_EQ(host::video_mode(), host::VideoMode::Text);
    EXPECT_EQ(screen, nullptr);
}

TEST(DisplayShowMem, ReportsTheRunMode) {
    const struct {
        const char* mode;
        const char* kind;
    } cases[] = {
        {"0", ""},
        {"1", "RAW "},
        {"2", "XMS "},
        {"3", "VCPI "},
    };
    for (auto c : cases) {
        setenv("PLOVIK_RUNMODE", c.mode, 1);
        host::reset();
        testing::internal::CaptureStdout();
        ShowMem();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.starts_with("Plovik (")) << out;
        std::string third = out.substr(out.find('\n', out.find('\n') + 1) + 1);
        EXPECT_TRUE(third.starts_with(c.kind)) << third;
        // The figures come straight after the kind.
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(third[std::strlen(c.kind)]))) << third;
        EXPECT_NE(third.find("K Physical "), std::string::npos);
        EXPECT_TRUE(third.ends_with("K Virtual\n"));
    }
    unsetenv("PLOVIK_RUNMODE");
    host::reset();
}

TEST(DisplayShowMemDeathTest, RefusesDpmi) {
    setenv("PLOVIK_RUNMODE", "4", 1);
    host::reset();
    EXPECT_EXIT(STDOUT_TO_STDERR(ShowMem()), testing::ExitedWithCode(1),
                "DPMI [0-9]+K Physical [0-9]+K Virtual\nCant run under DPMI. Exit windows\n$");
    unsetenv("PLOVIK_RUNMODE");
    host::reset();
}

TEST(DisplayAbortDeathTest, OnlyTheLowByteCounts) {
    Abort(0, "not shown");
    Abort(256, "not shown");
    GAbort(0x1000, "not shown");
    EXPECT_EXIT(STDOUT_TO_STDERR(Abort(1, "object_file not found")), testing::ExitedWithCode(1),
                "^object_file not found$");
    EXPECT_EXIT(STDOUT_TO_STDERR(Abort(257, "x")), testing::ExitedWithCode(1), "^x$");
    EXPECT_EXIT(STDOUT_TO_STDERR(GAbort(1, "failed to allocate palette")),
                testing::ExitedWithCode(1), "^failed to allocate palette$");
}

TEST(DisplayAbortDeathTest, ReturnsToTextModeFirst) {
    host::reset();
    GraphMode();
    // The fatal path leaves the screen in text mode: the dump at the mode change proves it ran.
    std::string dump = testing::TempDir() + "abort.png";
    std::remove(dump.c_str());
    setenv("PLOVIK_DUMP", dump.c_str(), 1);
    host::reset();
    GraphMode();
    EXPECT_EXIT(Abort(1, "bye"), testing::ExitedWithCode(1), "");
    unsetenv("PLOVIK_DUMP");
    std::FILE* png = std::fopen(dump.c_str(), "rb");
    EXPECT_NE(png, nullptr);
    if (png) std::fclose(png);
    host::reset();
}

// A harness replaces the end of the process: a fatal exit then unwinds back to it, after the
// release and the mode change, with the status the process would have had.
TEST(DisplayAbortDeathTest, EndsWhereAHarnessSaysOnce) {
    struct Ended {
        int status;
    };
    static int released;
    released = 0;
    AtFatalExit = [] { ++released; };
    void (*const end)(int) = EndAfterFatal;
    EndAfterFatal = [](int status) { throw Ended{status}; };
    host::reset();
    GraphMode();
    int status = -1;
    try {
        Abort(1, "polygon malloc failed");
    } catch (const Ended& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(host::video_mode(), host::VideoMode::Text);
    Abort(256, "not shown"); // still returns when the low byte is 0
    // A replacement that comes back does not let the program run on.
    EndAfterFatal = [](int) {};
    EXPECT_EXIT(STDOUT_TO_STDERR(Abort(1, "b==0")), testing::ExitedWithCode(1), "^b==0$");
    EndAfterFatal = end;
}

} // namespace
