// The span loops in four 32-bit lanes (SSE2, which every x86-64 processor has): the same
// wrapping sums and products, arithmetic shifts and exactly truncated quotients as the plain
// loops, several pixels at a time.
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include <emmintrin.h>

namespace {

// --- Pixels out of colour values

// Bits 16 to 23 of the sixteen lanes of v[0] to v[3], in lane order: the arithmetic shift
// leaves bits 16 to 31 as a signed 16-bit value, which the signed pack keeps exactly; the mask
// keeps its low byte, which the unsigned pack then keeps exactly.
inline __m128i Pixels16(const __m128i* v) {
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i a = _mm_packs_epi32(_mm_srai_epi32(v[0], 16), _mm_srai_epi32(v[1], 16));
    const __m128i b = _mm_packs_epi32(_mm_srai_epi32(v[2], 16), _mm_srai_epi32(v[3], 16));
    return _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
}

// --- Gouraud

// The intensities of the 16 columns from b on, four to a vector.
inline void Intensities16(__m128i* v, Fixed c, Fixed dc, std::int32_t from, std::int32_t b) {
    const Fixed base = add(c, imul(b - from, dc));
    v[0] = _mm_setr_epi32(base, add(base, dc), add(base, imul(2, dc)), add(base, imul(3, dc)));
    const __m128i four = _mm_set1_epi32(imul(4, dc));
    for (int j = 1; j < 4; ++j) v[j] = _mm_add_epi32(v[j - 1], four);
}

// Rows of 8 to 15 pixels: the 8 columns from b on.
inline void Gouraud8(std::uint8_t* line, Fixed c, Fixed dc, std::int32_t from, std::int32_t b) {
    __m128i v[4];
    Intensities16(v, c, dc, from, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(line + b), Pixels16(v));
}

// Twin of GouraudRow in spans_plain.cpp and spans_avx2.cpp: if one changes, change all three.
// Where a row is not a whole number of blocks, its last block ends at the row's end and draws
// some columns twice, with the same bytes.
void GouraudRowSse2(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc) {
    const std::int32_t n = to - from;
    if (n < 8) {
        for (std::int32_t x = from; x < to; ++x, c = add(c, dc)) line[x] = PixelOf(c);
    } else if (n < 16) {
        Gouraud8(line, c, dc, from, from);
        Gouraud8(line, c, dc, from, to - 8);
    } else {
        __m128i v[4];
        Intensities16(v, c, dc, from, from);
        const __m128i step16 = _mm_set1_epi32(imul(16, dc));
        std::int32_t x = from;
        for (; x + 16 <= to; x += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), Pixels16(v));
            for (auto& lanes : v) lanes = _mm_add_epi32(lanes, step16);
        }
        if (x < to) {
            Intensities16(v, c, dc, from, to - 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + to - 16), Pixels16(v));
        }
    }
}

bool Sse2Runs() {
    return true; // part of every x86-64 processor
}

const SpanLoops sse2 = {"sse2", Sse2Runs, GouraudRowSse2, PhongRow, TextureRow};

} // namespace

const SpanLoops* const sse2_loops = &sse2;

#else

const SpanLoops* const sse2_loops = nullptr;

#endif
