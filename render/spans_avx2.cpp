// The span loops in eight 32-bit lanes (AVX2): the Gouraud and Phong rows of spans_lanes.h with
// the AVX2 way of packing pixels, and a texture row of its own; the same wrapping sums and
// products, arithmetic shifts and exactly truncated quotients as the plain loops, several pixels
// at a time.
//
// Only the functions here and those spans_lanes.h gives this file carry the AVX2 target, all of
// them private to this file; the inline helpers they call from the other headers are compiled
// for any x86-64 wherever they are not inlined. So no AVX2 instruction can reach a processor that
// lacks it.
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__x86_64__)

#include <algorithm>

#include "lanes_avx2.h"

namespace render {
namespace {

// --- Texture mapping

// The texture as the lanes read it. Each texel is fetched as the top byte of the 32-bit word
// that ends at it, so that no fetch reads past the texel array (it reads up to three bytes of
// the record's header before it).
struct Tex8 {
    const int* base;       // the texels, three bytes back
    __m256i columns, rows; // the largest column and row a texel may have
};

// Twin of Texel in spans_plain.cpp: if one changes, change both. Where in the texel array rows r
// and columns c are, brought back inside the texture and the array as Texel brings them back:
// the row limit (4095 - c) / 64 is where row * 64 + c would pass 4095.
AVX2 inline __m256i TexelIndex(__m256i r, __m256i c, const Tex8& t) {
    const __m256i zero = _mm256_setzero_si256();
    c = _mm256_min_epi32(_mm256_max_epi32(c, zero), t.columns);
    r = _mm256_min_epi32(_mm256_max_epi32(r, zero), t.rows);
    r = _mm256_min_epi32(r, _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(4095), c), 6));
    return _mm256_add_epi32(_mm256_slli_epi32(r, 6), c);
}
// The texels there, each in byte 3 of its lane.
AVX2 inline __m256i Texels(__m256i r, __m256i c, const Tex8& t) {
    return _mm256_i32gather_epi32(t.base, TexelIndex(r, c, t), 1);
}

// Quotients a / b of the lanes, truncated, where both are positive: exact in double precision as
// fd's are. Other lanes give anything.
AVX2 inline __m256i Divided(__m256i a, __m256d b_lo, __m256d b_hi) {
    const __m256d q0 = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(a)), b_lo);
    const __m256d q1 = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(a, 1)), b_hi);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(q0)),
                                   _mm256_cvttpd_epi32(q1), 1);
}

// The exactly divided pixels at[0] to at[n - 1] (n up to 8), which lie k to k + n - 1 columns
// past the column where uw, vw and w are sx, sy and sz, with steps dx, dy and dz. A pixel whose
// uw, vw or w is not positive keeps what the frame buffer held.
AVX2 void Exact8(std::uint8_t* at, int n, std::int32_t k, Fixed sx, Fixed sy, Fixed sz, Fixed dx,
                 Fixed dy, Fixed dz, const Tex8& t) {
    const __m256i lane =
        _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i x =
        _mm256_add_epi32(_mm256_set1_epi32(sx), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dx)));
    const __m256i y =
        _mm256_add_epi32(_mm256_set1_epi32(sy), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dy)));
    const __m256i z =
        _mm256_add_epi32(_mm256_set1_epi32(sz), _mm256_mullo_epi32(lane, _mm256_set1_epi32(dz)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i positive =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, zero), _mm256_cmpgt_epi32(y, zero)),
                         _mm256_cmpgt_epi32(z, zero));
    unsigned drawn = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(positive)));
    drawn &= (1u << n) - 1;
    if (!drawn) return;
    const __m256d z_lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(z));
    const __m256d z_hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(z, 1));
    alignas(32) std::int32_t index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                       TexelIndex(Divided(y, z_lo, z_hi), Divided(x, z_lo, z_hi), t));
    const std::uint8_t* texels = reinterpret_cast<const std::uint8_t*>(t.base) + 3;
    for (int i = 0; i < n; ++i)
        if (drawn >> i & 1) at[i] = texels[index[i]];
}

// The most groups a row can hold: rows are at most 4096 pixels wide.
constexpr int kMostGroups = 4096 / 16;

// Twin of TextureRow in spans_plain.cpp: if one changes, change both. The divided u and v at
// every multiple of 16 are formed first, eight at a time, a w of 0 divided as a w of 1. Each
// group's sixteen texels are then fetched at once, brought back onto the texture as the plain
// loop brings them back where they stray (where they do not, that changes nothing).
AVX2 void TextureRowAvx2(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& scan,
                         const Texture& texture) {
    const auto [head_end, groups, tail_from, head, tail] = SplitRow(from, to, 16);
    if (groups > kMostGroups) return TextureRow(line, from, to, scan, texture);

    // uw, vw and w at the end of the head, and their steps across sixteen columns.
    const Fixed x0 = add(scan.x, imul(head, scan.dx)), y0 = add(scan.y, imul(head, scan.dy)),
                z0 = add(scan.z, imul(head, scan.dz));
    const Fixed dx16 = scan.dx << 4, dy16 = scan.dy << 4, dz16 = scan.dz << 4;

    // u and v at every multiple of 16 from the end of the head on: the head's end and the
    // groups' far ends (without groups, none is used).
    alignas(32) Fixed u[kMostGroups + 8], v[kMostGroups + 8];
    if (groups) GroupEnds<Avx2>(groups, x0, y0, z0, dx16, dy16, dz16, u, v);

    Tex8 t;
    t.base = reinterpret_cast<const int*>(texture.texels - 3);
    t.columns = _mm256_set1_epi32(std::min(std::max(texture.width, 1) - 1, 4095));
    t.rows = _mm256_set1_epi32(std::max(texture.height, 1) - 1);

    for (int i = 0; i < head; i += 8)
        Exact8(line + from + i, std::min(8, head - i), i, scan.x, scan.y, scan.z, scan.dx, scan.dy,
               scan.dz, t);

    // Columns k = 0-3 and 8-11 of a group in one set of lanes, 4-7 and 12-15 in the other: so
    // arranged, the picked bytes need one exchange of halves to come out in column order.
    const __m256i ka = _mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11);
    const __m256i kb = _mm256_add_epi32(ka, _mm256_set1_epi32(4));
    for (std::int32_t j = 0, x = head_end; j < groups; ++j, x += 16) {
        const __m256i du = _mm256_set1_epi32(sub(u[j + 1], u[j]) >> 4);
        const __m256i dv = _mm256_set1_epi32(sub(v[j + 1], v[j]) >> 4);
        const __m256i su = _mm256_set1_epi32(u[j]), sv = _mm256_set1_epi32(v[j]);
        const __m256i ra = _mm256_srai_epi32(_mm256_add_epi32(sv, _mm256_mullo_epi32(ka, dv)), 16);
        const __m256i ca = _mm256_srai_epi32(_mm256_add_epi32(su, _mm256_mullo_epi32(ka, du)), 16);
        const __m256i rb = _mm256_srai_epi32(_mm256_add_epi32(sv, _mm256_mullo_epi32(kb, dv)), 16);
        const __m256i cb = _mm256_srai_epi32(_mm256_add_epi32(su, _mm256_mullo_epi32(kb, du)), 16);
        const __m256i bytes = _mm256_permute4x64_epi64(
            _mm256_or_si256(Pick(Texels(ra, ca, t), 0, 3), Pick(Texels(rb, cb, t), 1, 3)),
            _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm256_castsi256_si128(bytes));
    }

    // The tail goes on from the last multiple of 16, with the steps back from the 16-column
    // scale (which drops their top four bits).
    const Fixed tx = add(x0, imul(groups, dx16)), ty = add(y0, imul(groups, dy16)),
                tz = add(z0, imul(groups, dz16));
    for (int i = 0; i < tail; i += 8)
        Exact8(line + tail_from + i, std::min(8, tail - i), i, tx, ty, tz, dx16 >> 4, dy16 >> 4,
               dz16 >> 4, t);
}

const SpanLoops avx2 = {"avx2", Avx2Runs, GouraudRowOf<Avx2>, PhongRowOf<Avx2>, TextureRowAvx2};

} // namespace

const SpanLoops* const avx2_loops = &avx2;

} // namespace render

#endif
