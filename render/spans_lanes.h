// The Gouraud and Phong rows of the vector twins (spans_sse2.cpp, spans_avx2.cpp, spans_wasm.cpp)
// and the texture row's divided group ends, written once for any number of 32-bit lanes: the same
// wrapping sums and products, arithmetic shifts and exactly truncated quotients as the plain
// loops, several pixels at a time.
//
// Lanes<N> holds N lanes in one of the compiler's generic vectors, whose operators compile to the
// instructions the intrinsics give (GCC writes those intrinsics with the same operators). What an
// instruction set does its own way comes from a struct in its file, the I of the templates below:
// - L, its Lanes, and Doubles, half of them as doubles;
// - Low(L) and High(L), the first and the second half of the lanes as doubles; Clamp(q, lo, hi),
//   min(max(q, lo), hi) as maxpd and minpd give it (a ?: against constants does not become them);
//   Truncated(lo, hi), both halves truncated back into lanes;
// - Ramp8(at, c0, s), the eight pixels of c0 + k * s; kRampFrom, the least length of a Gouraud
//   row that is formed eight pixels at once (shorter ones are drawn a byte at a time);
// - BlockStart(base, step), base + k * step for the columns k of a block's first vector (a block
//   is four vectors of colour values, which make one vector of pixels), and StoreBlock(at, v),
//   the pixels of the block v[0] to v[3];
// - where a block is wider than 16 columns, Gouraud16(line, c, dc, from, b): the 16 columns from
//   b on of a Gouraud row.
//
// The file defines PLOVIK_LANES_TARGET before it includes this header: the target of its vector
// code (AVX2's target attribute; nothing for SSE2, which every x86-64 has), which every function
// here carries. And all of it lies in an anonymous namespace, so that each file has copies of its
// own: an inline function with a name outside its file is compiled into every file that does not
// inline it, and the linker keeps one of those copies for all of them; one compiled for AVX2
// could then be called on a processor without AVX2.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "spans.h"

#ifndef PLOVIK_LANES_TARGET
#error "define PLOVIK_LANES_TARGET (the vector code's target attribute) before this include"
#endif

namespace render {
namespace {

template <int N> struct Lanes {
    typedef std::int32_t Signed __attribute__((vector_size(4 * N)));
    typedef std::uint32_t Unsigned __attribute__((vector_size(4 * N)));
    static constexpr int kLanes = N;

    Signed v;

    template <class Native> PLOVIK_LANES_TARGET static Lanes Of(Native native) {
        return {Signed(native)};
    }
    PLOVIK_LANES_TARGET static Lanes All(std::int32_t x) { return {Signed{} + x}; }
    // 0, 1, ... N - 1.
    PLOVIK_LANES_TARGET static Lanes Index() {
        return Iota(std::make_integer_sequence<std::int32_t, N>());
    }
    PLOVIK_LANES_TARGET static Lanes Load(const std::int32_t* at) {
        Lanes r;
        __builtin_memcpy(&r.v, at, sizeof r.v);
        return r;
    }
    PLOVIK_LANES_TARGET void Store(std::int32_t* at) const { __builtin_memcpy(at, &v, sizeof v); }

    // Wrapping as add, sub and imul wrap: done on unsigned lanes, where wrapping is defined.
    PLOVIK_LANES_TARGET friend Lanes operator+(Lanes a, Lanes b) {
        return {Signed(Unsigned(a.v) + Unsigned(b.v))};
    }
    PLOVIK_LANES_TARGET friend Lanes operator-(Lanes a, Lanes b) {
        return {Signed(Unsigned(a.v) - Unsigned(b.v))};
    }
    PLOVIK_LANES_TARGET friend Lanes operator*(Lanes a, Lanes b) {
        return {Signed(Unsigned(a.v) * Unsigned(b.v))};
    }
    PLOVIK_LANES_TARGET friend Lanes operator<<(Lanes a, int k) {
        return {Signed(Unsigned(a.v) << k)};
    }
    // Arithmetic, as >> on a Fixed.
    PLOVIK_LANES_TARGET friend Lanes operator>>(Lanes a, int k) { return {a.v >> k}; }
    PLOVIK_LANES_TARGET friend Lanes operator&(Lanes a, Lanes b) { return {a.v & b.v}; }
    PLOVIK_LANES_TARGET friend Lanes operator|(Lanes a, Lanes b) { return {a.v | b.v}; }
    PLOVIK_LANES_TARGET friend Lanes operator~(Lanes a) { return {~a.v}; }
    // All ones in the lanes where a == b, or a > b; 0 in the others.
    PLOVIK_LANES_TARGET friend Lanes Equal(Lanes a, Lanes b) { return {a.v == b.v}; }
    PLOVIK_LANES_TARGET friend Lanes Greater(Lanes a, Lanes b) { return {a.v > b.v}; }

  private:
    template <std::int32_t... i>
    PLOVIK_LANES_TARGET static Lanes Iota(std::integer_sequence<std::int32_t, i...>) {
        return {Signed{i...}};
    }
};

// --- Gouraud

// The intensities of the block of columns from b on, in the order I::StoreBlock takes them.
template <class I>
PLOVIK_LANES_TARGET inline void Intensities(typename I::L* v, Fixed c, Fixed dc, std::int32_t from,
                                            std::int32_t b) {
    using L = typename I::L;
    v[0] = I::BlockStart(add(c, imul(b - from, dc)), dc);
    const L four = L::All(imul(4, dc));
    for (int j = 1; j < 4; ++j) v[j] = v[j - 1] + four;
}

// Twin of GouraudRow in spans_plain.cpp: if one changes, change both. A block is four vectors of
// colour values, which make one vector of pixels. Where a row is not a whole number of blocks,
// its last block ends at the row's end and draws some columns twice, with the same bytes; so do
// the two pieces of a row shorter than a block.
template <class I>
PLOVIK_LANES_TARGET void GouraudRowOf(std::uint8_t* line, std::int32_t from, std::int32_t to,
                                      Fixed c, Fixed dc) {
    using L = typename I::L;
    constexpr std::int32_t block = 4 * L::kLanes;
    const std::int32_t n = to - from;
    if (n < I::kRampFrom) { // a byte at a time: the rows of the smallest faces
        for (std::int32_t x = from; x < to; ++x, c = add(c, dc)) line[x] = PixelOf(c);
        return;
    }
    if (n < 8) { // eight pixels formed at once, stored in two pieces of four that overlap
        std::uint8_t ramp[8];
        I::Ramp8(ramp, c, dc);
        std::memcpy(line + from, ramp, 4);
        std::memcpy(line + to - 4, ramp + n - 4, 4);
        return;
    }
    if (n < 16) {
        I::Ramp8(line + from, c, dc);
        I::Ramp8(line + to - 8, add(c, imul(to - 8 - from, dc)), dc);
        return;
    }
    if constexpr (block > 16) {
        if (n < block) {
            I::Gouraud16(line, c, dc, from, from);
            I::Gouraud16(line, c, dc, from, to - 16);
            return;
        }
    }
    L v[4];
    Intensities<I>(v, c, dc, from, from);
    const L step = L::All(imul(block, dc));
    std::int32_t x = from;
    for (; x + block <= to; x += block) {
        I::StoreBlock(line + x, v);
#pragma GCC unroll 4
        for (auto& lanes : v) lanes = lanes + step;
    }
    if (x < to) {
        Intensities<I>(v, c, dc, from, to - block);
        I::StoreBlock(line + to - block, v);
    }
}

// --- Phong

// The lighting, in every lane: the light's components already shifted as the dot product
// shifts them.
template <class L> struct Lit {
    L light[3];
    L shades, fcolor;
};

// Twin of fd in display/fd.h: if one changes, change both. fd(n, len) in each lane, with len
// converted to double in two halves: the same exact quotient, clamp and truncation. Lanes whose
// len is 0 give garbage; the callers never use it.
// The quotients of both halves of the lanes clamped into 32 bits and truncated, as fd does.
template <class I>
PLOVIK_LANES_TARGET inline typename I::L Fitted(typename I::Doubles q0, typename I::Doubles q1) {
    using D = typename I::Doubles;
    const D lo = D{} + -2147483648.0, hi = D{} + 2147483647.0;
    return I::Truncated(I::Clamp(q0, lo, hi), I::Clamp(q1, lo, hi));
}
template <class I>
PLOVIK_LANES_TARGET inline typename I::L Quotients(typename I::L n, typename I::Doubles len_lo,
                                                   typename I::Doubles len_hi) {
    using D = typename I::Doubles;
    const D scale = D{} + 65536.0;
    return Fitted<I>(I::Low(n) * scale / len_lo, I::High(n) * scale / len_hi);
}

// Twin of fd in display/fd.h, for quotients that share a divisor: if one changes, change both.
// Each lane's divisor b is turned once into r = 65536 * (1 + 2^-50) / b, and each quotient is then
// one product n * r, clamped and truncated as fd's quotient is: one division for the three
// components of a normal instead of three.
//
// The products truncate exactly. fl(n * r) is Q * c * (1 + e1) * (1 + e2), Q = n * 65536 / b the
// exact quotient, c = 1 + 2^-50, |e1| and |e2| at most 2^-53: Q made larger in magnitude by a
// factor 1 + d with 0 < d < 2^-49.6. |n * 65536| is at most 2^47, so |Q| * d < 1 / |b|; and a
// quotient of two integers that is not an integer lies at least 1 / |b| below the next integer in
// magnitude. So the product lies from |Q| (never below: that is what c is for, an integer Q would
// otherwise come out just under itself) to below that next integer, and truncates, clamped or
// not, as Q does. Lanes whose divisor is 0 give garbage.
template <class I> struct Reciprocals {
    typename I::Doubles lo, hi; // of the first and the second half of the lanes
};
template <class I> PLOVIK_LANES_TARGET inline Reciprocals<I> ReciprocalsOf(typename I::L b) {
    using D = typename I::Doubles;
    const D c = D{} + 65536.0 * (1.0 + 0x1p-50);
    return {c / I::Low(b), c / I::High(b)};
}
template <class I>
PLOVIK_LANES_TARGET inline typename I::L QuotientsBy(typename I::L n, const Reciprocals<I>& r) {
    return Fitted<I>(I::Low(n) * r.lo, I::High(n) * r.hi);
}

// Twin of the group ends of TextureRow in spans_plain.cpp: if one changes, change both. u and v
// at every multiple of 16 columns, j = 0 to groups, from uw, vw and w of x0, y0 and z0 and their
// steps across sixteen columns, a set of lanes at a time (u and v hold groups + kLanes values):
// fd's quotients, a w of 0 divided as a w of 1.
template <class I>
PLOVIK_LANES_TARGET inline void GroupEnds(int groups, Fixed x0, Fixed y0, Fixed z0, Fixed dx16,
                                          Fixed dy16, Fixed dz16, Fixed* u, Fixed* v) {
    using L = typename I::L;
    for (int j = 0; j <= groups; j += L::kLanes) {
        const L at = L::All(j) + L::Index();
        const L x = L::All(x0) + at * L::All(dx16);
        const L y = L::All(y0) + at * L::All(dy16);
        L z = L::All(z0) + at * L::All(dz16);
        z = z - Equal(z, L{}); // 0 -> 1
        const typename I::Doubles z_lo = I::Low(z), z_hi = I::High(z);
        Quotients<I>(x, z_lo, z_hi).Store(u + j);
        Quotients<I>(y, z_lo, z_hi).Store(v + j);
    }
}

// Twin of LitColour in spans_plain.cpp: if one changes, change both. W independent sets of lanes
// side by side, so that one set's long chain of products overlaps the other's. A lane whose
// length is 0 gets d = 0, the base colour, whatever its quotients came to.
template <class I, int W>
PLOVIK_LANES_TARGET inline void LitColours(const typename I::L (*n)[3], const Lit<typename I::L>& l,
                                           typename I::L* colour) {
    using L = typename I::L;
    const L three = L::All(196608);
    L s[W], s8[W], y[W];
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const L a = n[w][0] >> 8, b = n[w][1] >> 8, c = n[w][2] >> 8;
        s[w] = a * a + b * b + c * c;
        s8[w] = s[w] >> 8;
        y[w] = s[w];
    }
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int w = 0; w < W; ++w) {
            const L h = y[w] >> 9;
            const L y8 = y[w] >> 8;
            const L t = ((y8 * y8) >> 8) * s8[w];
            y[w] = ((three - t) >> 8) * h;
        }
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const L len = (y[w] >> 8) * s8[w];
        const Reciprocals<I> r = ReciprocalsOf<I>(len);
        L d{};
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const L v = QuotientsBy<I>(n[w][k], r);
            d = d + (v >> 8) * l.light[k];
        }
        d = d & ~Equal(len, L{});
        colour[w] = d * l.shades + l.fcolor;
    }
}

// The exact colours at the columns from + offset[i], W sets of lanes.
template <class I, int W>
PLOVIK_LANES_TARGET inline void ColourSets(Fixed* colour, const std::int32_t* offset,
                                           const Fixed* n, const Fixed* dn,
                                           const Lit<typename I::L>& l) {
    using L = typename I::L;
    constexpr int lanes = L::kLanes;
    L normal[W][3], c[W];
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) {
        const L steps = L::Load(offset + lanes * w);
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) normal[w][k] = L::All(n[k]) + steps * L::All(dn[k]);
    }
    LitColours<I, W>(normal, l, c);
#pragma GCC unroll 3
    for (int w = 0; w < W; ++w) c[w].Store(colour + lanes * w);
}

// The exact colours at the columns from + offset[i] for i below count, into colour (both with
// room for count and 7 more).
template <class I>
PLOVIK_LANES_TARGET void Colours(Fixed* colour, const std::int32_t* offset, int count,
                                 const Fixed* n, const Fixed* dn, const Lit<typename I::L>& l) {
    constexpr int lanes = I::L::kLanes;
    int i = 0;
    for (; count - i > lanes; i += 2 * lanes) ColourSets<I, 2>(colour + i, offset + i, n, dn, l);
    if (i < count) ColourSets<I, 1>(colour + i, offset + i, n, dn, l);
}

// The most exact colours a row can need: rows are at most 4096 pixels wide.
constexpr int kMostExact = 7 + 4096 / 8 + 1 + 7;

// Twin of PhongRow in spans_plain.cpp: if one changes, change both. The exact colours of the
// whole row are formed first, a vector at a time.
template <class I>
PLOVIK_LANES_TARGET void PhongRowOf(std::uint8_t* line, std::int32_t from, std::int32_t to,
                                    const Fixed* n, const Fixed* dn, const Lighting& lighting) {
    using L = typename I::L;
    constexpr int lanes = L::kLanes;
    const auto [head_end, groups, tail_from, head, tail] = SplitRow(from, to, 8);
    const int ends = groups ? groups + 1 : 0;
    if (head + ends + tail > kMostExact) return PhongRow(line, from, to, n, dn, lighting);

    // The columns of the exact colours, from the row's first: head, group ends, tail, eight
    // entries (or as many as a vector holds) for each; each part's surplus entries are
    // overwritten by the next part's.
    alignas(sizeof(L)) std::int32_t offset[kMostExact + 8];
    alignas(sizeof(L)) Fixed colour[kMostExact + 8];
    const L lane = L::Index();
    for (int i = 0; i < 8; i += lanes) (L::All(i) + lane).Store(offset + i);
    L end = L::All(head) + (lane << 3);
    for (int g = 0; g < ends; g += lanes, end = end + L::All(8 * lanes))
        end.Store(offset + head + g);
    for (int i = 0; i < 8; i += lanes)
        (L::All(tail_from - from + i) + lane).Store(offset + head + ends + i);
    const int count = head + ends + tail;
    for (int i = 0; i < 8; i += lanes) L{}.Store(offset + count + i); // the last set's unused lanes

    Lit<L> l;
    for (int k = 0; k < 3; ++k) l.light[k] = L::All(lighting.light[k] >> 8);
    l.shades = L::All(lighting.shades);
    l.fcolor = L::All(lighting.fcolor);
    Colours<I>(colour, offset, count, n, dn, l);

    const Fixed* c = ExactPixels(line, from, head_end, colour);
    for (std::int32_t g = 0, x = head_end; g < groups; ++g, x += 8, ++c)
        I::Ramp8(line + x, c[0], sub(c[1], c[0]) >> 3);
    if (groups) ++c; // past the last group's end
    ExactPixels(line, tail_from, to, c);
}

} // namespace
} // namespace render
