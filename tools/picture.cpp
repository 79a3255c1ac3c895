#include "picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace picture {

bool ReadPng(const std::string& path, Rgb* out, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = "cannot read " + path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // A picture of 64 million pixels takes 256 MB here; larger ones are refused.
    if (image.width < 1 || image.height < 1 ||
        std::uint64_t{image.width} * image.height > (std::uint64_t{1} << 26)) {
        png_image_free(&image);
        *error = "cannot read " + path + ": pictures are taken up to 64 million pixels";
        return false;
    }
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        *error = "cannot read " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    for (std::size_t i = 0; i < out->rgb.size() / 3; ++i) {
        unsigned alpha = rgba[4 * i + 3];
        for (int k = 0; k < 3; ++k)
            out->rgb[3 * i + k] = static_cast<std::uint8_t>((rgba[4 * i + k] * alpha + 127) / 255);
    }
    png_image_free(&image);
    return true;
}

bool WritePng(const std::string& path, const gfx::Bitmap& bitmap, const gfx::Palette& palette,
              std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width);
    image.height = static_cast<png_uint_32>(bitmap.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    std::uint8_t colours[768];
    for (int i = 0; i < 768; ++i) colours[i] = gfx::Widen(palette[i]);
    if (!png_image_write_to_file(&image, path.c_str(), 0, bitmap.pixels.data(), 0, colours)) {
        *error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}

namespace {

// The picture pixels that destination pixel d covers along one axis, with the part of each
// that lies in it: d covers [(d - offset) / scale, (d + 1 - offset) / scale) of the picture.
struct Cover {
    int first = 0;
    std::vector<double> part;
    double length = 0; // the whole extent, inside the picture or not
};

std::vector<Cover> Covers(int picture, int scaled, int offset) {
    const double scale = static_cast<double>(scaled) / picture;
    std::vector<Cover> covers(kSide);
    for (int d = 0; d < kSide; ++d) {
        double from = (d - offset) / scale, to = (d + 1 - offset) / scale;
        Cover& c = covers[d];
        c.length = to - from;
        double lo = std::max(from, 0.0), hi = std::min(to, static_cast<double>(picture));
        if (hi <= lo) continue; // a margin: black
        c.first = static_cast<int>(std::floor(lo));
        for (int i = c.first; i < picture && i < hi; ++i)
            c.part.push_back(std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i)));
    }
    return covers;
}

} // namespace

Rgb Fit(const Rgb& in, bool crop) {
    const double sx = static_cast<double>(kSide) / in.width,
                 sy = static_cast<double>(kSide) / in.height;
    const double s = crop ? std::max(sx, sy) : std::min(sx, sy);
    // Whole pixels on both axes, so that bars and cuts fall on pixel borders.
    int w = std::max(1, static_cast<int>(std::lround(in.width * s)));
    int h = std::max(1, static_cast<int>(std::lround(in.height * s)));
    if (crop)
        w = std::max(w, kSide), h = std::max(h, kSide);
    else
        w = std::min(w, kSide), h = std::min(h, kSide);
    std::vector<Cover> across = Covers(in.width, w, (kSide - w) / 2);
    std::vector<Cover> down = Covers(in.height, h, (kSide - h) / 2);

    Rgb out;
    out.width = out.height = kSide;
    out.rgb.assign(static_cast<std::size_t>(kSide) * kSide * 3, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const Cover &cx = across[x], &cy = down[y];
            double sum[3] = {0, 0, 0};
            for (std::size_t j = 0; j < cy.part.size(); ++j)
                for (std::size_t i = 0; i < cx.part.size(); ++i) {
                    double weight = cx.part[i] * cy.part[j];
                    const std::uint8_t* p =
                        &in.rgb[3 *
                                (static_cast<std::size_t>(cy.first + j) * in.width + cx.first + i)];
                    for (int k = 0; k < 3; ++k) sum[k] += weight * p[k];
                }
            for (int k = 0; k < 3; ++k)
                out.rgb[3 * (static_cast<std::size_t>(y) * kSide + x) + k] =
                    static_cast<std::uint8_t>(
                        std::min(255.0, std::floor(sum[k] / (cx.length * cy.length) + 0.5)));
        }
    return out;
}

} // namespace picture
