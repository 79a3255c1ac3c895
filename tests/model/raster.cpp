// The flat fill, the Gouraud and the Phong rasterizers of the model, each as the spans it
// draws on the shared walk (scan.h).
#include "model_detail.h"
#include "scan.h"

namespace model {

using namespace detail;

void fill_area(Screen& s, const Corner* c4, i32 colour) {
    const scan::Carried<0> nothing{};
    const auto value = static_cast<std::uint8_t>(colour & 0xFF);
    scan::walk(s, c4, nothing,
               [&](const scan::Row& row, const scan::Edge<0>&, const scan::Edge<0>&) {
                   if (row.clipstopx <= row.clipstartx) return; // crossed or meeting ends
                   s.pixels += static_cast<std::uint32_t>(row.clipstopx - row.clipstartx);
                   for (i32 x = row.clipstartx; x < row.clipstopx; ++x)
                       scan::put(s, row.inty, x, value);
               });
}

void gouraud(Screen& s, const Corner* c4) {
    scan::Carried<1> intensity;
    for (int k = 0; k < 4; ++k) intensity[k] = {c4[k].c};
    scan::walk(s, c4, intensity,
               [&](const scan::Row& row, const scan::Edge<1>& left, const scan::Edge<1>& right) {
                   const i32 deltax = row.stopx - row.startx; // unclamped
                   if (deltax <= 0) return;
                   s.pixels += static_cast<std::uint32_t>(deltax);
                   const i32 step = div(sub(right.value[0], left.value[0]), deltax);
                   i32 c = left.value[0];
                   // Column 0 of a row cut by the left of the screen shows what the whole
                   // row has there.
                   if (row.startx < 0) c = add(c, mul(neg(row.startx), step));
                   for (i32 x = row.clipstartx; x < row.clipstopx; ++x) {
                       scan::put(s, row.inty, x, pixel_of(c));
                       c = add(c, step);
                   }
               });
}

namespace detail {

i32 lit_colour(const i32 n[3], const Shading& sh) {
    const i32 a = sar(n[0], 8), b = sar(n[1], 8), c = sar(n[2], 8);
    const i32 s = add(add(mul(a, a), mul(b, b)), mul(c, c)); // squared length
    const i32 s8 = sar(s, 8);
    // Three Newton steps towards 1/sqrt(s), starting from s itself; 196608 is 3.0. Exact
    // for unit normals, over-bright for short ones: that is the lighting, not a flaw.
    i32 y = s;
    for (int step = 0; step < 3; ++step) {
        const i32 h = sar(y, 9);
        const i32 t = mul(sar(mul(sar(y, 8), sar(y, 8)), 8), s8);
        y = mul(sar(sub(196608, t), 8), h);
    }
    const i32 len = mul(sar(y, 8), s8);
    // The cosine between the normal and the light. A normal whose length comes out 0 is lit as
    // one at right angles to the light: d = 0, and the colour value is the base colour.
    i32 d = 0;
    if (len != 0) {
        const i32 v[3] = {fd(n[0], len), fd(n[1], len), fd(n[2], len)};
        d = dot(v, sh.light);
    }
    const i32 fcolor = mul(i32{sh.color}, 65536);
    return add(mul(d, sh.gouraud_colors), fcolor);
}

} // namespace detail

namespace {

void add3(i32 n[3], const i32 d[3]) {
    for (int k = 0; k < 3; ++k) n[k] = add(n[k], d[k]);
}

} // namespace

void phong(Screen& s, const Corner* c4, const Shading& sh) {
    scan::Carried<3> normal;
    for (int k = 0; k < 4; ++k) normal[k] = {c4[k].nx, c4[k].ny, c4[k].nz};
    scan::walk(s, c4, normal,
               [&](const scan::Row& row, const scan::Edge<3>& left, const scan::Edge<3>& right) {
                   const i32 deltax = row.stopx - row.startx; // unclamped
                   if (deltax <= 0) return;
                   i32 n[3], dn[3];
                   for (int k = 0; k < 3; ++k) {
                       n[k] = left.value[k];
                       dn[k] = div(sub(right.value[k], left.value[k]), deltax);
                   }
                   s.pixels += static_cast<std::uint32_t>(deltax);
                   if (row.startx < 0)
                       for (int k = 0; k < 3; ++k) n[k] = add(n[k], mul(neg(row.startx), dn[k]));

                   i32 x = row.clipstartx;
                   // Head: exact colours up to the first multiple of 8.
                   for (; x < row.clipstopx && x % 8 != 0; ++x) {
                       scan::put(s, row.inty, x, pixel_of(lit_colour(n, sh)));
                       add3(n, dn);
                   }
                   // Groups of eight: exact at each multiple of 8, the colour value stepped
                   // between one group's start and the next (floored step), so a group's far end
                   // is never drawn from the interpolation.
                   const i32 dwstop = row.clipstopx - row.clipstopx % 8;
                   if (x < dwstop) {
                       i32 c0 = lit_colour(n, sh);
                       i32 dn4[3]; // eight steps, not four
                       for (int k = 0; k < 3; ++k) dn4[k] = shl(dn[k], 3);
                       for (; x < dwstop; x += 8) {
                           i32 nextn[3] = {n[0], n[1], n[2]};
                           add3(nextn, dn4);
                           const i32 nextc = lit_colour(nextn, sh);
                           const i32 step = sar(sub(nextc, c0), 3);
                           for (i32 k = 0; k < 8; ++k)
                               scan::put(s, row.inty, x + k, pixel_of(add(c0, mul(k, step))));
                           for (int k = 0; k < 3; ++k) n[k] = nextn[k];
                           c0 = nextc;
                       }
                   }
                   // Tail: exact colours again.
                   for (; x < row.clipstopx; ++x) {
                       scan::put(s, row.inty, x, pixel_of(lit_colour(n, sh)));
                       add3(n, dn);
                   }
               });
}

} // namespace model
