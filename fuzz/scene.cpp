/*
 * Turns fuzzed bytes into a drawable scene and puts it into the program's global state. Decode
 * maps any input, however short, to a Scene and has Record build the bitmaps; Stage then sets up
 * the machine and loads the object once; Aim follows before each frame. Aim overwrites the globals
 * the drawing reads, so it relies on Stage having finished without Ended.
 */
#include "scene.h"

#include <cstdio>

#include "app/test.h"
#include "common.h"
#include "render/vector.h"

namespace fuzz {

const Method methods[7] = {
    {0, 64, 0}, {1, 128, 0}, {2, 64, 0}, {3, 96, 15}, {4, 128, 120}, {5, 32, 8}, {6, 118, 65},
};

std::vector<std::uint8_t> Record(std::uint8_t width_code, std::uint8_t height_code,
                                 std::uint32_t seed) {
    std::vector<std::uint8_t> r(BITMAP_SIZE, 0);
    if (width_code == 255) return r;
    const std::uint32_t width = 1 + width_code % 128u;
    // Bounds the height by the width: codes 63 and 63 give 64 x 64, exactly the 4096 pixels that
    // fit behind the 8 header bytes.
    const std::uint32_t height = 1 + height_code % (4096u / width);
    for (int k = 0; k < 4; ++k) {
        r[k] = static_cast<std::uint8_t>(width >> (8 * k));
        r[4 + k] = static_cast<std::uint8_t>(height >> (8 * k));
    }
    // The same seed repeats the same pixels, so an input replays identically.
    for (std::size_t i = 8; i < r.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        r[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return r;
}

Scene Decode(const std::uint8_t* data, std::size_t size) {
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(Word(data, size, at, 1)); };
    Scene s;
    s.texture = Record(byte(0), byte(1), byte(4));
    // Code 254 leaves back empty, which Stage passes on as null; 255 still yields a record, of
    // size 0 x 0.
    if (byte(2) != 254) s.back = Record(byte(2), byte(3), byte(4) + 1u);
    s.x = static_cast<std::int32_t>(Word(data, size, 5, 2));
    s.z = static_cast<std::int32_t>(Word(data, size, 7, 2));
    const std::uint32_t raw = Word(data, size, 9, 4);
    switch (byte(13) % 4) {
    case 0:
        s.radius = 0x20000; // as at start
        break;
    case 1:
        // Runs from 57344 to 177152; a remainder of 24 gives 0x20000, the starting distance.
        s.radius = static_cast<std::int32_t>(57344 + raw % 40 * 3072); // where the keys go
        break;
    case 2:
        s.radius = static_cast<std::int32_t>(raw); // anything: the keys can wrap it
        break;
    default:
        s.radius = static_cast<std::int32_t>(raw % 0x100000);
        break;
    }
    s.lightx = byte(14) * 4;
    s.lightz = byte(15) * 4;
    s.dx = static_cast<std::int8_t>(byte(16));
    s.dz = static_cast<std::int8_t>(byte(17));
    s.radius_step = static_cast<std::int8_t>(byte(18)) * 3072;
    // Each nibble becomes -8 to 7, so 0x99 means a speed of 1 for both.
    s.lightdx = (byte(19) & 15) - 8;
    s.lightdz = (byte(19) >> 4) - 8;
    s.large = (byte(20) & 7) == 0;
    s.color_shift = byte(21);
    s.shades_shift = byte(22);
    s.frames = 1 + byte(23) % 3;
    if (size > SCENE_HEADER) {
        // Borrowed, not copied: the input must outlive the scene.
        s.text = data + SCENE_HEADER;
        s.text_size = size - SCENE_HEADER;
    }
    return s;
}

void Stage(const Scene& s) {
    FreshMachine(s.large);
    SetUpHide();
    std::FILE* file = Stream(s.text, s.text_size);
    try {
        Init(file);
    } catch (const Ended&) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    SetBackGround(s.back.empty() ? nullptr : s.back.data());
}

void Aim(const Scene& s, const Method& m, int k) {
    mode = m.mode;
    // The sum wraps to a signed byte: 130 becomes -126.
    color = static_cast<std::int8_t>(m.color + s.color_shift);
    GOURAUD_COLORS = m.shades + s.shades_shift;
    // Computed from the start, not from the previous frame, so frame k needs no earlier one.
    x = add(s.x, imul(k, s.dx));
    z = add(s.z, imul(k, s.dz));
    radius = add(s.radius, imul(k, s.radius_step));
    lightx = add(s.lightx, imul(k, s.lightdx));
    lightz = add(s.lightz, imul(k, s.lightdz));
    dx = dz = lightdx = lightdz = 0; // the angles above are where the speeds have taken them
    EyeUpdate();
    LightUpdate();
}

} // namespace fuzz
