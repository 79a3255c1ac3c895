// The background picture: a bitmap stretched over the screen, kept for restoring.
#include <cstdlib>
#include <cstring>

#include "../display/display.h"
#include "bitmap.h"
#include "frame.h"
#include "scan.h"

namespace render {

std::uint8_t* background;

void MapSprite(const ScreenVertex* rect, const std::uint8_t* bitmap) {
    const std::int32_t w = texture_file::Width(bitmap), h = texture_file::Height(bitmap);
    // The bitmap buffer holds a record of 0 x 0 until the first bitmap loads (a texture file
    // with none that can be used leaves it so). Its stretch is drawn all the same: both steps
    // come out 0 and every pixel shows the record's first pixel byte, 0. Drawing nothing would
    // leave the screen as it stood, the object on it, to be kept as the background.
    const bool empty = w == 0 && h == 0;
    if (!texture_file::Loadable(w, h) && !empty) return; // no pixels to show
    const Fixed lmaxx = (w << 16) - 1, lmaxy = (h << 16) - 1;
    const std::int32_t maxx = (lmaxx + 1) >> 16;
    const std::int32_t inty = rect[0].y >> 16, intx = rect[0].x >> 16;
    const std::int32_t deltax = (rect[1].x >> 16) - intx, deltay = (rect[2].y >> 16) - inty;
    if (deltax <= 0 || deltay <= 0) return;
    const Fixed dy = lmaxy / deltay;
    const Fixed dx = lmaxx / deltax;
    // The rectangles of the zoom lie inside the screen; others are clipped to it.
    const std::int32_t from = intx < 0 ? -intx : 0;
    const std::int32_t to = intx + deltax > display::MAXX ? display::MAXX - intx : deltax;
    const std::uint8_t* texels = bitmap + 8;
    Fixed y = 0;
    for (std::int32_t row = inty; row < inty + deltay; ++row, y += dy) {
        if (row < 0 || row >= display::MAXY || from >= to) continue;
        const std::uint8_t* source = texels + maxx * (y >> 16);
        std::uint8_t* line = display::screen + static_cast<std::size_t>(row) * display::MAXX;
        StoreRow(line, intx + from, intx + to,
                 [&](std::int32_t x) -> std::uint32_t { return source[((x - intx) * dx) >> 16]; });
    }
}

void SetBackGround(const std::uint8_t* bitmap) {
    const std::size_t size = static_cast<std::size_t>(display::MAXX) * display::MAXY;
    if (!background) {
        background = static_cast<std::uint8_t*>(std::malloc(size));
        display::Abort(background == nullptr, "cant allocate background");
    }
    if (!bitmap) {
        std::memset(background, 0, size);
        std::memset(display::screen, 0, size);
        return;
    }
    ScreenVertex rect[4] = {};
    const Fixed hx = (display::MAXX / 2) << 16, hy = (display::MAXY / 2) << 16;
    const Fixed step = fd(hy, hx) << 2;
    // Grows out of the centre, four pixels wider on either side at every step.
    for (Fixed off = 0, sum = 0; off < hx; off += 4 * 65536, sum += step) {
        rect[0].x = hx - off;
        rect[0].y = hy - sum;
        rect[1].x = hx + off;
        rect[2].y = hy + sum;
        MapSprite(rect, bitmap);
    }
    rect[0].x = 0;
    rect[0].y = 0;
    rect[1].x = display::MAXX << 16;
    rect[2].y = display::MAXY << 16;
    MapSprite(rect, bitmap);
    std::memcpy(background, display::screen, size);
}

} // namespace render
