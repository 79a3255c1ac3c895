// The per-face work of the vector twins (faces_sse2.cpp, faces_avx2.cpp), written once for any
// number of 32-bit lanes: the back-face tests of several faces at once, the projection of
// several vertices at once, the steps of a face's first four edges in one set of lanes, and a
// walk that forms a step only where a row needs it. The same wrapping sums and products,
// arithmetic shifts and exactly truncated quotients as the plain frame (refresh.cpp, scan.h).
//
// The I of the templates is the span loops' I (spans_lanes.h) with what the per-face work adds:
// - Permute(v, index): lane k of the result is lane index[k] of v;
// - Bits(mask): bit k set where lane k of mask is set.
// The object's records are loaded into the lanes one at a time (Collect below): on the
// processors measured, gathers took longer.
//
// The file includes this header after its lanes header (lanes_sse2.h, lanes_avx2.h), which sets
// PLOVIK_LANES_TARGET; everything here lies in an anonymous namespace and carries that target,
// for the reasons spans_lanes.h gives.
#pragma once

#include <algorithm>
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
    return {(mask.v & a.v) | (~mask.v & b.v)};
}

// Lanes built from values one at a time, lane k from at(k). Built in registers, not stored to
// memory and loaded back: a vector load of several smaller stores still in flight waits for
// all of them to land.
template <class L, class At, std::int32_t... k>
PLOVIK_LANES_TARGET inline L CollectOf(At at, std::integer_sequence<std::int32_t, k...>) {
    return {typename L::Signed{at(k)...}};
}
template <class L, class At> PLOVIK_LANES_TARGET inline L Collect(At at) {
    return CollectOf<L>(at, std::make_integer_sequence<std::int32_t, L::kLanes>());
}

// The position of corner 0 and the normal of kLanes faces, the position and normal of kLanes
// vertices.
template <class L>
PLOVIK_LANES_TARGET inline void FirstCorners(const Polygon* p, L& x, L& y, L& z) {
    x = Collect<L>([p](int k) { return p[k].corner[0]->x; });
    y = Collect<L>([p](int k) { return p[k].corner[0]->y; });
    z = Collect<L>([p](int k) { return p[k].corner[0]->z; });
}
template <class L>
PLOVIK_LANES_TARGET inline void FaceNormals(const Polygon* p, L& nx, L& ny, L& nz) {
    nx = Collect<L>([p](int k) { return p[k].nx; });
    ny = Collect<L>([p](int k) { return p[k].ny; });
    nz = Collect<L>([p](int k) { return p[k].nz; });
}
template <class L> PLOVIK_LANES_TARGET inline void Positions(Vertex* const* v, L& x, L& y, L& z) {
    x = Collect<L>([v](int k) { return v[k]->x; });
    y = Collect<L>([v](int k) { return v[k]->y; });
    z = Collect<L>([v](int k) { return v[k]->z; });
}
template <class L> PLOVIK_LANES_TARGET inline void Normals(Vertex* const* v, L& nx, L& ny, L& nz) {
    nx = Collect<L>([v](int k) { return v[k]->nx; });
    ny = Collect<L>([v](int k) { return v[k]->ny; });
    nz = Collect<L>([v](int k) { return v[k]->nz; });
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
        L x, y, z, nx, ny, nz;
        FirstCorners(polys + f, x, y, z);
        FaceNormals(polys + f, nx, ny, nz);
        const L d = Dot8((x - px) >> 8, (y - py) >> 8, (z - pz) >> 8, nx >> 8, ny >> 8, nz >> 8);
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
// n vertices of list (room for kLanes more, which are overwritten) into out, with their shade
// where shade is asked for. False, with nothing stored, when one of them has a depth of 0: its
// first division would end the program.
template <class I>
PLOVIK_LANES_TARGET bool Project(Vertex** list, int n, bool shade, const Projected& out) {
    using L = typename I::L;
    constexpr int N = L::kLanes;
    if (n == 0) return true;
    for (int i = n; i % N != 0; ++i) list[i] = list[n - 1]; // lanes past the end repeat the last
    const L px = L::All(pos[0]), py = L::All(pos[1]), pz = L::All(pos[2]);
    L row[3][3], lit[3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) row[r][k] = L::All(view[r][k] >> 8);
    for (int k = 0; k < 3; ++k) lit[k] = L::All(light[k] >> 8);
    const L halfx = L::All(display::MAXX / 2), halfy = L::All(display::MAXY / 2);
    const L one = L::All(65536), tilt = L::All(199);
    for (int i = 0; i < n; i += N) {
        L x, y, z;
        Positions(list + i, x, y, z);
        const L tx = (x - px) >> 8, ty = (y - py) >> 8, tz = (z - pz) >> 8;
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
            L nx, ny, nz;
            Normals(list + i, nx, ny, nz);
            Dot8(nx >> 8, ny >> 8, nz >> 8, lit[0], lit[1], lit[2]).Store(out.shade + i);
        }
    }
    return true;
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
alignas(32) inline constexpr std::int32_t kEdgeFromY[4][8] = {{0, 0, 1, 2, 0, 0, 1, 2},
                                                              {1, 1, 3, 0, 1, 1, 3, 0},
                                                              {2, 2, 0, 3, 2, 2, 0, 3},
                                                              {3, 3, 2, 1, 3, 3, 2, 1}};
alignas(32) inline constexpr std::int32_t kEdgeToY[4][8] = {{2, 1, 3, 3, 2, 1, 3, 3},
                                                            {0, 3, 2, 2, 0, 3, 2, 2},
                                                            {3, 0, 1, 1, 3, 0, 1, 1},
                                                            {1, 2, 0, 0, 1, 2, 0, 0}};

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
    const L y = L::Load(at[0]);
    const L d = I::Permute(y, L::Load(kEdgeToY[zero])) - I::Permute(y, L::Load(kEdgeFromY[zero]));
    const L rows = Select(Greater(L{}, d), L{} - d, d); // the most negative stays negative
    const L D = Select(Greater(L::All(65536), rows), L::All(65536), rows);
    const typename I::Doubles d_lo = I::Low(D), d_hi = I::High(D);
    const L from = L::Load(kEdgeFrom[zero]), to = L::Load(kEdgeTo[zero]);
#pragma GCC unroll 4
    for (int r = 0; r < kStepRows<K, L::kLanes>; r += per) {
        const L v = L::Load(at[1 + r]);
        Quotients<I>(I::Permute(v, to) - I::Permute(v, from), d_lo, d_hi).Store(step[r]);
    }
}

// One side of the walk: its edge's x and values in the current row, and their steps per row.
template <int K> struct Side {
    Fixed x, dx;
    Fixed value[K > 0 ? K : 1], step[K > 0 ? K : 1];
};

// The side starting at corner a of the table, with the steps of column e of step.
template <int K>
inline void Start(Side<K>& s, const Fixed (*at)[4], int a, const Fixed (*step)[8], int e) {
    s.x = at[1][a];
    s.dx = step[0][e];
    for (int k = 0; k < K; ++k) {
        s.value[k] = at[2 + k][a];
        s.step[k] = step[1 + k][e];
    }
}
template <int K> inline void Step(Side<K>& s) {
    s.x = add(s.x, s.dx);
    for (int k = 0; k < K; ++k) s.value[k] = add(s.value[k], s.step[k]);
}

// Twin of ScanConvert in scan.h: if one changes, change both. The same rows with the same
// values, walked the same way; only the starts of the edges are formed apart. A face that lies
// in one pixel row steps nothing and divides nothing; the others have the steps of edges 0 to 3
// formed at once, in lanes, and that of the fifth edge only where a row after its start needs it.
template <class I, class M>
PLOVIK_LANES_TARGET void ScanConvertOf(const ScanFace<M::kValues>& c, const M& m) {
    constexpr int K = M::kValues;
    constexpr int N = I::L::kLanes;
    const std::int32_t maxx = display::MAXX, maxy = display::MAXY;
    const auto& y = c.at[c.Y];

    const std::int32_t zero = TopCorner(c);
    const std::int32_t one = neigbour[zero][0], two = neigbour[zero][1], three = neigbour[zero][2];
    const std::int32_t yone = Whole(y[one]), ytwo = Whole(y[two]), ythree = Whole(y[three]);
    const std::int32_t ytop = Whole(y[zero]);
    // Each partner's row is reached once, in the row where the walk comes to it: the walk ends
    // in the last of them (the top corner's y is the least).
    const std::int32_t ylast = std::max({yone, ytwo, ythree});
    firsty = std::min(firsty, std::max(ytop, 0));
    lasty = std::max(lasty, std::min(ylast + 1, maxy));

    auto draw = [&](std::int32_t inty, const Side<K>& left,
                    const Side<K>& right) PLOVIK_LANES_TARGET {
        const Row row = RowOf(inty, left.x, right.x, display::screen, maxx, firstx, last);
        if (!M::Draws(row)) return;
        Edge<K> l, r;
        for (int k = 0; k < K; ++k) {
            l.value[k] = left.value[k];
            r.value[k] = right.value[k];
        }
        m.span(l, r, row);
    };

    // step[r][e]: the step of edge e for row r of the table past y (0 for x, 1 + k for value k);
    // edges 0 to 3 as kEdgeFrom names them, 4 the fifth, from the opposite corner: on the right
    // towards the left partner when the right one has been reached by its row, on the left
    // towards the right partner otherwise.
    alignas(32) Fixed step[kStepRows<K, N>][8];
    Side<K> left, right;
    if (ylast == ytop) { // every corner in one row: all five edges start in it
        if (ytop >= 0 && ytop < maxy) {
            for (auto& r : step) r[0] = 0;
            Start(left, c.at, two, step, 0);
            Start(right, c.at, three, step, 0);
            draw(ytop, left, right);
        }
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
        if (ythree == inty) Start(yone <= inty ? right : left, c.at, three, step, 4);
        if (inty >= 0 && inty < maxy) draw(inty, left, right);
        if (inty == ylast) break;
        Step(left);
        Step(right);
    }
}

// --- One face each, as the rasterizers of raster.h

template <class I> PLOVIK_LANES_TARGET void FillAreaOf(const ScreenVertex* v, std::int32_t colour) {
    const Flat flat{static_cast<std::uint8_t>(colour)};
    ScanConvertOf<I>(CornersOf(flat, v), flat);
}
template <class I> PLOVIK_LANES_TARGET void GouraudOf(const ScreenVertex* v) {
    const Shaded shaded;
    ScanConvertOf<I>(CornersOf(shaded, v), shaded);
}
template <class I> PLOVIK_LANES_TARGET void PhongOf(const ScreenVertex* v) {
    const Lighted lit{FrameLighting()};
    ScanConvertOf<I>(CornersOf(lit, v), lit);
}
template <class I>
PLOVIK_LANES_TARGET void InverseMapOf(const ScreenVertex* v, const std::uint8_t* texture) {
    const Mapped mapped(texture);
    ScanConvertOf<I>(CornersOf(mapped, v), mapped);
}

// --- The frame

// Faces are culled, projected and drawn so many at a time, so that the lists stay small.
constexpr int kFacesAtOnce = 256;

// Twin of PlainFaces in refresh.cpp: if one changes, change both. For every so many faces: the
// faces turned to the eye, then the vertices of theirs not yet projected in this frame, then
// the faces drawn in order by draw(p, colour). Where a vertex to project has a depth of 0, the
// stamps of that batch are set back and the plain frame goes on from its first face: it ends
// the program exactly where it would have.
template <class I, class Draw>
PLOVIK_LANES_TARGET void Batches(const std::uint8_t* bitmap, std::uint8_t stamp,
                                 FaceColour face_colour, bool shade, Draw draw) {
    constexpr int N = I::L::kLanes;
    constexpr int most = 4 * kFacesAtOnce + N;
    std::int32_t seen[kFacesAtOnce];
    Vertex* list[most];
    std::uint8_t was[most];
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
                was[n] = v->stamp;
                n += v->stamp != stamp;
                v->stamp = stamp;
            }
        }
        if (!Project<I>(list, n, shade, {x, y, w, shades})) {
            for (int i = 0; i < n; ++i) list[i]->stamp = was[i];
            return PlainFaces(bitmap, stamp, f0);
        }
        for (int i = 0; i < n; ++i) {
            Vertex* v = list[i];
            v->px = x[i];
            v->py = y[i];
            v->pw = w[i];
            if (shade) v->shade = shades[i];
        }
        for (int i = 0; i < faces; ++i) {
            const Polygon& p = object.polys[seen[i]];
            draw(p, face_colour != FaceColour::NONE ? FaceColourOf(p, face_colour) : 0);
        }
    }
}

// The corners of a face from its vertices' projections, as method m's walk reads them. Each row
// is built in registers and stored whole, so that the walk's vector loads of it need not wait.
template <class M>
PLOVIK_LANES_TARGET inline ScanFace<M::kValues> CornersFrom(const M& m, const Polygon& p) {
    constexpr int K = M::kValues;
    typedef Fixed Row4 __attribute__((vector_size(16)));
    const Vertex* v[4] = {p.corner[0], p.corner[1], p.corner[2], p.corner[3]};
    ScanFace<K> c;
    auto put = [&c](int r, Row4 row) { __builtin_memcpy(c.at[r], &row, sizeof row); };
    put(c.Y, Row4{v[0]->py, v[1]->py, v[2]->py, v[3]->py});
    put(c.X, Row4{v[0]->px, v[1]->px, v[2]->px, v[3]->px});
    if constexpr (K > 0) {
        Fixed values[4][K];
        for (int j = 0; j < 4; ++j) {
            ScreenVertex s;
            s.w = v[j]->pw;
            s.c = add(color << 16, imul(v[j]->shade, GOURAUD_COLORS));
            s.nx = v[j]->nx;
            s.ny = v[j]->ny;
            s.nz = v[j]->nz;
            m.Values(j, s, values[j]);
        }
        for (int k = 0; k < K; ++k)
            put(c.VALUE + k, Row4{values[0][k], values[1][k], values[2][k], values[3][k]});
    }
    if constexpr (c.kRows > 2 + K) put(c.kRows - 1, Row4{});
    return c;
}

// One face of the frame drawn by method m.
template <class I, class M> struct DrawWith {
    M m;
    PLOVIK_LANES_TARGET void operator()(const Polygon& p, std::uint8_t colour) {
        if constexpr (std::is_same_v<M, Flat>) m.colour = colour;
        ScanConvertOf<I>(CornersFrom(m, p), m);
    }
};
// Faces of a mode that is no method: projected, not drawn.
struct DrawNothing {
    void operator()(const Polygon&, std::uint8_t) const {}
};

template <class I>
PLOVIK_LANES_TARGET void FacesOf(const std::uint8_t* bitmap, std::uint8_t stamp) {
    const MethodRules* const method = RulesOf(mode);
    if (!method) return Batches<I>(bitmap, stamp, FaceColour::NONE, false, DrawNothing{});
    const FaceColour face_colour = method->face;
    const bool shade = method->corners == CornerWords::INTENSITY;
    switch (method->rasterizer) {
    case Rasterizer::FILL_AREA:
        return Batches<I>(bitmap, stamp, face_colour, shade, DrawWith<I, Flat>{Flat{0}});
    case Rasterizer::INVERSE_MAP:
        return Batches<I>(bitmap, stamp, face_colour, shade, DrawWith<I, Mapped>{Mapped(bitmap)});
    case Rasterizer::GOURAUD:
        return Batches<I>(bitmap, stamp, face_colour, shade, DrawWith<I, Shaded>{Shaded{}});
    case Rasterizer::PHONG:
        return Batches<I>(bitmap, stamp, face_colour, shade,
                          DrawWith<I, Lighted>{Lighted{FrameLighting()}});
    }
}

} // namespace
} // namespace render
