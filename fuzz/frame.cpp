// Whole frames: a fuzzed small object and bitmaps, every method, several eye positions and
// distances. Outside the spans just drawn the screen must show the background.
#include <cstring>
#include <string>

#include "app/test.h"
#include "common.h"
#include "display/asm.h"
#include "harness.h"
#include "render/vector.h"
#include "scene.h"

namespace fuzz {

// The pixels that the last frame did not draw are the background's.
static void CheckLeftBehind(const std::string& what) {
    FUZZ_CHECK(oldfirsty >= 0 && oldlasty <= MAXY, what + ": row range off the screen");
    for (std::int32_t y = 0; y < MAXY; ++y) {
        const std::uint8_t* row = screen + static_cast<std::size_t>(y) * MAXX;
        const std::uint8_t* back = background + static_cast<std::size_t>(y) * MAXX;
        std::int32_t from = MAXX, to = MAXX;
        if (y >= oldfirsty && y < oldlasty && oldfirst[y] < oldlast[y]) {
            from = oldfirst[y];
            to = oldlast[y];
            FUZZ_CHECK(from >= 0 && to <= MAXX, what + ": span off the screen");
        }
        FUZZ_CHECK(std::memcmp(row, back, static_cast<std::size_t>(from)) == 0 &&
                       std::memcmp(row + to, back + to, static_cast<std::size_t>(MAXX - to)) == 0,
                   what + ": row " + std::to_string(y) + " left behind");
    }
}

int Frame(const std::uint8_t* data, std::size_t size) {
    const Scene s = Decode(data, size);
    Survive survive;
    try {
        Stage(s);
        for (const Method& m : methods)
            for (int k = 0; k < s.frames; ++k) {
                Aim(s, m, k);
                Refresh(s.texture.data());
                CheckLeftBehind("mode " + std::to_string(m.mode) + ", frame " + std::to_string(k));
            }
    } catch (const Ended&) {
        // the loader refused the object, or a divide by zero ended the program
    }
    Release();
    return 0;
}

} // namespace fuzz
