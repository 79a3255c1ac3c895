// The scan-conversion frame shared by the four rasterizers, and what each adds to it.
#include "model_detail.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace model {

using namespace detail;

namespace {

// Up to three interpolated values per corner (intensity; normal; uw, vw, w).
using Values = std::array<i32, 3>;
using CornerValues = std::array<Values, 4>;

struct Edge {
    i32 x = 0, dx = 0;
    Values v{}, dv{};
};

// For top corner k: the end of the first right edge, of the first left edge, the opposite.
constexpr int neigbour[4][3] = {{1, 2, 3}, {3, 0, 2}, {0, 3, 1}, {2, 1, 0}};

i32 row_of(i32 y) {
    return sar(y, 16);
}

Edge start_edge(const Corner* c, const CornerValues& val, int a, int b) {
    i32 d = abs32(sub(c[b].y, c[a].y));
    if (d <= 65535) d = 65536; // less than one row: the whole difference in one step
    Edge e;
    e.x = c[a].x;
    e.dx = fd(sub(c[b].x, c[a].x), d);
    for (int k = 0; k < 3; ++k) {
        e.v[k] = val[a][k];
        e.dv[k] = fd(sub(val[b][k], val[a][k]), d);
    }
    return e;
}

void step_edge(Edge& e) {
    e.x = add(e.x, e.dx);
    for (int k = 0; k < 3; ++k) e.v[k] = add(e.v[k], e.dv[k]);
}

struct Row {
    i32 y, startx, stopx, clipstartx, clipstopx;
    const Edge& left;
    const Edge& right;
};

void put(Screen& s, i32 row, i32 col, std::uint8_t value) {
    if (row < 0 || row >= s.maxy || col < 0 || col >= s.maxx)
        throw std::logic_error("model: pixel outside the screen");
    s.fb.at(static_cast<std::size_t>(row) * s.maxx + col) = value;
}

i32 clip_column(const Screen& s, i32 x) {
    return x < 0 ? 0 : (x > s.maxx ? s.maxx : x);
}

// Walks the face row by row, records every on-screen row in the span tables and hands it
// to span(row) for drawing.
template <class SpanFn>
void scan(Screen& s, const Corner* c, const CornerValues& val, SpanFn&& span) {
    int zero = 0;
    for (int k = 1; k < 4; ++k)
        if (c[k].y < c[zero].y) zero = k; // strict: equal least y keeps the lower index
    const int one = neigbour[zero][0], two = neigbour[zero][1], three = neigbour[zero][2];
    i32 inty = row_of(c[zero].y);
    s.firsty = std::min(s.firsty, std::max(inty, i32{0}));

    Edge left = start_edge(c, val, zero, two);
    Edge right = start_edge(c, val, zero, one);
    bool done = false, dtwo = false, dthree = false;
    while (!(dthree && done && dtwo)) {
        if (row_of(c[one].y) == inty) {
            done = true;
            right = start_edge(c, val, one, three);
        }
        if (row_of(c[two].y) == inty) {
            dtwo = true;
            left = start_edge(c, val, two, three);
        }
        if (row_of(c[three].y) == inty) {
            if (done)
                right = start_edge(c, val, three, two);
            else
                left = start_edge(c, val, three, one);
            dthree = true;
        }
        if (inty >= 0 && inty < s.maxy) {
            const i32 startx = sar(left.x, 16), stopx = sar(right.x, 16);
            const i32 clipstartx = clip_column(s, startx), clipstopx = clip_column(s, stopx);
            i32& fx = s.firstx.at(inty);
            i32& lx = s.last.at(inty);
            fx = std::min({fx, clipstartx, clipstopx});
            lx = std::max({lx, clipstartx, clipstopx});
            span(Row{inty, startx, stopx, clipstartx, clipstopx, left, right});
        }
        step_edge(left);
        step_edge(right);
        inty += 1;
    }
    s.lasty = std::max(s.lasty, std::min(inty, i32{s.maxy}));
}

i32 read_le32(const std::uint8_t* p) {
    const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                            std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    return static_cast<i32>(u);
}

} // namespace

namespace detail {

i32 lit_colour(const i32 n[3], const Shading& sh) {
    const i32 a = sar(n[0], 8), b = sar(n[1], 8), c = sar(n[2], 8);
    const i32 s = add(add(mul(a, a), mul(b, b)), mul(c, c));
    const i32 s8 = sar(s, 8);
    i32 y = s;
    for (int i = 0; i < 3; ++i) { // Newton steps towards 1/sqrt(s), from s itself
        const i32 h = sar(y, 9);
        const i32 t = mul(sar(mul(sar(y, 8), sar(y, 8)), 8), s8);
        y = mul(sar(sub(196608, t), 8), h);
    }
    const i32 len = mul(sar(y, 8), s8);
    const i32 v[3] = {fd(n[0], len), fd(n[1], len), fd(n[2], len)};
    const i32 d = dot(v, sh.light);
    return add(mul(d, sh.gouraud_colors), mul(i32{sh.color}, 65536));
}

} // namespace detail

void fill_area(Screen& s, const Corner* c4, i32 colour) {
    const std::uint8_t byte = static_cast<std::uint8_t>(colour & 0xFF);
    scan(s, c4, CornerValues{}, [&](const Row& r) {
        if (r.clipstopx > r.clipstartx) {
            s.pixels += static_cast<std::uint32_t>(r.clipstopx - r.clipstartx);
            for (i32 col = r.clipstartx; col < r.clipstopx; ++col) put(s, r.y, col, byte);
        }
    });
}

void gouraud(Screen& s, const Corner* c4) {
    CornerValues val{};
    for (int k = 0; k < 4; ++k) val[k] = {c4[k].c, 0, 0};
    scan(s, c4, val, [&](const Row& r) {
        const i32 deltax = sub(r.stopx, r.startx);
        if (deltax <= 0) return;
        s.pixels += static_cast<std::uint32_t>(deltax);
        const i32 step = div(sub(r.right.v[0], r.left.v[0]), deltax);
        // The running intensity at a column is left.c + (column - startx) * step.
        for (i32 col = r.clipstartx; col < r.clipstopx; ++col)
            put(s, r.y, col, pixel_of(add(r.left.v[0], mul(sub(col, r.startx), step))));
    });
}

void phong(Screen& s, const Corner* c4, const Shading& sh) {
    CornerValues val{};
    for (int k = 0; k < 4; ++k) val[k] = {c4[k].nx, c4[k].ny, c4[k].nz};
    scan(s, c4, val, [&](const Row& r) {
        const i32 deltax = sub(r.stopx, r.startx);
        if (deltax <= 0) return;
        i32 dn[3];
        for (int k = 0; k < 3; ++k) dn[k] = div(sub(r.right.v[k], r.left.v[k]), deltax);
        s.pixels += static_cast<std::uint32_t>(deltax);
        // Whole steps of dn from the row start: what the head, groups and tail all reach.
        auto normal_at = [&](i32 col, i32 out[3]) {
            for (int k = 0; k < 3; ++k) out[k] = add(r.left.v[k], mul(sub(col, r.startx), dn[k]));
        };
        auto exact = [&](i32 col) {
            i32 n[3];
            normal_at(col, n);
            return lit_colour(n, sh);
        };
        i32 col = r.clipstartx;
        for (; col < r.clipstopx && col % 8 != 0; ++col) put(s, r.y, col, pixel_of(exact(col)));
        const i32 dwstop = r.clipstopx & ~7;
        if (col < dwstop) {
            i32 c0 = exact(col);
            while (col < dwstop) {
                const i32 nextc = exact(col + 8);
                const i32 st = sar(sub(nextc, c0), 3);
                for (i32 k = 0; k < 8; ++k) put(s, r.y, col + k, pixel_of(add(c0, mul(k, st))));
                c0 = nextc;
                col += 8;
            }
        }
        for (; col < r.clipstopx; ++col) put(s, r.y, col, pixel_of(exact(col)));
    });
}

void inverse_map(Screen& s, const Corner* c4, const std::uint8_t* record) {
    if (record == nullptr) throw std::invalid_argument("inverse_map: no texture");
    const i32 width = read_le32(record), height = read_le32(record + 4);
    const std::uint8_t* texels = record + 8;
    const i32 lmaxx = sub(mul(width, 65536), 1), lmaxy = sub(mul(height, 65536), 1);
    const i32 cu[4] = {0, lmaxx, 0, lmaxx}; // texture column at each corner
    const i32 cv[4] = {0, 0, lmaxy, lmaxy}; // texture row at each corner
    CornerValues val{};
    for (int k = 0; k < 4; ++k) val[k] = {fmul(cu[k], c4[k].w), fmul(cv[k], c4[k].w), c4[k].w};
    auto texel = [&](i64 row, i64 column) {
        return texels[texel_offset(row, column, width, height)];
    };

    scan(s, c4, val, [&](const Row& r) {
        const i32 deltax = sub(r.stopx, r.startx);
        if (deltax <= 0) return;
        i32 scanx = r.left.v[0], scandx = div(sub(r.right.v[0], r.left.v[0]), deltax);
        i32 scany = r.left.v[1], scandy = div(sub(r.right.v[1], r.left.v[1]), deltax);
        i32 scanz = r.left.v[2], scandz = div(sub(r.right.v[2], r.left.v[2]), deltax);
        s.pixels += static_cast<std::uint32_t>(deltax);
        if (r.startx < 0) {
            const i32 skip = neg(r.startx);
            scanx = add(scanx, mul(skip, scandx));
            scany = add(scany, mul(skip, scandy));
            scanz = add(scanz, mul(skip, scandz));
        }
        // Head and tail: an exact division per pixel, drawn only where all three are positive.
        auto exact_step = [&](i32 col) {
            if (scany > 0 && scanx > 0 && scanz > 0)
                put(s, r.y, col, texel(div(scany, scanz), div(scanx, scanz)));
            scanx = add(scanx, scandx);
            scany = add(scany, scandy);
            scanz = add(scanz, scandz);
        };
        i32 col = r.clipstartx;
        for (; col < r.clipstopx && col % 16 != 0; ++col) exact_step(col);

        // Run even when no group follows: a zero w here is fatal.
        i32 su = fd(scanx, scanz), sv = fd(scany, scanz);
        scandx = shl(scandx, 4);
        scandy = shl(scandy, 4);
        scandz = shl(scandz, 4);
        i32 nextx = add(scanx, scandx), nexty = add(scany, scandy);
        const i32 dwstop = r.clipstopx & ~15;
        while (col < dwstop) {
            scanz = add(scanz, scandz);
            const i32 nextlx = fd(nextx, scanz), nextly = fd(nexty, scanz);
            const i32 du = sar(sub(nextlx, su), 4), dv = sar(sub(nextly, sv), 4);
            for (i32 k = 0; k < 16; ++k)
                put(s, r.y, col + k,
                    texel(sar(add(sv, mul(k, dv)), 16), sar(add(su, mul(k, du)), 16)));
            scanx = nextx;
            scany = nexty;
            nextx = add(nextx, scandx);
            nexty = add(nexty, scandy);
            su = nextlx;
            sv = nextly;
            col += 16;
        }
        scandx = sar(scandx, 4);
        scandy = sar(scandy, 4);
        scandz = sar(scandz, 4);
        for (; col < r.clipstopx; ++col) exact_step(col);
    });
}

void map_sprite(Screen& s, const Corner* rect, const std::uint8_t* record) {
    if (record == nullptr) throw std::invalid_argument("map_sprite: no bitmap");
    const i32 w = read_le32(record), h = read_le32(record + 4);
    if (w < 1 || h < 1 || i64{w} * i64{h} > 4096) return; // no usable bitmap
    const std::uint8_t* src = record + 8;
    const i32 lmaxx = sub(shl(w, 16), 1), lmaxy = sub(shl(h, 16), 1);
    const i32 stride = sar(add(lmaxx, 1), 16);
    const i32 inty = sar(rect[0].y, 16), intx = sar(rect[0].x, 16);
    const i32 deltax = sub(sar(rect[1].x, 16), intx), deltay = sub(sar(rect[2].y, 16), inty);
    if (deltax <= 0 || deltay <= 0) return;
    const i32 dy = div(lmaxy, deltay), dx = div(lmaxx, deltax);
    i32 y = 0;
    for (i32 j = 0; j < deltay; ++j) {
        const i32 srow = sar(y, 16);
        i32 u = 0;
        for (i32 i = 0; i < deltax; ++i) {
            const i64 row = i64{inty} + j, column = i64{intx} + i;
            if (row >= 0 && row < s.maxy && column >= 0 && column < s.maxx) {
                const i64 at = i64{srow} * stride + sar(u, 16);
                if (at < 0 || at >= i64{w} * h) throw std::logic_error("model: sprite read");
                put(s, static_cast<i32>(row), static_cast<i32>(column), src[at]);
            }
            u = add(u, dx);
        }
        y = add(y, dy);
    }
}

} // namespace model
