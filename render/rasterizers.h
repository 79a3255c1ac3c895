// What each rasterizer adds to the scan walk (scan.h): the values its edges carry, taken from
// the corners, and what it draws in a row. The plain rasterizers (fillarea.cpp, gouraud.cpp,
// phong.cpp, inversemap.cpp) walk with ScanConvert, the vector twins of the per-face work
// (faces_lanes.h) with theirs; both hand their rows to the same span().
#pragma once

#include <algorithm>
#include <cstring>

#include "bitmap.h"
#include "scan.h"
#include "spans.h"

namespace render {

// The flat fill: one colour over the whole face.
struct Flat {
    static constexpr int kValues = 0;
    static constexpr bool kDrawsClamped = true; // a row draws where its clamped ends do not meet
    std::uint8_t colour;

    static bool Draws(const Row& row) { return row.clipstopx > row.clipstartx; }
    void span(const Edge<0>&, const Edge<0>&, const Row& row) const {
        if (!Draws(row)) return;
        pixels += static_cast<std::uint32_t>(row.clipstopx - row.clipstartx);
        // The C library's fill: the widest stores the processor offers.
        std::memset(row.line + row.clipstartx, colour,
                    static_cast<std::size_t>(row.clipstopx - row.clipstartx));
    }
};

// The rows of the methods with values draw only where the right edge lies right of the left,
// on the screen or not.
inline bool Widens(const Row& row) {
    return row.stopx > row.startx;
}

// Gouraud shading: intensities interpolated down the edges and across each row.
struct Shaded {
    static constexpr int kValues = 1; // the intensity
    static constexpr bool kDrawsClamped = false;

    static void Values(int, const ScreenVertex& v, Fixed* out) { out[0] = v.c; }
    static bool Draws(const Row& row) { return Widens(row); }
    // The row's pixels counted and its first value and step, for a row that draws (false for
    // one that does not).
    static bool Ramp(const Edge<1>& left, const Edge<1>& right, const Row& row, Fixed& c,
                     Fixed& dc) {
        const std::int32_t deltax = row.stopx - row.startx;
        if (deltax <= 0) return false;
        pixels += static_cast<std::uint32_t>(deltax); // the whole row, on the screen or not
        dc = idiv(sub(right.value[0], left.value[0]), deltax);
        c = left.value[0];
        // Column 0 gets the value the unclipped row has there.
        if (row.startx < 0) c = add(c, imul(-row.startx, dc));
        return true;
    }
    void span(const Edge<1>& left, const Edge<1>& right, const Row& row) const {
        Fixed c, dc;
        if (Ramp(left, right, row, c, dc))
            span_loops->gouraud(row.line, row.clipstartx, row.clipstopx, c, dc);
    }
};

// Phong shading: normals interpolated down the edges and across each row, lit exactly at every
// eighth column and interpolated in between.
struct Lighted {
    static constexpr int kValues = 3; // the normal
    static constexpr bool kDrawsClamped = false;
    Lighting lighting;

    static void Values(int, const ScreenVertex& v, Fixed* out) {
        out[0] = v.nx;
        out[1] = v.ny;
        out[2] = v.nz;
    }
    static bool Draws(const Row& row) { return Widens(row); }
    void span(const Edge<3>& left, const Edge<3>& right, const Row& row) const {
        const std::int32_t deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        Vector n, dn;
        for (int k = 0; k < 3; ++k) {
            n[k] = left.value[k];
            dn[k] = idiv(sub(right.value[k], left.value[k]), deltax);
        }
        pixels += static_cast<std::uint32_t>(deltax);
        if (row.startx < 0)
            for (int k = 0; k < 3; ++k) n[k] = add(n[k], imul(-row.startx, dn[k]));
        span_loops->phong(row.line, row.clipstartx, row.clipstopx, n, dn, lighting);
    }
};

// Texture mapping: u·w, v·w and w interpolated in screen space, divided exactly near the row
// ends and at every sixteenth column, affine in between.
struct Mapped {
    static constexpr int kValues = 3; // u·w, v·w and w
    static constexpr bool kDrawsClamped = false;
    Fixed lmaxx, lmaxy; // just under the texture's width and height
    Texture texture;

    explicit Mapped(const std::uint8_t* bitmap) {
        const std::int32_t width = texture_file::Width(bitmap),
                           height = texture_file::Height(bitmap);
        lmaxx = sub(imul(width, 65536), 1);
        lmaxy = sub(imul(height, 65536), 1);
        texture = {bitmap + 8, width, height, std::clamp(height, 0, 64), std::clamp(width, 0, 64)};
    }

    // Texture coordinates of the corners: columns from 0 towards 1, rows from 0 towards 2.
    Fixed U(int k) const { return (k & 1) ? lmaxx : 0; }
    Fixed V(int k) const { return (k & 2) ? lmaxy : 0; }
    void Values(int k, const ScreenVertex& v, Fixed* out) const {
        out[0] = imul(U(k) >> 8, v.w >> 8);
        out[1] = imul(V(k) >> 8, v.w >> 8);
        out[2] = v.w;
    }

    static bool Draws(const Row& row) { return Widens(row); }
    void span(const Edge<3>& left, const Edge<3>& right, const Row& row) const {
        const std::int32_t deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        Scan scan;
        scan.x = left.value[0];
        scan.dx = idiv(sub(right.value[0], left.value[0]), deltax);
        scan.y = left.value[1];
        scan.dy = idiv(sub(right.value[1], left.value[1]), deltax);
        scan.z = left.value[2];
        scan.dz = idiv(sub(right.value[2], left.value[2]), deltax);
        pixels += static_cast<std::uint32_t>(deltax);
        if (row.startx < 0) {
            scan.x = add(scan.x, imul(-row.startx, scan.dx));
            scan.y = add(scan.y, imul(-row.startx, scan.dy));
            scan.z = add(scan.z, imul(-row.startx, scan.dz));
        }
        span_loops->texture(row.line, row.clipstartx, row.clipstopx, scan, texture);
    }
};

// The corners of a face as method m's walk reads them.
template <class M> ScanFace<M::kValues> CornersOf(const M& m, const ScreenVertex* v) {
    ScanFace<M::kValues> c;
    if constexpr (c.kRows > 2 + M::kValues) std::memset(c.at[c.kRows - 1], 0, sizeof c.at[0]);
    for (int j = 0; j < 4; ++j) {
        c.at[c.Y][j] = v[j].y;
        c.at[c.X][j] = v[j].x;
        if constexpr (M::kValues > 0) {
            Fixed values[M::kValues];
            m.Values(j, v[j], values);
            for (int k = 0; k < M::kValues; ++k) c.at[c.VALUE + k][j] = values[k];
        }
    }
    return c;
}

// The lighting the Phong rows use in this frame.
inline Lighting FrameLighting() {
    return {{light[0], light[1], light[2]}, GOURAUD_COLORS, color * 65536};
}

} // namespace render
