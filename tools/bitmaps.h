// The texture file: palette and procedural bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../formats/texture.h"

// Palette layout. The renderer indexes "base + shade" with bases 32, 64 and 96 and shades
// of up to +-15, and paints face k of the flat-colour method with 128 + k (and 32/64/96 + k).
namespace pal {
inline constexpr int kGrey = 1, kGreyCount = 15;         // 1..15 neutral greys, dark to light
inline constexpr int kRed = 16, kGreen = 48, kBlue = 80; // three 32-entry shading ramps
inline constexpr int kRampCount = 32;
inline constexpr int kFlat = 112, kFlatCount = 80; // 112..191 distinct flat colours
inline constexpr int kHues = 16;                   // flat colours come in bands of 16 hues
inline constexpr int kWood = 192, kWoodCount = 32; // 192..223 browns, dark to light
inline constexpr int kSky = 224, kSkyCount = 32;   // 224..255 night blue to white
} // namespace pal

using Palette = std::array<uint8_t, texture_file::PALETTE_SIZE>;

struct Bitmap {
    int width = 64, height = 64;
    std::vector<uint8_t> pixels; // row after row
    std::string name;
};

Palette MakePalette();
std::vector<Bitmap> MakeBitmaps();

// Empty when the palette keeps its promises (black at 0, monotonic ramps, distinct flat
// colours), otherwise the first problem.
std::string CheckPalette(const Palette& p);

// The whole texture file: palette, directory, records.
std::vector<uint8_t> FormatTextureFile(const Palette& p, const std::vector<Bitmap>& bitmaps);
