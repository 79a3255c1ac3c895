// The span loops in four 32-bit lanes of WebAssembly's 128-bit vectors: the Gouraud and Phong
// rows of spans_lanes.h with the SIMD128 lanes (lanes_wasm.h), and a texture row of its own; the
// same wrapping sums and products, arithmetic shifts and exactly truncated quotients as the plain
// loops, several pixels at a time.
//
// Built only into the page built for browsers with SIMD128 (-msimd128): there is no testing for
// it at run time, a browser without it would not even compile the module, so the page loads the
// build without it there (web/page.js).
#include "spans.h"

#if defined(PLOVIK_VECTOR) && defined(__wasm_simd128__)

#include <algorithm>

#include "lanes_wasm.h"

namespace render {
namespace {

using L = Simd128::L;

// --- Texture mapping

// The texture as the lanes read it: the largest column and row a texel may have, in every lane.
struct Tex4 {
    const std::uint8_t* texels;
    L columns, rows;
};

L Min(L a, L b) {
    return L::Of(wasm_i32x4_min(v128_t(a.v), v128_t(b.v)));
}
L Max(L a, L b) {
    return L::Of(wasm_i32x4_max(v128_t(a.v), v128_t(b.v)));
}

// Twin of Texel in spans_plain.cpp: if one changes, change both. Where in the texel array rows r
// and columns c are, brought back inside the texture and the array as Texel brings them back:
// the row limit (4095 - c) / 64 is where row * 64 + c would pass 4095.
inline L TexelIndex(L r, L c, const Tex4& t) {
    c = Min(Max(c, L{}), t.columns);
    r = Min(Max(r, L{}), t.rows);
    r = Min(r, (L::All(4095) - c) >> 6);
    return (r << 6) + c;
}

// Twin of Inside in spans_plain.cpp: if one changes, change both. Whether start + k * step, k
// from 0 to 15, stays in the texels 0 to limit - 1. The ends are formed without wrapping, so
// everything between them lies between them.
inline bool Inside(Fixed start, Fixed step, std::int32_t limit) {
    const std::int64_t first = start, end = first + 15 * std::int64_t{step};
    const std::int64_t top = std::int64_t{limit} << 16;
    return first >= 0 && first < top && end >= 0 && end < top;
}

// Four texels, fetched one by one (there is no gather), into at[0] to at[3].
inline void Fetch4(std::uint8_t* at, L index, const std::uint8_t* texels) {
    const v128_t i = v128_t(index.v);
    at[0] = texels[wasm_i32x4_extract_lane(i, 0)];
    at[1] = texels[wasm_i32x4_extract_lane(i, 1)];
    at[2] = texels[wasm_i32x4_extract_lane(i, 2)];
    at[3] = texels[wasm_i32x4_extract_lane(i, 3)];
}

// Quotients a / b of the lanes, truncated, where both are positive: exact in double precision as
// fd's are, and below 2^31, so that 2^52 added to the truncated quotient leaves it in the low
// bits of the double. Other lanes give anything.
inline L Divided(L a, F64x2 b_lo, F64x2 b_hi) {
    const F64x2 magic = F64x2{} + 4503599627370496.0;
    const v128_t lo = v128_t(F64x2(wasm_f64x2_trunc(v128_t(Simd128::Low(a) / b_lo))) + magic);
    const v128_t hi = v128_t(F64x2(wasm_f64x2_trunc(v128_t(Simd128::High(a) / b_hi))) + magic);
    return L::Of(wasm_i32x4_shuffle(lo, hi, 0, 2, 4, 6));
}

// The exactly divided pixels at[0] to at[n - 1] (n up to 4), where uw, vw and w are x, y and
// z. A pixel whose uw, vw or w is not positive keeps what the frame buffer held.
inline void Exact4(std::uint8_t* at, int n, L x, L y, L z, const Tex4& t) {
    const L positive = Greater(x, L{}) & Greater(y, L{}) & Greater(z, L{});
    const unsigned drawn = wasm_i32x4_bitmask(v128_t(positive.v)) & ((1u << n) - 1);
    if (!drawn) return;
    const F64x2 z_lo = Simd128::Low(z), z_hi = Simd128::High(z);
    const L index = TexelIndex(Divided(y, z_lo, z_hi), Divided(x, z_lo, z_hi), t);
    if (drawn == 15) return Fetch4(at, index, t.texels);
    alignas(16) std::int32_t indices[4];
    index.Store(indices);
    for (int i = 0; i < n; ++i)
        if (drawn >> i & 1) at[i] = t.texels[indices[i]];
}

// The exactly divided pixels of columns from to from + n - 1, where uw, vw and w are sx, sy and
// sz at column from, with steps dx, dy and dz.
void ExactPixels(std::uint8_t* line, std::int32_t from, int n, Fixed sx, Fixed sy, Fixed sz,
                 Fixed dx, Fixed dy, Fixed dz, const Tex4& t) {
    L x = L::All(sx) + L::Index() * L::All(dx), y = L::All(sy) + L::Index() * L::All(dy),
      z = L::All(sz) + L::Index() * L::All(dz);
    const L dx4 = L::All(imul(4, dx)), dy4 = L::All(imul(4, dy)), dz4 = L::All(imul(4, dz));
    for (int i = 0; i < n; i += 4, x = x + dx4, y = y + dy4, z = z + dz4)
        Exact4(line + from + i, n - i < 4 ? n - i : 4, x, y, z, t);
}

// The most groups a row can hold: rows are at most 4096 pixels wide.
constexpr int kMostGroups = 4096 / 16;

// Twin of TextureRow in spans_plain.cpp: if one changes, change both. The divided u and v at
// every multiple of 16 are formed first, four at a time, a w of 0 divided as a w of 1. Each
// group's sixteen texel positions are then formed in lanes, brought back onto the texture where
// the group strays from it as the plain loop brings them back, and fetched one by one.
void TextureRowSimd128(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& scan,
                       const Texture& texture) {
    const auto [head_end, groups, tail_from, head, tail] = SplitRow(from, to, 16);
    if (groups > kMostGroups) return TextureRow(line, from, to, scan, texture);

    // uw, vw and w at the end of the head, and their steps across sixteen columns.
    const Fixed x0 = add(scan.x, imul(head, scan.dx)), y0 = add(scan.y, imul(head, scan.dy)),
                z0 = add(scan.z, imul(head, scan.dz));
    const Fixed dx16 = scan.dx << 4, dy16 = scan.dy << 4, dz16 = scan.dz << 4;

    // u and v at every multiple of 16 from the end of the head on: the head's end and the
    // groups' far ends (without groups, none is used).
    alignas(16) Fixed u[kMostGroups + 4], v[kMostGroups + 4];
    if (groups) GroupEnds<Simd128>(groups, x0, y0, z0, dx16, dy16, dz16, u, v);

    Tex4 t;
    t.texels = texture.texels;
    t.columns = L::All(std::min(std::max(texture.width, 1) - 1, 4095));
    t.rows = L::All(std::max(texture.height, 1) - 1);

    ExactPixels(line, from, head, scan.x, scan.y, scan.z, scan.dx, scan.dy, scan.dz, t);

    // Each group's columns k = 0 to 15 four at a time, stepped on by four columns.
    for (std::int32_t j = 0, x = head_end; j < groups; ++j, x += 16) {
        const Fixed du = sub(u[j + 1], u[j]) >> 4, dv = sub(v[j + 1], v[j]) >> 4;
        L r = L::All(v[j]) + L::Index() * L::All(dv), c = L::All(u[j]) + L::Index() * L::All(du);
        const L dr = L::All(imul(4, dv)), dc = L::All(imul(4, du));
        std::uint8_t* const at = line + x;
        if (Inside(v[j], dv, texture.inside_rows) && Inside(u[j], du, texture.inside_columns)) {
            // The whole group lies on the texture: no texel needs bringing back.
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q, r = r + dr, c = c + dc)
                Fetch4(at + 4 * q, ((r >> 16) << 6) + (c >> 16), t.texels);
        } else {
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q, r = r + dr, c = c + dc)
                Fetch4(at + 4 * q, TexelIndex(r >> 16, c >> 16, t), t.texels);
        }
    }

    // The tail goes on from the last multiple of 16, with the steps back from the 16-column
    // scale (which drops their top four bits).
    const Fixed tx = add(x0, imul(groups, dx16)), ty = add(y0, imul(groups, dy16)),
                tz = add(z0, imul(groups, dz16));
    ExactPixels(line, tail_from, tail, tx, ty, tz, dx16 >> 4, dy16 >> 4, dz16 >> 4, t);
}

} // namespace

std::int32_t simd128_index[4] = {0, 1, 2, 3};

namespace {

const SpanLoops simd128 = {"simd128", Simd128Runs, GouraudRowOf<Simd128>, PhongRowOf<Simd128>,
                           TextureRowSimd128};

} // namespace

const SpanLoops* const simd128_loops = &simd128;

} // namespace render

#endif
