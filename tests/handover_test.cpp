// Frames handed from the main flow to a display on a thread of its own: published where the main
// flow does not draw, only when asked for at a key test, and always whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "display/display.h"
#include "platform/dos/dos.h"
#include "platform/keys/keycodes.h"
#include "platform/pc/handover.h"
#include "platform/pc/machine.h"

using namespace display;

namespace {

std::vector<int> hooked; // the passes the hook was called with

struct Handover : testing::Test {
    void SetUp() override {
        host::reset();
        host::set_quit_pass(0);
        hooked.clear();
        handover::set_hook([](int pass) { hooked.push_back(pass); });
    }
    void TearDown() override {
        handover::set_hook(nullptr);
        machine::get().backend = nullptr;
        host::reset();
    }
    // The DAC loaded with every level at v.
    static void LoadDac(int v) {
        std::memset(palette, v & 63, sizeof palette);
        SetPalette();
    }
};

TEST_F(Handover, PublishedAtAKeyTestOnlyWhenAskedFor) {
    GraphMode();
    // The mode set shows its blank screen.
    handover::Frame frame;
    ASSERT_TRUE(handover::take(&frame));
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 0), 320 * 200);
    EXPECT_FALSE(handover::take(&frame)) << "a frame is taken once";

    // Not asked for: key tests publish nothing.
    const std::uint64_t before = handover::published();
    std::memset(screen, 5, 320 * 200);
    for (int i = 0; i < 3; ++i) dos::kbhit();
    EXPECT_EQ(handover::published(), before);
    EXPECT_FALSE(handover::take(&frame));

    // Asked for: the next key test publishes the frame buffer and the DAC as they are then,
    // numbered as the frame dump of the pass that drew them.
    handover::ask();
    std::memset(screen, 6, 320 * 200);
    screen[320 * 200 - 1] = 7;
    LoadDac(33);
    dos::kbhit();
    EXPECT_EQ(handover::published(), before + 1);
    ASSERT_TRUE(handover::take(&frame));
    EXPECT_EQ(frame.pass, 3);
    ASSERT_EQ(frame.pixels.size(), 320u * 200);
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 6), 320 * 200 - 1);
    EXPECT_EQ(frame.pixels.back(), 7);
    EXPECT_EQ(std::count(frame.dac.begin(), frame.dac.end(), 33), 768);
    // One ask, one frame.
    dos::kbhit();
    EXPECT_EQ(handover::published(), before + 1);

    // Leaving the mode shows its last picture, then the text screen, blank after the mode set:
    // the character generator's picture of it, in the text mode's colours.
    std::memset(screen, 8, 320 * 200);
    TextMode();
    ASSERT_TRUE(handover::take(&frame));
    EXPECT_TRUE(frame.text);
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 400);
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 0), 640 * 400);
    EXPECT_EQ(frame.dac[3 * 7], 42) << "light grey is not the text's colour 7";
    EXPECT_EQ(handover::published(), before + 3);
    EXPECT_EQ(hooked, (std::vector<int>{0, 3, 5, 5}));
}

// A key wait the buffer cannot answer: the display shows what the program waits over.
struct Waiting final : machine::Backend {
    handover::Frame seen;
    bool fresh = false;
    std::uint16_t wait_key(int) override {
        fresh = handover::take(&seen);
        return keycodes::word::ESC;
    }
};

TEST_F(Handover, PublishedWhileTheProgramWaitsForAKey) {
    Waiting page;
    GraphMode();
    machine::get().backend = &page;
    std::memset(screen, 9, 320 * 200);
    handover::Frame blank;
    ASSERT_TRUE(handover::take(&blank));
    EXPECT_EQ(dos::getch(), keycodes::character::ESC);
    ASSERT_TRUE(page.fresh);
    EXPECT_EQ(std::count(page.seen.pixels.begin(), page.seen.pixels.end(), 9), 320 * 200);
    // A key already in the buffer needs no wait, and no frame.
    ASSERT_TRUE(host::push_key('a'));
    page.fresh = false;
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_FALSE(handover::take(&blank));
    machine::get().backend = nullptr;
    TextMode();
}

// A display on a thread of its own asks and takes as fast as it can while the main flow draws pass
// after pass, each in several strokes (rows, then the DAC): every frame it takes is one whole
// pass, pixels and colours alike, and the passes it sees only go forward.
TEST_F(Handover, AFrameShownIsAlwaysAWholePass) {
    GraphMode();
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::atomic<int> torn{0}, backwards{0};
    std::thread display([&] {
        handover::Frame frame;
        int last = -1;
        while (!done) {
            handover::ask();
            if (!handover::take(&frame)) {
                std::this_thread::yield();
                continue;
            }
            if (frame.pass == 0) continue; // the mode's blank screen
            const std::uint8_t want = static_cast<std::uint8_t>(frame.pass);
            const bool whole = std::all_of(frame.pixels.begin(), frame.pixels.end(),
                                           [&](std::uint8_t p) { return p == want; }) &&
                               std::all_of(frame.dac.begin(), frame.dac.end(),
                                           [&](std::uint8_t v) { return v == (want & 63); });
            torn += !whole;
            backwards += frame.pass <= last;
            last = frame.pass;
            ++frames;
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int pass = 1; frames < 30 && std::chrono::steady_clock::now() < until; ++pass) {
        dos::kbhit(); // the key test of this pass, then its drawing
        for (int y = 0; y < 200; ++y) std::memset(screen + 320 * y, pass & 0xFF, 320);
        LoadDac(pass);
    }
    done = true;
    display.join();
    EXPECT_GE(frames, 30);
    EXPECT_EQ(torn, 0) << "frames that are not one whole pass";
    EXPECT_EQ(backwards, 0);
    TextMode();
}

} // namespace
