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

// Any PNG file made into that square as Fit makes it of the whole picture, in 8-bit colour with
// transparent parts laid over black (the colour of entry 0). The picture is read row by row
// into the square's sums, so the memory it takes does not grow with the picture's size.
bool FitPng(const std::string& path, bool crop, Rgb* out, std::string* error);

} // namespace picture
