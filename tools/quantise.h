// Pictures into palette indices: the colours chosen by libimagequant for the palette entries
// that are free, around the entries that must keep theirs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "gfxfile.h"
#include "picture.h"

namespace quantise {

// The entries the other methods need as they are: black, the shading bands around the base
// colours 32, 64 and 96 (16 to 111: the lit flat and Phong methods reach 8 entries either side,
// Gouraud 15) and the flat colours of the faces (112 to 191). The rest, 1 to 15 and 192 to
// 255, are free for the pictures' own colours.
bool Kept(int entry);

struct Result {
    gfx::Palette palette{};
    std::vector<std::vector<std::uint8_t>> pixels; // one bitmap per picture
    std::array<bool, 256> changed{};               // entries whose colour is new
};

// Chooses colours for the free entries (all entries keep theirs when keep_palette is set)
// from all the pictures together, and maps every picture onto the whole palette with
// Floyd-Steinberg dithering. busy[] counts the pixels of the bitmaps that stay, by entry:
// entries they use are given new colours only when the others do not suffice, and their
// colours weigh lightly in the choice.
bool Quantise(const std::vector<picture::Rgb>& pictures, const gfx::Palette& base,
              bool keep_palette, const std::array<int, 256>& busy, Result* out, std::string* error);

// Puts every pixel whose entry changed colour onto the entry nearest its old colour. Returns
// the number of pixels moved.
int Remap(gfx::Bitmap* bitmap, const gfx::Palette& before, const Result& after);

} // namespace quantise
