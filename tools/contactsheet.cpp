// Lays every bitmap of a texture file out on the frame buffer, with the palette underneath, and
// writes the picture as a PNG: a look at the texture file as the program will show it.
//
//   contactsheet texture.gfx sheet.png
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/texture.h"
#include "display/display.h"
#include "platform/controls/host.h"

using namespace app;
using namespace display;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: contactsheet TEXTURE_FILE OUTPUT.png\n");
        return 1;
    }
    f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "contactsheet: cannot open %s\n", argv[1]);
        return 1;
    }
    if (std::fread(palette, 1, texture_file::PALETTE_SIZE, f) != texture_file::PALETTE_SIZE) {
        std::fprintf(stderr, "contactsheet: %s has no palette\n", argv[1]);
        return 1;
    }
    setenv("GO32", "driver", 1);
    GraphMode();
    SetPalette();
    static std::uint8_t buffer[render::BITMAP_SIZE];
    bitmap = buffer;

    // Nine bitmaps a row, 70 pixels apart; a bitmap that does not load (the end of the
    // directory) ends the sheet.
    const int cell = 70, per_row = 9, rows = 6;
    int shown = 0;
    for (int n = 0; n < per_row * rows; ++n) {
        std::memset(buffer, 0, texture_file::RECORD_HEADER);
        Seek(n);
        const std::int32_t w = texture_file::Width(buffer), h = texture_file::Height(buffer);
        if (w < 1 || h < 1) break;
        int x0 = 5 + (n % per_row) * cell, y0 = 5 + (n / per_row) * cell;
        for (int y = 0; y < h && y < 64; ++y)
            for (int x = 0; x < w && x < 64; ++x)
                screen[(y0 + y) * MAXX + x0 + x] = buffer[texture_file::RECORD_HEADER + y * w + x];
        ++shown;
    }
    // The palette: 256 bars of 2 pixels, entries 0 to 255 from left to right.
    for (int y = 430; y < 470; ++y)
        for (int i = 0; i < 256; ++i)
            screen[y * MAXX + 64 + 2 * i] = screen[y * MAXX + 65 + 2 * i] =
                static_cast<std::uint8_t>(i);
    // Tick marks every 16 entries, in the brightest grey the palette has at entry 0's place.
    for (int i = 0; i <= 256; i += 16)
        for (int y = 470; y < 476; ++y) screen[y * MAXX + 64 + 2 * i - (i == 256)] = 255;
    if (!host::dump_png(argv[2])) {
        std::fprintf(stderr, "contactsheet: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d bitmaps on %s\n", shown, argv[2]);
    return 0;
}
