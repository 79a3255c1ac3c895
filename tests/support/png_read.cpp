/*
 * Loads a PNG through libpng, accepting only 8-bit palette images, and copies out the palette and
 * the rows. False means the file would not open, has another pixel format or failed to decode; a
 * late decoding error leaves the output partly filled.
 */
#include "png_read.h"

#include <png.h>

#include <cstdio>

bool ReadIndexedPng(const std::string& path, IndexedPng* out) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // With no error handlers given, libpng reports an error by jumping back here with a nonzero
    // value; the block is then skipped with ok still false, and the cleanup below runs.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, in);
        png_read_info(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
            png_get_bit_depth(png, info) == 8) {
            out->width = static_cast<int>(png_get_image_width(png, info));
            out->height = static_cast<int>(png_get_image_height(png, info));
            png_colorp colours = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &colours, &count);
            out->rgb.clear();
            for (int i = 0; i < count; ++i)
                out->rgb.insert(out->rgb.end(),
                                {colours[i].red, colours[i].green, colours[i].blue});
            out->pixels.resize(static_cast<std::size_t>(out->width) * out->height);
            for (int y = 0; y < out->height; ++y)
                png_read_row(png, out->pixels.data() + static_cast<std::size_t>(y) * out->width,
                             nullptr);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    return ok;
}
