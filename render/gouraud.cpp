// Gouraud shading: intensities interpolated down the edges and across each row.
#include "scan.h"
#include "spans.h"

namespace {

struct Shaded {
    struct Pairs {
        Fixed c, dc; // intensity and its step per row
    };
    const ScreenVertex* corner;

    void start(Pairs& p, int a, int b, Fixed D) {
        p.c = corner[a].c;
        p.dc = fd(sub(corner[b].c, corner[a].c), D);
    }
    void step(Pairs& p) { p.c = add(p.c, p.dc); }

    void span(const Edge<Pairs>& left, const Edge<Pairs>& right, const Row& row) {
        const std::int32_t deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        pixels += static_cast<std::uint32_t>(deltax); // the whole row, on the screen or not
        const Fixed dc = idiv(sub(right.p.c, left.p.c), deltax);
        Fixed c = left.p.c;
        // Column 0 gets the value the unclipped row has there.
        if (row.startx < 0) c = add(c, imul(-row.startx, dc));
        span_loops->gouraud(row.line, row.clipstartx, row.clipstopx, c, dc);
    }
};

} // namespace

void Gouraud(const ScreenVertex* corners) {
    Shaded shaded{corners};
    ScanConvert(corners, shaded);
}
