// The program in this process: its start-up on the generated assets, as main runs it, for the
// tests, the benchmark and the harnesses.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "display/display.h"
#include "platform/controls/host.h"
#include "render/frame.h"
#include "support.h"

// Thrown where the program would have ended through its fatal exit.
struct Ended {
    int status;
};

// While one lives, a fatal exit throws Ended instead of ending the process; no release is set
// to run before it (nothing a test or a harness starts has one).
class Survive {
  public:
    Survive() : saved_(display::EndAfterFatal) {
        display::EndAfterFatal = [](int status) { throw Ended{status}; };
        display::AtFatalExit = nullptr;
    }
    ~Survive() { display::EndAfterFatal = saved_; }
    Survive(const Survive&) = delete;
    Survive& operator=(const Survive&) = delete;

  private:
    void (*saved_)(int);
};

// One of the generated assets, open for reading; a missing one ends the run, with a word on it.
inline std::FILE* OpenAsset(const std::string& name) {
    std::FILE* file = std::fopen(Asset(name).c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s is missing: build the assets first\n", Asset(name).c_str());
        std::exit(1);
    }
    return file;
}

// A fresh machine, headless and without the scripted end, and every module as at load.
inline void PowerOn() {
    host::reset();
    host::set_quit_pass(0); // no ESC from the headless limit in the middle of a run
    app::ResetProgram();
}

// The program as its frame loop first finds it, on the solid and the texture file: main's steps
// from the bitmap buffer to the first picture. No prompt, no sound; GO32 as the caller set it.
inline void StartProgram(const std::string& solid = "box") {
    PowerOn();
    app::AllocateBitmap();
    app::LoadFiles(OpenAsset(solid), OpenAsset("texture.gfx"));
    app::StartGraphics();
    app::FirstPicture();
}

// A screen to draw on, as the program's start-up leaves it before the first picture: the
// graphics mode of GO32 and the span tables, on a plain background.
inline void StartScreen() {
    PowerOn();
    app::StartGraphics();
    render::SetBackGround(nullptr);
}

// Back to text mode, every module as at load again.
inline void StopProgram() {
    display::TextMode();
    app::ResetProgram();
}
