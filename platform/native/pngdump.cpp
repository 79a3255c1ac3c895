// Frame dumps: the frame buffer as an indexed-colour PNG whose palette is the DAC.
#include <png.h>

#include <cstdio>

#include "platform/pc/machine.h"

namespace host {

// Expects width bytes a row without padding, and 768 DAC bytes, since colour 255 reads entries 765
// to 767.
bool write_png(const std::string& path, const std::uint8_t* pixels, int width, int height,
               const std::uint8_t* dac) {
    if (width <= 0 || height <= 0) return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // With no error handlers given, libpng reports a failure by jumping back here with a nonzero
    // value: the block is skipped, ok stays false and the cleanup below still runs.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = {machine::widen(dac[3 * i]), machine::widen(dac[3 * i + 1]),
                          machine::widen(dac[3 * i + 2])};
        png_set_PLTE(png, info, colours, 256);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, pixels + static_cast<std::size_t>(y) * width);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first in the test, so the file is closed even after a failed write, and a
    // failure to flush the last buffered bytes also gives false.
    return std::fclose(out) == 0 && ok;
}

bool dump_png(const std::string& path) {
    const machine::Machine& m = machine::get();
    if (m.mode == VideoMode::Text) return false;
    return write_png(path, m.frame.data(), m.width, m.height, m.dac.data());
}

} // namespace host
