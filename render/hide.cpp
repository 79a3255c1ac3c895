// Dirty spans: what each frame drew, row by row, and the background copied back where the next
// frame did not draw again.
#include <cstdlib>
#include <cstring>

#include "../display/asm.h"
#include "vector.h"

std::int32_t *firstx, *last, *oldfirst, *oldlast;
std::int32_t firsty, lasty, oldfirsty, oldlasty;

void SetUpHide() {
    std::size_t size = sizeof(std::int32_t) * static_cast<std::size_t>(MAXY);
    firstx = static_cast<std::int32_t*>(std::malloc(size));
    last = static_cast<std::int32_t*>(std::malloc(size));
    oldfirst = static_cast<std::int32_t*>(std::malloc(size));
    oldlast = static_cast<std::int32_t*>(std::malloc(size));
    Abort(firstx == nullptr, "malloc failed");
    Abort(oldlast == nullptr, "malloc failed");
    Abort(oldfirst == nullptr, "malloc failed");
    Abort(last == nullptr, "malloc failed");
    std::memset(firstx, 0, size);
    std::memset(last, 0, size);
    std::memset(oldfirst, 0, size);
    std::memset(oldlast, 0, size);
    firsty = MAXY;
    lasty = 0;
    oldfirsty = 0;
    oldlasty = 0;
}

// Copies columns a to b - 1 of row y back from the background.
static void restore(std::int32_t y, std::int32_t a, std::int32_t b) {
    if (b <= a) return;
    std::size_t at = static_cast<std::size_t>(y) * MAXX + a;
    std::memcpy(screen + at, background + at, static_cast<std::size_t>(b - a));
}

static void retire(std::int32_t y) {
    oldfirst[y] = firstx[y];
    oldlast[y] = last[y];
    firstx[y] = MAXX;
    last[y] = 0;
}

void hide() {
    std::int32_t y;
    // Rows above the overlap of the two row ranges.
    if (firsty > oldfirsty) {
        for (y = oldfirsty; y < firsty; ++y) restore(y, oldfirst[y], oldlast[y]);
    } else {
        for (y = firsty; y < oldfirsty; ++y) retire(y);
    }
    // Rows in both: the ends of the old span that the new one leaves uncovered.
    for (; y < oldlasty && y < lasty; ++y) {
        if (firstx[y] > oldfirst[y]) restore(y, oldfirst[y], firstx[y]);
        if (last[y] < oldlast[y]) restore(y, last[y], oldlast[y]);
        retire(y);
    }
    // Rows below the overlap.
    if (lasty < oldlasty) {
        for (; y < oldlasty; ++y) restore(y, oldfirst[y], oldlast[y]);
    } else {
        for (; y < lasty; ++y) retire(y);
    }
    oldfirsty = firsty;
    oldlasty = lasty;
    firsty = MAXY;
    lasty = 0;
}
