// The one bitmap buffer: a record of the texture file (formats/texture.h), width and height and
// then up to 4096 pixel bytes, row after row.
#pragma once

#include "../formats/texture.h"

namespace render {

constexpr int BITMAP_SIZE = texture_file::MAX_RECORD;

} // namespace render
