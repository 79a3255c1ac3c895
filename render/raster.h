// The rasterizers: one projected four-cornered face into the frame buffer, one per method.
#pragma once

#include <cstdint>

#include "fixed.h"

namespace render {

// One projected corner as a rasterizer receives it.
struct ScreenVertex {
    Fixed x, y;       // screen column and row
    Fixed w;          // inverse depth
    Fixed c;          // Gouraud intensity: palette index with 16 fraction bits
    Fixed nx, ny, nz; // unit normal for the Phong methods
};

// Each is given the four corners of one face, in corner order.
void FillArea(const ScreenVertex* corners, std::int32_t colour);
void Gouraud(const ScreenVertex* corners);
void Phong(const ScreenVertex* corners);
void InverseMap(const ScreenVertex* corners, const std::uint8_t* texture);

} // namespace render
