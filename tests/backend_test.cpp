// What the platform asks of a backend that is there from power-on, as the page is: it answers
// the prompt, and it sees the last picture of a graphics mode before the picture goes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "platform/dos/dos.h"
#include "platform/keys/keycodes.h"
#include "platform/pc/machine.h"

using namespace display;

namespace {

struct Recorder final : machine::Backend {
    std::vector<std::uint16_t> keys; // wait_key's answers, first to last
    int asked = 0;
    std::vector<std::vector<std::uint8_t>> endings; // the frame buffer at each mode_ending
    int changes = 0;

    void mode_ending() override { endings.push_back(machine::get().frame); }
    void mode_changed() override { ++changes; }
    std::uint16_t wait_key(int) override {
        ++asked;
        if (keys.empty()) return 0;
        std::uint16_t word = keys.front();
        keys.erase(keys.begin());
        return word;
    }
};

// Installs the recorder on a machine just powered on, and takes it out again.
struct BackendFromPowerOn : testing::Test {
    Recorder page;
    void SetUp() override {
        host::reset();
        machine::get().backend = &page;
    }
    void TearDown() override {
        machine::get().backend = nullptr;
        host::reset();
    }
};

TEST_F(BackendFromPowerOn, AnswersThePromptInTextMode) {
    page.keys = {0x1C0D, 0x4800}; // ENTER, then the extended Up key
    EXPECT_EQ(dos::getch(), 13);
    EXPECT_EQ(dos::getch(), 0);
    EXPECT_EQ(dos::getch(), 0x48); // the scan code comes from the same word
    EXPECT_EQ(page.asked, 2);
    // A backend with nothing to give: the program leaves rather than hangs.
    EXPECT_EQ(dos::getch(), keycodes::character::ESC);
}

TEST_F(BackendFromPowerOn, AKeyInTheBufferComesFirst) {
    page.keys = {'b'};
    ASSERT_TRUE(host::push_key('a'));
    EXPECT_EQ(dos::getch(), 'a');
    EXPECT_EQ(page.asked, 0);
    EXPECT_EQ(dos::getch(), 'b');
}

TEST_F(BackendFromPowerOn, SeesTheLastPictureBeforeItGoes) {
    GraphMode();
    ASSERT_EQ(MAXX, 320);
    std::memset(screen, 7, 320 * 200);
    screen[320 * 199 + 319] = 9;
    TextMode();
    ASSERT_EQ(page.endings.size(), 1u);
    ASSERT_EQ(page.endings[0].size(), 320u * 200);
    EXPECT_EQ(page.endings[0][0], 7);
    EXPECT_EQ(page.endings[0].back(), 9);
    EXPECT_EQ(page.changes, 2); // into graphics, back to text
    // Text mode to text mode has no picture to end.
    TextMode();
    EXPECT_EQ(page.endings.size(), 1u);
}

} // namespace
