// Loading large objects: the text read, the arrays filled and the vertex normals derived.
// Reports faces per second for objects of 10,000 to 100,000 faces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "render/vector.h"

namespace {

// A closed grid of rows x columns faces over a sphere, written as the generated solids are:
// each vertex is shared by four faces.
std::string GridSphere(int rows, int columns) {
    std::string text =
        std::to_string(rows * columns) + "\n" + std::to_string((rows + 1) * columns) + "\n";
    char line[160];
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const double a = 3.141592653589793 * r / rows, b = 6.283185307179586 * c / columns;
            std::snprintf(line, sizeof line, "%f %f %f\n", std::sin(a) * std::cos(b),
                          std::sin(a) * std::sin(b), std::cos(a));
            text += line;
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const double a = 3.141592653589793 * (r + 0.5) / rows,
                         b = 6.283185307179586 * (c + 0.5) / columns;
            const int c1 = (c + 1) % columns;
            std::snprintf(line, sizeof line, "%d %f %f %f %d %d %d %d\n", r * columns + c,
                          std::sin(a) * std::cos(b), std::sin(a) * std::sin(b), std::cos(a),
                          r * columns + c, r * columns + c1, (r + 1) * columns + c,
                          (r + 1) * columns + c1);
            text += line;
        }
    return text;
}

void Load(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0)) / 250;
    const std::string text = GridSphere(rows, 250);
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    for (auto _ : state) {
        std::rewind(file);
        Init(file);
        benchmark::DoNotOptimize(object.verts[0].nx);
        UnInit();
    }
    std::fclose(file);
    state.counters["faces/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * rows * 250, benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(text.size());
}

BENCHMARK(Load)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
