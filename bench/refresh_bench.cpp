// Frames through the frame refresh, in every drawing method, at both screen sizes: the generated
// box and sphere, the dense generated globe, and the big models of Debian's assimp-testmodels
// (the 2CylinderEngine and SuzanneSubdiv_252 as plovik-import makes them) where they were
// imported at build time. Reports frames per second and pixels per second, and at the end the
// frames and pixels drawn in all, for turning an instruction count into instructions per pixel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/startup.h"
#include "app/texture.h"
#include "display/display.h"
#include "platform/controls/host.h"
#include "render/faces.h"
#include "render/frame.h"
#include "render/method.h"
#include "render/object.h"
#include "render/spans.h"
#include "tests/support/methods.h"
#include "tests/support/program.h"

using namespace app;
using namespace render;
using namespace display;

namespace {

// Where a solid's object file is: the sample assets, or the benchmark's own models.
std::string SolidFile(const std::string& solid) {
    const std::string model = std::string(PLOVIK_BENCH_MODELS) + "/" + solid;
    return std::filesystem::exists(model) ? model : Asset(solid);
}

// The program started on the solid at 320 x 200, or at 640 x 480 when large, as main starts
// it; again only when the solid or the size changes.
bool loaded = false;
bool was_large = false;
std::string was_solid;

void StartUp(const std::string& solid, bool large) {
    if (loaded && was_large == large && was_solid == solid) return;
    if (large)
        setenv("GO32", "driver", 1);
    else
        unsetenv("GO32");
    if (loaded) StopProgram();
    PowerOn();
    app::AllocateBitmap();
    std::FILE* file = std::fopen(SolidFile(solid).c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s is missing\n", SolidFile(solid).c_str());
        std::exit(1);
    }
    app::LoadFiles(file, OpenAsset("texture.gfx"));
    app::StartGraphics();
    app::FirstPicture();
    loaded = true;
    was_large = large;
    was_solid = solid;
}

// Method m with the colour and shade count that the keys leave it.
void Choose(Method m) {
    const MethodSetting setting = TabCycle()[m];
    mode = m;
    color = setting.color;
    GOURAUD_COLORS = setting.shades;
}

std::uint64_t all_frames, all_pixels;

// With --census, every frame's faces turned to the eye and the vertices they project (each once
// a frame), counted outside the frame, for turning instruction counts into instructions per
// face and per vertex.
bool census = false;
std::uint64_t all_seen, all_projected;

void Census() {
    static std::vector<std::uint32_t> counted;
    static std::uint32_t frame;
    counted.resize(static_cast<std::size_t>(object.nverts));
    ++frame;
    for (std::int32_t f = 0; f < object.npolys; ++f) {
        const Polygon& p = object.polys[f];
        if (!FacesTheEye(p)) continue;
        ++all_seen;
        for (const Vertex* v : p.corner) {
            std::uint32_t& mark = counted[static_cast<std::size_t>(v - object.verts)];
            all_projected += mark != frame;
            mark = frame;
        }
    }
}

void Frames(benchmark::State& state, const std::string& solid, Method method, bool large) {
    StartUp(solid, large);
    Choose(method);
    app::eye = {40, 300, 2, 1, 0x20000, 0};
    app::lamp.lightdx = app::lamp.lightdz = 1;
    const std::uint64_t before = pixels;
    std::int64_t frames = 0;
    // A frame that ends the program (a divisor of 0) ends the benchmark instead, with the
    // program back in text mode: the next one starts it afresh.
    Survive survive;
    try {
        for (auto _ : state) {
            LightUpdate();
            EyeUpdate();
            if (census) Census();
            Refresh(bitmap);
            ++frames;
        }
    } catch (const Ended&) {
        loaded = false;
        state.SkipWithError("the frame ends the program (b==0)");
        return;
    }
    all_frames += static_cast<std::uint64_t>(frames);
    all_pixels += pixels - before;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(pixels - before), benchmark::Counter::kIsRate);
}

// Every benchmark, each run for a fixed number of frames when frames is not 0.
void Register(int frames) {
    for (const char* solid : {"box", "sphere", "globe", "engine", "suzanne"}) {
        if (!std::filesystem::exists(SolidFile(solid))) continue; // a model not imported here
        for (int large = 0; large < 2; ++large)
            for (const MethodRules& rules : METHOD_RULES) {
                auto* b = benchmark::RegisterBenchmark(
                    (std::string("Refresh/") + solid + "/" + rules.name +
                     (large ? "/640x480" : "/320x200"))
                        .c_str(),
                    [solid, m = rules.method, large](benchmark::State& state) {
                        Frames(state, solid, m, large != 0);
                    });
                b->Unit(benchmark::kMicrosecond);
                if (frames > 0) b->Iterations(frames);
            }
    }
}

// Takes the option --NAME=VALUE out of the arguments, if it is there.
bool TakeOption(int& argc, char** argv, const std::string& name, std::string& value) {
    bool found = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--" + name + "=", 0) != 0) continue;
        value = arg.substr(name.size() + 3);
        found = true;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return found;
}

// The version of a set of loops that is called name and runs here, or null.
template <class Loops>
const Loops* Named(std::initializer_list<const Loops*> all, const std::string& name) {
    for (const Loops* loops : all)
        if (loops && loops->runs() && name == loops->name) return loops;
    return nullptr;
}

} // namespace

// --loops=plain, sse2 or avx2 draws the rows with that version of the span loops, --faces=plain,
// sse2 or avx2 the faces with that version of the per-face work, instead of the widest one the
// processor runs; --frames=N draws N frames in each benchmark, however long they take;
// --census=1 counts the faces seen and the vertices projected (see Census).
int main(int argc, char** argv) {
    std::string name;
    if (TakeOption(argc, argv, "loops", name) &&
        !(span_loops = Named({&plain_loops, sse2_loops, avx2_loops}, name))) {
        std::fprintf(stderr, "no span loops \"%s\" run here\n", name.c_str());
        return 1;
    }
    if (TakeOption(argc, argv, "faces", name) &&
        !(face_loops = Named({&plain_faces, sse2_faces, avx2_faces}, name))) {
        std::fprintf(stderr, "no face loops \"%s\" run here\n", name.c_str());
        return 1;
    }
    Register(TakeOption(argc, argv, "frames", name) ? std::atoi(name.c_str()) : 0);
    census = TakeOption(argc, argv, "census", name);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Every frame drawn, warm-up runs included: what an instruction count of the process covers.
    if (all_frames > 0)
        std::fprintf(stderr, "drawn: %llu frames, %llu pixels\n",
                     static_cast<unsigned long long>(all_frames),
                     static_cast<unsigned long long>(all_pixels));
    if (census)
        std::fprintf(stderr, "census: %llu faces seen, %llu vertices projected\n",
                     static_cast<unsigned long long>(all_seen),
                     static_cast<unsigned long long>(all_projected));
    return 0;
}
