// The start-up's steps in this process, and the reset that lets the tests run them again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/startup.h"
#include "app/texture.h"
#include "display/display.h"
#include "platform/controls/host.h"
#include "render/frame.h"
#include "render/method.h"
#include "render/object.h"
#include "tests/support/program.h"

namespace {

// A run of the program in this process: keys at some passes, a picture of the screen, the
// counts and the state of the keys after every pass.
std::vector<std::string> RunOn(const std::string& solid) {
    StartProgram(solid);
    EXPECT_TRUE(host::set_key_script("3:TAB 9:] 14:TAB 20:TAB 27:i 33:TAB 41:, 47:TAB", nullptr));
    std::vector<std::string> passes;
    for (int pass = 0; pass < 60; ++pass) {
        app::Pass();
        std::string shot(display::screen,
                         display::screen + std::size_t(display::MAXX) * display::MAXY);
        shot += " mode " + std::to_string(render::mode) + " color " +
                std::to_string(render::color) + " shades " +
                std::to_string(render::GOURAUD_COLORS) + " pixels " +
                std::to_string(render::pixels) + " total " + std::to_string(app::total);
        passes.push_back(shot);
    }
    StopProgram();
    return passes;
}

// Whatever a run changed, the reset puts back: the same keys give the same run again, frame for
// frame, also after a run on another solid.
TEST(StartUp, AfterAResetTheSameKeysGiveTheSameRun) {
    unsetenv("GO32");
    const std::vector<std::string> first = RunOn("box");
    RunOn("sphere");
    const std::vector<std::string> again = RunOn("box");
    ASSERT_EQ(again.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_TRUE(again[i] == first[i]) << "pass " << i + 1 << " differs";
}

// The steps leave what main relies on between them.
TEST(StartUp, StepsLeaveWhatTheNextOneNeeds) {
    unsetenv("GO32");
    PowerOn();
    app::AllocateBitmap();
    ASSERT_NE(app::bitmap, nullptr);
    app::LoadFiles(OpenAsset("box"), OpenAsset("texture.gfx"));
    EXPECT_EQ(render::object.npolys, 6);
    ASSERT_NE(app::f, nullptr);
    app::StartGraphics();
    EXPECT_EQ(display::MAXX, 320);
    ASSERT_NE(render::firstx, nullptr);
    app::FirstPicture();
    EXPECT_NE(render::background, nullptr);
    EXPECT_EQ(render::mode, render::TEXTURE);
    EXPECT_EQ(render::color & 0xFF, 128);
    EXPECT_EQ(app::eye.radius, 0x20000);
    StopProgram();
    EXPECT_EQ(app::bitmap, nullptr);
    EXPECT_EQ(app::f, nullptr);
    EXPECT_EQ(render::object.polys, nullptr);
    EXPECT_EQ(render::background, nullptr);
}

} // namespace
