// The file layouts of formats/ against files and readers that are not this program's, and against
// their numbers written out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/texture.h"
#include "formats/wav.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ALSA's sample sounds are canonical WAV files of 16-bit samples: the header written for their
// format and data size is theirs, byte for byte.
TEST(FormatsWav, HeaderOfTheSystemsSampleSounds) {
    const fs::path dir = "/usr/share/sounds/alsa";
    int seen = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".wav") continue;
        const std::vector<std::uint8_t> file = FileBytes(entry.path());
        wav_file::Header h;
        ASSERT_TRUE(wav_file::ReadHeader(file.data(), file.size(), &h)) << entry.path();
        EXPECT_EQ(h.format.tag, wav_file::PCM) << entry.path();
        EXPECT_EQ(h.fmt_size, wav_file::FMT_SIZE) << entry.path();
        EXPECT_EQ(h.data_size, file.size() - wav_file::HEADER) << entry.path();
        std::uint8_t written[wav_file::HEADER];
        wav_file::PutHeader(written, h.format, h.data_size);
        EXPECT_TRUE(std::equal(written, written + wav_file::HEADER, file.begin())) << entry.path();
        ++seen;
    }
    if (seen == 0) GTEST_SKIP() << dir << " holds no WAV file (alsa-utils is not installed)";
}

// What the capture and the generator write, as sox reads it.
TEST(FormatsWav, SoxReadsWhatIsWritten) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    const std::string dir = TestDir("plovik-formats");
    const std::string path = dir + "/written.wav";
    std::vector<std::uint8_t> file(wav_file::HEADER + 1000, 0x80);
    wav_file::PutHeader(file.data(), {wav_file::PCM, 1, 11111, 8}, 1000);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    const struct {
        const char* option;
        const char* says;
    } fields[] = {{"-r", "11111\n"},
                  {"-c", "1\n"},
                  {"-b", "8\n"},
                  {"-s", "1000\n"},
                  {"-e", "Unsigned Integer PCM\n"}};
    for (const auto& field : fields) {
        const Outcome r =
            RunCommand(std::string("soxi ") + field.option + " " + Quote(path), dir, "soxi");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, field.says) << field.option;
    }
}

// The texture file's numbers written out: the palette, the directory's words, the records.
TEST(FormatsTexture, LayoutOfAFileOfTwoBitmaps) {
    std::uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    const std::uint8_t a[] = {1, 2, 3, 4, 5, 6}, b[] = {7};
    texture_file::Bytes file;
    ASSERT_TRUE(texture_file::Layout(
        palette, {texture_file::Record(3, 2, a, sizeof a), texture_file::Record(1, 1, b, sizeof b)},
        3, &file));
    std::vector<std::uint8_t> expected(palette, palette + 768);
    const std::vector<std::uint8_t> rest = {
        // The directory: 780 (768 + 3 entries), 794 (780 + 8 + 6), 780 again.
        0x0C, 0x03, 0, 0, 0x1A, 0x03, 0, 0, 0x0C, 0x03, 0, 0,
        // 3 x 2 pixels, then 1 x 1.
        3, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 1, 0, 0, 0, 1, 0, 0, 0, 7};
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(file, expected);
    EXPECT_EQ(texture_file::Width(file.data() + 780), 3);
    EXPECT_EQ(texture_file::Height(file.data() + 780), 2);
    EXPECT_EQ(texture_file::Word(file.data() + texture_file::EntryAt(1)), 794);
}

TEST(FormatsTexture, LoadableBitmaps) {
    const struct {
        std::int64_t width, height;
        bool loadable;
    } cases[] = {{1, 1, true},     {64, 64, true},        {4096, 1, true},      {1, 4096, true},
                 {65, 64, false},  {0, 5, false},         {5, 0, false},        {-1, -4096, false},
                 {4097, 1, false}, {65536, 65536, false}, {INT32_MAX, 2, false}};
    for (auto c : cases)
        EXPECT_EQ(texture_file::Loadable(c.width, c.height), c.loadable)
            << c.width << " x " << c.height;
}

// A directory so long that its first record would lie past what a word can name.
TEST(FormatsTexture, NoOffsetBeyondAWord) {
    const std::uint8_t palette[768] = {}, pixel[] = {1};
    texture_file::Bytes file = {9};
    EXPECT_FALSE(texture_file::Layout(palette, {texture_file::Record(1, 1, pixel, 1)},
                                      (std::size_t{1} << 31) / 4, &file));
    EXPECT_EQ(file, texture_file::Bytes{9}) << "a file that cannot be laid out is not written";
}

} // namespace
