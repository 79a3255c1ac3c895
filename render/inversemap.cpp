// Texture mapping: u·w, v·w and w interpolated in screen space, divided exactly near the row
// ends and at every sixteenth column, affine in between.
#include "rasterizers.h"

namespace render {

void InverseMap(const ScreenVertex* corners, const std::uint8_t* texture) {
    Mapped mapped(texture);
    ScanConvert(CornersOf(mapped, corners), mapped);
}

} // namespace render
