// The span loops in four 32-bit lanes (SSE2, which every x86-64 processor has): the same
// wrapping sums and products, arithmetic shifts and exactly truncated quotients as the plain
// loops, several pixels at a time.
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include <emmintrin.h>

#include <algorithm>

namespace render {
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

// The pixels of the eight colour values c0, c0 + s, ... c0 + 7s.
inline void Ramp8(std::uint8_t* at, Fixed c0, Fixed s) {
    __m128i v[4];
    v[0] = _mm_setr_epi32(c0, add(c0, s), add(c0, imul(2, s)), add(c0, imul(3, s)));
    v[1] = _mm_add_epi32(v[0], _mm_set1_epi32(imul(4, s)));
    v[2] = v[3] = v[1]; // packed, not stored
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), Pixels16(v));
}

// --- Gouraud

// The intensities of the 16 columns from b on, four to a vector.
inline void Intensities16(__m128i* v, Fixed c, Fixed dc, std::int32_t from, std::int32_t b) {
    const Fixed base = add(c, imul(b - from, dc));
    v[0] = _mm_setr_epi32(base, add(base, dc), add(base, imul(2, dc)), add(base, imul(3, dc)));
    const __m128i four = _mm_set1_epi32(imul(4, dc));
    for (int j = 1; j < 4; ++j) v[j] = _mm_add_epi32(v[j - 1], four);
}

// Twin of GouraudRow in spans_plain.cpp and spans_avx2.cpp: if one changes, change all three.
// Where a row is not a whole number of blocks, its last block ends at the row's end and draws
// some columns twice, with the same bytes.
void GouraudRowSse2(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc) {
    const std::int32_t n = to - from;
    if (n < 8) {
        GouraudRow(line, from, to, c, dc);
    } else if (n < 16) {
        Ramp8(line + from, c, dc);
        Ramp8(line + to - 8, add(c, imul(to - 8 - from, dc)), dc);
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

// --- Phong

// The low 32 bits of the lanes' products (wrapping): SSE2 multiplies only two lanes at a time.
inline __m128i Mul(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The lighting, in every lane: the light's components already shifted as the dot product
// shifts them.
struct Lit4 {
    __m128i light[3];
    __m128i shades, fcolor;
};

// Twin of fd in render/fixed.h: if one changes, change all three. fd(n, len) in each lane, with
// len converted to double in two halves: the same exact quotient, clamp and truncation. Lanes whose
// len is 0 give garbage; the caller never uses them.
inline __m128i Quotients(__m128i n, __m128d len_lo, __m128d len_hi) {
    const __m128d scale = _mm_set1_pd(65536.0);
    const __m128d lo = _mm_set1_pd(-2147483648.0), hi = _mm_set1_pd(2147483647.0);
    __m128d q0 = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(n), scale), len_lo);
    __m128d q1 = _mm_div_pd(
        _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(n, _MM_SHUFFLE(3, 2, 3, 2))), scale), len_hi);
    q0 = _mm_min_pd(_mm_max_pd(q0, lo), hi);
    q1 = _mm_min_pd(_mm_max_pd(q1, lo), hi);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(q0), _mm_cvttpd_epi32(q1));
}

// Twin of LitColour in spans_plain.cpp and spans_avx2.cpp: if one changes, change all three.
// W independent sets of four lanes side by side, so that one set's long chain of products
// overlaps the other's. Sets none in the lanes whose length is 0, where fd would stop the
// program.
template <int W>
inline void LitColours(const __m128i (*n)[3], const Lit4& l, __m128i* colour, __m128i* none) {
    const __m128i three = _mm_set1_epi32(196608);
    __m128i s[W], s8[W], y[W];
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m128i a = _mm_srai_epi32(n[w][0], 8), b = _mm_srai_epi32(n[w][1], 8),
                      c = _mm_srai_epi32(n[w][2], 8);
        s[w] = _mm_add_epi32(_mm_add_epi32(Mul(a, a), Mul(b, b)), Mul(c, c));
        s8[w] = _mm_srai_epi32(s[w], 8);
        y[w] = s[w];
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int w = 0; w < W; ++w) {
            const __m128i h = _mm_srai_epi32(y[w], 9);
            const __m128i y8 = _mm_srai_epi32(y[w], 8);
            const __m128i t = Mul(_mm_srai_epi32(Mul(y8, y8), 8), s8[w]);
            y[w] = Mul(_mm_srai_epi32(_mm_sub_epi32(three, t), 8), h);
        }
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m128i len = Mul(_mm_srai_epi32(y[w], 8), s8[w]);
        none[w] = _mm_cmpeq_epi32(len, _mm_setzero_si128());
        const __m128d len_lo = _mm_cvtepi32_pd(len);
        const __m128d len_hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(len, _MM_SHUFFLE(3, 2, 3, 2)));
        __m128i d = _mm_setzero_si128();
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m128i v = Quotients(n[w][k], len_lo, len_hi);
            d = _mm_add_epi32(d, Mul(_mm_srai_epi32(v, 8), l.light[k]));
        }
        colour[w] = _mm_add_epi32(Mul(d, l.shades), l.fcolor);
    }
}

// The exact colours at the columns from + offset[i], W sets of four; left is how many of them
// are wanted. Lanes past that are lit but never stop the program.
template <int W>
inline void ColourSets(Fixed* colour, const std::int32_t* offset, int left, const Fixed* n,
                       const Fixed* dn, const Lit4& l, __m128i& stop) {
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    __m128i normal[W][3], c[W], none[W];
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m128i steps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset + 4 * w));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            normal[w][k] = _mm_add_epi32(_mm_set1_epi32(n[k]), Mul(steps, _mm_set1_epi32(dn[k])));
    }
    LitColours<W>(normal, l, c, none);
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m128i used = _mm_cmpgt_epi32(_mm_set1_epi32(left - 4 * w), lane);
        stop = _mm_or_si128(stop, _mm_and_si128(none[w], used));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + 4 * w), c[w]);
    }
}

// The exact colours at the columns from + offset[i] for i below count, into colour (both with
// room for count and 7 more). False when one of them has a normal of no length.
bool Colours(Fixed* colour, const std::int32_t* offset, int count, const Fixed* n, const Fixed* dn,
             const Lit4& l) {
    __m128i stop = _mm_setzero_si128();
    int i = 0;
    for (; count - i > 4; i += 8) ColourSets<2>(colour + i, offset + i, count - i, n, dn, l, stop);
    if (i < count) ColourSets<1>(colour + i, offset + i, count - i, n, dn, l, stop);
    return _mm_movemask_epi8(stop) == 0;
}

// The most exact colours a row can need: rows are at most 4096 pixels wide.
constexpr int kMostExact = 7 + 4096 / 8 + 1 + 7;

// Twin of PhongRow in spans_plain.cpp and spans_avx2.cpp: if one changes, change all three.
// The exact colours of the whole row are formed first, four at a time; if one of them has a
// normal of no length, the plain loop draws the row instead, up to that normal, and stops the
// program there.
void PhongRowSse2(std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* n,
                  const Fixed* dn, const Lighting& lighting) {
    const auto [head_end, groups, tail_from, head, tail] = SplitRow(from, to, 8);
    const int ends = groups ? groups + 1 : 0;
    if (head + ends + tail > kMostExact) return PhongRow(line, from, to, n, dn, lighting);

    // The columns of the exact colours, from the row's first: head, group ends, tail, each
    // part's surplus entries overwritten by the next part's.
    std::int32_t offset[kMostExact + 8];
    Fixed colour[kMostExact + 8];
    for (int i = 0; i < 8; ++i) offset[i] = i;
    for (int g = 0; g < ends; ++g) offset[head + g] = head + 8 * g;
    for (int i = 0; i < 8; ++i) offset[head + ends + i] = tail_from - from + i;
    const int count = head + ends + tail;
    for (int i = 0; i < 8; ++i) offset[count + i] = 0; // the last set's unused lanes

    Lit4 l;
    for (int k = 0; k < 3; ++k) l.light[k] = _mm_set1_epi32(lighting.light[k] >> 8);
    l.shades = _mm_set1_epi32(lighting.shades);
    l.fcolor = _mm_set1_epi32(lighting.fcolor);
    if (!Colours(colour, offset, count, n, dn, l)) return PhongRow(line, from, to, n, dn, lighting);

    const Fixed* c = ExactPixels(line, from, head_end, colour);
    for (std::int32_t g = 0, x = head_end; g < groups; ++g, x += 8, ++c)
        Ramp8(line + x, c[0], sub(c[1], c[0]) >> 3);
    if (groups) ++c; // past the last group's end
    ExactPixels(line, tail_from, to, c);
}

bool Sse2Runs() {
    return true; // part of every x86-64 processor
}

const SpanLoops sse2 = {"sse2", Sse2Runs, GouraudRowSse2, PhongRowSse2, TextureRow};

} // namespace

const SpanLoops* const sse2_loops = &sse2;

} // namespace render

#else

namespace render {
const SpanLoops* const sse2_loops = nullptr;
} // namespace render

#endif
