// The SSE2 lanes: the four-lane I of the templates in spans_lanes.h and faces_lanes.h, with the
// SSE2 way of packing pixels. Included by spans_sse2.cpp and faces_sse2.cpp inside their
// PLOVIK_VECTOR and x86-64 guard; everything lies in an anonymous namespace (see spans_lanes.h).
#pragma once

#include <emmintrin.h>

#define PLOVIK_LANES_TARGET // SSE2 is part of the baseline
#include "spans_lanes.h"

namespace render {
namespace {

// Bits 16 to 23 of the sixteen lanes of v[0] to v[3], in lane order: the arithmetic shift
// leaves bits 16 to 31 as a signed 16-bit value, which the signed pack keeps exactly; the mask
// keeps its low byte, which the unsigned pack then keeps exactly.
inline __m128i Pixels16(const Lanes<4>* v) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i a = _mm_packs_epi32(__m128i((v[0] >> 16).v), __m128i((v[1] >> 16).v));
    const __m128i b = _mm_packs_epi32(__m128i((v[2] >> 16).v), __m128i((v[3] >> 16).v));
    return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}

struct Sse2 {
    using L = Lanes<4>;
    using Doubles = __m128d;
    static constexpr std::int32_t kRampFrom = 4;

    static Doubles Low(L a) { return _mm_cvtepi32_pd(__m128i(a.v)); }
    static Doubles High(L a) {
        return _mm_cvtepi32_pd(_mm_shuffle_epi32(__m128i(a.v), _MM_SHUFFLE(3, 2, 3, 2)));
    }
    static Doubles Clamp(Doubles q, Doubles lo, Doubles hi) {
        return _mm_min_pd(_mm_max_pd(q, lo), hi);
    }
    static L Truncated(Doubles lo, Doubles hi) {
        return L::Of(_mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi)));
    }

    static L BlockStart(Fixed base, Fixed step) {
        return L::Of(_mm_setr_epi32(base, add(base, step), add(base, imul(2, step)),
                                    add(base, imul(3, step))));
    }
    static void StoreBlock(std::uint8_t* at, const L* v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Pixels16(v));
    }
    // Half a block: the eight pixels of c0, c0 + s, ... c0 + 7s.
    static void Ramp8(std::uint8_t* at, Fixed c0, Fixed s) {
        L v[4];
        v[0] = BlockStart(c0, s);
        v[1] = v[0] + L::All(imul(4, s));
        v[2] = v[3] = v[1]; // packed, not stored
        _mm_storel_epi64(reinterpret_cast<__m128i*>(at), Pixels16(v));
    }
};

bool Sse2Runs() {
    return true; // part of every x86-64 processor
}

} // namespace
} // namespace render
