// The model's stretching blit: a bitmap scaled into an axis-aligned rectangle of the screen.
#include "model_detail.h"

#include <algorithm>

namespace model {

using namespace detail;

void map_sprite(Screen& s, const Corner* rect, const std::uint8_t* record) {
    const i32 w = record_width(record), h = record_height(record);
    // A bitmap needs at least one pixel each way and no more pixels than the record holds;
    // any other is not drawn (our choice: the program never asks for one). But for the record
    // of 0 x 0, which the program draws as its background while no bitmap has loaded: the
    // rules' steps (lmaxx / deltax, lmaxy / deltay) are then 0, and every pixel reads the
    // record's first pixel byte.
    const bool empty = w == 0 && h == 0;
    if (!empty && (w < 1 || h < 1 || i64{w} * h > 4096)) return;
    const std::uint8_t* pixels = record + 8;

    const i32 lmaxx = sub(shl(w, 16), 1), lmaxy = sub(shl(h, 16), 1); // just under w and h
    const i32 maxx = sar(add(lmaxx, 1), 16);                          // the row stride, w
    const i32 intx = sar(rect[0].x, 16), inty = sar(rect[0].y, 16);
    const i32 deltax = sar(rect[1].x, 16) - intx; // right and bottom edges exclusive
    const i32 deltay = sar(rect[2].y, 16) - inty;
    if (deltax <= 0 || deltay <= 0) return;
    const i32 dx = div(lmaxx, deltax), dy = div(lmaxy, deltay);

    // Destination pixel (i, j) shows source column (i*dx) >> 16 of source row (j*dy) >> 16:
    // the sums of dx and dy, which never reach lmaxx and lmaxy, so never wrap. Only the part
    // on the screen is drawn (our choice; the program always asks for one inside it), with
    // the mapping of the whole rectangle.
    const i32 i0 = std::max(0, -intx), i1 = std::min(deltax, s.maxx - intx);
    const i32 j0 = std::max(0, -inty), j1 = std::min(deltay, s.maxy - inty);
    for (i32 j = j0; j < j1; ++j) {
        const i32 source_row = sar(mul(j, dy), 16);
        const std::size_t dest_row = static_cast<std::size_t>(inty + j) * s.maxx;
        for (i32 i = i0; i < i1; ++i)
            s.fb[dest_row + (intx + i)] = pixels[maxx * source_row + sar(mul(i, dx), 16)];
    }
}

} // namespace model
