// Gouraud shading: intensities interpolated down the edges and across each row.
#include "rasterizers.h"

namespace render {

void Gouraud(const ScreenVertex* corners) {
    Shaded shaded;
    ScanConvert(CornersOf(shaded, corners), shaded);
}

} // namespace render
