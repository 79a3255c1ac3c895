// Frames of the generated box and sphere through the frame refresh, in every drawing method, at
// both screen sizes. Reports frames per second and pixels per second, and at the end the frames
// and pixels drawn in all, for turning an instruction count into instructions per pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/test.h"
#include "display/asm.h"
#include "platform/host.h"
#include "render/spans.h"
#include "render/vector.h"

namespace {

// Start-up as the program does it, on the generated assets.
void StartUp(const std::string& solid, bool large) {
    static bool loaded = false;
    static bool was_large = false;
    static std::string was_solid;
    if (loaded && was_large == large && was_solid == solid) return;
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
    std::FILE* obj = std::fopen((dir + "/" + solid).c_str(), "rb");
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
    was_solid = solid;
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

std::uint64_t all_frames, all_pixels;

void Frames(benchmark::State& state, const std::string& solid, int method, bool large) {
    StartUp(solid, large);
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
    all_frames += static_cast<std::uint64_t>(frames);
    all_pixels += pixels - before;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels - before), benchmark::Counter::kIsRate);
}

const char* const kNames[] = {"flat",         "texture", "lit",       "gouraud",
                              "gouraud_grey", "phong",   "phong_grey"};

int Register() {
    for (const char* solid : {"box", "sphere"})
        for (int large = 0; large < 2; ++large)
            for (int m = 0; m < 7; ++m)
                benchmark::RegisterBenchmark((std::string("Refresh/") + solid + "/" + kNames[m] +
                                              (large ? "/640x480" : "/320x200"))
                                                 .c_str(),
                                             [solid, m, large](benchmark::State& state) {
                                                 Frames(state, solid, m, large != 0);
                                             })
                    ->Unit(benchmark::kMicrosecond);
    return 0;
}
const int registered = Register();

// --loops=plain, sse2 or avx2 draws with that version of the span loops instead of the widest
// one the processor runs.
bool ChooseLoops(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--loops=", 0) != 0) continue;
        const std::string name = arg.substr(8);
        const SpanLoops* chosen = nullptr;
        for (const SpanLoops* loops : {&plain_loops, sse2_loops, avx2_loops})
            if (loops && loops->runs() && name == loops->name) chosen = loops;
        if (!chosen) {
            std::fprintf(stderr, "no span loops \"%s\" run here\n", name.c_str());
            return false;
        }
        span_loops = chosen;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!ChooseLoops(argc, argv)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every frame drawn, warm-up runs included: what an instruction count of the process covers.
    if (all_frames > 0)
        std::fprintf(stderr, "drawn: %llu frames, %llu pixels\n",
                     static_cast<unsigned long long>(all_frames),
                     static_cast<unsigned long long>(all_pixels));
    return 0;
}
