#include "picture.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>

namespace picture {

bool WritePng(const std::string& path, const gfx::Bitmap& bitmap, const gfx::Palette& palette,
              std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bitmap.width);
    image.height = static_cast<png_uint_32>(bitmap.height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    std::uint8_t colours[texture_file::PALETTE_SIZE];
    for (int i = 0; i < texture_file::PALETTE_SIZE; ++i) colours[i] = gfx::Widen(palette[i]);
    if (!png_image_write_to_file(&image, path.c_str(), 0, bitmap.pixels.data(), 0, colours)) {
        *error = "cannot write " + path + ": " + image.message;
        return false;
    }
    return true;
}

namespace {

// The picture pixels that destination pixel d covers along one axis, with the part of each
// that lies in it: d covers [(d - offset) / scale, (d + 1 - offset) / scale) of the picture,
// and of that [lo, hi) lies inside it, pixels first to last - 1.
struct Cover {
    int first = 0, last = 0;
    double lo = 0, hi = 0;
    double length = 0; // the whole extent, inside the picture or not
};

double Part(const Cover& c, int i) {
    return std::min(c.hi, i + 1.0) - std::max(c.lo, static_cast<double>(i));
}

std::vector<Cover> Covers(int picture, int scaled, int offset) {
    const double scale = static_cast<double>(scaled) / picture;
    std::vector<Cover> covers(kSide);
    for (int d = 0; d < kSide; ++d) {
        double from = (d - offset) / scale, to = (d + 1 - offset) / scale;
        Cover& c = covers[d];
        c.length = to - from;
        c.lo = std::max(from, 0.0);
        c.hi = std::min(to, static_cast<double>(picture));
        if (c.hi <= c.lo) continue; // a margin: black
        c.first = c.last = static_cast<int>(std::floor(c.lo));
        while (c.last < picture && c.last < c.hi) ++c.last;
    }
    return covers;
}

// The square being filled: each of its pixels the sum of the picture's pixels, weighted by
// the part of each that lies in it, added up row by row of the picture as they come.
struct Fitting {
    int width = 0, height = 0;
    std::vector<Cover> across, down;
    std::vector<double> parts; // across's parts, kSide lists one after the other
    std::vector<double> sums;  // red, green, blue of every pixel of the square
};

Fitting StartFit(int width, int height, bool crop) {
    const double sx = static_cast<double>(kSide) / width, sy = static_cast<double>(kSide) / height;
    const double s = crop ? std::max(sx, sy) : std::min(sx, sy);
    // Whole pixels on both axes, so that bars and cuts fall on pixel borders.
    int w = std::max(1, static_cast<int>(std::lround(width * s)));
    int h = std::max(1, static_cast<int>(std::lround(height * s)));
    if (crop)
        w = std::max(w, kSide), h = std::max(h, kSide);
    else
        w = std::min(w, kSide), h = std::min(h, kSide);
    Fitting f;
    f.width = width;
    f.height = height;
    f.across = Covers(width, w, (kSide - w) / 2);
    f.down = Covers(height, h, (kSide - h) / 2);
    for (const Cover& c : f.across)
        for (int i = c.first; i < c.last; ++i) f.parts.push_back(Part(c, i));
    f.sums.assign(static_cast<std::size_t>(kSide) * kSide * 3, 0.0);
    return f;
}

// Row y of the picture, rows coming in order. The sums take their terms in the order a pixel
// of the square would add them up alone, row by row and left to right in each, so the result
// is the same to the last bit whichever way the picture comes.
void FitRow(Fitting& f, int y, const std::uint8_t* rgb) {
    for (int dy = 0; dy < kSide; ++dy) {
        const Cover& cy = f.down[dy];
        if (y < cy.first || y >= cy.last) continue;
        const double part_y = Part(cy, y);
        const double* part_x = f.parts.data();
        for (int dx = 0; dx < kSide; ++dx) {
            const Cover& cx = f.across[dx];
            double* sum = &f.sums[3 * (static_cast<std::size_t>(dy) * kSide + dx)];
            for (int i = cx.first; i < cx.last; ++i) {
                double weight = *part_x++ * part_y;
                const std::uint8_t* p = rgb + 3 * static_cast<std::size_t>(i);
                for (int k = 0; k < 3; ++k) sum[k] += weight * p[k];
            }
        }
    }
}

Rgb FinishFit(const Fitting& f) {
    Rgb out;
    out.width = out.height = kSide;
    out.rgb.resize(static_cast<std::size_t>(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double area = f.across[x].length * f.down[y].length;
            for (int k = 0; k < 3; ++k) {
                std::size_t i = 3 * (static_cast<std::size_t>(y) * kSide + x) + k;
                out.rgb[i] =
                    static_cast<std::uint8_t>(std::min(255.0, std::floor(f.sums[i] / area + 0.5)));
            }
        }
    return out;
}

// --- Reading PNG files row by row -------------------------------------------------------------

struct Reader {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::size_t read = 0; // bytes of the file read so far
    char message[200] = "";
};

void OnError(png_structp png, png_const_charp message) {
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {
    // Warnings are passed over, as by libpng's whole-picture reader.
}

// libpng's own reading says "Read Error" alike for an empty file, a file cut short and a read
// that failed (a folder, say): each is told here as what it is.
void ReadData(png_structp png, png_bytep data, std::size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    errno = 0;
    const std::size_t got = std::fread(data, 1, length, r->file);
    r->read += got;
    if (got == length) return;
    if (std::ferror(r->file)) png_error(png, errno ? std::strerror(errno) : "the reading failed");
    png_error(png, r->read == 0 ? "the file is empty"
                                : "the file ends before the picture does (cut short?)");
}

void Close(Reader& r) {
    if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    if (r.file) std::fclose(r.file);
    r.file = nullptr;
}

// Each row, in the order of the file: the pass (0 to 6, always 0 in a picture that is not
// interlaced), the row in the pass, and its pixels as 8-bit red, green, blue and alpha.
using RowTaker = std::function<void(int pass, int row, const std::uint8_t* rgba)>;

// Opens the file and sets libpng to give 8-bit RGBA rows made exactly as its whole-picture
// reader (png_image_finish_read with PNG_FORMAT_RGBA) makes them: the same transformations in
// the same order, the file's gamma brought to sRGB, 16-bit samples taken as linear where the
// file does not say otherwise. Runs the rows through take, the passes one after the other.
// setjmp: no object with a destructor lives in this frame.
bool ReadRows(Reader& r, const std::string& path, std::vector<std::uint8_t>& row,
              png_uint_32* width, png_uint_32* height, bool* interlaced, const RowTaker* take) {
    r.file = std::fopen(path.c_str(), "rb");
    if (!r.file) {
        std::snprintf(r.message, sizeof r.message, "%s", std::strerror(errno));
        return false;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    if (!r.png) return false;
    r.info = png_create_info_struct(r.png);
    if (!r.info) return false;
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, ReadData);
    png_set_benign_errors(r.png, 1);
    png_read_info(r.png, r.info);
    *width = png_get_image_width(r.png, r.info);
    *height = png_get_image_height(r.png, r.info);
    const int type = png_get_color_type(r.png, r.info);
    const int depth = png_get_bit_depth(r.png, r.info);
    *interlaced = png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE;
    int transparent = 0;
    png_get_tRNS(r.png, r.info, nullptr, &transparent, nullptr);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || transparent > 0;

    png_set_expand(r.png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(r.png);
    png_set_alpha_mode_fixed(r.png, PNG_ALPHA_PNG,
                             depth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (depth == 16) png_set_scale_16(r.png);
    if (!alpha) png_set_add_alpha(r.png, 255, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(r.png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    // Only the chunks that change the pixels are read from here on.
    static const png_byte kUsed[] = {'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0,
                                     'g', 'A', 'M', 'A', 0, 'i', 'C', 'C', 'P', 0,
                                     's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsed, sizeof kUsed / 5);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != std::size_t{*width} * 4)
        png_error(r.png, "unexpected row size");
    if (!take) return true;
    // The row buffer is the caller's: made before the jump point, freed after it.
    if (row.size() < std::size_t{*width} * 4) png_error(r.png, "no room for a row");
    // Interlaced, the rows of each pass come whole, pass after pass (libpng skips the empty
    // passes of small pictures, so the count does too).
    for (int pass = 0; pass < (*interlaced ? 7 : 1); ++pass) {
        png_uint_32 rows = *interlaced ? PNG_PASS_ROWS(*height, pass) : *height;
        if (*interlaced && (rows == 0 || PNG_PASS_COLS(*width, pass) == 0)) continue;
        for (png_uint_32 y = 0; y < rows; ++y) {
            png_read_row(r.png, row.data(), nullptr);
            (*take)(pass, static_cast<int>(y), row.data());
        }
    }
    return true;
}

// Red, green and blue laid over black.
void OverBlack(const std::uint8_t* rgba, std::size_t pixels, std::uint8_t* rgb) {
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned alpha = rgba[4 * i + 3];
        for (int k = 0; k < 3; ++k)
            rgb[3 * i + k] = static_cast<std::uint8_t>((rgba[4 * i + k] * alpha + 127) / 255);
    }
}

// An interlaced picture brings its rows in seven passes, each row complete only in the last
// that has pixels of it. So it is read once for every band of rows that fits in this many
// bytes, the band's pixels picked from each pass; most pictures take a single reading.
constexpr std::size_t kBandBytes = std::size_t{16} << 20;

} // namespace

Rgb Fit(const Rgb& in, bool crop) {
    Fitting f = StartFit(in.width, in.height, crop);
    for (int y = 0; y < in.height; ++y)
        FitRow(f, y, &in.rgb[3 * static_cast<std::size_t>(y) * in.width]);
    return FinishFit(f);
}

bool FitPng(const std::string& path, bool crop, Rgb* out, std::string* error) {
    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
    std::vector<std::uint8_t> row;
    auto read = [&](const RowTaker* take) {
        Reader r;
        bool ok = ReadRows(r, path, row, &width, &height, &interlaced, take);
        if (!ok) *error = "cannot read " + path + ": " + r.message;
        Close(r);
        return ok;
    };
    // The header first, for the size (libpng takes sides of up to a million pixels).
    if (!read(nullptr)) return false;
    Fitting f = StartFit(static_cast<int>(width), static_cast<int>(height), crop);
    row.resize(std::size_t{width} * 4);
    if (!interlaced) {
        std::vector<std::uint8_t> rgb(std::size_t{width} * 3);
        RowTaker take = [&](int, int y, const std::uint8_t* rgba) {
            OverBlack(rgba, width, rgb.data());
            FitRow(f, y, rgb.data());
        };
        if (!read(&take)) return false;
    } else {
        const std::size_t line = std::size_t{width} * 3;
        const png_uint_32 rows =
            static_cast<png_uint_32>(std::clamp<std::size_t>(kBandBytes / line, 1, height));
        std::vector<std::uint8_t> band(rows * line);
        for (png_uint_32 top = 0; top < height; top += rows) {
            const png_uint_32 bottom = std::min(height, top + rows);
            RowTaker take = [&](int pass, int r, const std::uint8_t* rgba) {
                png_uint_32 y = PNG_ROW_FROM_PASS_ROW(static_cast<png_uint_32>(r), pass);
                if (y < top || y >= bottom) return;
                png_uint_32 cols = PNG_PASS_COLS(width, pass);
                for (png_uint_32 i = 0; i < cols; ++i)
                    OverBlack(
                        rgba + 4 * std::size_t{i}, 1,
                        &band[(y - top) * line + 3 * std::size_t{PNG_COL_FROM_PASS_COL(i, pass)}]);
            };
            if (!read(&take)) return false;
            for (png_uint_32 y = top; y < bottom; ++y)
                FitRow(f, static_cast<int>(y), &band[(y - top) * line]);
        }
    }
    *out = FinishFit(f);
    return true;
}

} // namespace picture
