#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/texture.h"
#include "tests/support/support.h"

using namespace app;

namespace {

// A record of width x height with the given number of pixel bytes, all fill.
std::string Record(std::int32_t width, std::int32_t height, int pixels, char fill) {
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pixels),
                                          static_cast<std::uint8_t>(fill));
    const texture_file::Bytes r = texture_file::Record(width, height, bytes.data(), bytes.size());
    return std::string(r.begin(), r.end());
}

// A texture file with the given records one after another behind the directory, a black
// palette before it; past_end_entry, when given, instead points 100 bytes past the end of the
// file.
struct TextureFile : testing::Test {
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(render::BITMAP_SIZE, 0xEE);

    void Build(const std::vector<std::string>& records, std::int32_t past_end_entry = -1) {
        std::vector<texture_file::Bytes> bytes;
        for (const auto& r : records) bytes.emplace_back(r.begin(), r.end());
        const std::uint8_t palette[texture_file::PALETTE_SIZE] = {};
        texture_file::Bytes file;
        ASSERT_TRUE(texture_file::Layout(palette, bytes, bytes.size(), &file));
        if (past_end_entry >= 0)
            texture_file::PutWord(file.data() + texture_file::EntryAt(past_end_entry),
                                  static_cast<std::int32_t>(file.size()) + 100);
        f = StreamOf(std::string(file.begin(), file.end()));
        bitmap = buffer.data();
    }
    void TearDown() override {
        if (f) std::fclose(f);
        f = nullptr;
        bitmap = nullptr; // the test's own buffer
    }

    std::int32_t Width() { return texture_file::Width(buffer.data()); }
    std::uint8_t Pixel(int i) { return buffer[texture_file::RECORD_HEADER + i]; }
};

TEST_F(TextureFile, LoadsOrKeepsThePrevious) {
    Build({
        Record(64, 64, 4096, 'a'),    // 0
        Record(65, 64, 4160, 'b'),    // 1: too many pixels
        Record(128, 32, 4096, 'c'),   // 2: not square, exactly 4096
        Record(0, 5, 0, 'd'),         // 3
        Record(-1, -4096, 0, 'e'),    // 4: a product that looks small
        Record(65536, 65536, 0, 'f'), // 5: a product that wraps to 0
        Record(32, 32, 1024, 'g'),    // 6
        Record(1, 1, 1, 'h'),         // 7
        Record(64, 64, 100, 'i'),     // 8: cut short by the end of the file
    });
    const struct {
        std::int32_t index;
        std::int32_t width;
        char pixel;
    } cases[] = {
        {0, 64, 'a'},
        {1, 64, 'a'},
        {2, 128, 'c'},
        {3, 128, 'c'},
        {4, 128, 'c'},
        {5, 128, 'c'},
        {6, 32, 'g'},
        {9, 32, 'g'},
        {1000, 32, 'g'},
        {-1, 32, 'g'},
        {7, 1, 'h'},
        {8, 1, 'h'},
        {0, 64, 'a'},
        // Indices at the ends of the 32-bit range.
        {2147483647, 64, 'a'},
        {2147483646, 64, 'a'},
        {1 << 30, 64, 'a'},
        {-2147483647 - 1, 64, 'a'},
        {6, 32, 'g'},
    };
    for (auto c : cases) {
        Seek(c.index);
        EXPECT_EQ(Width(), c.width) << "bitmap " << c.index;
        EXPECT_EQ(Pixel(0), c.pixel) << "bitmap " << c.index;
    }
}

// The file keeps no count: the directory ends where the first record begins. An index past it
// reads a word of that record as an offset; here the width 800 of record 0, which points at a
// usable 1 x 1 record hidden in record 0's pixels. Nothing is loaded from it.
TEST_F(TextureFile, TheDirectoryEndsWhereTheFirstRecordBegins) {
    const std::string hidden = Record(1, 1, 1, 'Z');
    // The layout's numbers written out, as a check of formats/texture.h: record 0 starts at
    // 768 + 2 * 4 = 776, its pixels at 784: offset 800 is pixel 16.
    const std::string first = Record(800, 5, 0, 'x') + std::string(16, 'x') + hidden +
                              std::string(4000 - 16 - hidden.size(), 'x');
    Build({first, Record(2, 2, 4, 'y')});
    Seek(1);
    ASSERT_EQ(Width(), 2);
    for (std::int32_t past : {2, 3}) {
        Seek(past);
        EXPECT_EQ(Width(), 2) << "bitmap " << past;
        EXPECT_EQ(Pixel(0), 'y') << "bitmap " << past;
    }
}

TEST_F(TextureFile, SameIndexGivesTheSameBytesWhateverCameBefore) {
    Build({Record(64, 64, 4096, 'a'), Record(2, 3, 6, 'b')});
    Seek(1);
    std::vector<std::uint8_t> first(buffer.begin(), buffer.begin() + 14);
    EXPECT_EQ(buffer[14], 0xEE); // only the record's own bytes are replaced
    Seek(0);
    Seek(1);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 14), first);
}

TEST_F(TextureFile, RecordOutsideTheFileKeepsThePrevious) {
    Build({Record(64, 64, 4096, 'a'), Record(8, 8, 64, 'b')}, 1);
    Seek(0);
    Seek(1);
    EXPECT_EQ(Pixel(0), 'a');
}

TEST_F(TextureFile, LoadsTheGeneratedTextureFile) {
    f = std::fopen(Asset("texture.gfx").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    bitmap = buffer.data();
    for (std::int32_t n : {0, 20, 34, 39}) {
        std::memset(buffer.data(), 0, 8);
        Seek(n);
        EXPECT_EQ(Width(), 64) << "bitmap " << n;
    }
}

} // namespace
