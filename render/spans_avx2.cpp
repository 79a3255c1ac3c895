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

// Columns 0-3 and 8-11 of a block of sixteen in one set of lanes, 4-7 and 12-15 in the other: so
// arranged, the bytes picked from both need one exchange of halves to come out in column order.
AVX2 inline __m256i FirstColumns() {
    return _mm256_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11);
}
// Byte 3 of every lane of a (columns as FirstColumns) and of b (four columns on), in column order.
AVX2 inline __m128i Bytes16(__m256i a, __m256i b) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_or_si256(Pick(a, 0, 3), Pick(b, 1, 3)),
                                                   _MM_SHUFFLE(3, 1, 2, 0));
    return _mm256_castsi256_si128(bytes);
}

// The row's two runs of exactly divided pixels, the head's h and the tail's, as lanes 0 to e - 1
// (head first), with their uw, vw and w at the lane's column, formed from either run's first
// values and steps.
struct Ends {
    __m256i h, e;          // the head's length and both lengths together, in every lane
    __m256i x, y, z;       // the head's first values
    __m256i dx, dy, dz;    // its steps
    __m256i tx, ty, tz;    // the tail's first values, taken back h columns
    __m256i tdx, tdy, tdz; // its steps
};

// The texels of the lanes i of the runs (each in byte 3 of its lane, anything where not drawn)
// and in drawn all ones where the pixel is drawn: lanes of the runs whose uw, vw and w are
// positive. Those are the only lanes fetched, and their quotients are not negative.
AVX2 inline __m256i EndTexels(__m256i i, const Ends& e, const Tex8& t, __m256i& drawn) {
    using L = Avx2::L;
    const __m256i in_tail = _mm256_cmpgt_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), e.h);
    auto at = [&](__m256i head, __m256i step, __m256i tail, __m256i tail_step) AVX2 {
        return _mm256_blendv_epi8(_mm256_add_epi32(head, _mm256_mullo_epi32(i, step)),
                                  _mm256_add_epi32(tail, _mm256_mullo_epi32(i, tail_step)),
                                  in_tail);
    };
    const __m256i x = at(e.x, e.dx, e.tx, e.tdx), y = at(e.y, e.dy, e.ty, e.tdy),
                  z = at(e.z, e.dz, e.tz, e.tdz);
    const __m256i zero = _mm256_setzero_si256();
    drawn =
        _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, zero), _mm256_cmpgt_epi32(y, zero)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(z, zero), _mm256_cmpgt_epi32(e.e, i)));
    const Reciprocals<Avx2> r = ReciprocalsOf<Avx2>(L::Of(z), 1.0);
    __m256i row = __m256i(PositiveTimes<Avx2>(L::Of(y), r).v);
    const __m256i column = _mm256_min_epi32(__m256i(PositiveTimes<Avx2>(L::Of(x), r).v), t.columns);
    row = _mm256_min_epi32(_mm256_min_epi32(row, t.rows),
                           _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(4095), column), 6));
    return _mm256_mask_i32gather_epi32(
        zero, t.base, _mm256_add_epi32(_mm256_slli_epi32(row, 6), column), drawn, 1);
}

// The texel bytes and the drawn bytes of the sixteen lanes from lane i0 on, in lane order.
AVX2 inline void EndBytes(int i0, const Ends& e, const Tex8& t, __m128i& bytes, __m128i& drawn) {
    const __m256i ia = _mm256_add_epi32(FirstColumns(), _mm256_set1_epi32(i0));
    const __m256i ib = _mm256_add_epi32(ia, _mm256_set1_epi32(4));
    __m256i drawn_a, drawn_b;
    const __m256i texels_a = EndTexels(ia, e, t, drawn_a);
    const __m256i texels_b = EndTexels(ib, e, t, drawn_b);
    bytes = Bytes16(texels_a, texels_b);
    drawn = Bytes16(drawn_a, drawn_b);
}

// Shuffle controls that move bytes by s places (loaded from kShifts + 16 - s): byte j of the
// result is byte j - s, 0 where there is none.
alignas(16) constexpr std::int8_t kShifts[48] = {
    -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128};
AVX2 inline __m128i Moved(__m128i v, int s) {
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShifts + 16 - s)));
}
AVX2 inline void Blend16(std::uint8_t* block, __m128i bytes, __m128i drawn) {
    __m128i* const at = reinterpret_cast<__m128i*>(block);
    _mm_storeu_si128(at, _mm_blendv_epi8(_mm_loadu_si128(at), bytes, drawn));
}

// The exactly divided pixels of a row: head pixels from column from (where uw, vw and w are
// those of s) up to the next multiple of 16, tail pixels from tail_from (those of ts). Both
// runs are formed in one set of lanes, head first, and each is moved into its 16-column block;
// the blocks are read and written back whole, their other columns keeping their bytes.
AVX2 void ExactEnds(std::uint8_t* line, std::int32_t from, int head, std::int32_t tail_from,
                    int tail, const Scan& s, const Scan& ts, const Tex8& t) {
    Ends e;
    e.h = _mm256_set1_epi32(head);
    e.e = _mm256_set1_epi32(head + tail);
    e.x = _mm256_set1_epi32(s.x), e.y = _mm256_set1_epi32(s.y), e.z = _mm256_set1_epi32(s.z);
    e.dx = _mm256_set1_epi32(s.dx), e.dy = _mm256_set1_epi32(s.dy), e.dz = _mm256_set1_epi32(s.dz);
    e.tx = _mm256_set1_epi32(sub(ts.x, imul(head, ts.dx)));
    e.ty = _mm256_set1_epi32(sub(ts.y, imul(head, ts.dy)));
    e.tz = _mm256_set1_epi32(sub(ts.z, imul(head, ts.dz)));
    e.tdx = _mm256_set1_epi32(ts.dx), e.tdy = _mm256_set1_epi32(ts.dy);
    e.tdz = _mm256_set1_epi32(ts.dz);
    __m128i bytes, drawn, more_bytes = _mm_setzero_si128(), more_drawn = _mm_setzero_si128();
    EndBytes(0, e, t, bytes, drawn);
    if (head + tail > 16) EndBytes(16, e, t, more_bytes, more_drawn);
    if (head) {
        const int first = from & 15;
        Blend16(line + from - first, Moved(bytes, first), Moved(drawn, first));
    }
    if (tail) {
        // Lanes head to head + 15: of the first sixteen moved back by head, of the next
        // sixteen moved on by 16 - head.
        Blend16(line + tail_from, _mm_or_si128(Moved(bytes, -head), Moved(more_bytes, 16 - head)),
                _mm_or_si128(Moved(drawn, -head), Moved(more_drawn, 16 - head)));
    }
}

// The most groups a row can hold: rows are at most 4096 pixels wide.
constexpr int kMostGroups = 4096 / 16;

// u and v (u[j], v[j]) at the multiples of 16 from column j = 0 to groups, where uw, vw and w
// are x0 + j * dx16 and so on, a w of 0 divided as a w of 1. Returns whether every group lies
// wholly inside the texture, so that no texel needs bringing back: a group from (u0, v0) to
// (u1, v1) reads u from u0 + 15 * du to u0 (du = (u1 - u0) >> 4 below 0, and then u0 + 15 * du
// at least u1 - 14, reached where u0 is u1 + 1) or from u0 to u1, the same for v; so it is
// inside where both ends are at least 15 and below the inside rows' or columns' end.
AVX2 bool GroupEnds(Fixed* u, Fixed* v, int groups, Fixed x0, Fixed y0, Fixed z0, Fixed dx16,
                    Fixed dy16, Fixed dz16, const Texture& texture) {
    using L = Avx2::L;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i least = _mm256_set1_epi32(15);
    const __m256i columns = _mm256_set1_epi32((texture.inside_columns << 16) - 1);
    const __m256i rows = _mm256_set1_epi32((texture.inside_rows << 16) - 1);
    __m256i outside = _mm256_setzero_si256();
    for (int j = 0; j <= groups; j += 8) {
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(j), lane);
        const __m256i x = _mm256_add_epi32(_mm256_set1_epi32(x0),
                                           _mm256_mullo_epi32(at, _mm256_set1_epi32(dx16)));
        const __m256i y = _mm256_add_epi32(_mm256_set1_epi32(y0),
                                           _mm256_mullo_epi32(at, _mm256_set1_epi32(dy16)));
        __m256i z = _mm256_add_epi32(_mm256_set1_epi32(z0),
                                     _mm256_mullo_epi32(at, _mm256_set1_epi32(dz16)));
        z = _mm256_sub_epi32(z, _mm256_cmpeq_epi32(z, _mm256_setzero_si256())); // 0 -> 1
        const Reciprocals<Avx2> r = ReciprocalsOf<Avx2>(L::Of(z), 65536.0);
        const __m256i uj = __m256i(Times<Avx2>(L::Of(x), r).v);
        const __m256i vj = __m256i(Times<Avx2>(L::Of(y), r).v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(u + j), uj);
        _mm256_store_si256(reinterpret_cast<__m256i*>(v + j), vj);
        const __m256i off = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(least, uj), _mm256_cmpgt_epi32(uj, columns)),
            _mm256_or_si256(_mm256_cmpgt_epi32(least, vj), _mm256_cmpgt_epi32(vj, rows)));
        const __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(groups + 1), at);
        outside = _mm256_or_si256(outside, _mm256_and_si256(off, used));
    }
    return _mm256_testz_si256(outside, outside);
}

// The texel row (or column) of the lanes k columns into a group that starts from v and steps
// by dv.
AVX2 inline __m256i rows(__m256i k, __m256i v, __m256i dv) {
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_mullo_epi32(k, dv)), 16);
}

// Twin of TextureRow in spans_plain.cpp: if one changes, change both. The divided u and v at
// every multiple of 16 are formed first, eight at a time, a w of 0 divided as a w of 1. Each
// group's sixteen texels are then fetched at once, brought back onto the texture as the plain
// loop brings them back where they stray (where no group of the row can stray, they are not
// looked at). The exactly divided pixels at either end are formed sixteen at a time, those of
// the 16-column block that holds them; rows are a multiple of 16 wide, so the block lies in the
// row.
AVX2 void TextureRowAvx2(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& scan,
                         const Texture& texture) {
    const auto [head_end, groups, tail_from, head, tail] = SplitRow(from, to, 16);
    if (groups > kMostGroups) return TextureRow(line, from, to, scan, texture);

    Tex8 t;
    t.base = reinterpret_cast<const int*>(texture.texels - 3);
    t.columns = _mm256_set1_epi32(std::min(std::max(texture.width, 1) - 1, 4095));
    t.rows = _mm256_set1_epi32(std::max(texture.height, 1) - 1);

    // uw, vw and w at the end of the head, and their steps across sixteen columns.
    const Fixed x0 = add(scan.x, imul(head, scan.dx)), y0 = add(scan.y, imul(head, scan.dy)),
                z0 = add(scan.z, imul(head, scan.dz));
    const Fixed dx16 = scan.dx << 4, dy16 = scan.dy << 4, dz16 = scan.dz << 4;

    // u and v at every multiple of 16 from the end of the head on: the head's end and the
    // groups' far ends (without groups, none is used).
    alignas(32) Fixed u[kMostGroups + 8], v[kMostGroups + 8];
    const bool inside = groups && GroupEnds(u, v, groups, x0, y0, z0, dx16, dy16, dz16, texture);

    const __m256i ka = FirstColumns();
    const __m256i kb = _mm256_add_epi32(ka, _mm256_set1_epi32(4));
    if (inside) {
        for (std::int32_t j = 0, x = head_end; j < groups; ++j, x += 16) {
            const __m256i du = _mm256_set1_epi32(sub(u[j + 1], u[j]) >> 4);
            const __m256i dv = _mm256_set1_epi32(sub(v[j + 1], v[j]) >> 4);
            const __m256i su = _mm256_set1_epi32(u[j]), sv = _mm256_set1_epi32(v[j]);
            const __m256i ia =
                _mm256_add_epi32(_mm256_slli_epi32(rows(ka, sv, dv), 6), rows(ka, su, du));
            const __m256i ib =
                _mm256_add_epi32(_mm256_slli_epi32(rows(kb, sv, dv), 6), rows(kb, su, du));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x),
                             Bytes16(_mm256_i32gather_epi32(t.base, ia, 1),
                                     _mm256_i32gather_epi32(t.base, ib, 1)));
        }
    } else {
        for (std::int32_t j = 0, x = head_end; j < groups; ++j, x += 16) {
            const __m256i du = _mm256_set1_epi32(sub(u[j + 1], u[j]) >> 4);
            const __m256i dv = _mm256_set1_epi32(sub(v[j + 1], v[j]) >> 4);
            const __m256i su = _mm256_set1_epi32(u[j]), sv = _mm256_set1_epi32(v[j]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x),
                             Bytes16(Texels(rows(ka, sv, dv), rows(ka, su, du), t),
                                     Texels(rows(kb, sv, dv), rows(kb, su, du), t)));
        }
    }

    // The tail goes on from the last multiple of 16, with the steps back from the 16-column
    // scale (which drops their top four bits).
    if (head + tail) {
        const Scan s = {add(x0, imul(groups, dx16)),
                        add(y0, imul(groups, dy16)),
                        add(z0, imul(groups, dz16)),
                        dx16 >> 4,
                        dy16 >> 4,
                        dz16 >> 4};
        ExactEnds(line, from, head, tail_from, tail, scan, s, t);
    }
}

const SpanLoops avx2 = {"avx2", Avx2Runs, GouraudRowOf<Avx2>, PhongRowOf<Avx2>, TextureRowAvx2};

} // namespace

const SpanLoops* const avx2_loops = &avx2;

} // namespace render

#endif
