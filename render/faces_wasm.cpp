// The per-face work in four 32-bit lanes of WebAssembly's 128-bit vectors: the templates of
// faces_lanes.h with the SIMD128 lanes (lanes_wasm.h). Built only into the page built for
// browsers with SIMD128, as the span loops' twin is (spans_wasm.cpp).
#include "faces.h"

#if defined(PLOVIK_VECTOR) && defined(__wasm_simd128__)

#include "lanes_wasm.h"

#include "faces_lanes.h"

namespace render {
namespace {

struct Simd128Faces : Simd128 {
    // The page calls its rows through span_loops even from the tall faces' walk: with the rows
    // inlined there, V8 ran more instructions a frame.
    static const SpanLoops* OwnLoops() { return nullptr; }
    // A shuffle of bytes by a vector of byte indices: lane k's four bytes are those of lane
    // index[k] & 3.
    static L Permute(L v, L index) {
        const L bytes = (index & L::All(3)) * L::All(0x04040404) + L::All(0x03020100);
        return L::Of(wasm_i8x16_swizzle(v128_t(v.v), v128_t(bytes.v)));
    }
    static unsigned Bits(L mask) { return wasm_i32x4_bitmask(v128_t(mask.v)); }

    static v128_t Words(const std::int32_t* at) { return wasm_v128_load(at); }
    static void Columns(const std::int32_t* const* at, L* out) {
        const v128_t r0 = Words(at[0]), r1 = Words(at[1]), r2 = Words(at[2]), r3 = Words(at[3]);
        const v128_t t0 = wasm_i32x4_shuffle(r0, r1, 0, 4, 1, 5);
        const v128_t t1 = wasm_i32x4_shuffle(r0, r1, 2, 6, 3, 7);
        const v128_t t2 = wasm_i32x4_shuffle(r2, r3, 0, 4, 1, 5);
        const v128_t t3 = wasm_i32x4_shuffle(r2, r3, 2, 6, 3, 7);
        out[0] = L::Of(wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5));
        out[1] = L::Of(wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7));
        out[2] = L::Of(wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5));
        out[3] = L::Of(wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7));
    }
    static void Columns4(const std::int32_t* const* at, L* out) { Columns(at, out); }
    static L Rows(const Fixed (*at)[4]) { return L::Load(at[0]); }
};

const FaceLoops simd128 = {"simd128",
                           Simd128Runs,
                           FacesOf<Simd128Faces>,
                           FillAreaOf<Simd128Faces>,
                           GouraudOf<Simd128Faces>,
                           PhongOf<Simd128Faces>,
                           InverseMapOf<Simd128Faces>};

} // namespace

const FaceLoops* const simd128_faces = &simd128;

} // namespace render

#endif
