// Phong shading: normals interpolated down the edges and across each row, lit exactly at every
// eighth column and interpolated in between.
#include <cstring>

#include "scan.h"

namespace {

Fixed fcolor; // color * 65536, the base of every colour value

// The lit colour of a normal: renormalised by three Newton steps towards 1 / sqrt(s) that start
// from s itself, then turned to the light. The arithmetic is the definition: short normals come
// out brighter than unit ones.
Fixed LitColour(const Fixed* n) {
    static Fixed a, b, c, s, s8, y, h, t, len, d;
    static Vector v;
    a = n[0] >> 8;
    b = n[1] >> 8;
    c = n[2] >> 8;
    s = add(add(imul(a, a), imul(b, b)), imul(c, c));
    s8 = s >> 8;
    y = s;
    for (int i = 0; i < 3; ++i) {
        h = y >> 9;
        t = imul(imul(y >> 8, y >> 8) >> 8, s8);
        y = imul(sub(196608, t) >> 8, h);
    }
    len = imul(y >> 8, s8);
    v[0] = fd(n[0], len);
    v[1] = fd(n[1], len);
    v[2] = fd(n[2], len);
    d = dot(v, light);
    return add(imul(d, GOURAUD_COLORS), fcolor);
}

constexpr std::uint8_t PixelOf(Fixed colour) {
    return static_cast<std::uint8_t>(colour >> 16);
}

struct Lit {
    struct Pairs {
        Vector normal, dnormal; // normal and its step per row
    };
    const ScreenVertex* corner;

    static void Normal(const ScreenVertex& v, Fixed* out) {
        out[0] = v.nx;
        out[1] = v.ny;
        out[2] = v.nz;
    }
    void start(Pairs& p, int a, int b, Fixed D) {
        Vector nb;
        Normal(corner[a], p.normal);
        Normal(corner[b], nb);
        for (int k = 0; k < 3; ++k) p.dnormal[k] = fd(sub(nb[k], p.normal[k]), D);
    }
    void step(Pairs& p) {
        for (int k = 0; k < 3; ++k) p.normal[k] = add(p.normal[k], p.dnormal[k]);
    }

    void span(const Edge<Pairs>& left, const Edge<Pairs>& right, const Row& row) {
        static std::int32_t deltax, x, dwstop;
        static Vector n, dn, dn4, nextn;
        static Fixed c0, nextc, s;
        deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        for (int k = 0; k < 3; ++k) {
            n[k] = left.p.normal[k];
            dn[k] = idiv(sub(right.p.normal[k], left.p.normal[k]), deltax);
        }
        fcolor = color * 65536;
        pixels += static_cast<std::uint32_t>(deltax);
        if (row.startx < 0)
            for (int k = 0; k < 3; ++k) n[k] = add(n[k], imul(-row.startx, dn[k]));
        auto advance = [] {
            for (int k = 0; k < 3; ++k) n[k] = add(n[k], dn[k]);
        };
        x = row.clipstartx;
        for (; x < row.clipstopx && (x & 7) != 0; ++x, advance())
            row.line[x] = PixelOf(LitColour(n));
        dwstop = row.clipstopx & ~7;
        if (x < dwstop) {
            c0 = LitColour(n);
            for (int k = 0; k < 3; ++k) dn4[k] = dn[k] << 3;
            for (; x < dwstop; x += 8) {
                for (int k = 0; k < 3; ++k) nextn[k] = add(n[k], dn4[k]);
                nextc = LitColour(nextn);
                s = sub(nextc, c0) >> 3;
                std::uint8_t group[8];
                for (int k = 0; k < 8; ++k) group[k] = PixelOf(add(c0, imul(k, s)));
                std::memcpy(row.line + x, group, 8); // two 32-bit stores
                std::memcpy(n, nextn, sizeof n);
                c0 = nextc;
            }
        }
        for (; x < row.clipstopx; ++x, advance()) row.line[x] = PixelOf(LitColour(n));
    }
};

} // namespace

void Phong(const ScreenVertex* corners) {
    static Lit lit;
    lit.corner = corners;
    ScanConvert(corners, lit);
}
