// Frames of the generated box through the frame refresh, in every drawing method, at both
// screen sizes. Reports frames per second and pixels per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/test.h"
#include "display/asm.h"
#include "platform/host.h"
#include "render/vector.h"

namespace {

// Start-up as the program does it, on the generated assets.
void StartUp(bool large) {
    static bool loaded = false;
    static bool was_large = false;
    if (loaded && was_large == large) return;
    if (large)
        setenv("GO32", "driver", 1);
    else
        unsetenv("GO32");
    if (loaded) {
        UnInit();
        std::free(background);
        background = nullptr;
        std::fclose(f);
    }
    host::reset();
    host::set_quit_pass(0);
    if (!bitmap) bitmap = static_cast<std::uint8_t*>(std::calloc(1, BITMAP_SIZE));
    std::string dir = PLOVIK_ASSETS;
    std::FILE* obj = std::fopen((dir + "/box").c_str(), "rb");
    f = std::fopen((dir + "/texture.gfx").c_str(), "rb");
    if (!obj || !f) {
        std::fprintf(stderr, "the generated assets are missing from %s\n", dir.c_str());
        std::exit(1);
    }
    Init(obj);
    std::fclose(obj);
    if (std::fread(palette, 1, 768, f) != 768) std::exit(1);
    GraphMode();
    SetUpHide();
    SetPalette();
    Seek(34);
    SetBackGround(bitmap);
    Seek(20);
    loaded = true;
    was_large = large;
}

// Settings of each method as the keys leave them.
void Method(int m) {
    mode = static_cast<std::int8_t>(m);
    const struct {
        int color, shades;
    } settings[7] = {
        {64, 0}, {128, 0}, {64, 0}, {96, 15}, {128, 120}, {32, 8}, {118, 65},
    };
    color = static_cast<std::int8_t>(settings[m].color);
    GOURAUD_COLORS = settings[m].shades;
}

void Frames(benchmark::State& state, int method, bool large) {
    StartUp(large);
    Method(method);
    radius = 0x20000;
    x = 40, z = 300, dx = 2, dz = 1, lightdx = lightdz = 1;
    const std::uint64_t before = pixels;
    std::int64_t frames = 0;
    for (auto _ : state) {
        LightUpdate();
        EyeUpdate();
        Refresh(bitmap);
        ++frames;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels - before), benchmark::Counter::kIsRate);
}

const char* const kNames[] = {"flat",         "texture", "lit",       "gouraud",
                              "gouraud_grey", "phong",   "phong_grey"};

int Register() {
    for (int large = 0; large < 2; ++large)
        for (int m = 0; m < 7; ++m)
            benchmark::RegisterBenchmark(
                (std::string("Refresh/") + kNames[m] + (large ? "/640x480" : "/320x200")).c_str(),
                [m, large](benchmark::State& state) { Frames(state, m, large != 0); })
                ->Unit(benchmark::kMicrosecond);
    return 0;
}
const int registered = Register();

} // namespace

BENCHMARK_MAIN();
