// Texture mapping: u·w, v·w and w interpolated in screen space, divided exactly near the row
// ends and at every sixteenth column, affine in between.
#include <algorithm>
#include <cstring>

#include "scan.h"

namespace {

Fixed lmaxx, lmaxy;         // just under the texture's width and height
std::int32_t width, height; // the header's size
const std::uint8_t* texels; // rows 64 bytes apart whatever the width

// The texel at row r, column c. A coordinate off the texture (the truncated steps drift, far
// corners have tiny w) is brought back to the nearest texel inside both the texture and the
// 4096-byte array, so no read leaves either.
inline std::uint8_t Texel(std::int32_t r, std::int32_t c) {
    c = std::clamp(c, 0, std::min(std::max(width, 1) - 1, 4095));
    r = std::clamp(r, 0, std::max(height, 1) - 1);
    if (std::int64_t{r} * 64 + c > 4095) r = (4095 - c) / 64;
    return texels[r * 64 + c];
}

// Rows and columns that a group may read without clamping: inside the texture and inside the
// first 64 columns, so that every row * 64 + column lies in the array.
std::int32_t inside_rows, inside_columns;

// Whether start + k * step, k from 0 to 15, stays in the texels 0 to limit - 1. The ends are
// formed without wrapping, so everything between them lies between them.
inline bool Inside(Fixed start, Fixed step, std::int32_t limit) {
    const std::int64_t first = start, end = first + 15 * std::int64_t{step};
    const std::int64_t top = std::int64_t{limit} << 16;
    return first >= 0 && first < top && end >= 0 && end < top;
}

struct Mapped {
    struct Pairs {
        Fixed uw, duw, vw, dvw, w, dw;
    };
    const ScreenVertex* corner;

    // Texture coordinates of the corners: columns from 0 towards 1, rows from 0 towards 2.
    static Fixed U(int k) { return (k & 1) ? lmaxx : 0; }
    static Fixed V(int k) { return (k & 2) ? lmaxy : 0; }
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
        static std::int32_t deltax, x, dwstop;
        static Fixed scanx, scany, scanz, scandx, scandy, scandz, nextx, nexty, nextlx, nextly;
        static Fixed su, sv, du, dv;
        deltax = row.stopx - row.startx;
        if (deltax <= 0) return;
        scanx = left.p.uw;
        scandx = idiv(sub(right.p.uw, left.p.uw), deltax);
        scany = left.p.vw;
        scandy = idiv(sub(right.p.vw, left.p.vw), deltax);
        scanz = left.p.w;
        scandz = idiv(sub(right.p.w, left.p.w), deltax);
        pixels += static_cast<std::uint32_t>(deltax);
        if (row.startx < 0) {
            scanx = add(scanx, imul(-row.startx, scandx));
            scany = add(scany, imul(-row.startx, scandy));
            scanz = add(scanz, imul(-row.startx, scandz));
        }
        // Near the ends every pixel is divided exactly; one whose uw, vw or w is not positive
        // keeps what the frame buffer held.
        auto exact = [&row] {
            if (scany > 0 && scanx > 0 && scanz > 0)
                row.line[x] = Texel(scany / scanz, scanx / scanz);
            scanx = add(scanx, scandx);
            scany = add(scany, scandy);
            scanz = add(scanz, scandz);
        };
        x = row.clipstartx;
        for (; x < row.clipstopx && (x & 15) != 0; ++x) exact();

        su = fd(scanx, scanz);
        sv = fd(scany, scanz);
        scandx = scandx << 4;
        scandy = scandy << 4;
        scandz = scandz << 4;
        nextx = add(scanx, scandx);
        nexty = add(scany, scandy);
        dwstop = row.clipstopx & ~15;
        for (; x < dwstop; x += 16) {
            scanz = add(scanz, scandz);
            nextlx = fd(nextx, scanz);
            nextly = fd(nexty, scanz);
            du = sub(nextlx, su) >> 4;
            dv = sub(nextly, sv) >> 4;
            std::uint8_t group[16];
            if (Inside(sv, dv, inside_rows) && Inside(su, du, inside_columns)) {
                // The whole group lies on the texture: no texel needs bringing back.
                for (int k = 0; k < 16; ++k)
                    group[k] = texels[((sv + k * dv) >> 16) * 64 + ((su + k * du) >> 16)];
            } else {
                for (int k = 0; k < 16; ++k)
                    group[k] = Texel(add(sv, imul(k, dv)) >> 16, add(su, imul(k, du)) >> 16);
            }
            std::memcpy(row.line + x, group, 16); // four 32-bit stores
            scanx = nextx;
            scany = nexty;
            nextx = add(nextx, scandx);
            nexty = add(nexty, scandy);
            su = nextlx;
            sv = nextly;
        }
        scandx = scandx >> 4;
        scandy = scandy >> 4;
        scandz = scandz >> 4;
        for (; x < row.clipstopx; ++x) exact();
    }
};

} // namespace

void InverseMap(const ScreenVertex* corners, const std::uint8_t* texture) {
    static Mapped mapped;
    width = BitmapWord(texture);
    height = BitmapWord(texture + 4);
    lmaxx = sub(imul(width, 65536), 1);
    lmaxy = sub(imul(height, 65536), 1);
    texels = texture + 8;
    inside_rows = std::clamp(height, 0, 64);
    inside_columns = std::clamp(width, 0, 64);
    mapped.corner = corners;
    ScanConvert(corners, mapped);
}
