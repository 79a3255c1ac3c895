// The AVX2 lanes: the eight-lane I of the templates in spans_lanes.h and faces_lanes.h, with the
// AVX2 way of packing pixels. Included by spans_avx2.cpp and faces_avx2.cpp inside their
// PLOVIK_VECTOR and x86-64 guard; everything lies in an anonymous namespace and carries the AVX2
// target (see spans_lanes.h), so each file has copies of its own.
#pragma once

#include <immintrin.h>

#include <cstring>

#define AVX2 __attribute__((target("avx2")))
#define PLOVIK_LANES_TARGET AVX2
#include "spans_lanes.h"

namespace render {
namespace {

// --- Pixels out of colour values

// Byte b of every 32-bit lane of v (2: bits 16 to 23, a colour value's pixel), gathered at
// bytes 4j to 4j + 3 of each 128-bit half; the other bytes 0. Four of them ORed give 16 bytes
// per half.
AVX2 inline __m256i Pick(__m256i v, int j, char b = 2) {
    const char z = -128; // a shuffle index with its top bit set gives 0
    const char k0 = b, k1 = b + 4, k2 = b + 8, k3 = b + 12;
    __m256i m;
    switch (j) {
    case 0:
        m = _mm256_setr_epi8(k0, k1, k2, k3, z, z, z, z, z, z, z, z, z, z, z, z, //
                             k0, k1, k2, k3, z, z, z, z, z, z, z, z, z, z, z, z);
        break;
    case 1:
        m = _mm256_setr_epi8(z, z, z, z, k0, k1, k2, k3, z, z, z, z, z, z, z, z, //
                             z, z, z, z, k0, k1, k2, k3, z, z, z, z, z, z, z, z);
        break;
    case 2:
        m = _mm256_setr_epi8(z, z, z, z, z, z, z, z, k0, k1, k2, k3, z, z, z, z, //
                             z, z, z, z, z, z, z, z, k0, k1, k2, k3, z, z, z, z);
        break;
    default:
        m = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, k0, k1, k2, k3, //
                             z, z, z, z, z, z, z, z, z, z, z, z, k0, k1, k2, k3);
        break;
    }
    return _mm256_shuffle_epi8(v, m);
}

// Byte b of the eight lanes, in lane order.
AVX2 inline std::uint64_t Bytes8(__m256i v, char b) {
    const __m256i picked = Pick(v, 0, b);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(
        _mm_unpacklo_epi32(_mm256_castsi256_si128(picked), _mm256_extracti128_si256(picked, 1))));
}

struct Avx2 {
    using L = Lanes<8>;
    using Doubles = __m256d;
    static constexpr std::int32_t kRampFrom = 4;

    AVX2 static Doubles Low(L a) {
        return _mm256_cvtepi32_pd(_mm256_castsi256_si128(__m256i(a.v)));
    }
    AVX2 static Doubles High(L a) {
        return _mm256_cvtepi32_pd(_mm256_extracti128_si256(__m256i(a.v), 1));
    }
    AVX2 static Doubles Clamp(Doubles q, Doubles lo, Doubles hi) {
        return _mm256_min_pd(_mm256_max_pd(q, lo), hi);
    }
    AVX2 static L Truncated(Doubles lo, Doubles hi) {
        return L::Of(_mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(lo)),
                                             _mm256_cvttpd_epi32(hi), 1));
    }

    // A block is 32 columns, 4j to 4j + 3 and 16 + 4j to 16 + 4j + 3 of them in v[j]: so
    // arranged, the picked bytes come out in column order.
    AVX2 static L BlockStart(Fixed base, Fixed step) {
        return L::All(base) + L::Of(_mm256_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19)) * L::All(step);
    }
    AVX2 static void StoreBlock(std::uint8_t* at, const L* v) {
        const __m256i bytes =
            _mm256_or_si256(_mm256_or_si256(Pick(__m256i(v[0].v), 0), Pick(__m256i(v[1].v), 1)),
                            _mm256_or_si256(Pick(__m256i(v[2].v), 2), Pick(__m256i(v[3].v), 3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
    }
    // The 16 columns from b on: cols 0-3 | 8-11 in one vector, 4-7 | 12-15 in the other.
    AVX2 static void Gouraud16(std::uint8_t* line, Fixed c, Fixed dc, std::int32_t from,
                               std::int32_t b) {
        const L v0 = L::All(add(c, imul(b - from, dc))) +
                     L::Of(_mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11)) * L::All(dc);
        const L v1 = v0 + L::All(imul(4, dc));
        const __m256i bytes = _mm256_permute4x64_epi64(
            _mm256_or_si256(Pick(__m256i(v0.v), 0), Pick(__m256i(v1.v), 1)),
            _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + b), _mm256_castsi256_si128(bytes));
    }
    // The pixels of the eight colour values c0, c0 + s, ... c0 + 7s.
    AVX2 static void Ramp8(std::uint8_t* at, Fixed c0, Fixed s) {
        const std::uint64_t bytes = Bytes8(__m256i((L::All(c0) + L::Index() * L::All(s)).v), 2);
        std::memcpy(at, &bytes, 8);
    }
};

bool Avx2Runs() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace
} // namespace render
