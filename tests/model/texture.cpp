// The texture mapper of the model: u*w, v*w and w interpolated down the edges and across
// each row, divided exactly near the row's ends and at every sixteenth column, affine in
// between.
#include "model_detail.h"
#include "scan.h"

#include <algorithm>

namespace model {

using namespace detail;

namespace {

constexpr int kStride = 64;    // texel rows are 64 bytes apart, whatever the width
constexpr int kTexels = 4096;  // the texel array behind the record's two header words
constexpr int kGroup = 16;     // columns between exact divisions
constexpr int kGroupShift = 4; // log2 of kGroup

} // namespace

namespace detail {

std::uint8_t texel(const std::uint8_t* record, i32 r, i32 c) {
    // Rows and columns are never tested on the way here, and drift, a tiny or negative
    // inverse depth, or a tall narrow texture can put them anywhere. Our choice: take the
    // nearest texel of the texture (a header of no width or height counts as one texel),
    // and where that texel lies past the array (the rows after the 64th of a texture
    // narrower than 64), the same column in the last row the array holds.
    const i32 width = std::clamp(record_width(record), 1, kTexels);
    const i32 height = std::max(record_height(record), 1);
    c = std::clamp(c, 0, width - 1);
    r = std::clamp(r, 0, height - 1);
    r = std::min(r, (kTexels - 1 - c) / kStride);
    return record[8 + r * kStride + c];
}

} // namespace detail

void inverse_map(Screen& s, const Corner* c4, const std::uint8_t* record) {
    const i32 lmaxx = sub(mul(record_width(record), 65536), 1); // just under the width
    const i32 lmaxy = sub(mul(record_height(record), 65536), 1);

    // Corner k of the grid carries texture column U (0 on the left, lmaxx on the right)
    // and row V (0 at the top, lmaxy at the bottom); its edges carry U*w, V*w and w.
    scan::Carried<3> carried;
    for (int k = 0; k < 4; ++k) {
        const i32 U = (k & 1) ? lmaxx : 0;
        const i32 V = (k & 2) ? lmaxy : 0;
        const i32 w = c4[k].w;
        carried[k] = {fmul(U, w), fmul(V, w), w};
    }

    scan::walk(s, c4, carried,
               [&](const scan::Row& row, const scan::Edge<3>& left, const scan::Edge<3>& right) {
                   const i32 deltax = row.stopx - row.startx; // unclamped
                   if (deltax <= 0) return;
                   i32 scanx = left.value[0], scany = left.value[1], scanz = left.value[2];
                   i32 scandx = div(sub(right.value[0], left.value[0]), deltax);
                   i32 scandy = div(sub(right.value[1], left.value[1]), deltax);
                   i32 scandz = div(sub(right.value[2], left.value[2]), deltax);
                   s.pixels += static_cast<std::uint32_t>(deltax);
                   if (row.startx < 0) {
                       const i32 skipped = neg(row.startx);
                       scanx = add(scanx, mul(skipped, scandx));
                       scany = add(scany, mul(skipped, scandy));
                       scanz = add(scanz, mul(skipped, scandz));
                   }

                   // Head and tail: an exact division per pixel, and only where u*w, v*w and w
                   // are all positive; elsewhere the pixel keeps what the screen held.
                   auto exact = [&](i32 x) {
                       if (scany > 0 && scanx > 0 && scanz > 0)
                           scan::put(s, row.inty, x,
                                     texel(record, div(scany, scanz), div(scanx, scanz)));
                       scanx = add(scanx, scandx);
                       scany = add(scany, scandy);
                       scanz = add(scanz, scandz);
                   };

                   i32 x = row.clipstartx;
                   for (; x < row.clipstopx && x % kGroup != 0; ++x) exact(x);

                   // u and v here, whether or not a group follows. At a group boundary a w of 0
                   // (the row crossing the horizon) divides as the least positive w, 1, would.
                   auto divisor = [](i32 w) { return w == 0 ? 1 : w; };
                   i32 su = fd(scanx, divisor(scanz)), sv = fd(scany, divisor(scanz));
                   scandx = shl(scandx, kGroupShift);
                   scandy = shl(scandy, kGroupShift);
                   scandz = shl(scandz, kGroupShift);
                   i32 nextx = add(scanx, scandx), nexty = add(scany, scandy);

                   const i32 dwstop = row.clipstopx - row.clipstopx % kGroup;
                   for (; x < dwstop; x += kGroup) {
                       scanz = add(scanz, scandz); // w sixteen columns on
                       const i32 nextlx = fd(nextx, divisor(scanz));
                       const i32 nextly = fd(nexty, divisor(scanz));
                       const i32 du = sar(sub(nextlx, su), kGroupShift);
                       const i32 dv = sar(sub(nextly, sv), kGroupShift);
                       for (i32 k = 0; k < kGroup; ++k) // every pixel, no test
                           scan::put(s, row.inty, x + k,
                                     texel(record, sar(add(sv, mul(k, dv)), 16),
                                           sar(add(su, mul(k, du)), 16)));
                       scanx = nextx;
                       scany = nexty;
                       nextx = add(nextx, scandx);
                       nexty = add(nexty, scandy);
                       su = nextlx;
                       sv = nextly;
                   }
                   scandx = sar(scandx, kGroupShift);
                   scandy = sar(scandy, kGroupShift);
                   scandz = sar(scandz, kGroupShift);

                   for (; x < row.clipstopx; ++x) exact(x);
               });
}

} // namespace model
