// The generated sample assets, read back with the program's own loaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/texture.h"
#include "render/object.h"
#include "sound/wave.h"
#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tools/wav.h"

using namespace app;
using namespace render;

namespace {

double Length(Fixed x, Fixed y, Fixed z) {
    return std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y +
                     static_cast<double>(z) * z);
}

TEST(Assets, SolidsLoad) {
    const struct {
        const char* name;
        int faces, vertices;
    } solids[] = {
        {"box", 6, 8},
        {"sphere", 216, 218},
        {"prism", 12, 14},
    };
    for (const auto& s : solids) {
        std::FILE* file = std::fopen(Asset(s.name).c_str(), "rb");
        ASSERT_NE(file, nullptr) << s.name;
        Init(file);
        std::fclose(file);
        EXPECT_EQ(object.npolys, s.faces) << s.name;
        EXPECT_EQ(object.nverts, s.vertices) << s.name;
        for (int i = 0; i < object.nverts; ++i) {
            const Vertex& v = object.verts[i];
            double length = Length(v.nx, v.ny, v.nz);
            EXPECT_NEAR(length, 65536, 4) << s.name << " vertex " << i;
            // Every vertex stays in front of the nearest eye (0.875 from the centre).
            double r = Length(v.x, v.y, v.z) / 65536;
            EXPECT_LT(r, 0.87) << s.name << " vertex " << i;
        }
        for (int i = 0; i < object.npolys; ++i) {
            const Polygon& p = object.polys[i];
            double length = Length(p.nx, p.ny, p.nz);
            EXPECT_NEAR(length, 65536, 4) << s.name << " face " << i;
        }
        UnInit();
    }
}

TEST(Assets, TextureFileHoldsTheBitmapsTheStartNeeds) {
    f = std::fopen(Asset("texture.gfx").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::uint8_t> buffer(BITMAP_SIZE);
    bitmap = buffer.data();
    int loaded = 0;
    for (std::int32_t n = 0; n < 100; ++n) {
        std::memset(buffer.data(), 0, 8);
        Seek(n);
        std::int32_t w, h;
        std::memcpy(&w, buffer.data(), 4);
        std::memcpy(&h, buffer.data() + 4, 4);
        if (w == 0) break;
        EXPECT_EQ(w, 64) << n;
        EXPECT_EQ(h, 64) << n;
        ++loaded;
    }
    EXPECT_GE(loaded, 40);
    std::fclose(f);
    f = nullptr;
    bitmap = nullptr; // the test's own buffer
}

TEST(Assets, DrumLoopLoads) {
    std::int32_t length = 0;
    std::uint32_t rate = 0;
    std::uint8_t* data = wave::get_wav_data(&length, &rate, Asset("drum.wav").c_str());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(rate, static_cast<std::uint32_t>(kDrumRate));
    // Two bars at 120 beats per minute: four seconds, cut into pieces of 16,000 bytes.
    EXPECT_EQ(length, kDrumRate / 8 * 32);
    std::free(data);
}

TEST(Assets, ContactSheet) {
    std::string out = testing::TempDir() + "plovik-sheet.png";
    std::string command = Quote(PLOVIK_CONTACTSHEET) + " " + Quote(Asset("texture.gfx")) + " " +
                          Quote(out) + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    IndexedPng sheet;
    ASSERT_TRUE(ReadIndexedPng(out, &sheet));
    ASSERT_EQ(sheet.width, 640);
    ASSERT_EQ(sheet.height, 480);
    auto at = [&](int x, int y) { return sheet.pixels[static_cast<std::size_t>(y) * 640 + x]; };

    // The texture file's own bytes: the palette, then the directory of offsets, the layout's
    // numbers written out here as a check of what the generator wrote through formats/texture.h.
    std::ifstream in(Asset("texture.gfx"), std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 768u + 4 * 48);
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    auto word = [&](std::size_t i) {
        return static_cast<std::int32_t>(byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 |
                                         std::uint32_t{byte(i + 3)} << 24);
    };
    // Through the palette: each 6-bit level widened to 8 bits, as the screen shows it.
    ASSERT_EQ(sheet.rgb.size(), 768u);
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(sheet.rgb[i], (byte(i) << 2) | (byte(i) >> 4)) << "palette entry " << i / 3;

    // Bitmap n in the cell of row n / 9 and column n % 9, 70 pixels apart from (5, 5), texel for
    // texel; the 48 bitmaps of the generated file fill five rows and a third.
    for (int n = 0; n < 48; ++n) {
        const std::int32_t record = word(768 + 4 * n);
        const int w = word(record), h = word(record + 4);
        ASSERT_EQ(w, 64) << "bitmap " << n;
        const int x0 = 5 + (n % 9) * 70, y0 = 5 + (n / 9) * 70;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(at(x0 + x, y0 + y), byte(record + 8 + y * w + x))
                    << "bitmap " << n << " at " << x << ", " << y;
    }
    // The palette underneath: 256 bars two pixels wide, entries 0 to 255 from left to right.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(at(64 + 2 * i, 450), i) << "bar " << i;
        ASSERT_EQ(at(65 + 2 * i, 450), i) << "bar " << i;
    }
}

} // namespace
