// The scan-conversion walk shared by every rasterizer.
//
// A rasterizer is a struct M with
//   static constexpr int kValues;                   // the values its edges carry beside x
//   static bool Draws(const Row&);                  // whether span() draws anything in the row
//   void span(const Edge<kValues>& left, const Edge<kValues>& right, const Row& row);
// and the face is handed over as ScanFace<kValues>: every corner's y, x and values.
// ScanConvert finds the top corner, walks the left and right edges down one pixel row at a
// time, changes edges at the corners, clamps every row to the screen, records it in the span
// tables and hands the rows that lie on the screen to span().
//
// ScanConvert is the reference; faces_lanes.h has its twin, which must walk the same rows with
// the same values.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>

#include "../display/display.h"
#include "frame.h"

namespace render {

// One face as the walks read it: per corner its row y and column x, then the K values that the
// method interpolates, at[VALUE + k][corner]. Rows of four, so that the vector walk loads them
// whole, two at a time in eight lanes: the rows past y come in pairs, the last one 0 where it
// is not a value.
template <int K> struct ScanFace {
    static constexpr int Y = 0, X = 1, VALUE = 2;
    static constexpr int kRows = 1 + ((K + 2) & ~1);
    alignas(32) Fixed at[kRows][4];
};

template <int K> struct Edge {
    Fixed x;  // current x
    Fixed dx; // x step per row
    std::array<Fixed, K> value, step;
};

// One row of a face, as the span loops receive it.
struct Row {
    std::int32_t y;
    std::uint8_t* line;                 // column 0 of the row in the frame buffer
    std::int32_t startx, stopx;         // floors of the edges' x
    std::int32_t clipstartx, clipstopx; // the same, clamped into 0 .. MAXX
};

// Floor of a Fixed: its integer part.
constexpr std::int32_t Whole(Fixed v) {
    return v >> 16;
}

// Rows between a and b, by magnitude; less than one row counts as one, so every step divides
// by at least 65536.
inline Fixed EdgeDivisor(Fixed ya, Fixed yb) {
    Fixed d = sub(yb, ya);
    if (d < 0) d = neg(d);
    return d <= 65535 ? 65536 : d; // the most negative difference stays negative: one row too
}

// For each top corner: the corner where the first right edge ends (the next in the cycle
// 0 1 3 2), the one where the first left edge ends (the one before) and the opposite one.
inline constexpr std::int32_t neigbour[4][3] = {{1, 2, 3}, {3, 0, 2}, {0, 3, 1}, {2, 1, 0}};

// The top corner: the least y, the lowest index among equals.
template <int K> inline std::int32_t TopCorner(const ScanFace<K>& c) {
    std::int32_t zero = 0;
    for (int k = 1; k < 4; ++k)
        if (c.at[c.Y][k] < c.at[c.Y][zero]) zero = k;
    return zero;
}

// The common part of a row on the screen: its ends floored (RowOf) and clamped, and recorded
// in the span tables, both ends in both tables, so that crossed ends still mark the columns
// between them.
inline Row RowAt(std::int32_t inty, std::int32_t startx, std::int32_t stopx, std::uint8_t* frame,
                 std::int32_t maxx, std::int32_t* first, std::int32_t* lastx) {
    Row row;
    row.y = inty;
    row.line = frame + static_cast<std::size_t>(inty) * maxx;
    row.startx = startx;
    row.stopx = stopx;
    row.clipstartx = std::clamp(row.startx, 0, maxx);
    row.clipstopx = std::clamp(row.stopx, 0, maxx);
    const std::int32_t lo = std::min(row.clipstartx, row.clipstopx),
                       hi = std::max(row.clipstartx, row.clipstopx);
    first[inty] = std::min(first[inty], lo);
    lastx[inty] = std::max(lastx[inty], hi);
    return row;
}
inline Row RowOf(std::int32_t inty, Fixed leftx, Fixed rightx, std::uint8_t* frame,
                 std::int32_t maxx, std::int32_t* first, std::int32_t* lastx) {
    return RowAt(inty, Whole(leftx), Whole(rightx), frame, maxx, first, lastx);
}

// Twin: ScanConvertOf in faces_lanes.h; if this changes, change it too.
template <class M> void ScanConvert(const ScanFace<M::kValues>& c, M& m) {
    constexpr int K = M::kValues;
    // Everything the walk works with is a local: a byte stored into the frame buffer may alias
    // any memory, so values kept there would be reloaded after every pixel.
    const std::int32_t maxx = display::MAXX, maxy = display::MAXY;
    std::uint8_t* const frame = display::screen;
    std::int32_t* const first = firstx;
    std::int32_t* const lastx = last;
    const auto& y = c.at[c.Y];
    const auto& x = c.at[c.X];

    auto start = [&](Edge<K>& e, int a, int b) {
        const Fixed D = EdgeDivisor(y[a], y[b]);
        e.x = x[a];
        e.dx = fd(sub(x[b], x[a]), D);
        for (int k = 0; k < K; ++k) {
            const auto& v = c.at[c.VALUE + k];
            e.value[k] = v[a];
            e.step[k] = fd(sub(v[b], v[a]), D);
        }
    };
    auto step = [](Edge<K>& e) {
        e.x = add(e.x, e.dx);
        for (int k = 0; k < K; ++k) e.value[k] = add(e.value[k], e.step[k]);
    };

    const std::int32_t zero = TopCorner(c);
    const std::int32_t one = neigbour[zero][0], two = neigbour[zero][1], three = neigbour[zero][2];
    // The pixel rows at which the walk reaches each partner corner.
    const std::int32_t yone = Whole(y[one]), ytwo = Whole(y[two]), ythree = Whole(y[three]);
    std::int32_t inty = Whole(y[zero]);
    firsty = std::min(firsty, std::max(inty, 0));

    Edge<K> left, right;
    start(left, zero, two);
    start(right, zero, one);
    bool done = false, dtwo = false, dthree = false;
    while (!(dthree && done && dtwo)) {
        if (yone == inty) {
            done = true;
            start(right, one, three);
        }
        if (ytwo == inty) {
            dtwo = true;
            start(left, two, three);
        }
        if (ythree == inty) {
            if (done)
                start(right, three, two);
            else
                start(left, three, one);
            dthree = true;
        }
        if (inty >= 0 && inty < maxy)
            m.span(left, right, RowOf(inty, left.x, right.x, frame, maxx, first, lastx));
        step(left);
        step(right);
        ++inty;
    }
    lasty = std::max(lasty, std::min(inty, maxy));
}

// Writes columns from to to - 1 of a row: single bytes up to a column that is a multiple of 4,
// then groups of four as one 32-bit store (leftmost pixel in the lowest byte), then the rest.
// Rows start 16-aligned, so column alignment is address alignment.
template <class Pixel>
inline void StoreRow(std::uint8_t* line, std::int32_t from, std::int32_t to, Pixel pixel) {
    std::int32_t x = from;
    for (; x < to && (x & 3) != 0; ++x) line[x] = static_cast<std::uint8_t>(pixel(x));
    for (; x + 4 <= to; x += 4) {
        std::uint32_t group = (pixel(x) & 0xFF) | (pixel(x + 1) & 0xFF) << 8 |
                              (pixel(x + 2) & 0xFF) << 16 | (pixel(x + 3) & 0xFFu) << 24;
        std::memcpy(line + x, &group, 4);
    }
    for (; x < to; ++x) line[x] = static_cast<std::uint8_t>(pixel(x));
}

} // namespace render
