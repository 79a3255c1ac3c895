// The scan-conversion walk that the model's four rasterizers share: the top corner, a left
// and a right edge walked down the screen one pixel row at a time, the change of edge at
// each corner, and every row clamped to the screen and marked in the span tables. A
// rasterizer adds only the values its edges carry and what it does with a row's span.
#pragma once

#include "model_detail.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>

namespace model::scan {

// Going around a face its corners come 0, 1, 3, 2 and back to 0 (read as a 2 by 2 grid:
// 0 top-left, 1 top-right, 3 bottom-right, 2 bottom-left). Rows come out left to right
// when this cycle runs clockwise on the screen, so a corner's successor in the cycle lies
// on the right side of the face and its predecessor on the left.
inline constexpr std::array<int, 4> cycle = {0, 1, 3, 2};

constexpr int place_in_cycle(int corner) {
    for (int i = 0; i < 4; ++i)
        if (cycle[i] == corner) return i;
    throw std::logic_error("model: not a corner");
}
constexpr int successor(int corner) {
    return cycle[(place_in_cycle(corner) + 1) % 4];
}
constexpr int predecessor(int corner) {
    return cycle[(place_in_cycle(corner) + 3) % 4];
}
constexpr int opposite(int corner) {
    return cycle[(place_in_cycle(corner) + 2) % 4];
}

// For the top corner `zero`: `one` ends the first right edge, `two` the first left edge,
// `three` is the corner across the face from `zero`.
struct Partners {
    int one, two, three;
};
constexpr Partners partners_of(int zero) {
    return {successor(zero), predecessor(zero), opposite(zero)};
}

// 0 and 3 are opposite, as are 1 and 2; walking forwards then back returns to the start.
static_assert(opposite(0) == 3 && opposite(3) == 0 && opposite(1) == 2 && opposite(2) == 1);
static_assert(successor(predecessor(0)) == 0 && successor(predecessor(1)) == 1 &&
              successor(predecessor(2)) == 2 && successor(predecessor(3)) == 3);

// What a rasterizer's edges carry besides x: K values per corner, each interpolated down
// the edge with its own step.
template <std::size_t K> using Carried = std::array<std::array<i32, K>, 4>;

template <std::size_t K> struct Edge {
    i32 x = 0, dx = 0;
    std::array<i32, K> value{}, step{};
};

// An edge starting at corner a and heading for corner b. Every pair of the edge divides by
// the same height D, which is never below one row: an edge less than a row high moves by
// its whole difference in a single row.
template <std::size_t K>
Edge<K> start_edge(const Corner* c4, const Carried<K>& carried, int a, int b) {
    using namespace detail;
    i32 D = abs32(sub(c4[b].y, c4[a].y));
    if (D <= 65535) D = 65536;
    Edge<K> e;
    e.x = c4[a].x; // the corner's own x, whatever the fraction of its y
    e.dx = fd(sub(c4[b].x, c4[a].x), D);
    for (std::size_t k = 0; k < K; ++k) {
        e.value[k] = carried[a][k];
        e.step[k] = fd(sub(carried[b][k], carried[a][k]), D);
    }
    return e;
}

template <std::size_t K> void step_edge(Edge<K>& e) {
    using namespace detail;
    e.x = add(e.x, e.dx);
    for (std::size_t k = 0; k < K; ++k) e.value[k] = add(e.value[k], e.step[k]);
}

// One row of the walk as the span loops receive it.
struct Row {
    i32 inty;                  // the pixel row, 0 <= inty < maxy
    i32 startx, stopx;         // floors of the left and right edge x
    i32 clipstartx, clipstopx; // the same clamped into 0..maxx
};

// Writes one pixel of a rasterizer's span. The span always lies inside the columns just
// recorded for its row; the check guards the model itself.
inline void put(Screen& s, i32 y, i32 x, std::uint8_t value) {
    if (y < 0 || y >= s.maxy || x < s.firstx.at(y) || x >= s.last.at(y))
        throw std::logic_error("model: pixel outside the recorded span");
    s.fb[static_cast<std::size_t>(y) * s.maxx + x] = value;
}

inline i32 pixel_row(const Corner& c) {
    return detail::sar(c.y, 16);
}

// Walks the face c4 from its top corner's row to its bottom corner's row, both included,
// and calls span(row, left, right) for every row on the screen, after its record.
template <std::size_t K, class Span>
void walk(Screen& s, const Corner* c4, const Carried<K>& carried, Span span) {
    using namespace detail;
    // The top corner: the least y, the lowest index among equals.
    int zero = 0;
    for (int k = 1; k < 4; ++k)
        if (c4[k].y < c4[zero].y) zero = k;
    const auto [one, two, three] = partners_of(zero);

    i32 inty = pixel_row(c4[zero]);
    s.firsty = std::min(s.firsty, std::max(inty, 0)); // before any row, seen or not

    Edge<K> left = start_edge(c4, carried, zero, two);
    Edge<K> right = start_edge(c4, carried, zero, one);
    bool done = false, dtwo = false, dthree = false;

    // Each partner's row is at or below the top row, so each test below fires in exactly
    // one row and the walk ends after the lowest of them.
    while (!(dthree && done && dtwo)) {
        if (pixel_row(c4[one]) == inty) {
            done = true;
            right = start_edge(c4, carried, one, three);
        }
        if (pixel_row(c4[two]) == inty) {
            dtwo = true;
            left = start_edge(c4, carried, two, three);
        }
        if (pixel_row(c4[three]) == inty) {
            if (done)
                right = start_edge(c4, carried, three, two);
            else
                left = start_edge(c4, carried, three, one);
            dthree = true;
        }
        if (inty >= 0 && inty < s.maxy) {
            Row row;
            row.inty = inty;
            row.startx = sar(left.x, 16);
            row.stopx = sar(right.x, 16);
            row.clipstartx = std::clamp(row.startx, 0, s.maxx);
            row.clipstopx = std::clamp(row.stopx, 0, s.maxx);
            // Both ends into both tables: crossed ends are recorded between them.
            i32& first = s.firstx.at(inty);
            i32& lastx = s.last.at(inty);
            first = std::min({first, row.clipstartx, row.clipstopx});
            lastx = std::max({lastx, row.clipstartx, row.clipstopx});
            span(row, left, right);
        }
        step_edge(left);
        step_edge(right);
        inty += 1;
    }
    s.lasty = std::max(s.lasty, std::min(inty, s.maxy)); // one past the last row walked
}

} // namespace model::scan
