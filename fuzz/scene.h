// A scene made from fuzzed bytes, for the whole-frame harnesses: a small object (as object file
// text, through the loader), a texture and a background bitmap, the screen size, the eye and the
// light, and how the methods are set.
//
// The first 24 bytes are the header (missing bytes read as 0), the rest is the object file:
//   0, 1    texture width and height codes     2, 3   the same for the background
//   4       seed of the bitmaps' pixels        5-8    eye azimuth, elevation (16 bits each)
//   9-12    eye distance                       13     how the distance is read (below)
//   14, 15  light angles                       16-18  eye speeds and distance step per frame
//   19      light speeds (two nibbles)         20     low 3 bits 0: 640 x 480, else 320 x 200
//   21      added to each method's colour      22     added to each method's shade count
//   23      frames per method, 1 to 3
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/methods.h"

namespace fuzz {

constexpr std::size_t SCENE_HEADER = 24;

struct Scene {
    bool large = false;
    std::vector<std::uint8_t> texture, back; // bitmap records of 4104 bytes; back empty: none
    std::int32_t x = 0, z = 0, dx = 0, dz = 0, radius = 0, radius_step = 0;
    std::int32_t lightx = 0, lightz = 0, lightdx = 0, lightdz = 0;
    int color_shift = 0, shades_shift = 0, frames = 1;
    const std::uint8_t* text = nullptr; // the object file
    std::size_t text_size = 0;
};

Scene Decode(const std::uint8_t* data, std::size_t size);

// A bitmap record from its width and height codes: 255 gives the 0 x 0 record of an empty
// buffer; otherwise a width of 1 to 128 and a height that keeps the pixels at most 4096.
std::vector<std::uint8_t> Record(std::uint8_t width_code, std::uint8_t height_code,
                                 std::uint32_t seed);

// The program's start-up on the scene: the screen, the span tables, the object through the
// loader and the background. May end through Ended when the loader refuses the object.
void Stage(const Scene& s);

// Method m, with the colour and shade count the keys leave it (tests/support/methods.h) moved
// by the scene's, and the eye and the light of frame k of it, set as the keys and the frame loop
// set them; the view and the light recomputed.
void Aim(const Scene& s, const MethodSetting& m, int k);

} // namespace fuzz
