// The SIMD128 lanes: the four-lane I of the templates in spans_lanes.h and faces_lanes.h, with
// WebAssembly's way of packing pixels. Included by spans_wasm.cpp and faces_wasm.cpp inside their
// PLOVIK_VECTOR and SIMD128 guard; everything lies in an anonymous namespace (see spans_lanes.h).
#pragma once

#include <wasm_simd128.h>

#define PLOVIK_LANES_TARGET // the whole build has the vector instructions
#include "spans_lanes.h"

namespace render {
namespace {

typedef double F64x2 __attribute__((vector_size(16)));

// Bits 16 to 23 of the sixteen lanes of v[0] to v[3], in lane order: the arithmetic shift
// leaves bits 16 to 31 as a signed 16-bit value, which the signed narrowing keeps exactly; the
// shuffle keeps the low byte of each.
inline v128_t Pixels16(const Lanes<4>* v) {
    const v128_t a = wasm_i16x8_narrow_i32x4(v128_t((v[0] >> 16).v), v128_t((v[1] >> 16).v));
    const v128_t b = wasm_i16x8_narrow_i32x4(v128_t((v[2] >> 16).v), v128_t((v[3] >> 16).v));
    return wasm_i8x16_shuffle(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

struct Simd128 {
    using L = Lanes<4>;
    using Doubles = F64x2;

    static Doubles Low(L a) { return Doubles(wasm_f64x2_convert_low_i32x4(v128_t(a.v))); }
    static Doubles High(L a) {
        const v128_t v = v128_t(a.v);
        return Doubles(wasm_f64x2_convert_low_i32x4(wasm_i32x4_shuffle(v, v, 2, 3, 2, 3)));
    }
    // The conversion in Truncated saturates: for every quotient that is a number, as the callers'
    // are, it gives what min(max(q, lo), hi) truncated gives.
    static Doubles Clamp(Doubles q, Doubles, Doubles) { return q; }
    static L Truncated(Doubles lo, Doubles hi) {
        return L::Of(wasm_i32x4_shuffle(wasm_i32x4_trunc_sat_f64x2_zero(v128_t(lo)),
                                        wasm_i32x4_trunc_sat_f64x2_zero(v128_t(hi)), 0, 1, 4, 5));
    }

    static L BlockStart(Fixed base, Fixed step) { return L::All(base) + L::Index() * L::All(step); }
    static void StoreBlock(std::uint8_t* at, const L* v) { wasm_v128_store(at, Pixels16(v)); }
    // Half a block: the eight pixels of c0, c0 + s, ... c0 + 7s.
    static void Ramp8(std::uint8_t* at, Fixed c0, Fixed s) {
        L v[4];
        v[0] = BlockStart(c0, s);
        v[1] = v[0] + L::All(imul(4, s));
        v[2] = v[3] = v[1]; // packed, not stored
        wasm_v128_store64_lane(at, Pixels16(v), 0);
    }
};

// There is no testing for it at run time: a browser without SIMD128 would not even compile the
// module, so the page loads the build without it there (web/page.js).
bool Simd128Runs() {
    return true;
}

} // namespace
} // namespace render
