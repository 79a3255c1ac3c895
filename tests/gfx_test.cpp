// plovik-gfx: pictures into a texture file and out again, the palette entries the other methods
// need left alone, and the refusals.
#ifdef PLOVIK_GFX

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tools/gfxfile.h"
#include "tools/picture.h"

namespace {

using picture::Rgb;

// A directory for each test: ctest runs them side by side.
std::string Dir() {
    return TestDir("plovik-gfx");
}

// A nonzero exit does not fail the test here: the caller gets status, stdout and stderr back and
// checks them, so the refusal tests can use the same helper as the successful runs.
Outcome Gfx(const std::vector<std::string>& args) {
    return RunTool(PLOVIK_GFX, "plovik-gfx", args);
}

// Calls colour once for each pixel and keeps the low eight bits of what it gives, so patterns may
// run past 255: 4 * 72 = 288 is stored as 32. Expected pictures are built through this function
// too and wrap in the same way.
Rgb Picture(int width, int height, const std::function<std::array<int, 3>(int, int)>& colour) {
    Rgb p;
    p.width = width;
    p.height = height;
    // Rows outside, columns inside: the channel k of pixel (x, y) lies at 3 * (y * width + x) + k,
    // which the comparisons further down count on.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c : colour(x, y)) p.rgb.push_back(static_cast<std::uint8_t>(c));
    return p;
}

// Written as RGB, or as RGBA with the given alpha everywhere.
std::string WritePicture(const std::string& name, const Rgb& p, int alpha = -1) {
    std::string path = Dir() + "/" + name;
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call; the other fields are then filled in by the writer.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    std::vector<std::uint8_t> data = p.rgb;
    image.format = PNG_FORMAT_RGB;
    // The default of -1 means no alpha channel at all. 0 is a real alpha, wholly transparent, so
    // the test is for not negative rather than for not zero.
    if (alpha >= 0) {
        image.format = PNG_FORMAT_RGBA;
        data.clear();
        for (std::size_t i = 0; i < p.rgb.size(); i += 3)
            data.insert(data.end(),
                        {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2], static_cast<std::uint8_t>(alpha)});
    }
    // The stride of 0 tells libpng that the rows follow each other without padding, as Picture
    // lays them out. A failure is recorded with EXPECT because ASSERT can only be used in a
    // function returning void.
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, data.data(), 0, nullptr))
        << image.message;
    return path;
}

// A bitmap written by --extract, through its palette.
Rgb Extracted(const std::string& path) {
    // Each pixel is an index into the PNG's palette, three bytes to an entry: index 200 takes
    // bytes 600 to 602. The result is plain RGB, so it compares with a Picture whatever entries
    // the tool chose.
    IndexedPng png;
    EXPECT_TRUE(ReadIndexedPng(path, &png)) << path;
    Rgb p;
    p.width = png.width;
    p.height = png.height;
    for (std::uint8_t v : png.pixels)
        for (int k = 0; k < 3; ++k) p.rgb.push_back(png.rgb[3 * v + k]);
    return p;
}

// A file that cannot be read marks the test as failed but still returns, so callers that index the
// bitmaps check their number or size first.
gfx::TextureFile Load(const std::string& path) {
    gfx::TextureFile file;
    std::string error;
    EXPECT_TRUE(gfx::Read(path, &file, &error)) << error;
    return file;
}

// --- Scaling ----------------------------------------------------------------------------------

TEST(GfxFit, ScalesIntoTheSquareKeepingProportions) {
    // The inner function captures size by value because it outlives this call. Blocks of 2 at (5,
    // 2) and blocks of 1 at (2, 1) both give {8, 4, 90}, so halving the one picture must yield the
    // other exactly, with no rounding to allow for.
    auto blocks = [](int size) {
        // Blocks of size x size pixels, each its own colour.
        return [size](int x, int y) {
            return std::array<int, 3>{x / size * 4, y / size * 4, (x / size + y / size) % 7 * 30};
        };
    };
    auto same = [](const Rgb& a, const Rgb& b) { return a.rgb == b.rgb; };
    const struct {
        const char* what;
        Rgb in;
        bool crop;
        std::function<std::array<int, 3>(int, int)> expect; // for every pixel of the square
    } cases[] = {
        {"as large as the square", Picture(64, 64, blocks(1)), false, blocks(1)},
        {"twice as large: block means", Picture(128, 128, blocks(2)), false, blocks(1)},
        {"half as large: each pixel twice", Picture(32, 32, blocks(1)), false, blocks(2)},
        {"one pixel",
         Picture(1, 1,
                 [](int, int) {
                     return std::array<int, 3>{9, 99, 199};
                 }),
         false,
         [](int, int) {
             return std::array<int, 3>{9, 99, 199};
         }},
        {"wide: black bars above and below", Picture(128, 64, blocks(2)), false,
         [](int x, int y) {
             // 128 x 64 is halved to 64 x 32, which leaves 32 rows over: 16 above and 16 below.
             // The picture therefore fills rows 16 to 47, and row 16 shows its first.
             return y < 16 || y >= 48
                        ? std::array<int, 3>{0, 0, 0}
                        : std::array<int, 3>{x * 4, (y - 16) * 4, (x + y - 16) % 7 * 30};
         }},
        {"tall: black bars left and right", Picture(32, 64, blocks(1)), false,
         [](int x, int y) {
             // The height already fits, so 32 x 64 keeps its scale and the 32 spare columns are
             // shared out, 16 to each side.
             return x < 16 || x >= 48
                        ? std::array<int, 3>{0, 0, 0}
                        : std::array<int, 3>{(x - 16) * 4, y * 4, (x - 16 + y) % 7 * 30};
         }},
        {"wide, cropped: the middle", Picture(128, 64, blocks(1)), true,
         [](int x, int y) {
             // Cropping fills the square with the shorter side, here 64 at full scale, and drops
             // (128 - 64) / 2 = 32 columns from each side. Column 0 of the square is column 32 of
             // the picture.
             return std::array<int, 3>{(x + 32) * 4, y * 4, (x + 32 + y) % 7 * 30};
         }},
        {"tall, cropped and enlarged", Picture(16, 32, blocks(1)), true,
         [](int x, int y) {
             // The 16 columns grow four times to fill the width, which makes 32 rows into 128. The
             // middle 64 start at 32, so row 0 of the square shows row 32 / 4 = 8 of the picture.
             return std::array<int, 3>{x / 4 * 4, (y + 32) / 4 * 4,
                                       (x / 4 + (y + 32) / 4) % 7 * 30};
         }},
    };
    for (const auto& c : cases) {
        Rgb got = picture::Fit(c.in, c.crop);
        // Both sizes are asserted before the bytes are looked at, since the search for a
        // difference below indexes a full 64 x 64 x 3 without asking how long the result is.
        ASSERT_EQ(got.width, 64) << c.what;
        ASSERT_EQ(got.height, 64) << c.what;
        Rgb want = Picture(64, 64, c.expect);
        EXPECT_TRUE(same(got, want)) << c.what;
        // Only the first differing byte is reported, turned back into a place: byte 200 belongs to
        // pixel 66, which is column 2 of row 1, and is its channel 2.
        if (!same(got, want))
            for (int i = 0; i < 64 * 64 * 3; ++i)
                if (got.rgb[i] != want.rgb[i]) {
                    ADD_FAILURE() << c.what << ": pixel " << i / 3 % 64 << "," << i / 3 / 64
                                  << " channel " << i % 3 << " is " << int(got.rgb[i]) << ", not "
                                  << int(want.rgb[i]);
                    break;
                }
    }
}

TEST(GfxFit, AreaMeansAcrossUnevenSteps) {
    // Three columns into 64: each square pixel takes a third of a picture column, or parts
    // of two; a column of 0 and one of 210 meet at 21 1/3.
    Rgb in = Picture(3, 3, [](int x, int) { return std::array<int, 3>{x == 0 ? 0 : 210, 0, 0}; });
    Rgb got = picture::Fit(in, false);
    // 3 * n is the red channel of column n in the top row. The pixels on either side of the
    // boundary must be pure, which shows that the mean reaches no further than the pixel's own
    // area.
    EXPECT_EQ(got.rgb[3 * 20], 0);
    EXPECT_EQ(got.rgb[3 * 21], 140); // 1/3 of the pixel in black, 2/3 in 210
    EXPECT_EQ(got.rgb[3 * 22], 210);
}

// --- Reading PNG files row by row ------------------------------------------------------------

// The picture as libpng's whole-picture reader gives it, laid over black as the tool always
// has: what the row-by-row reader must agree with.
Rgb WholePicture(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // The format is chosen between the two calls: the first fills in the size from the file, and
    // PNG_IMAGE_SIZE then depends on both. RGBA makes libpng turn every kind of PNG into four
    // 8-bit channels.
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
    Rgb p;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    // Over black, a channel is colour times alpha over 255, and adding 127 rounds it to the
    // nearest: 99 at alpha 128 gives (12672 + 127) / 255 = 50, where cutting off would give 49.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            p.rgb.push_back(static_cast<std::uint8_t>((rgba[i + k] * rgba[i + 3] + 127) / 255));
    return p;
}

// One kind of PNG to write: type is a PNG_COLOR_TYPE value and depth the bits of a sample, or of
// an index for a palette. The defaults leave out the optional chunks, so most entries need name
// only these two.
struct Kind {
    const char* what;
    int type, depth;
    double gamma = 0;         // a gAMA chunk, if not 0
    bool transparent = false; // a tRNS chunk
};

// A picture of the given kind, every sample a pattern of its position, through libpng's
// writer (which interlaces too).
std::string WriteKind(const std::string& name, const Kind& kind, int width, int height,
                      bool interlaced) {
    std::string path = Dir() + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, kind.depth, kind.type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The largest sample of this depth: 1 for one bit, 15 for four, 65535 for sixteen. For a
    // palette picture it is also the last index, so every index the pattern makes has an entry.
    const int top = (1 << kind.depth) - 1;
    // Samples per pixel in the buffer below. A palette picture falls through to the last 1, since
    // it stores one index for a pixel and not three colours.
    int channels = kind.type == PNG_COLOR_TYPE_GRAY         ? 1
                   : kind.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                   : kind.type == PNG_COLOR_TYPE_RGB        ? 3
                   : kind.type == PNG_COLOR_TYPE_RGBA       ? 4
                                                            : 1;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    // The type is part of the loop's condition, so other kinds leave both vectors empty, and the
    // code after it tells palettes by that. The casts wrap: entry 7 gets red 7 * 37 = 259, stored
    // as 3.
    for (int i = 0; i <= top && kind.type == PNG_COLOR_TYPE_PALETTE; ++i) {
        palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                           static_cast<png_byte>(i * i)});
        alphas.push_back(static_cast<png_byte>(i * 53));
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // The tRNS chunk has two forms: a palette picture lists an alpha for each entry, while grey
    // and RGB name a single colour that counts as transparent. libpng takes the one that suits the
    // colour type; at eight bits the named value is 255 / 3 = 85.
    if (kind.transparent) {
        png_color_16 colour{};
        colour.gray = colour.red = colour.green = colour.blue = static_cast<png_uint_16>(top / 3);
        png_set_tRNS(png, info, alphas.empty() ? nullptr : alphas.data(),
                     alphas.empty() ? 1 : static_cast<int>(alphas.size()), &colour);
    }
    if (kind.gamma > 0) png_set_gAMA(png, info, kind.gamma);
    // Writes out what comes before the pixels, so palette, transparency and gamma have to be set
    // by now. The two transformations after it concern only the rows and are set once the header
    // is out.
    png_write_info(png, info);
    // The buffer holds one sample to a byte even at 1, 2 or 4 bits; packing has libpng squeeze
    // them together as the file needs.
    if (kind.depth < 8) png_set_packing(png);
    // PNG stores 16-bit samples high byte first, while the loop below puts the low byte first, so
    // libpng has to swap each pair.
    if (kind.depth == 16) png_set_swap(png);
    const int bytes = kind.depth == 16 ? 2 : 1;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels * bytes);
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The product of x and y keeps the pattern from being a plain slope, and 50 for
                // each channel keeps the channels apart. At four bits, x = 3, y = 2, c = 1 gives
                // 21 + 26 + 50 + 6 = 103, and 103 % 16 = 7.
                int v = (x * 7 + y * 13 + c * 50 + (x * y) % 11) % (top + 1);
                // In the small pictures the sum stays under 1700, which would leave the high byte
                // almost unused. The unsigned multiplication wraps and spreads the value over all
                // 16 bits, so a reader that mishandles the low or the high byte shows up.
                if (kind.depth == 16) v = (v * 2654435761u >> 7) & 0xFFFF;
                std::size_t at = ((static_cast<std::size_t>(y) * width + x) * channels + c) * bytes;
                pixels[at] = static_cast<std::uint8_t>(v);
                if (bytes == 2) pixels[at + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        // The rows point into pixels, which has its full size from the start. Growing it after
        // this would leave them dangling.
        rows.push_back(&pixels[static_cast<std::size_t>(y) * width * channels * bytes]);
    }
    // Given all the rows at once, libpng goes through the seven passes of an interlaced picture by
    // itself, so the same call serves both layouts.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closed only after libpng has written the end, and before the path is returned: the readers
    // open the file by name and would otherwise miss what is still buffered.
    std::fclose(file);
    return path;
}

// Runs the row-by-row reader under test in this process, without starting the tool, so its square
// can be compared directly with what Fit makes of a whole picture.
Rgb FitFile(const std::string& path, bool crop) {
    Rgb square;
    std::string error;
    EXPECT_TRUE(picture::FitPng(path, crop, &square, &error)) << error;
    return square;
}

TEST(GfxFitPng, EveryKindOfPngAsTheWholePictureReaderMakesIt) {
    const Kind kinds[] = {
        {"grey, 1 bit", PNG_COLOR_TYPE_GRAY, 1},
        {"grey, 2 bits", PNG_COLOR_TYPE_GRAY, 2},
        {"grey, 4 bits", PNG_COLOR_TYPE_GRAY, 4},
        {"grey", PNG_COLOR_TYPE_GRAY, 8},
        {"grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16},
        {"grey with a transparent value", PNG_COLOR_TYPE_GRAY, 8, 0, true},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey and alpha, 16 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"colour", PNG_COLOR_TYPE_RGB, 8},
        {"colour, 16 bits", PNG_COLOR_TYPE_RGB, 16},
        {"colour, 16 bits, gamma 1/2.2", PNG_COLOR_TYPE_RGB, 16, 1 / 2.2},
        {"colour, gamma 1", PNG_COLOR_TYPE_RGB, 8, 1.0},
        {"colour with a transparent value", PNG_COLOR_TYPE_RGB, 8, 0, true},
        {"colour and alpha", PNG_COLOR_TYPE_RGBA, 8},
        {"colour and alpha, 16 bits", PNG_COLOR_TYPE_RGBA, 16},
        {"palette of 2", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette of 16", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette of 256", PNG_COLOR_TYPE_PALETTE, 8},
        {"palette with alphas", PNG_COLOR_TYPE_PALETTE, 8, 0, true},
    };
    // Shrunk and enlarged, whole and cropped.
    const std::array<int, 2> sizes[] = {{97, 61}, {23, 40}};
    // The two sizes take both directions: 97 x 61 shrinks by 64/97 when whole but grows by 64/61
    // when cropped, as the shorter side then fills the square. 23 x 40 is enlarged either way.
    for (const Kind& kind : kinds)
        for (const auto& [width, height] : sizes) {
            const std::string what = std::string(kind.what) + ", " + std::to_string(width) + " x " +
                                     std::to_string(height);
            // Both files hold the same samples and differ only in interlacing. The names are used
            // again for each kind and size, so each round reads the files it has just written.
            std::string plain = WriteKind("plain.png", kind, width, height, false);
            std::string interlaced = WriteKind("interlaced.png", kind, width, height, true);
            for (bool crop : {false, true}) {
                Rgb got = FitFile(plain, crop);
                EXPECT_EQ(got.rgb, picture::Fit(WholePicture(plain), crop).rgb) << what;
                // The whole-picture reader of libpng 1.6.39 gets interlaced 16-bit pictures
                // wrong; the row reader makes every interlaced picture what it is without.
                EXPECT_EQ(FitFile(interlaced, crop).rgb, got.rgb) << what << ", interlaced";
                if (kind.depth < 16) {
                    EXPECT_EQ(FitFile(interlaced, crop).rgb,
                              picture::Fit(WholePicture(interlaced), crop).rgb)
                        << what << ", interlaced";
                }
            }
        }
}

TEST(GfxFitPng, AnInterlacedPictureReadInBands) {
    // More than the 16 MB an interlaced picture is read in at a time: two bands, and a third
    // of a row.
    const Kind colour = {"colour", PNG_COLOR_TYPE_RGB, 8};
    // At three bytes a pixel this makes 6000 * 1000 * 3 = 18,000,000 bytes, just over the
    // 16,777,216 of 16 MB; a smaller picture would be read in one go and not test the joins
    // between bands.
    std::string plain = WriteKind("wide.png", colour, 6000, 1000, false);
    std::string interlaced = WriteKind("wide-interlaced.png", colour, 6000, 1000, true);
    // The expected square comes from the plain file alone, so both readings are held to one value,
    // and a slip at the edge of a band shows as a difference from it.
    Rgb whole = picture::Fit(WholePicture(plain), false);
    EXPECT_EQ(FitFile(plain, false).rgb, whole.rgb);
    EXPECT_EQ(FitFile(interlaced, false).rgb, whole.rgb);
}

TEST(GfxFitPng, APictureDeclaredHugeInAFewBytes) {
    // 69 bytes: a header of 8192 x 8192 colour pixels, a few bytes of them, and the end. Read
    // whole it would take 256 MB before libpng found the data short; row by row it takes a
    // row's worth, and the tool says what is wrong within 64 MB of address space.
    const std::string hex =
        "89504e470d0a1a0a0000000d4948445200002000000020000802000000fdc85d0e0000000c4944415478da"
        "63606060000000040001c8eaebf90000000049454e44ae426082";
    std::string bytes;
    // Two digits make one byte, so the text must have an even length. The size is asserted
    // afterwards because a lost digit would make a different broken file, refused for another
    // reason.
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    ASSERT_EQ(bytes.size(), 69u);
    std::string path = Dir() + "/huge.png", out = Dir() + "/huge.gfx";
    std::ofstream(path, std::ios::binary) << bytes;
    // The command is put together by hand instead of through Gfx because the limit has to be set
    // in the same shell that then starts the tool.
    std::string command = Quote(PLOVIK_GFX) + " -o " + Quote(out) + " --base " +
                          Quote(Asset("texture.gfx")) + " " + Quote(path);
    // ulimit counts in units of 1024 bytes, so 65536 is the 64 MB. With && the tool does not run
    // at all if the limit cannot be set. Where kShellLimits is false, the message and the status
    // are still checked, but not the memory.
    if (kShellLimits) command = "ulimit -v 65536 && " + command;
    Outcome r = RunCommand(command, Dir(), "huge");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plovik-gfx: cannot read " + path + ": Not enough image data\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// --- Pictures in, bitmaps out ------------------------------------------------------------------

struct Error {
    double pixel = 0;  // mean absolute difference per channel, 0 to 255
    double blocks = 0; // the same for the means of 4 x 4 blocks: what dithering leaves
};

// Both pictures must be 64 x 64: the first loop takes its length from a, and the blocks are
// counted with fixed bounds. The callers assert the size beforehand.
Error Compare(const Rgb& a, const Rgb& b) {
    Error e;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) e.pixel += std::abs(a.rgb[i] - b.rgb[i]);
    e.pixel /= a.rgb.size();
    for (int by = 0; by < 64; by += 4)
        for (int bx = 0; bx < 64; bx += 4)
            for (int k = 0; k < 3; ++k) {
                double sa = 0, sb = 0;
                for (int y = by; y < by + 4; ++y)
                    for (int x = bx; x < bx + 4; ++x) {
                        sa += a.rgb[3 * (y * 64 + x) + k];
                        sb += b.rgb[3 * (y * 64 + x) + k];
                    }
                // The difference of two sums over 16 is the difference of the block means. A fine
                // pattern of 0 and 20 against a flat 10 gives a pixel error of 10 but a block
                // error of 0, so dithering is forgiven and a shift in colour is not.
                e.blocks += std::fabs(sa - sb) / 16;
            }
    // There are 16 x 16 blocks with three channels each, so the sum is divided by 768.
    e.blocks /= 16 * 16 * 3;
    return e;
}

TEST(GfxRoundTrip, PicturesComeBackAsScaledAndQuantised) {
    // A smooth wide picture, half transparent, and a busy tall one.
    Rgb smooth = Picture(120, 80, [](int x, int y) {
        return std::array<int, 3>{x * 2, y * 3, 255 - x - y};
    });
    Rgb busy = Picture(50, 70, [](int x, int y) {
        return std::array<int, 3>{(x * 37 + y * 11) % 256, (x * x + y) % 256, x % 8 < 4 ? 240 : 20};
    });
    std::string a = WritePicture("smooth.png", smooth, 128);
    std::string b = WritePicture("busy.png", busy);
    std::string out = Dir() + "/out.gfx";
    // Neither picture has a number, so the first goes to bitmap 20 and the second to 34; the
    // report and the extracted files are looked up under those.
    Outcome r = Gfx({"-o", out, "--base", Asset("texture.gfx"), a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("new: 20 " + a + ", 34 " + b), std::string::npos) << r.out;
    r = Gfx({"--extract", out, Dir() + "/bitmaps"});
    ASSERT_EQ(r.status, 0) << r.err;

    // Half transparent over black: half the colour.
    Rgb halved = smooth;
    // The same rounding as in WholePicture, and done before the scaling, because the tool lays a
    // picture over black first and then fits it.
    for (auto& v : halved.rgb) v = static_cast<std::uint8_t>((v * 128 + 127) / 255);
    const struct {
        const char* what;
        Rgb expect;
        int entry;
    } cases[] = {{"smooth", picture::Fit(halved, false), 20},
                 {"busy", picture::Fit(busy, false), 34}};
    for (const auto& c : cases) {
        // The extracted files are named with at least two digits, as 07.png is elsewhere, so 20
        // and 34 need no padding here.
        Rgb got = Extracted(Dir() + "/bitmaps/" + std::to_string(c.entry) + ".png");
        ASSERT_EQ(got.width, 64);
        ASSERT_EQ(got.height, 64);
        Error e = Compare(got, c.expect);
        // Measured: 4.2 and 1.5 for the smooth picture, 6.3 and 2.2 for the busy one.
        EXPECT_LT(e.pixel, 9) << c.what;
        EXPECT_LT(e.blocks, 3.5) << c.what;
    }
}

TEST(GfxRoundTrip, ColoursThePaletteHoldsComeBackExactly) {
    // Stripes in colours of the entries that keep theirs: nothing to dither.
    gfx::TextureFile base = Load(Asset("texture.gfx"));
    // Black and entries from 16 to 191, the ones that keep their colours when a new palette is
    // made. An entry outside these could be given another colour, and the exact comparison at the
    // end would fail.
    const int entries[] = {0, 20, 32, 47, 64, 96, 111, 130, 191};
    Rgb stripes = Picture(64, 64, [&](int x, int) {
        int e = entries[x / 8 % 9];
        return std::array<int, 3>{gfx::Widen(base.palette[3 * e]),
                                  gfx::Widen(base.palette[3 * e + 1]),
                                  gfx::Widen(base.palette[3 * e + 2])};
    });
    std::string out = Dir() + "/out.gfx";
    ASSERT_EQ(Gfx({"-o", out, "--base", Asset("texture.gfx"),
                   "7=" + WritePicture("stripes.png", stripes)})
                  .status,
              0);
    ASSERT_EQ(Gfx({"--extract", out, Dir()}).status, 0);
    // Exact equality is fair only because nothing is lost on the way: the picture is already 64 x
    // 64, so it is not scaled, and each colour is one the palette has, so there is no error to
    // spread to its neighbours.
    EXPECT_EQ(Extracted(Dir() + "/07.png").rgb, stripes.rgb);
}

TEST(GfxRoundTrip, TheOtherMethodsKeepTheirColoursAndTheBaseItsBitmaps) {
    Rgb sky = Picture(64, 64, [](int x, int y) { return std::array<int, 3>{x, 100 + y, 250}; });
    Rgb rose = Picture(90, 90, [](int x, int y) {
        return std::array<int, 3>{200 + x % 50, (x * y) % 90, y};
    });
    std::string a = WritePicture("sky.png", sky), b = WritePicture("rose.png", rose);
    gfx::TextureFile base = Load(Asset("texture.gfx"));
    // The same two pictures go in twice: once with the free entries given new colours, and once
    // with the palette held, where no entry and no other bitmap may change.
    for (bool keep : {false, true}) {
        std::string out = Dir() + (keep ? "/kept.gfx" : "/out.gfx");
        std::vector<std::string> args = {"-o", out, "--base", Asset("texture.gfx"), a, b};
        if (keep) args.push_back("--keep-palette");
        Outcome r = Gfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        gfx::TextureFile made = Load(out);
        ASSERT_EQ(made.bitmaps.size(), base.bitmaps.size());
        int changed = 0;
        for (int i = 0; i < 256; ++i) {
            bool same =
                std::equal(&made.palette[3 * i], &made.palette[3 * i + 3], &base.palette[3 * i]);
            // Black, the shading bands around 32, 64 and 96, and the flat colours.
            if (i == 0 || (i >= 16 && i <= 191) || keep) {
                EXPECT_TRUE(same) << "entry " << i << (keep ? " with --keep-palette" : "");
            }
            changed += !same;
        }
        if (!keep) {
            // Outside the entries that must stay there are 79, from 1 to 15 and from 192 to 255.
            // More than half of them have to be new, or the tool would hardly be fitting the
            // palette to the pictures.
            EXPECT_GT(changed, 40);
        }
        // The number the tool reports is checked against the one counted here from the two
        // palettes; with the palette kept it has to report 0.
        EXPECT_NE(r.out.find(std::to_string(changed) + " palette entries given new colours"),
                  std::string::npos)
            << r.out;
        // The other bitmaps: the same, or moved to a near colour where their entry changed.
        double error = 0;
        int pixels = 0;
        for (std::size_t n = 0; n < base.bitmaps.size(); ++n) {
            // These two now hold the new pictures, so comparing them with the old bitmaps would
            // say nothing about how the others fared.
            if (n == 20 || n == 34) continue;
            const gfx::Bitmap &was = base.bitmaps[n], &is = made.bitmaps[n];
            // The size is asserted since the loop below runs over the old pixels and uses the same
            // index in the new ones.
            ASSERT_EQ(is.width, was.width);
            ASSERT_EQ(is.height, was.height);
            if (keep) {
                EXPECT_EQ(is.pixels, was.pixels) << "bitmap " << n;
            }
            for (std::size_t i = 0; i < was.pixels.size(); ++i) {
                int v = was.pixels[i], w = is.pixels[i];
                // Moved means that the entry the pixel used has another colour now. Only then may
                // the pixel take a different index; otherwise a changed index is an error even if
                // the colour is close.
                bool moved = !std::equal(&made.palette[3 * v], &made.palette[3 * v + 3],
                                         &base.palette[3 * v]);
                if (!moved) {
                    EXPECT_EQ(w, v) << "bitmap " << n << " pixel " << i;
                }
                // Compares what is seen, the old index through the old palette with the new index
                // through the new one, so a pixel moved to another entry of nearly the same colour
                // costs little.
                for (int k = 0; k < 3; ++k)
                    error += std::abs(gfx::Widen(made.palette[3 * w + k]) -
                                      gfx::Widen(base.palette[3 * v + k]));
                ++pixels;
            }
        }
        // Measured: 11.7 levels of 255 on the mean, over every pixel of the other bitmaps.
        EXPECT_LT(error / pixels / 3, keep ? 0.01 : 16) << (keep ? "--keep-palette" : "");
    }
}

// A texture file of the given bitmaps (width, height, fill) over a grey palette.
std::string TextureOf(const std::string& name, const std::vector<std::array<int, 3>>& bitmaps) {
    gfx::TextureFile file;
    // Each value lasts for 12 bytes, that is four entries, so the three channels of an entry are
    // equal: entry 200 has bytes 600 to 602, all 600 / 12 = 50. The values run from 0 to 63.
    for (int i = 0; i < 768; ++i) file.palette[i] = static_cast<std::uint8_t>(i / 12);
    for (const auto& [w, h, fill] : bitmaps) {
        gfx::Bitmap b;
        b.width = w;
        b.height = h;
        b.pixels.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(fill));
        file.bitmaps.push_back(b);
    }
    std::string path = Dir() + "/" + name, error;
    EXPECT_TRUE(gfx::Write(path, file, &error)) << error;
    return path;
}

TEST(Gfx, ListsEveryBitmap) {
    // 128 x 32 is exactly 4096 pixels and still loads, while 65 x 64 is 4160 and does not: the
    // limit is on the area, not on a side. The list notes it and the exit status stays 0.
    std::string file = TextureOf("list.gfx", {{64, 64, 1}, {128, 32, 2}, {65, 64, 3}, {3, 5, 4}});
    Outcome r = Gfx({"--list", file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 64 64\n1 128 32\n2 65 64 (the program skips it: more than 4096 pixels)\n"
                     "3 3 5\n");
    // The generated file: 48 bitmaps, all loadable.
    r = Gfx({"--list", Asset("texture.gfx")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 48);
    EXPECT_EQ(r.out.find("skips"), std::string::npos);
}

TEST(Gfx, ExtractsEveryBitmapItCan) {
    std::string file = TextureOf("x.gfx", {{64, 64, 1}, {2, 3, 200}, {65, 64, 3}});
    // Neither new nor new/dir exists beforehand, so the tool has to make both levels.
    Outcome r = Gfx({"--extract", file, Dir() + "/new/dir"});
    EXPECT_EQ(r.status, 0) << r.err;
    IndexedPng png;
    ASSERT_TRUE(ReadIndexedPng(Dir() + "/new/dir/01.png", &png));
    EXPECT_EQ(png.width, 2);
    EXPECT_EQ(png.height, 3);
    // All six indices must come back as 200 itself. Comparing colours would not be enough, as four
    // neighbouring entries of this palette look the same.
    EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(6, 200));
    ASSERT_EQ(png.rgb.size(), 768u);
    EXPECT_EQ(png.rgb[3 * 200], gfx::Widen(200 * 3 / 12));
    // The one the program would skip is still a bitmap of the file.
    EXPECT_TRUE(std::filesystem::exists(Dir() + "/new/dir/02.png"));
}

TEST(Gfx, WhereThePicturesGo) {
    std::string p = WritePicture("p.png", Picture(8, 8, [](int x, int) {
                                     return std::array<int, 3>{x * 30, 0, 0};
                                 }));
    std::string base =
        TextureOf("five.gfx", {{64, 64, 1}, {64, 64, 2}, {64, 64, 3}, {64, 64, 4}, {64, 64, 5}});
    // Bitmap 6 does not follow the five of the base directly; it is accepted because 5 is given on
    // the same command line, so no gap is left once both are in.
    const struct {
        const char* what;
        std::vector<std::string> pictures;
        std::vector<int> entries; // the bitmaps that are now pictures
        // A count of 0 marks the case that runs on the generated file, which reaches up to 34
        // where the small one ends at 4. Its size is not checked, and the expected entries are
        // filled in below.
        std::size_t count;
    } cases[] = {
        {"numbered", {"2=" + p}, {2}, 5},
        {"appended", {"5=" + p, "6=" + p}, {5, 6}, 7},
        {"unnumbered go to 20 and 34, numbered ones where they say",
         {"0=" + p, p, "1=" + p, p},
         {0, 1},
         0},
    };
    for (const auto& c : cases) {
        std::string out = Dir() + "/out.gfx";
        // The palette kept, so that only the bitmaps given pictures change.
        std::vector<std::string> args = {"-o", out, "--keep-palette", "--base",
                                         c.count ? base : Asset("texture.gfx")};
        args.insert(args.end(), c.pictures.begin(), c.pictures.end());
        Outcome r = Gfx(args);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        gfx::TextureFile made = Load(out);
        if (c.count) {
            EXPECT_EQ(made.bitmaps.size(), c.count) << c.what;
        }
        std::vector<int> pictures;
        gfx::TextureFile was = Load(c.count ? base : Asset("texture.gfx"));
        // A bitmap counts as a picture if the base has none at that place or its pixels differ.
        // The loop goes upwards, so the list comes out sorted whatever the order of the arguments.
        for (std::size_t n = 0; n < made.bitmaps.size(); ++n)
            if (n >= was.bitmaps.size() || made.bitmaps[n].pixels != was.bitmaps[n].pixels)
                pictures.push_back(static_cast<int>(n));
        std::vector<int> expect = c.entries;
        // The two numbered pictures go to 0 and 1, and the two without a number still take 20 and
        // 34: the numbered ones between them do not use up those places.
        if (!c.count) expect = {0, 1, 20, 34};
        EXPECT_EQ(pictures, expect) << c.what;
    }
}

TEST(Gfx, Refusals) {
    std::string p = WritePicture("p.png", Picture(8, 8, [](int, int) {
                                     return std::array<int, 3>{1, 2, 3};
                                 }));
    std::string notpng = Dir() + "/not.png";
    // The stream is a temporary and is closed at the end of the statement, so the text is on disk
    // before the tool looks for it.
    std::ofstream(notpng) << "this is text";
    // An empty file, one cut in the middle of its pixels, and a folder: libpng alone says
    // "Read Error" to all three.
    std::string empty = Dir() + "/empty.png";
    // The braces matter: with parentheses this would declare a stream named empty instead of
    // opening the path. Opening alone creates the file with no bytes in it.
    std::ofstream{empty};
    std::string cut = Dir() + "/cut.png";
    {
        std::string whole = WritePicture("whole.png", Picture(64, 64, [](int x, int y) {
                                             return std::array<int, 3>{x * 4, y * 4, x ^ y};
                                         }));
        std::ifstream in(whole, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first half keeps the PNG signature and header, so the file is recognised as a
        // picture and fails only while its pixels are read.
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    std::string folder = Dir() + "/folder.png";
    std::filesystem::create_directories(folder);
    std::string base = TextureOf("two.gfx", {{64, 64, 1}, {64, 64, 2}});
    std::string short_file = Dir() + "/short.gfx";
    std::ofstream(short_file) << "too short";
    const std::string out = Dir() + "/out.gfx";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string message; // a regular expression for the first line of stderr
    } cases[] = {
        {"a picture that is not one",
         {"-o", out, "--base", base, "0=" + notpng},
         "cannot read .*not.png: .+"},
        {"an empty picture",
         {"-o", out, "--base", base, "0=" + empty},
         "cannot read .*empty.png: the file is empty"},
        {"a picture cut short",
         {"-o", out, "--base", base, "0=" + cut},
         "cannot read .*cut.png: the file ends before the picture does \\(cut short\\?\\)"},
        {"a folder for a picture",
         {"-o", out, "--base", base, "0=" + folder},
         "cannot read .*folder.png: Is a directory"},
        {"a missing picture",
         {"-o", out, "--base", base, "0=" + Dir() + "/none.png"},
         "cannot read .*none.png: .+"},
        {"a base that is not one",
         {"-o", out, "--base", short_file, "0=" + p},
         ".*short.gfx is no texture file: .+"},
        {"a missing base",
         {"-o", out, "--base", Dir() + "/none.gfx", "0=" + p},
         "cannot open .*none.gfx"},
        {"a gap",
         {"-o", out, "--base", base, "3=" + p},
         "bitmap 3 would leave a gap: .* has bitmaps 0 to 1, so the next is 2"},
        {"two for one bitmap",
         {"-o", out, "--base", base, "1=" + p, "1=" + p},
         "two pictures for bitmap 1: .*"},
        {"a third without a number",
         {"-o", out, p, p, p},
         "only two pictures go without a number .*"},
        {"no output", {"--base", base, p}, "-o OUT.gfx is needed"},
        {"no pictures", {"-o", out, "--base", base}, "no pictures"},
        {"an unknown option", {"-o", out, "--fill", p}, "unknown option --fill"},
        {"an unwritable output",
         {"-o", Dir() + "/no/dir/out.gfx", "--base", base, "0=" + p},
         "cannot write .*/no/dir/out.gfx: No such file or directory"},
        {"list without a file", {"--list"}, "--list takes one texture file"},
        {"list of a file that is not one",
         {"--list", short_file},
         ".*short.gfx is no texture file: .+"},
        {"extract into nothing",
         {"--extract", base},
         "--extract takes a texture file and a folder"},
    };
    for (const auto& c : cases) {
        // Removed before each run, so that an output left by one case cannot be blamed on the
        // next.
        std::filesystem::remove(out);
        Outcome r = Gfx(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        std::string first = r.err.substr(0, r.err.find('\n'));
        // The whole first line has to match, not a part of it, so messages with a changing tail
        // end in a wildcard. Lines after the first are left open, but are shown if the match
        // fails.
        EXPECT_TRUE(std::regex_match(first, std::regex("plovik-gfx: " + c.message)))
            << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        // A refused command must leave no output behind, not even a partial one, whichever step it
        // failed at.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
    // Asking for help is no error: the text comes on stdout with status 0, whereas the cases above
    // expect 1 and an empty stdout.
    Outcome r = Gfx({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("plovik-gfx -o OUT.gfx [--base FILE.gfx]"), std::string::npos);
}

TEST(Gfx, TheProgramShowsThePicturesAtOnce) {
    // Without --base the generated file beside the tool; the first picture is the texture and
    // the second the background when the program starts.
    std::string dir = AssetDir("gfx-shown");
    std::string red = WritePicture("red.png", Picture(64, 64, [](int, int) {
                                       return std::array<int, 3>{250, 0, 0};
                                   }));
    std::string blue = WritePicture("blue.png", Picture(64, 64, [](int, int) {
                                        return std::array<int, 3>{0, 0, 250};
                                    }));
    Outcome r = Gfx({"-o", dir + "/mine.gfx", red, blue});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("from " + std::string(PLOVIK_ASSETS) + "/texture.gfx"), std::string::npos)
        << r.out;
    // The new file is given by name beside the box, and the picture the program saves is read back
    // from the same directory.
    r = RunProgram(dir, {"box", "mine.gfx"}, {{"PLOVIK_FRAMES", "2"}, {"PLOVIK_DUMP", "shot.png"}});
    ASSERT_EQ(r.status, 0) << r.err;
    IndexedPng shot;
    ASSERT_TRUE(ReadIndexedPng(dir + "/shot.png", &shot));
    auto colour = [&](int x, int y) {
        // The shot is an indexed PNG, so the pixel is looked up first and its three bytes are
        // taken from the palette.
        const std::uint8_t* c = &shot.rgb[3 * shot.pixels[y * shot.width + x]];
        return std::array<int, 3>{c[0], c[1], c[2]};
    };
    // The pictures hold 250 and the screen shows 251, because the colour has gone through a
    // palette with coarser steps than a PNG's. The corner lies outside the box and shows the
    // second picture.
    EXPECT_EQ(colour(0, 0), (std::array<int, 3>{0, 0, 251}));     // the background
    EXPECT_EQ(colour(160, 100), (std::array<int, 3>{251, 0, 0})); // the box, textured
}

} // namespace

#endif
