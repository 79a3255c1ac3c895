// The bitmap record of the texture file, as the one bitmap buffer holds it: width and height,
// then up to 4096 pixel bytes, row after row.
#pragma once

#include <cstdint>

namespace render {

constexpr int BITMAP_SIZE = 4104;

// Its header: width and height, each a little-endian signed 32-bit word.
inline std::int32_t BitmapWord(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24);
}

// A bitmap the buffer can hold and the painters can use: at least one pixel, at most 4096.
inline bool BitmapFits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width * height <= 4096;
}

} // namespace render
