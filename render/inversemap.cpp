// Texture mapping: u·w, v·w and w interpolated in screen space, divided exactly near the row
// ends and at every sixteenth column, affine in between.
#include <algorithm>

#include "bitmap.h"
#include "scan.h"
#include "spans.h"

namespace render {

namespace {

struct Mapped {
    struct Pairs {
        Fixed uw, duw, vw, dvw, w, dw;
    };
    const ScreenVertex* corner;
    Fixed lmaxx, lmaxy; // just under the texture's width and height
    Texture texture;

    // Texture coordinates of the corners: columns from 0 towards 1, rows from 0 towards 2.
    Fixed U(int k) const { return (k & 1) ? lmaxx : 0; }
    Fixed V(int k) const { return (k & 2) ? lmaxy : 0; }
    Fixed UW(int k) const { return imul(U(k) >> 8, corner[k].w >> 8); }
    Fixed VW(int k) const { return imul(V(k) >> 8, corner[k].w >> 8); }

    void start(Pairs& p, int a, int b, Fixed D) {
        p.w = corner[a].w;
        p.uw = UW(a);
        p.vw = VW(a);
        p.dw = fd(sub(corner[b].w, corner[a].w), D);
        p.duw = fd(sub(UW(b), p.uw), D);
        p.dvw = fd(sub(VW(b), p.vw), D);
    }
    void step(Pairs& p) {
        p.uw = add(p.uw, p.duw);
        p.vw = add(p.vw, p.dvw);
        p.w = add(p.w, p.dw);
    }

    void span(const Edge<Pairs>& left, const Edge<Pairs>& right, const Row& row) {
        const std::int32_t deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        Scan scan;
        scan.x = left.p.uw;
        scan.dx = idiv(sub(right.p.uw, left.p.uw), deltax);
        scan.y = left.p.vw;
        scan.dy = idiv(sub(right.p.vw, left.p.vw), deltax);
        scan.z = left.p.w;
        scan.dz = idiv(sub(right.p.w, left.p.w), deltax);
        pixels += static_cast<std::uint32_t>(deltax);
        if (row.startx < 0) {
            scan.x = add(scan.x, imul(-row.startx, scan.dx));
            scan.y = add(scan.y, imul(-row.startx, scan.dy));
            scan.z = add(scan.z, imul(-row.startx, scan.dz));
        }
        span_loops->texture(row.line, row.clipstartx, row.clipstopx, scan, texture);
    }
};

} // namespace

void InverseMap(const ScreenVertex* corners, const std::uint8_t* texture) {
    Mapped mapped;
    mapped.corner = corners;
    const std::int32_t width = texture_file::Width(texture), height = texture_file::Height(texture);
    mapped.lmaxx = sub(imul(width, 65536), 1);
    mapped.lmaxy = sub(imul(height, 65536), 1);
    mapped.texture = {texture + 8, width, height, std::clamp(height, 0, 64),
                      std::clamp(width, 0, 64)};
    ScanConvert(corners, mapped);
}

} // namespace render
