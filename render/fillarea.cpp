// The flat fill: one colour over the whole face.
#include "rasterizers.h"

namespace render {

void FillArea(const ScreenVertex* corners, std::int32_t colour) {
    Flat flat{static_cast<std::uint8_t>(colour)};
    ScanConvert(CornersOf(flat, corners), flat);
}

} // namespace render
