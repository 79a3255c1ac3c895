// The span loops in eight 32-bit lanes (AVX2): the same wrapping sums and products, arithmetic
// shifts and exactly truncated quotients as the plain loops, several pixels at a time.
//
// Only these functions carry the AVX2 target, and nothing here is shared with other files, so
// no AVX2 instruction can reach a processor that lacks it.
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include <immintrin.h>

#define AVX2 __attribute__((target("avx2")))

namespace {

// --- Pixels out of colour values

// Byte 2 of every 32-bit lane of v (bits 16 to 23), gathered at bytes 4j to 4j + 3 of each
// 128-bit half; the other bytes 0. Four of them ORed give 16 bytes per half.
AVX2 inline __m256i Pick(__m256i v, int j) {
    const char z = -128; // a shuffle index with its top bit set gives 0
    const char k0 = 2, k1 = 6, k2 = 10, k3 = 14;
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

// --- Gouraud

// 32 pixels from column x on, columns 4j to 4j + 3 and 16 + 4j to 16 + 4j + 3 of them in v[j]:
// so arranged, the picked bytes come out in column order.
AVX2 inline void Store32(std::uint8_t* at, const __m256i* v) {
    const __m256i bytes = _mm256_or_si256(_mm256_or_si256(Pick(v[0], 0), Pick(v[1], 1)),
                                          _mm256_or_si256(Pick(v[2], 2), Pick(v[3], 3)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
}

// The intensities of the 32 columns from b on, in the order Store32 takes them.
AVX2 inline void Intensities32(__m256i* v, Fixed c, Fixed dc, std::int32_t from, std::int32_t b) {
    const __m256i base = _mm256_set1_epi32(add(c, imul(b - from, dc)));
    const __m256i offsets = _mm256_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19);
    const __m256i step = _mm256_set1_epi32(dc);
    const __m256i four = _mm256_set1_epi32(imul(4, dc));
    v[0] = _mm256_add_epi32(base, _mm256_mullo_epi32(offsets, step));
    for (int j = 1; j < 4; ++j) v[j] = _mm256_add_epi32(v[j - 1], four);
}

// Rows of 8 to 31 pixels: the columns from b on, 8 (cols 0-3 | 4-7 in one vector) or 16
// (cols 0-3 | 8-11 and 4-7 | 12-15 in two) at a time.
AVX2 inline void Gouraud8(std::uint8_t* line, Fixed c, Fixed dc, std::int32_t from,
                          std::int32_t b) {
    const __m256i v = _mm256_add_epi32(
        _mm256_set1_epi32(add(c, imul(b - from, dc))),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(dc)));
    const __m256i bytes = Pick(v, 0);
    const __m128i both =
        _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(line + b), both);
}
AVX2 inline void Gouraud16(std::uint8_t* line, Fixed c, Fixed dc, std::int32_t from,
                           std::int32_t b) {
    const __m256i base = _mm256_set1_epi32(add(c, imul(b - from, dc)));
    const __m256i step = _mm256_set1_epi32(dc);
    const __m256i v0 = _mm256_add_epi32(
        base, _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11), step));
    const __m256i v1 = _mm256_add_epi32(v0, _mm256_set1_epi32(imul(4, dc)));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_or_si256(Pick(v0, 0), Pick(v1, 1)),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + b), _mm256_castsi256_si128(bytes));
}

// Twin of GouraudRow in spans_plain.cpp and spans_sse2.cpp: if one changes, change all three.
// Where a row is not a whole number of blocks, its last block ends at the row's end and draws
// some columns twice, with the same bytes.
AVX2 void GouraudRowAvx2(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c,
                         Fixed dc) {
    const std::int32_t n = to - from;
    if (n < 8) {
        for (std::int32_t x = from; x < to; ++x, c = add(c, dc)) line[x] = PixelOf(c);
    } else if (n < 16) {
        Gouraud8(line, c, dc, from, from);
        Gouraud8(line, c, dc, from, to - 8);
    } else if (n < 32) {
        Gouraud16(line, c, dc, from, from);
        Gouraud16(line, c, dc, from, to - 16);
    } else {
        __m256i v[4];
        Intensities32(v, c, dc, from, from);
        const __m256i step32 = _mm256_set1_epi32(imul(32, dc));
        std::int32_t x = from;
        for (; x + 32 <= to; x += 32) {
            Store32(line + x, v);
            for (auto& lanes : v) lanes = _mm256_add_epi32(lanes, step32);
        }
        if (x < to) {
            Intensities32(v, c, dc, from, to - 32);
            Store32(line + to - 32, v);
        }
    }
}

bool Avx2Runs() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const SpanLoops avx2 = {"avx2", Avx2Runs, GouraudRowAvx2, PhongRow, TextureRow};

} // namespace

const SpanLoops* const avx2_loops = &avx2;

#else

const SpanLoops* const avx2_loops = nullptr;

#endif
