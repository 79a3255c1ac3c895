// Phong shading: normals interpolated down the edges and across each row, lit exactly at every
// eighth column and interpolated in between.
#include "rasterizers.h"

namespace render {

void Phong(const ScreenVertex* corners) {
    Lighted lit{FrameLighting()};
    ScanConvert(CornersOf(lit, corners), lit);
}

} // namespace render
