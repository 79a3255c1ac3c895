// The SIMD128 lanes: the four-lane I of the templates in spans_lanes.h and faces_lanes.h, with
// WebAssembly's way of packing pixels. Included by spans_wasm.cpp and faces_wasm.cpp inside their
// PLOVIK_VECTOR and SIMD128 guard; everything lies in an anonymous namespace (see spans_lanes.h).
#pragma once

#include <wasm_simd128.h>

#define PLOVIK_LANES_TARGET // the whole build has the vector instructions
#include "spans_lanes.h"

namespace render {

// 0, 1, 2, 3, in memory that the compiler cannot see into (spans_wasm.cpp; never written). V8
// builds each constant vector anew, with four or five instructions, wherever it is used, and the
// compiler turns the first vector of a row and the ones that follow it by additions into a
// product with a constant each (c + (k + 4) * dc, ...); a load is one instruction, and the
// additions stay additions.
extern std::int32_t simd128_index[4];

namespace {

typedef double F64x2 __attribute__((vector_size(16)));

// Bits 16 to 23 of each lane as a signed byte, which the signed narrowings keep exactly.
inline v128_t PixelBytes(Lanes<4> v) {
    return v128_t(((v << 8) >> 24).v);
}

// Bits 16 to 23 of the sixteen lanes of v[0] to v[3], in lane order.
inline v128_t Pixels16(const Lanes<4>* v) {
    const v128_t a = wasm_i16x8_narrow_i32x4(PixelBytes(v[0]), PixelBytes(v[1]));
    const v128_t b = wasm_i16x8_narrow_i32x4(PixelBytes(v[2]), PixelBytes(v[3]));
    return wasm_i8x16_narrow_i16x8(a, b);
}

struct Simd128 {
    using L = Lanes<4>;
    using Doubles = F64x2;
    // Rows of four to seven pixels a byte at a time as well: formed as a ramp of eight they took
    // more instructions under V8, which builds the ramp's constant vectors anew at each use.
    static constexpr std::int32_t kRampFrom = 8;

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

    static L BlockStart(Fixed base, Fixed step) {
        return L::All(base) + L::Load(simd128_index) * L::All(step);
    }
    static void StoreBlock(std::uint8_t* at, const L* v) { wasm_v128_store(at, Pixels16(v)); }
    // Half a block: the eight pixels of c0, c0 + s, ... c0 + 7s.
    static void Ramp8(std::uint8_t* at, Fixed c0, Fixed s) {
        const L v0 = BlockStart(c0, s), v1 = v0 + L::All(imul(4, s));
        const v128_t a = wasm_i16x8_narrow_i32x4(PixelBytes(v0), PixelBytes(v1));
        wasm_v128_store64_lane(at, wasm_i8x16_narrow_i16x8(a, a), 0);
    }
};

// There is no testing for it at run time: a browser without SIMD128 would not even compile the
// module, so the page loads the build without it there (web/page.js).
bool Simd128Runs() {
    return true;
}

} // namespace
} // namespace render
