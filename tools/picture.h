// Pictures for the texture file: PNG in and out, and the fitting of any picture into a bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfxfile.h"

namespace picture {

// 8-bit red, green, blue per pixel, row after row.
struct Rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Any PNG, as 8-bit colour; transparent parts are laid over black, the colour of entry 0.
bool ReadPng(const std::string& path, Rgb* out, std::string* error);

// An indexed PNG of the bitmap with all 256 entries of the palette, widened to 8 bits.
bool WritePng(const std::string& path, const gfx::Bitmap& bitmap, const gfx::Palette& palette,
              std::string* error);

// The side of the bitmaps made from pictures. The texture mapper reads rows 64 bytes apart and
// the program stretches every bitmap over a whole face or the whole screen, so a picture keeps
// its proportions only inside a full square.
inline constexpr int kSide = 64;

// The picture scaled into a kSide x kSide square, keeping its proportions: whole, centred
// between black bars (fit), or filling the square with the overflow cut off evenly on both
// sides (crop). Each pixel of the square is the mean of the picture over the area it covers,
// weighted by how much of each picture pixel lies in it.
Rgb Fit(const Rgb& in, bool crop);

} // namespace picture
