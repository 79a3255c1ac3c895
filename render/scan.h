// The scan-conversion walk shared by every rasterizer.
//
// A rasterizer is a struct M with
//   struct Pairs;                                   // what its edges carry beside x
//   void start(Pairs&, int a, int b, Fixed D);      // pairs of an edge from corner a to b
//   void step(Pairs&);                              // one row down
//   void span(const Edge<Pairs>& left, const Edge<Pairs>& right, const Row& row);
// ScanConvert finds the top corner, walks the left and right edges down one pixel row at a
// time, changes edges at the corners, clamps every row to the screen, records it in the span
// tables and hands the rows that lie on the screen to span().
#pragma once

#include <algorithm>
#include <cstring>

#include "../display/asm.h"
#include "vector.h"

template <class Pairs> struct Edge {
    Fixed x;  // current x
    Fixed dx; // x step per row
    Pairs p;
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

template <class M> void ScanConvert(const ScreenVertex* c, M& m) {
    // For each top corner: the corner where the first right edge ends (the next in the cycle
    // 0 1 3 2), the one where the first left edge ends (the one before) and the opposite one.
    static const std::int32_t neigbour[4][3] = {{1, 2, 3}, {3, 0, 2}, {0, 3, 1}, {2, 1, 0}};
    // Everything the walk works with is a local: a byte stored into the frame buffer may alias
    // any memory, so values kept there would be reloaded after every pixel.
    const std::int32_t maxx = MAXX, maxy = MAXY;
    std::uint8_t* const frame = screen;
    std::int32_t* const first = firstx;
    std::int32_t* const lastx = last;

    auto start = [&](Edge<typename M::Pairs>& e, int a, int b) {
        const Fixed D = EdgeDivisor(c[a].y, c[b].y);
        e.x = c[a].x;
        e.dx = fd(sub(c[b].x, c[a].x), D);
        m.start(e.p, a, b, D);
    };

    std::int32_t zero = 0;
    for (int k = 1; k < 4; ++k)
        if (c[k].y < c[zero].y) zero = k;
    const std::int32_t one = neigbour[zero][0], two = neigbour[zero][1], three = neigbour[zero][2];
    // The pixel rows at which the walk reaches each partner corner.
    const std::int32_t yone = Whole(c[one].y), ytwo = Whole(c[two].y), ythree = Whole(c[three].y);
    std::int32_t inty = Whole(c[zero].y);
    firsty = std::min(firsty, std::max(inty, 0));

    Edge<typename M::Pairs> left, right;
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
        if (inty >= 0 && inty < maxy) {
            Row row;
            row.y = inty;
            row.line = frame + static_cast<std::size_t>(inty) * maxx;
            row.startx = Whole(left.x);
            row.stopx = Whole(right.x);
            row.clipstartx = std::clamp(row.startx, 0, maxx);
            row.clipstopx = std::clamp(row.stopx, 0, maxx);
            // Both ends go into both tables: crossed ends still mark the columns between them.
            const std::int32_t lo = std::min(row.clipstartx, row.clipstopx),
                               hi = std::max(row.clipstartx, row.clipstopx);
            first[inty] = std::min(first[inty], lo);
            lastx[inty] = std::max(lastx[inty], hi);
            m.span(left, right, row);
        }
        left.x = add(left.x, left.dx);
        right.x = add(right.x, right.dx);
        m.step(left.p);
        m.step(right.p);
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
