// Phong shading: normals interpolated down the edges and across each row, lit exactly at every
// eighth column and interpolated in between.
#include "scan.h"
#include "spans.h"

namespace {

struct Lit {
    struct Pairs {
        Vector normal, dnormal; // normal and its step per row
    };
    const ScreenVertex* corner;
    Lighting lighting;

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
        const std::int32_t deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        Vector n, dn;
        for (int k = 0; k < 3; ++k) {
            n[k] = left.p.normal[k];
            dn[k] = idiv(sub(right.p.normal[k], left.p.normal[k]), deltax);
        }
        pixels += static_cast<std::uint32_t>(deltax);
        if (row.startx < 0)
            for (int k = 0; k < 3; ++k) n[k] = add(n[k], imul(-row.startx, dn[k]));
        span_loops->phong(row.line, row.clipstartx, row.clipstopx, n, dn, lighting);
    }
};

} // namespace

void Phong(const ScreenVertex* corners) {
    Lit lit{corners, {{light[0], light[1], light[2]}, GOURAUD_COLORS, color * 65536}};
    ScanConvert(corners, lit);
}
