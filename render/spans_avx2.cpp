// The span loops in eight 32-bit lanes (AVX2): the same wrapping sums and products, arithmetic
// shifts and exactly truncated quotients as the plain loops, several pixels at a time.
//
// Only these functions carry the AVX2 target, and nothing here is shared with other files, so
// no AVX2 instruction can reach a processor that lacks it.
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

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

// --- Phong

// The lighting, in every lane: the light's components already shifted as the dot product
// shifts them.
struct Lit8 {
    __m256i light[3];
    __m256i shades, fcolor;
};

// fd(n, len) in each lane, with len converted to double in two halves: the same exact quotient,
// clamp and truncation as fd. Lanes whose len is 0 give garbage; the caller never uses them.
AVX2 inline __m256i Quotients(__m256i n, __m256d len_lo, __m256d len_hi) {
    const __m256d scale = _mm256_set1_pd(65536.0);
    const __m256d lo = _mm256_set1_pd(-2147483648.0), hi = _mm256_set1_pd(2147483647.0);
    __m256d q0 =
        _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)), scale), len_lo);
    __m256d q1 = _mm256_div_pd(
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)), scale), len_hi);
    q0 = _mm256_min_pd(_mm256_max_pd(q0, lo), hi);
    q1 = _mm256_min_pd(_mm256_max_pd(q1, lo), hi);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(q0)),
                                   _mm256_cvttpd_epi32(q1), 1);
}

// Twin of LitColour in spans_plain.cpp and spans_sse2.cpp: if one changes, change all three.
// W independent sets of eight lanes side by side, so that one set's long chain of products
// overlaps the other's. Sets none in the lanes whose length is 0, where fd would stop the
// program.
template <int W>
AVX2 inline void LitColours(const __m256i (*n)[3], const Lit8& l, __m256i* colour, __m256i* none) {
    const __m256i three = _mm256_set1_epi32(196608);
    __m256i s[W], s8[W], y[W];
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m256i a = _mm256_srai_epi32(n[w][0], 8), b = _mm256_srai_epi32(n[w][1], 8),
                      c = _mm256_srai_epi32(n[w][2], 8);
        s[w] =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(a, a), _mm256_mullo_epi32(b, b)),
                             _mm256_mullo_epi32(c, c));
        s8[w] = _mm256_srai_epi32(s[w], 8);
        y[w] = s[w];
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int w = 0; w < W; ++w) {
            const __m256i h = _mm256_srai_epi32(y[w], 9);
            const __m256i y8 = _mm256_srai_epi32(y[w], 8);
            const __m256i t =
                _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_mullo_epi32(y8, y8), 8), s8[w]);
            y[w] = _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_sub_epi32(three, t), 8), h);
        }
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m256i len = _mm256_mullo_epi32(_mm256_srai_epi32(y[w], 8), s8[w]);
        none[w] = _mm256_cmpeq_epi32(len, _mm256_setzero_si256());
        const __m256d len_lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(len));
        const __m256d len_hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(len, 1));
        __m256i d = _mm256_setzero_si256();
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m256i v = Quotients(n[w][k], len_lo, len_hi);
            d = _mm256_add_epi32(d, _mm256_mullo_epi32(_mm256_srai_epi32(v, 8), l.light[k]));
        }
        colour[w] = _mm256_add_epi32(_mm256_mullo_epi32(d, l.shades), l.fcolor);
    }
}

// The exact colours at the columns from + offset[i], W sets of eight; left is how many of them
// are wanted. Lanes past that are lit but never stop the program.
template <int W>
AVX2 inline void ColourSets(Fixed* colour, const std::int32_t* offset, int left, const Fixed* n,
                            const Fixed* dn, const Lit8& l, __m256i& stop) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i normal[W][3], c[W], none[W];
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m256i steps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offset + 8 * w));
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            normal[w][k] = _mm256_add_epi32(_mm256_set1_epi32(n[k]),
                                            _mm256_mullo_epi32(steps, _mm256_set1_epi32(dn[k])));
    }
    LitColours<W>(normal, l, c, none);
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(left - 8 * w), lane);
        stop = _mm256_or_si256(stop, _mm256_and_si256(none[w], used));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(colour + 8 * w), c[w]);
    }
}
// The exact colours at the columns from + offset[i] for i below count, into colour (both with
// room for count and 7 more). False when one of them has a normal of no length.
AVX2 bool Colours(Fixed* colour, const std::int32_t* offset, int count, const Fixed* n,
                  const Fixed* dn, const Lit8& l) {
    __m256i stop = _mm256_setzero_si256();
    int i = 0;
    for (; count - i > 8; i += 16) ColourSets<2>(colour + i, offset + i, count - i, n, dn, l, stop);
    if (i < count) ColourSets<1>(colour + i, offset + i, count - i, n, dn, l, stop);
    return _mm256_testz_si256(stop, stop);
}

// Eight pixels from c0 in steps of s.
AVX2 inline void Group8(std::uint8_t* at, Fixed c0, Fixed s) {
    const __m256i v = _mm256_add_epi32(
        _mm256_set1_epi32(c0),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(s)));
    const __m256i bytes = Pick(v, 0);
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(at),
        _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
}

// The most exact colours a row can need: rows are at most 4096 pixels wide.
constexpr int kMostExact = 7 + 4096 / 8 + 1 + 7;

// Twin of PhongRow in spans_plain.cpp and spans_sse2.cpp: if one changes, change all three.
// The exact colours of the whole row are formed first, eight at a time; if one of them has a
// normal of no length, the plain loop draws the row instead, up to that normal, and stops the
// program there.
AVX2 void PhongRowAvx2(std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* n,
                       const Fixed* dn, const Lighting& lighting) {
    // Head up to a multiple of 8, groups of 8 up to the last multiple of 8, tail.
    const std::int32_t head_end = std::min(to, (from + 7) & ~7);
    const std::int32_t dwstop = to & ~7;
    const std::int32_t groups = head_end < dwstop ? (dwstop - head_end) / 8 : 0;
    const std::int32_t tail_from = groups ? dwstop : head_end;
    const int head = head_end - from, tail = to - tail_from, ends = groups ? groups + 1 : 0;
    if (head + ends + tail > kMostExact) return PhongRow(line, from, to, n, dn, lighting);

    // The columns of the exact colours, from the row's first: head, group ends, tail.
    alignas(32) std::int32_t offset[kMostExact + 8];
    alignas(32) Fixed colour[kMostExact + 8];
    // Eight at a time: each part's surplus lanes are overwritten by the next part.
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    auto* out = reinterpret_cast<__m256i*>(offset);
    _mm256_storeu_si256(out, lane);
    __m256i end = _mm256_add_epi32(_mm256_set1_epi32(head), _mm256_slli_epi32(lane, 3));
    for (int g = 0; g < ends; g += 8, end = _mm256_add_epi32(end, _mm256_set1_epi32(64)))
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(offset + head + g), end);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offset + head + ends),
                        _mm256_add_epi32(_mm256_set1_epi32(tail_from - from), lane));
    const int count = head + ends + tail;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(offset + count), _mm256_setzero_si256());

    Lit8 l;
    l.light[0] = _mm256_set1_epi32(lighting.light[0] >> 8);
    l.light[1] = _mm256_set1_epi32(lighting.light[1] >> 8);
    l.light[2] = _mm256_set1_epi32(lighting.light[2] >> 8);
    l.shades = _mm256_set1_epi32(lighting.shades);
    l.fcolor = _mm256_set1_epi32(lighting.fcolor);
    if (!Colours(colour, offset, count, n, dn, l)) return PhongRow(line, from, to, n, dn, lighting);

    const Fixed* c = colour;
    for (std::int32_t x = from; x < head_end; ++x) line[x] = PixelOf(*c++);
    for (std::int32_t g = 0, x = head_end; g < groups; ++g, x += 8, ++c)
        Group8(line + x, c[0], sub(c[1], c[0]) >> 3);
    if (groups) ++c; // past the last group's end
    for (std::int32_t x = tail_from; x < to; ++x) line[x] = PixelOf(*c++);
}

bool Avx2Runs() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

const SpanLoops avx2 = {"avx2", Avx2Runs, GouraudRowAvx2, PhongRowAvx2, TextureRow};

} // namespace

const SpanLoops* const avx2_loops = &avx2;

#else

const SpanLoops* const avx2_loops = nullptr;

#endif
