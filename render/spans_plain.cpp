// The plain span loops: the reference that every faster version must match byte for byte, and
// the loops of processors without vector units.
#include <algorithm>
#include <cstring>

#include "scan.h"
#include "spans.h"

namespace render {

// Twin: LitColours in spans_lanes.h; if this changes, change it too.
// The lit colour of a normal: renormalised by three Newton steps towards 1 / sqrt(s) that start
// from s itself, then turned to the light. The arithmetic is the definition: short normals come
// out brighter than unit ones. A normal whose length comes out 0 (interpolated between corners
// of very different normals, or a corner without one) cannot be divided by it: it is lit as a
// normal at right angles to the light, with the base colour. Every other normal is lit as
// before, so only pixels that had no colour at all get one.
Fixed LitColour(const Fixed* n, const Lighting& lighting) {
    const Fixed a = n[0] >> 8, b = n[1] >> 8, c = n[2] >> 8;
    const Fixed s = add(add(imul(a, a), imul(b, b)), imul(c, c));
    const Fixed s8 = s >> 8;
    Fixed y = s;
    for (int i = 0; i < 3; ++i) {
        const Fixed h = y >> 9;
        const Fixed t = imul(imul(y >> 8, y >> 8) >> 8, s8);
        y = imul(sub(196608, t) >> 8, h);
    }
    const Fixed len = imul(y >> 8, s8);
    if (len == 0) return lighting.fcolor; // d = 0
    const Vector v = {fd(n[0], len), fd(n[1], len), fd(n[2], len)};
    const Fixed d = dot(v, lighting.light);
    return add(imul(d, lighting.shades), lighting.fcolor);
}

// Twin: GouraudRowOf in spans_lanes.h; if this changes, change it too.
void GouraudRow(std::uint8_t* line, std::int32_t from, std::int32_t to, Fixed c, Fixed dc) {
    // No clamping: the intensity wraps.
    StoreRow(line, from, to,
             [=](std::int32_t x) -> std::uint32_t { return PixelOf(add(c, imul(x - from, dc))); });
}

// Twin: PhongRowOf in spans_lanes.h; if this changes, change it too.
void PhongRow(std::uint8_t* line, std::int32_t from, std::int32_t to, const Fixed* normal,
              const Fixed* dn, const Lighting& lighting) {
    Vector n = {normal[0], normal[1], normal[2]};
    auto advance = [&] {
        for (int k = 0; k < 3; ++k) n[k] = add(n[k], dn[k]);
    };
    std::int32_t x = from;
    for (; x < to && (x & 7) != 0; ++x, advance()) line[x] = PixelOf(LitColour(n, lighting));
    const std::int32_t dwstop = to & ~7;
    if (x < dwstop) {
        // Exact at the multiples of 8, the colour value interpolated with a floored step between.
        Fixed c0 = LitColour(n, lighting);
        const Vector dn8 = {dn[0] << 3, dn[1] << 3, dn[2] << 3};
        for (; x < dwstop; x += 8) {
            const Vector nextn = {add(n[0], dn8[0]), add(n[1], dn8[1]), add(n[2], dn8[2])};
            const Fixed nextc = LitColour(nextn, lighting);
            const Fixed s = sub(nextc, c0) >> 3;
            for (int k = 0; k < 8; ++k) line[x + k] = PixelOf(add(c0, imul(k, s)));
            std::memcpy(n, nextn, sizeof n);
            c0 = nextc;
        }
    }
    for (; x < to; ++x, advance()) line[x] = PixelOf(LitColour(n, lighting));
}

namespace {

// Twin: TexelIndex in spans_avx2.cpp and spans_wasm.cpp; if this changes, change them too.
// The texel at row r, column c. A coordinate off the texture (the truncated steps drift, far
// corners have tiny w) is brought back to the nearest texel inside both the texture and the
// 4096-byte array, so no read leaves either.
inline std::uint8_t Texel(const Texture& t, std::int32_t r, std::int32_t c) {
    c = std::clamp(c, 0, std::min(std::max(t.width, 1) - 1, 4095));
    r = std::clamp(r, 0, std::max(t.height, 1) - 1);
    if (std::int64_t{r} * 64 + c > 4095) r = (4095 - c) / 64;
    return t.texels[r * 64 + c];
}

// Twin: Inside in spans_wasm.cpp; if this changes, change it too.
// Whether start + k * step, k from 0 to 15, stays in the texels 0 to limit - 1. The ends are
// formed without wrapping, so everything between them lies between them.
inline bool Inside(Fixed start, Fixed step, std::int32_t limit) {
    const std::int64_t first = start, end = first + 15 * std::int64_t{step};
    const std::int64_t top = std::int64_t{limit} << 16;
    return first >= 0 && first < top && end >= 0 && end < top;
}

} // namespace

// Twin: TextureRowAvx2 and TextureRowSimd128 (SSE2 uses this one); if this changes, change them
// too.
void TextureRow(std::uint8_t* line, std::int32_t from, std::int32_t to, const Scan& start,
                const Texture& texture) {
    Scan scan = start;
    const Texture t = texture; // kept in registers across the byte stores
    std::int32_t x = from;
    // Near the ends every pixel is divided exactly; one whose uw, vw or w is not positive keeps
    // what the frame buffer held.
    auto exact = [&] {
        if (scan.y > 0 && scan.x > 0 && scan.z > 0)
            line[x] = Texel(t, scan.y / scan.z, scan.x / scan.z);
        scan.x = add(scan.x, scan.dx);
        scan.y = add(scan.y, scan.dy);
        scan.z = add(scan.z, scan.dz);
    };
    for (; x < to && (x & 15) != 0; ++x) exact();

    // Where a row crosses the horizon w can be 0 at a multiple of 16, and cannot be divided by
    // there: it divides as the least positive w, 1/65536, would. w itself runs on unchanged, and
    // every other division is as it always was.
    auto divisor = [](Fixed w) { return w == 0 ? 1 : w; };
    Fixed su = fd(scan.x, divisor(scan.z)), sv = fd(scan.y, divisor(scan.z));
    const Fixed dx16 = scan.dx << 4, dy16 = scan.dy << 4, dz16 = scan.dz << 4;
    Fixed nextx = add(scan.x, dx16), nexty = add(scan.y, dy16);
    const std::int32_t dwstop = to & ~15;
    for (; x < dwstop; x += 16) {
        scan.z = add(scan.z, dz16);
        const Fixed nextlx = fd(nextx, divisor(scan.z)), nextly = fd(nexty, divisor(scan.z));
        const Fixed du = sub(nextlx, su) >> 4, dv = sub(nextly, sv) >> 4;
        if (Inside(sv, dv, t.inside_rows) && Inside(su, du, t.inside_columns)) {
            // The whole group lies on the texture: no texel needs bringing back.
            for (int k = 0; k < 16; ++k)
                line[x + k] = t.texels[((sv + k * dv) >> 16) * 64 + ((su + k * du) >> 16)];
        } else {
            for (int k = 0; k < 16; ++k)
                line[x + k] = Texel(t, add(sv, imul(k, dv)) >> 16, add(su, imul(k, du)) >> 16);
        }
        scan.x = nextx;
        scan.y = nexty;
        nextx = add(nextx, dx16);
        nexty = add(nexty, dy16);
        su = nextlx;
        sv = nextly;
    }
    // Back to steps per column: the shifts drop the top four bits of a step that large.
    scan.dx = dx16 >> 4;
    scan.dy = dy16 >> 4;
    scan.dz = dz16 >> 4;
    for (; x < to; ++x) exact();
}

} // namespace render
