// The span loops: what the Gouraud, Phong and texture rasterizers draw in one row, once the
// row's values at its first column and their steps per column are known.
//
// The plain loops (spans_plain.cpp) are the reference. Vector twins (spans_sse2.cpp,
// spans_avx2.cpp, spans_wasm.cpp, the rows they share in spans_lanes.h) draw exactly the same
// bytes, including the pixels drawn before a row stops the program; the rasterizers call
// whichever set span_loops points to.
#pragma once

#include <algorithm>
#include <cstdint>

#include "fixed.h"

namespace render {

// A colour value becomes a pixel through bits 16 to 23: the low byte of its integer part.
constexpr std::uint8_t PixelOf(Fixed colour) {
    return static_cast<std::uint8_t>(colour >> 16);
}

// How the vector loops cut a row into a head up to the first multiple of group (a power of 2),
// whole groups up to the last multiple, and a tail; a row inside one group is all head.
struct RowParts {
    std::int32_t head_end, groups, tail_from;
    std::int32_t head, tail; // their lengths
};
constexpr RowParts SplitRow(std::int32_t from, std::int32_t to, std::int32_t group) {
    const std::int32_t head_end = std::min(to, (from + group - 1) & ~(group - 1));
    const std::int32_t dwstop = to & ~(group - 1);
    const std::int32_t groups = head_end < dwstop ? (dwstop - head_end) / group : 0;
    const std::int32_t tail_from = groups ? dwstop : head_end;
    return {head_end, groups, tail_from, head_end - from, to - tail_from};
}

// Columns from to to - 1 from exact colours, one each; the colour after the last is returned.
inline const Fixed* ExactPixels(std::uint8_t* line, std::int32_t from, std::int32_t to,
                                const Fixed* c) {
    for (std::int32_t x = from; x < to; ++x) line[x] = PixelOf(*c++);
    return c;
}

// What Phong lights a normal with: the light, the palette entries that full light adds, and the
// base colour times 65536.
struct Lighting {
    Vector light;
    std::int32_t shades;
    Fixed fcolor;
};

// The texture as the texture rows read it: texels in rows 64 bytes apart, the 4096 bytes that
// follow the record's 8-byte header (which the vector loops may read, never use); the header's
// size; and the rows and columns that a group may read without clamping (inside the texture and
// inside the first 64 columns, so that every row * 64 + column lies in the array).
struct Texture {
    const std::uint8_t* texels;
    std::int32_t width, height;
    std::int32_t inside_rows, inside_columns;
};

// u·w, v·w and w at the first column of a texture row, and their steps per column.
struct Scan {
    Fixed x, y, z;
    Fixed dx, dy, dz;
};

// The lit colour of a normal.
Fixed LitColour(const Fixed* n, const Lighting& lighting);

// Each row draws columns from to to - 1 of line (0 <= from, to <= the row's width).
//
// Gouraud: the pixel at column x is that of c + (x - from) * dc.
void GouraudRow(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc);
// Phong: n is the normal at column from and dn its step per column; exact at every multiple of
// 8 and near the ends, interpolated in between. A normal of no length has the base colour.
void PhongRow(std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* n,
              const Fixed* dn, const Lighting& lighting);
// Texture mapping: divided exactly near the ends and at every multiple of 16, affine in
// between. A w of 0 at a multiple of 16 divides as a w of 1.
void TextureRow(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& scan,
                const Texture& texture);

// One version of the loops.
struct SpanLoops {
    const char* name;
    bool (*runs)(); // whether this processor can run them
    void (*gouraud)(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc);
    void (*phong)(std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* n,
                  const Fixed* dn, const Lighting& lighting);
    void (*texture)(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& scan,
                    const Texture& texture);
};

// The plain loops, and the vector twins where the build has them (null where it has not: other
// processors, or the vector code switched off). The x86 twins are chosen at run time; SIMD128's
// only by building the page for it.
extern const SpanLoops plain_loops;
extern const SpanLoops* const sse2_loops;
extern const SpanLoops* const avx2_loops;
extern const SpanLoops* const simd128_loops;

// The loops the rasterizers call: from the first row drawn on, the widest this processor runs.
extern const SpanLoops* span_loops;

} // namespace render
