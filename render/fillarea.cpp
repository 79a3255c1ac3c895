// The flat fill: one colour over the whole face.
#include <cstring>

#include "scan.h"

namespace {

struct Flat {
    struct Pairs {};
    std::uint8_t colour;

    void start(Pairs&, int, int, Fixed) {}
    void step(Pairs&) {}
    void span(const Edge<Pairs>&, const Edge<Pairs>&, const Row& row) {
        if (row.clipstopx <= row.clipstartx) return;
        pixels += static_cast<std::uint32_t>(row.clipstopx - row.clipstartx);
        // The C library's fill: the widest stores the processor offers.
        std::memset(row.line + row.clipstartx, colour,
                    static_cast<std::size_t>(row.clipstopx - row.clipstartx));
    }
};

} // namespace

void FillArea(const ScreenVertex* corners, std::int32_t colour) {
    Flat flat{static_cast<std::uint8_t>(colour)};
    ScanConvert(corners, flat);
}
