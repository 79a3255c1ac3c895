// The per-face work of the vector twins (faces_sse2.cpp, faces_avx2.cpp), written once for any
// number of 32-bit lanes: the back-face tests of several faces at once, the projection of
// several vertices at once, the walk of several short faces at once, one face a lane, and the
// steps of a taller face's first four edges in one set of lanes. The same wrapping sums and
// products, arithmetic shifts and exactly truncated quotients as the plain frame (refresh.cpp,
// scan.h).
//
// The I of the templates is the span loops' I (spans_lanes.h) with what the per-face work adds:
// - Permute(v, index): lane k of the result is lane index[k] of v;
// - Bits(mask): bit k set where lane k of mask is set;
// - Columns(at, out): the four words from at[k] on in lane k of out[0] to out[3], for kLanes
//   records; Columns4(at, out) the same for four records into Row4 (four lanes);
// - Rows(at): rows at[0] to at[kLanes / 4 - 1] of four words in one set of lanes, each row
//   loaded by itself;
// - OwnLoops(): the span loops of the same lanes, whose rows the twins may call directly (null
//   where they are to call them through span_loops).
// The records are read sixteen bytes at a time and turned into lanes in registers: on the
// processors measured, gathers took longer, and lanes stored one word at a time and loaded back
// whole wait for the stores to land.
//
// The file includes this header after its lanes header (lanes_sse2.h, lanes_avx2.h), which sets
// PLOVIK_LANES_TARGET; everything here lies in an anonymous namespace and carries that target,
// for the reasons spans_lanes.h gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "faces.h"
#include "method.h"
#include "object.h"
#include "rasterizers.h"
#include "spans_lanes.h"

namespace render {
namespace {

// The twins fill only the corner words that their rasterizer reads; the plain frame fills those
// the method's row names. The two agree while every row names the words of its rasterizer.
constexpr bool CornerWordsFitTheRasterizers() {
    for (const MethodRules& rules : METHOD_RULES) {
        if ((rules.rasterizer == Rasterizer::GOURAUD) != (rules.corners == CornerWords::INTENSITY))
            return false;
        if ((rules.rasterizer == Rasterizer::PHONG) != (rules.corners == CornerWords::NORMAL))
            return false;
    }
    return true;
}
static_assert(CornerWordsFitTheRasterizers(),
              "a method whose corner words are not those its rasterizer reads needs the twins "
              "in faces_lanes.h to fill them as the plain frame does");

// Lanes where mask is set from a, the others from b.
template <class L> PLOVIK_LANES_TARGET inline L Select(L mask, L a, L b) {
    return (mask & a) | (~mask & b);
}

// Four lanes: a row of a face's table, or one word of each of its four corners.
using Row4 = Lanes<4>;

// Pointers to the word at offset (in words) of kLanes records from at on, spaced by stride
// words.
template <int N>
inline void Records(const void* at, std::size_t stride, std::size_t offset,
                    const std::int32_t** out) {
    const auto* words = static_cast<const std::int32_t*>(at) + offset;
    for (int k = 0; k < N; ++k) out[k] = words + k * stride;
}

// The sum of the three products of a dot product, the operands already shifted.
template <class L> PLOVIK_LANES_TARGET inline L Dot8(L ax, L ay, L az, L bx, L by, L bz) {
    return ax * bx + ay * by + az * bz;
}

// --- The back-face tests

// Twin of FacesTheEye in faces.h: if one changes, change both. The numbers of the faces from f0
// up to f1 that are turned to the eye, in order, into seen; returns how many.
template <class I>
PLOVIK_LANES_TARGET int SeenFaces(std::int32_t f0, std::int32_t f1, std::int32_t* seen) {
    using L = typename I::L;
    constexpr int N = L::kLanes;
    const Polygon* const polys = object.polys;
    const L px = L::All(pos[0]), py = L::All(pos[1]), pz = L::All(pos[2]);
    const L threshold = L::All(-13);
    int n = 0;
    std::int32_t f = f0;
    for (; f + N <= f1; f += N) {
        // The first corners' x, y, z and the normals, four words of each record.
        const std::int32_t* at[N];
        for (int k = 0; k < N; ++k) at[k] = &polys[f + k].corner[0]->x;
        L v[4], normal[4];
        I::Columns(at, v);
        Records<N>(polys + f, sizeof(Polygon) / 4, offsetof(Polygon, nx) / 4, at);
        I::Columns(at, normal);
        const L d = Dot8((v[0] - px) >> 8, (v[1] - py) >> 8, (v[2] - pz) >> 8, normal[0] >> 8,
                         normal[1] >> 8, normal[2] >> 8);
        const unsigned turned = I::Bits(Greater(threshold, d));
        // Every number is written, and the count moves on past those turned to the eye.
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            seen[n] = f + k;
            n += (turned >> k) & 1;
        }
    }
    for (; f < f1; ++f)
        if (FacesTheEye(polys[f])) seen[n++] = f;
    return n;
}

// --- The projection

// What the projection of a list of vertices gives, before it is stored in them.
struct Projected {
    Fixed *x, *y, *w, *shade;
};

// Twin of the projection in PlainFaces (refresh.cpp): if one changes, change both. Projects the
// n vertices of list (room for kLanes more, which are overwritten) into their caches, with their
// shade where shade is asked for; out holds the lanes on their way (room for n + kLanes).
template <class I>
PLOVIK_LANES_TARGET void Project(Vertex** list, int n, bool shade, const Projected& out) {
    using L = typename I::L;
    constexpr int N = L::kLanes;
    if (n == 0) return;
    for (int i = n; i % N != 0; ++i) list[i] = list[n - 1]; // lanes past the end repeat the last
    const L px = L::All(pos[0]), py = L::All(pos[1]), pz = L::All(pos[2]);
    L row[3][3], lit[3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) row[r][k] = L::All(view[r][k] >> 8);
    for (int k = 0; k < 3; ++k) lit[k] = L::All(light[k] >> 8);
    const L halfx = L::All(display::MAXX / 2), halfy = L::All(display::MAXY / 2);
    const L one = L::All(65536), tilt = L::All(199);
    for (int i = 0; i < n; i += N) {
        const std::int32_t* at[N];
        for (int k = 0; k < N; ++k) at[k] = &list[i + k]->x;
        L v[4];
        I::Columns(at, v);
        const L tx = (v[0] - px) >> 8, ty = (v[1] - py) >> 8, tz = (v[2] - pz) >> 8;
        const L X = Dot8(tx, ty, tz, row[0][0], row[0][1], row[0][2]);
        const L Y = Dot8(tx, ty, tz, row[1][0], row[1][1], row[1][2]);
        L Z = Dot8(tx, ty, tz, row[2][0], row[2][1], row[2][2]);
        Z = Z - Equal(Z, L{}); // a depth of 0 projects as 1/65536 (a true comparison is -1)

        const typename I::Doubles z_lo = I::Low(Z), z_hi = I::High(Z);
        const L qx = Quotients<I>(X, z_lo, z_hi), qy = Quotients<I>(Y, z_lo, z_hi);
        const L qw = Quotients<I>(one, z_lo, z_hi);
        (halfx * (tilt * (qx >> 8) + one)).Store(out.x + i);
        (halfy * (one - qy)).Store(out.y + i);
        qw.Store(out.w + i);
        if (shade) {
            for (int k = 0; k < N; ++k) at[k] = &list[i + k]->nx;
            I::Columns(at, v);
            Dot8(v[0] >> 8, v[1] >> 8, v[2] >> 8, lit[0], lit[1], lit[2]).Store(out.shade + i);
        }
    }
    for (int i = 0; i < n; ++i) {
        Vertex* v = list[i];
        v->px = out.x[i];
        v->py = out.y[i];
        v->pw = out.w[i];
        if (shade) v->shade = out.shade[i];
    }
}

// --- The walk

// Edges of a face by the order the walk may start them, for each top corner: 0 from it to the
// partner on the left, 1 to the one on the right, 2 from the right partner to the opposite
// corner, 3 from the left partner to the opposite corner. For the lanes the corners at both
// ends of each, in the second half of eight lanes a row of the table on (+ 4) or, for y, the
// same row again.
alignas(32) inline constexpr std::int32_t kEdgeFrom[4][8] = {{0, 0, 1, 2, 4, 4, 5, 6},
                                                             {1, 1, 3, 0, 5, 5, 7, 4},
                                                             {2, 2, 0, 3, 6, 6, 4, 7},
                                                             {3, 3, 2, 1, 7, 7, 6, 5}};
alignas(32) inline constexpr std::int32_t kEdgeTo[4][8] = {{2, 1, 3, 3, 6, 5, 7, 7},
                                                           {0, 3, 2, 2, 4, 7, 6, 6},
                                                           {3, 0, 1, 1, 7, 4, 5, 5},
                                                           {1, 2, 0, 0, 5, 6, 4, 4}};
// The same row for both halves: the first half of each, repeated.
struct EdgeRows {
    std::int32_t at[4][8];
};
constexpr EdgeRows OneRow(const std::int32_t (&corners)[4][8]) {
    EdgeRows rows{};
    for (int zero = 0; zero < 4; ++zero)
        for (int k = 0; k < 8; ++k) rows.at[zero][k] = corners[zero][k & 3];
    return rows;
}
alignas(32) inline constexpr EdgeRows kEdgeFromY = OneRow(kEdgeFrom), kEdgeToY = OneRow(kEdgeTo);

// The rows of a face's table past y that the lanes divide: x and the values, in sets of one
// row for four lanes, two for eight.
template <int K, int N> constexpr int kStepRows = (1 + K + N / 4 - 1) / (N / 4) * (N / 4);

// Twin of the start of an edge in ScanConvert (scan.h): if one changes, change both. The steps
// of edges 0 to 3 of the face whose top corner is zero, step[r][e] for x (r = 0) and the values
// (r = 1 + k), each divided by the edge's rows exactly as fd divides.
template <class I, int K>
PLOVIK_LANES_TARGET inline void EdgeSteps(const Fixed (*at)[4], std::int32_t zero,
                                          Fixed (*step)[4]) {
    using L = typename I::L;
    constexpr int per = L::kLanes / 4; // table rows in a set of lanes
    const L y = I::Rows(at);
    const L d =
        I::Permute(y, L::Load(kEdgeToY.at[zero])) - I::Permute(y, L::Load(kEdgeFromY.at[zero]));
    const L rows = Select(Greater(L{}, d), L{} - d, d); // the most negative stays negative
    const L D = Select(Greater(L::All(65536), rows), L::All(65536), rows);
    const typename I::Doubles d_lo = I::Low(D), d_hi = I::High(D);
    const L from = L::Load(kEdgeFrom[zero]), to = L::Load(kEdgeTo[zero]);
#pragma GCC unroll 4
    for (int r = 0; r < kStepRows<K, L::kLanes>; r += per) {
        const L v = I::Rows(at + 1 + r);
        Quotients<I>(I::Permute(v, to) - I::Permute(v, from), d_lo, d_hi).Store(step[r]);
    }
}

// The edge starting at corner a of the table, with the steps of column e of step.
template <int K>
inline void Start(Edge<K>& s, const Fixed (*at)[4], int a, const Fixed (*step)[8], int e) {
    s.x = at[1][a];
    s.dx = step[0][e];
    for (int k = 0; k < K; ++k) {
        s.value[k] = at[2 + k][a];
        s.step[k] = step[1 + k][e];
    }
}
template <int K> inline void Step(Edge<K>& s) {
    s.x = add(s.x, s.dx);
    for (int k = 0; k < K; ++k) s.value[k] = add(s.value[k], s.step[k]);
}

// Twin of ScanConvert in scan.h: if one changes, change both. The same rows with the same
// values, walked the same way; only the starts of the edges are formed apart. A face that lies
// in one pixel row steps nothing and divides nothing; the others have the steps of edges 0 to 3
// formed at once, in lanes, and that of the fifth edge only where a row after its start needs it.
// Kept out of line: inlined into the frame's loop over the faces (where that loop is its only
// caller), it changed how the compiler laid out the loop's code for the short faces, most of a
// dense model's, and those took more instructions.
template <class I, class M>
[[gnu::noinline]] PLOVIK_LANES_TARGET void ScanConvertOf(const ScanFace<M::kValues>& c,
                                                         const M& m) {
    constexpr int K = M::kValues;
    constexpr int N = I::L::kLanes;
    // Everything the walk works with is a local, as in the plain walk.
    const std::int32_t maxx = display::MAXX, maxy = display::MAXY;
    std::uint8_t* const frame = display::screen;
    std::int32_t* const first = firstx;
    std::int32_t* const lastx = last;
    const auto& y = c.at[c.Y];

    const std::int32_t zero = TopCorner(c);
    const std::int32_t one = neigbour[zero][0], two = neigbour[zero][1], three = neigbour[zero][2];
    const std::int32_t yone = Whole(y[one]), ytwo = Whole(y[two]), ythree = Whole(y[three]);
    const std::int32_t ytop = Whole(y[zero]);
    // Each partner's row is reached once, in the row where the walk comes to it: the walk ends
    // in the last of them (the top corner's y is the least).
    const std::int32_t ylast = std::max({yone, ytwo, ythree});
    firsty = std::min(firsty, std::max(ytop, 0));
    // The row past the face, recorded once the face is drawn, as the plain walk records it.
    const std::int32_t bottom = std::min(ylast + 1, maxy);

    // step[r][e]: the step of edge e for row r of the table past y (0 for x, 1 + k for value k);
    // edges 0 to 3 as kEdgeFrom names them, 4 the fifth, from the opposite corner: on the right
    // towards the left partner when the right one has been reached by its row, on the left
    // towards the right partner otherwise.
    alignas(32) Fixed step[kStepRows<K, N>][8];
    Edge<K> left, right;
    if (ylast == ytop) { // every corner in one row: all five edges start in it
        if (ytop >= 0 && ytop < maxy) {
            for (auto& r : step) r[0] = 0;
            Start(left, c.at, two, step, 0);
            Start(right, c.at, three, step, 0);
            m.span(left, right, RowOf(ytop, left.x, right.x, frame, maxx, first, lastx));
        }
        lasty = std::max(lasty, bottom);
        return;
    }
    {
        alignas(32) Fixed four[kStepRows<K, N>][4];
        EdgeSteps<I, K>(c.at, zero, four);
        for (int r = 0; r <= K; ++r) std::memcpy(step[r], four[r], sizeof four[r]);
    }
    const std::int32_t fifth = yone <= ythree ? two : one;
    if (ythree < ylast) { // the fifth edge goes on past its first row
        const Fixed D = EdgeDivisor(y[three], y[fifth]);
        for (int r = 0; r <= K; ++r)
            step[r][4] = fd(sub(c.at[1 + r][fifth], c.at[1 + r][three]), D);
    } else {
        for (int r = 0; r <= K; ++r) step[r][4] = 0;
    }

    Start(left, c.at, zero, step, 0);
    Start(right, c.at, zero, step, 1);
    for (std::int32_t inty = ytop;; ++inty) {
        if (yone == inty) Start(right, c.at, one, step, 2);
        if (ytwo == inty) Start(left, c.at, two, step, 3);
        if (ythree == inty) { // (a reference chosen between the two would keep both in memory)
            if (yone <= inty)
                Start(right, c.at, three, step, 4);
            else
                Start(left, c.at, three, step, 4);
        }
        if (inty >= 0 && inty < maxy)
            m.span(left, right, RowOf(inty, left.x, right.x, frame, maxx, first, lastx));
        if (inty == ylast) break;
        Step(left);
        Step(right);
    }
    lasty = std::max(lasty, bottom);
}

// --- Short faces, several at a time

// Faces of at most this many pixel rows are walked in lanes, one face a lane: most faces of a
// solid of many faces are one to three rows high.
constexpr int kShortRows = 3;

// What the lanes find of kLanes faces: the top corner, the pixel rows of the four corners as
// the walk takes them (top, right partner, left partner, opposite), how many rows the face has
// when it is short (0 when it is not), and the floors of the left and right edges' x in each
// of its rows.
template <int N> struct ShortFaces {
    alignas(32) std::int32_t zero[N], row[4][N], rows[N];
    alignas(32) std::int32_t start[kShortRows][N], stop[kShortRows][N];
    // Per row, where it lies on the screen: its number (-1 for none), the least and the
    // greatest of its clamped ends; and, per face, bit i set where row i draws.
    alignas(32) std::int32_t on[kShortRows][N], lo[kShortRows][N], hi[kShortRows][N];
    alignas(32) std::int32_t draws[N];
};

// Lanes of v clamped into lo .. hi.
template <class L> PLOVIK_LANES_TARGET inline L Clamp(L v, L lo, L hi) {
    v = Select(Greater(lo, v), lo, v);
    return Select(Greater(v, hi), hi, v);
}

// Lanes of v picked corner by corner: lane k of the result is lane k of v[index[k]].
template <class L> PLOVIK_LANES_TARGET inline L Pick(const L* v, L index) {
    return Select(
        Equal(index, L::All(0)), v[0],
        Select(Equal(index, L::All(1)), v[1], Select(Equal(index, L::All(2)), v[2], v[3])));
}

// Twin of EdgeDivisor in scan.h: if one changes, change both.
template <class L> PLOVIK_LANES_TARGET inline L Divisors(L ya, L yb) {
    const L d = yb - ya;
    const L rows = Select(Greater(L{}, d), L{} - d, d); // the most negative stays negative
    return Select(Greater(L::All(65536), rows), L::All(65536), rows);
}

// Twin of ScanConvert in scan.h, for the x of the faces' edges: if one changes, change both.
// The walk of the kLanes faces p[k], one face a lane, over kShortRows rows: the same corners,
// the same edges started in the same rows, the same steps.
template <class I, bool DrawsClamped>
PLOVIK_LANES_TARGET void WalkShort(const typename I::L* x, const typename I::L* y,
                                   ShortFaces<I::L::kLanes>& w) {
    using L = typename I::L;
    constexpr int N = L::kLanes;
    // The top corner, the least y, the lowest index among equals; its partners (neigbour).
    L zero{}, least = y[0];
    for (int j = 1; j < 4; ++j) {
        const L below = Greater(least, y[j]);
        zero = Select(below, L::All(j), zero);
        least = Select(below, y[j], least);
    }
    auto partner = [&](int which) PLOVIK_LANES_TARGET {
        alignas(32) std::int32_t t[N];
        for (int k = 0; k < N; ++k) t[k] = neigbour[k & 3][which];
        return I::Permute(L::Load(t), zero);
    };
    const L one = partner(0), two = partner(1), three = partner(2);
    const L r0 = least >> 16, r1 = Pick(y, one) >> 16, r2 = Pick(y, two) >> 16,
            r3 = Pick(y, three) >> 16;
    const L r12 = Select(Greater(r1, r2), r1, r2);
    const L ylast = Select(Greater(r12, r3), r12, r3);
    const L rows = ylast - r0 + L::All(1);
    const L is_short = Greater(L::All(kShortRows + 1), rows);
    if (!I::Bits(is_short)) { // all tall: walked one by one, nothing more to find here
        L{}.Store(w.rows);
        return;
    }
    // The fifth edge, from the opposite corner: towards the left partner where the right one
    // has been reached by then, towards the right partner otherwise.
    const L fifth = Select(Greater(r1, r3), one, two);

    const L x0 = Pick(x, zero), x1 = Pick(x, one), x2 = Pick(x, two), x3 = Pick(x, three);
    const L y0 = least, y1 = Pick(y, one), y2 = Pick(y, two), y3 = Pick(y, three);
    auto steps = [&](L xa, L ya, L xb, L yb) PLOVIK_LANES_TARGET {
        const L D = Divisors(ya, yb);
        return Quotients<I>(xb - xa, I::Low(D), I::High(D));
    };
    const L d0 = steps(x0, y0, x2, y2), d1 = steps(x0, y0, x1, y1);
    const L d2 = steps(x1, y1, x3, y3), d3 = steps(x2, y2, x3, y3);
    const L d4 = steps(x3, y3, Pick(x, fifth), Pick(y, fifth));

    // Each side: the x its edge starts at, its step and the row it starts in.
    L lx = x0, ld = d0, ls = r0, rx = x0, rd = d1, rs = r0;
    L drawn{};
    for (int i = 0; i < kShortRows; ++i) {
        const L at = r0 + L::All(i);
        const L e1 = Equal(r1, at), e2 = Equal(r2, at), e3 = Equal(r3, at);
        rx = Select(e1, x1, rx), rd = Select(e1, d2, rd), rs = Select(e1, at, rs);
        lx = Select(e2, x2, lx), ld = Select(e2, d3, ld), ls = Select(e2, at, ls);
        const L reached = Greater(r1, at);
        const L right = e3 & ~reached, left = e3 & reached;
        rx = Select(right, x3, rx), rd = Select(right, d4, rd), rs = Select(right, at, rs);
        lx = Select(left, x3, lx), ld = Select(left, d4, ld), ls = Select(left, at, ls);
        const L start = (lx + (at - ls) * ld) >> 16, stop = (rx + (at - rs) * rd) >> 16;
        start.Store(w.start[i]);
        stop.Store(w.stop[i]);
        // Twin of RowAt in scan.h and of the methods' Draws: if one changes, change both.
        const L zero_ = L{}, maxx = L::All(display::MAXX);
        const L clipstart = Clamp(start, zero_, maxx), clipstop = Clamp(stop, zero_, maxx);
        const L on = is_short & Greater(rows, L::All(i)) & ~Greater(zero_, at) &
                     Greater(L::All(display::MAXY), at);
        Select(on, at, L::All(-1)).Store(w.on[i]);
        Select(Greater(clipstart, clipstop), clipstop, clipstart).Store(w.lo[i]);
        Select(Greater(clipstart, clipstop), clipstart, clipstop).Store(w.hi[i]);
        const L widens = DrawsClamped ? Greater(clipstop, clipstart) : Greater(stop, start);
        drawn = drawn + (on & widens & L::All(1 << i));
    }
    drawn.Store(w.draws);
    zero.Store(w.zero);
    r0.Store(w.row[0]);
    r1.Store(w.row[1]);
    r2.Store(w.row[2]);
    r3.Store(w.row[3]);
    (rows & is_short).Store(w.rows);
}

// Corner j's x and y of the kLanes faces p[k], from their vertices' caches.
template <class I>
PLOVIK_LANES_TARGET inline void CornerLanes(const Polygon* const* p, typename I::L* x,
                                            typename I::L* y) {
    using L = typename I::L;
    constexpr int N = L::kLanes;
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const std::int32_t* at[N];
        for (int k = 0; k < N; ++k) at[k] = &p[k]->corner[j]->px;
        L cache[4]; // px, py, pw
        I::Columns(at, cache);
        x[j] = cache[0];
        y[j] = cache[1];
    }
}

// Twin of the edge starts and steps of ScanConvert in scan.h, for the values: if one changes,
// change both. The values of the left and the right side of a face in row inty, the corner
// values in c, the walk's rows in row. The steps of edges 0 to 3 are formed once for the face,
// in lanes, when a side first needs one (step, with stepped saying whether it holds them).
template <class I, int K>
PLOVIK_LANES_TARGET inline void
SideValues(const ScanFace<K>& c, std::int32_t zero, const std::int32_t* row, std::int32_t inty,
           Fixed (*step)[4], bool& stepped, Fixed* left, Fixed* right) {
    const std::int32_t one = neigbour[zero][0], two = neigbour[zero][1], three = neigbour[zero][2];
    // The edges in use in the row, as the walk starts them (numbered as kEdgeFrom numbers them,
    // 4 the fifth), their corners, and the rows they started in.
    int le = 0, re = 1;
    std::int32_t la = zero, lb = two, ls = row[0], ra = zero, rb = one, rs = row[0];
    for (std::int32_t at = row[0]; at <= inty; ++at) {
        if (row[1] == at) re = 2, ra = one, rb = three, rs = at;
        if (row[2] == at) le = 3, la = two, lb = three, ls = at;
        if (row[3] == at) {
            if (row[1] <= at)
                re = 4, ra = three, rb = two, rs = at;
            else
                le = 4, la = three, lb = one, ls = at;
        }
    }
    auto value = [&](int q, int e, std::int32_t a, std::int32_t b, std::int32_t s) {
        const Fixed start = c.at[c.VALUE + q][a];
        if (inty == s) return start;
        Fixed d;
        if (e < 4) {
            if (!stepped) EdgeSteps<I, K>(c.at, zero, step);
            stepped = true;
            d = step[1 + q][e];
        } else {
            d = fd(sub(c.at[c.VALUE + q][b], start), EdgeDivisor(c.at[c.Y][a], c.at[c.Y][b]));
        }
        return add(start, imul(inty - s, d));
    };
    for (int q = 0; q < K; ++q) {
        left[q] = value(q, le, la, lb, ls);
        right[q] = value(q, re, ra, rb, rs);
    }
}

// Twin of the rows of ScanConvert in scan.h: if one changes, change both. The rows of the face
// in lane k of the lanes' walk, drawn by method m: each recorded in the span tables, those that
// draw drawn, with the corner values that corners() gives.
template <class I, class M, class Corners>
PLOVIK_LANES_TARGET void DrawShort(const M& m, const ShortFaces<I::L::kLanes>& w, int k,
                                   Corners corners) {
    constexpr int K = M::kValues;
    const std::int32_t ytop = w.row[0][k], rows = w.rows[k];
    firsty = std::min(firsty, std::max(ytop, 0));
    lasty = std::max(lasty, std::min(ytop + rows, display::MAXY));
    // Every row recorded, then those that draw drawn: the span loops read nothing of the record.
    std::int32_t *const first = firstx, *const lastx = last;
    std::int32_t spare[2]; // for rows off the screen or past the face
#pragma GCC unroll 3
    for (int i = 0; i < kShortRows; ++i) {
        const std::int32_t on = w.on[i][k];
        std::int32_t* f = on >= 0 ? first + on : spare;
        std::int32_t* l = on >= 0 ? lastx + on : spare + 1;
        *f = std::min(*f, w.lo[i][k]);
        *l = std::max(*l, w.hi[i][k]);
    }
    const unsigned draws = static_cast<unsigned>(w.draws[k]);
    if (!draws) return; // most rows of small faces
    ScanFace<K> c;
    if constexpr (K > 0) c = corners();
    alignas(32) Fixed step[kStepRows<K, I::L::kLanes>][4];
    bool stepped = false;
    for (int i = 0; i < kShortRows; ++i) {
        if (!(draws >> i & 1)) continue;
        const std::int32_t inty = ytop + i;
        Row row;
        row.y = inty;
        row.line = display::screen + static_cast<std::size_t>(inty) * display::MAXX;
        row.startx = w.start[i][k];
        row.stopx = w.stop[i][k];
        row.clipstartx = std::clamp(row.startx, 0, display::MAXX);
        row.clipstopx = std::clamp(row.stopx, 0, display::MAXX);
        Edge<K> l, r;
        if constexpr (K > 0) {
            const std::int32_t at[4] = {w.row[0][k], w.row[1][k], w.row[2][k], w.row[3][k]};
            SideValues<I>(c, w.zero[k], at, inty, step, stepped, l.value.data(), r.value.data());
        }
        m.span(l, r, row);
    }
}

// --- One face each, as the rasterizers of raster.h

// One face drawn by method m as the frame draws it: walked in lanes when it is short, in every
// lane (one is used), on its own otherwise.
template <class I, class M> PLOVIK_LANES_TARGET void OneFace(const M& m, const ScreenVertex* v) {
    using L = typename I::L;
    const ScanFace<M::kValues> c = CornersOf(m, v);
    L x[4], y[4];
    for (int j = 0; j < 4; ++j) {
        x[j] = L::All(c.at[c.X][j]);
        y[j] = L::All(c.at[c.Y][j]);
    }
    ShortFaces<L::kLanes> w;
    WalkShort<I, M::kDrawsClamped>(x, y, w);
    if (w.rows[0] == 0)
        ScanConvertOf<I>(c, m);
    else
        DrawShort<I>(m, w, 0, [&c] { return c; });
}

template <class I> PLOVIK_LANES_TARGET void FillAreaOf(const ScreenVertex* v, std::int32_t colour) {
    OneFace<I>(Flat{static_cast<std::uint8_t>(colour)}, v);
}
template <class I> PLOVIK_LANES_TARGET void GouraudOf(const ScreenVertex* v) {
    OneFace<I>(Shaded{}, v);
}
template <class I> PLOVIK_LANES_TARGET void PhongOf(const ScreenVertex* v) {
    OneFace<I>(Lighted{FrameLighting()}, v);
}
template <class I>
PLOVIK_LANES_TARGET void InverseMapOf(const ScreenVertex* v, const std::uint8_t* texture) {
    OneFace<I>(Mapped(texture), v);
}

// --- The frame

// Faces are culled, projected and drawn so many at a time, so that the lists stay small.
constexpr int kFacesAtOnce = 256;

// Twin of PlainFaces in refresh.cpp: if one changes, change both. For every so many faces: the
// faces turned to the eye, then the vertices of theirs not yet projected in this frame, then
// the faces drawn in order by draw(seen, count).
template <class I, class Draw>
PLOVIK_LANES_TARGET void Batches(std::uint8_t stamp, bool shade, Draw draw) {
    constexpr int N = I::L::kLanes;
    constexpr int most = 4 * kFacesAtOnce + N;
    std::int32_t seen[kFacesAtOnce];
    Vertex* list[most];
    alignas(32) Fixed x[most], y[most], w[most], shades[most];
    for (std::int32_t f0 = 0; f0 < object.npolys; f0 += kFacesAtOnce) {
        const std::int32_t f1 = std::min(object.npolys, f0 + kFacesAtOnce);
        const int faces = SeenFaces<I>(f0, f1, seen);
        int n = 0;
        for (int i = 0; i < faces; ++i) {
            Vertex* const* corner = object.polys[seen[i]].corner;
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                Vertex* v = corner[j];
                list[n] = v;
                n += v->stamp != stamp;
                v->stamp = stamp;
            }
        }
        Project<I>(list, n, shade, {x, y, w, shades});
        draw(seen, faces);
    }
}

// Twin of the corner words of PlainFaces (refresh.cpp) and of each method's Values
// (rasterizers.h): if one changes, change both. The corners of a face from its vertices'
// caches, as method m's walk reads them. Each row is formed in registers and stored whole, so
// that the walk's loads of it need not wait for single words.
template <class I, class M>
PLOVIK_LANES_TARGET inline ScanFace<M::kValues> CornersFrom(const M& m, const Polygon& p) {
    constexpr int K = M::kValues;
    ScanFace<K> c;
    const std::int32_t* at[4];
    for (int j = 0; j < 4; ++j) at[j] = &p.corner[j]->shade;
    Row4 cache[4]; // shade, px, py, pw
    I::Columns4(at, cache);
    cache[2].Store(c.at[c.Y]);
    cache[1].Store(c.at[c.X]);
    if constexpr (std::is_same_v<M, Shaded>) {
        (Row4::All(color << 16) + cache[0] * Row4::All(GOURAUD_COLORS)).Store(c.at[c.VALUE]);
    } else if constexpr (std::is_same_v<M, Mapped>) {
        const Row4 w8 = cache[3] >> 8;
        const Row4 u8 = Row4::Of(typename Row4::Signed{0, m.lmaxx, 0, m.lmaxx}) >> 8;
        const Row4 v8 = Row4::Of(typename Row4::Signed{0, 0, m.lmaxy, m.lmaxy}) >> 8;
        (u8 * w8).Store(c.at[c.VALUE]);
        (v8 * w8).Store(c.at[c.VALUE + 1]);
        cache[3].Store(c.at[c.VALUE + 2]);
    } else if constexpr (std::is_same_v<M, Lighted>) {
        for (int j = 0; j < 4; ++j) at[j] = &p.corner[j]->nx;
        Row4 normal[4];
        I::Columns4(at, normal);
        for (int k = 0; k < 3; ++k) normal[k].Store(c.at[c.VALUE + k]);
    } else {
        static_assert(K == 0, "a method whose values the frame's twin does not know");
    }
    if constexpr (c.kRows > 2 + K) Row4{}.Store(c.at[c.kRows - 1]);
    return c;
}

// Gouraud rows drawn by the span loops of this file's lanes, called directly where the frame
// uses those loops: the same rows as Shaded's, without the call through span_loops, around which
// the walk saved and reloaded its edges at every row.
template <class I> struct ShadedHere : Shaded {
    [[gnu::flatten]] PLOVIK_LANES_TARGET void span(const Edge<1>& left, const Edge<1>& right,
                                                   const Row& row) const {
        Fixed c, dc;
        if (Ramp(left, right, row, c, dc))
            GouraudRowOf<I>(row.line, row.clipstartx, row.clipstopx, c, dc);
    }
};

// The faces of the frame drawn by method m, in order: each short one from the lanes' walk, the
// others walked one by one, with method Tall where that differs (the short faces' rows are drawn
// face by face, where a call costs less than the code of a row inlined in every face's).
template <class I, class M, class Tall = M> struct DrawWith {
    static constexpr int N = I::L::kLanes;
    static constexpr int K = M::kValues;
    M m;
    FaceColour face_colour;

    PLOVIK_LANES_TARGET void operator()(const std::int32_t* seen, int faces) {
        for (int g = 0; g < faces; g += N) {
            const int count = std::min(N, faces - g);
            const Polygon* p[N];
            for (int k = 0; k < N; ++k) p[k] = &object.polys[seen[g + std::min(k, count - 1)]];
            typename I::L x[4], y[4];
            CornerLanes<I>(p, x, y);
            ShortFaces<N> w;
            WalkShort<I, M::kDrawsClamped>(x, y, w);
            for (int k = 0; k < count; ++k) {
                if constexpr (std::is_same_v<M, Flat>)
                    m.colour =
                        face_colour != FaceColour::NONE ? FaceColourOf(*p[k], face_colour) : 0;
                if (w.rows[k] == 0) {
                    if constexpr (std::is_same_v<Tall, M>)
                        ScanConvertOf<I>(CornersFrom<I>(m, *p[k]), m);
                    else // a method with nothing of its own to carry
                        ScanConvertOf<I>(CornersFrom<I>(m, *p[k]), Tall{});
                } else
                    DrawShort<I>(m, w, k,
                                 [&]() PLOVIK_LANES_TARGET { return CornersFrom<I>(m, *p[k]); });
            }
        }
    }
};
// Faces of a mode that is no method: projected, not drawn.
struct DrawNothing {
    void operator()(const std::int32_t*, int) const {}
};

template <class I>
PLOVIK_LANES_TARGET void FacesOf(const std::uint8_t* bitmap, std::uint8_t stamp) {
    const MethodRules* const method = RulesOf(mode);
    if (!method) return Batches<I>(stamp, false, DrawNothing{});
    const FaceColour face = method->face;
    const bool shade = method->corners == CornerWords::INTENSITY;
    switch (method->rasterizer) {
    case Rasterizer::FILL_AREA: return Batches<I>(stamp, shade, DrawWith<I, Flat>{Flat{0}, face});
    case Rasterizer::INVERSE_MAP:
        // The texture is read once a face is drawn: without one, the plain faces fare as they may.
        if (!bitmap) return PlainFaces(bitmap, stamp);
        return Batches<I>(stamp, shade, DrawWith<I, Mapped>{Mapped(bitmap), face});
    case Rasterizer::GOURAUD:
        if (span_loops == I::OwnLoops())
            return Batches<I>(stamp, shade, DrawWith<I, Shaded, ShadedHere<I>>{Shaded{}, face});
        return Batches<I>(stamp, shade, DrawWith<I, Shaded>{Shaded{}, face});
    case Rasterizer::PHONG:
        return Batches<I>(stamp, shade, DrawWith<I, Lighted>{Lighted{FrameLighting()}, face});
    }
}

} // namespace
} // namespace render
