// The texture file and the one bitmap buffer that its bitmaps are loaded into, one at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../render/bitmap.h"

namespace app {

extern std::FILE* f;         // the texture file, open for the whole run
extern std::uint8_t* bitmap; // the one bitmap buffer: width, height, up to 4096 pixels

// Loads bitmap n of the texture file into bitmap. A record that cannot be used (past the
// directory, outside the file, smaller than 1 x 1 or larger than 4096 pixels) is not loaded:
// bitmap keeps what it held.
void Seek(std::int32_t n);

} // namespace app
