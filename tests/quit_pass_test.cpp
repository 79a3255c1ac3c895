// The scripted end of a headless run (PLOVIK_FRAMES): it comes even when the key script has a
// key of its own at that pass.
#include <gtest/gtest.h>

#include "app/keys.h"
#include "platform/controls/host.h"
#include "platform/dos/dos.h"
#include "platform/keys/keycodes.h"

using namespace app;

namespace {

TEST(QuitPass, AScriptedKeyOfThatPassDoesNotKeepTheRunGoing) {
    host::reset();
    ASSERT_TRUE(host::set_key_script("3:a", nullptr));
    host::set_quit_pass(3);
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(dos::kbhit(), 0);
    EXPECT_EQ(dos::kbhit(), 1);
    EXPECT_EQ(dos::getch(), 'a'); // the script's key is read first
    kbclear();                    // as after every command: the ESC behind it goes too
    EXPECT_EQ(dos::kbhit(), 1);   // and comes again before the next pass
    EXPECT_EQ(dos::getch(), keycodes::character::ESC);
    host::reset();
}

} // namespace
