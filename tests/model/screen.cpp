// The screen: span tables, background picture and the restore behind the object.
#include "model_detail.h"

#include <algorithm>
#include <stdexcept>

namespace model {

using namespace detail;

void Screen::init(int width, int height) {
    if (width < 0 || height < 0) throw std::invalid_argument("Screen::init: negative size");
    maxx = width;
    maxy = height;
    fb.assign(static_cast<std::size_t>(width) * height, 0);
    background.clear();
    firstx.assign(height, 0);
    last.assign(height, 0);
    oldfirst.assign(height, 0);
    oldlast.assign(height, 0);
    firsty = height; // current record empty
    lasty = 0;
    oldfirsty = 0; // previous record (0, 0): nothing to restore
    oldlasty = 0;
    pixels = 0;
}

void set_background(Screen& s, const std::uint8_t* record) {
    const std::size_t size = static_cast<std::size_t>(s.maxx) * s.maxy;
    if (s.background.size() != size) s.background.assign(size, 0); // allocated once
    if (record == nullptr) {
        std::fill(s.background.begin(), s.background.end(), 0);
        std::fill(s.fb.begin(), s.fb.end(), 0);
        return;
    }
    const i32 hx = shl(s.maxx / 2, 16), hy = shl(s.maxy / 2, 16);
    const i32 step = shl(fd(hy, hx), 2);
    Corner rect[4] = {};
    // The zoom from the centre; the final blit covers it all.
    for (i32 off = 0, sum = 0; off < hx; sum = add(sum, step), off = add(off, 4 * 65536)) {
        rect[0].x = sub(hx, off);
        rect[0].y = sub(hy, sum);
        rect[1].x = add(hx, off);
        rect[2].y = add(hy, sum);
        map_sprite(s, rect, record);
    }
    rect[0].x = 0;
    rect[0].y = 0;
    rect[1].x = shl(s.maxx, 16);
    rect[2].y = shl(s.maxy, 16);
    map_sprite(s, rect, record);
    s.background = s.fb;
}

namespace {

void restore(Screen& s, i32 y, i32 a, i32 b) {
    if (b <= a) return;
    if (y < 0 || y >= s.maxy || a < 0 || b > s.maxx)
        throw std::logic_error("model: restore outside the screen");
    if (s.background.size() != s.fb.size())
        throw std::logic_error("model: hide needs set_background first");
    const std::size_t row = static_cast<std::size_t>(y) * s.maxx;
    std::copy(s.background.begin() + row + a, s.background.begin() + row + b,
              s.fb.begin() + row + a);
}

void retire(Screen& s, i32 y) {
    s.oldfirst.at(y) = s.firstx.at(y);
    s.oldlast.at(y) = s.last.at(y);
    s.firstx.at(y) = s.maxx;
    s.last.at(y) = 0;
}

} // namespace

void hide(Screen& s) {
    i32 y;
    // Rows above the overlap of the two row ranges.
    if (s.firsty > s.oldfirsty) {
        for (y = s.oldfirsty; y < s.firsty; ++y) restore(s, y, s.oldfirst.at(y), s.oldlast.at(y));
    } else {
        for (y = s.firsty; y < s.oldfirsty; ++y) retire(s, y);
    }
    // Rows in both ranges: restore the uncovered ends of the old span.
    for (; y < s.oldlasty && y < s.lasty; ++y) {
        if (s.firstx.at(y) > s.oldfirst.at(y)) restore(s, y, s.oldfirst.at(y), s.firstx.at(y));
        if (s.last.at(y) < s.oldlast.at(y)) restore(s, y, s.last.at(y), s.oldlast.at(y));
        retire(s, y);
    }
    // Rows below the overlap.
    if (s.lasty < s.oldlasty) {
        for (; y < s.oldlasty; ++y) restore(s, y, s.oldfirst.at(y), s.oldlast.at(y));
    } else {
        for (; y < s.lasty; ++y) retire(s, y);
    }
    s.oldfirsty = s.firsty;
    s.oldlasty = s.lasty;
    s.firsty = s.maxy;
    s.lasty = 0;
}

} // namespace model
