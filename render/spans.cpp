// Which span loops the rasterizers call: the widest version this processor runs.
#include "spans.h"
#include "versions.h"

namespace render {

namespace {

// The loops in use until the first row is drawn: that row asks the processor which version it
// runs, puts that version in place and is drawn by it. No choice is made before main.
const SpanLoops* Choose() {
    span_loops = Widest({avx2_loops, sse2_loops, simd128_loops}, plain_loops);
    return span_loops;
}
void ChooseGouraud(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc) {
    Choose()->gouraud(line, from, to, c, dc);
}
void ChoosePhong(std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* n,
                 const Fixed* dn, const Lighting& lighting) {
    Choose()->phong(line, from, to, n, dn, lighting);
}
void ChooseTexture(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& scan,
                   const Texture& texture) {
    Choose()->texture(line, from, to, scan, texture);
}
constexpr SpanLoops choosing = {"not yet chosen", Always, ChooseGouraud, ChoosePhong,
                                ChooseTexture};

} // namespace

const SpanLoops plain_loops = {"plain", Always, GouraudRow, PhongRow, TextureRow};

// The vector twins are built for x86-64 only, and not at all with the vector code switched off.
#if !defined(PLOVIK_VECTOR) || !defined(__x86_64__)
const SpanLoops* const sse2_loops = nullptr;
const SpanLoops* const avx2_loops = nullptr;
#endif
// And the WebAssembly twin only into a build for SIMD128.
#if !defined(PLOVIK_VECTOR) || !defined(__wasm_simd128__)
const SpanLoops* const simd128_loops = nullptr;
#endif

constinit const SpanLoops* span_loops = &choosing;

} // namespace render
