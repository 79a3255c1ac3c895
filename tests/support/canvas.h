// A 320 x 200 screen with span tables and a background, for the drawing tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "display/display.h"
#include "program.h"
#include "render/frame.h"
#include "render/object.h"
#include "support.h"

// Corners in pixels, in corner order 0, 1, 2, 3.
struct Quad {
    double x[4], y[4];
};

inline Fixed ToFixed(double v) {
    return static_cast<Fixed>(v * 65536.0);
}

inline void Corners(const Quad& q, render::ScreenVertex* out) {
    for (int k = 0; k < 4; ++k) {
        out[k] = {};
        out[k].x = ToFixed(q.x[k]);
        out[k].y = ToFixed(q.y[k]);
    }
}

struct Screen : testing::Test {
    // The case tables call SetUp again for every case: each starts from a fresh machine.
    void SetUp() override {
        unsetenv("GO32");
        StartScreen();
    }
    void TearDown() override { StopProgram(); }
    // The span record as it stands between two frames once every row has been retired.
    static void FreshRecord() {
        for (int y = 0; y < display::MAXY; ++y) {
            render::firstx[y] = display::MAXX;
            render::last[y] = 0;
        }
        render::firsty = display::MAXY;
        render::lasty = 0;
    }
    static std::uint8_t At(int x, int y) { return display::screen[y * display::MAXX + x]; }
    // The columns of row y holding value v, as a run "from-to" (or "" when none).
    static std::string Run(int y, std::uint8_t v) {
        int from = -1, to = -1;
        for (int x = 0; x < display::MAXX; ++x)
            if (At(x, y) == v) {
                if (from < 0) from = x;
                to = x;
            }
        return from < 0 ? "" : std::to_string(from) + "-" + std::to_string(to);
    }
};
