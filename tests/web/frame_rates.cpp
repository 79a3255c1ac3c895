// Frames per second of the frame refresh alone (culling, projection, the rasterizers, the
// restore), in every drawing method, for comparing the page's builds (run by node) with each
// other and with this machine's build, without a browser in between:
//
//     frame_rates [SOLID] [--large] [--seconds=S] [--frames=N] [--method=NAME] [--loops=plain]
//
// (--loops=plain: the plain span loops and per-face work instead of the widest this build runs.)
//
// Each method is timed in five runs of S seconds (0.2 by default) and the fastest counts, which
// other work on the machine disturbs least; or, with --frames, draws N frames once, for counting
// what they cost with perf. --method draws that method alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/loop.h"
#include "app/texture.h"
#include "render/faces.h"
#include "render/frame.h"
#include "render/method.h"
#include "render/spans.h"
#include "tests/support/methods.h"
#include "tests/support/program.h"

using namespace render;

int main(int argc, char** argv) {
    std::string solid = "box";
    double seconds = 0.2;
    bool large = false;
    long fixed = 0;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::atof(argv[i] + 10);
        else if (std::strncmp(argv[i], "--frames=", 9) == 0)
            fixed = std::atol(argv[i] + 9);
        else if (std::strncmp(argv[i], "--method=", 9) == 0)
            only = argv[i] + 9;
        else if (std::strcmp(argv[i], "--loops=plain") == 0)
            span_loops = &plain_loops, face_loops = &plain_faces;
        else
            solid = argv[i];
    }
    if (large) setenv("GO32", "driver", 1);
    StartProgram(solid);
    // The first frame and row choose the versions in use (an empty row draws nothing).
    Refresh(app::bitmap);
    span_loops->gouraud(nullptr, 0, 0, 0, 0);
    std::printf("%s %s, span loops %s, per-face work %s\n", solid.c_str(),
                large ? "640x480" : "320x200", span_loops->name, face_loops->name);
    for (const MethodRules& rules : METHOD_RULES) {
        if (!only.empty() && only != rules.name) continue;
        const MethodSetting setting = TabCycle()[rules.method];
        mode = rules.method;
        color = setting.color;
        GOURAUD_COLORS = setting.shades;
        app::eye = {40, 300, 2, 1, 0x20000, 0};
        app::lamp.lightdx = app::lamp.lightdz = 1;
        double best = 0;
        for (int run = 0; run < (fixed ? 1 : 5); ++run) {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            long frames = 0;
            double elapsed = 0;
            do {
                for (int k = 0; k < 64; ++k, ++frames) {
                    app::LightUpdate();
                    app::EyeUpdate();
                    Refresh(app::bitmap);
                }
                elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            } while (fixed ? frames < fixed : elapsed < seconds);
            if (frames / elapsed > best) best = frames / elapsed;
        }
        std::printf("%-13s %10.0f frames/s\n", rules.name, best);
        std::fflush(stdout);
    }
    StopProgram();
    return 0;
}
