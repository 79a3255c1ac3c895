// The texture file as the tools see it: the palette and every entry of the directory, read
// whole, and written back in the same layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "../formats/texture.h"

namespace gfx {

// Red, green, blue per entry, 6-bit levels.
using Palette = std::array<std::uint8_t, texture_file::PALETTE_SIZE>;

struct Bitmap {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // palette indices, row after row
    // Empty when the program loads it; otherwise why it skips it (it is kept as it is).
    std::string unloadable;
};

struct TextureFile {
    Palette palette{};
    std::vector<Bitmap> bitmaps;
};

// Reads a texture file. The file stores no count: the directory runs from the palette up to
// the first byte that a record takes. False with the reason when the file is not one.
bool Read(const std::string& path, TextureFile* out, std::string* error);

// Writes the palette, the directory and the records one after another.
bool Write(const std::string& path, const TextureFile& file, std::string* error);

// 6-bit DAC level to 8 bits, so that 63 becomes 255 (as the program's frame dumps do it).
inline std::uint8_t Widen(std::uint8_t level) {
    return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

} // namespace gfx
