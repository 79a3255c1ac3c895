/*
 * Builds small WAV files in memory, writes them to disk and loads them with wave::get_wav_data,
 * checking what comes back. A file that loads gives a buffer the caller must free, with its length
 * and rate; a refused one gives null and, if the caller passed a WavFormat, the reason and whether
 * conversion could help. The loader wants the format chunk first and the data chunk right behind
 * it, and hands over the sample bytes unconverted. The tests go from accepted and refused layouts
 * to missing files, false sizes and truncation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sound/wave.h"
#include "tests/support/card.h"
#include "tests/support/wavfile.h"

namespace {

using namespace card_test;
using namespace wav_test;
using namespace std::string_literals;

// Collects the results of one load. The odd starting values make it visible whether the loader
// wrote to them.
struct Loaded {
    std::uint8_t* data = nullptr;
    std::int32_t length = -7;    // what the caller had before the call
    std::uint32_t rate = 12345u; // likewise
    // Built from a pointer range, so zero bytes among the samples are kept. A refused load gives
    // an empty string, which lets two results be compared without a null check.
    std::string bytes() const { return data ? std::string(data, data + length) : ""; }
};

// Loads without asking for a description. The caller owns data and must free it.
Loaded LoadBytes(const std::string& file) {
    const std::string path = UniquePath("file.wav");
    WriteBytes(path, file);
    Loaded r;
    r.data = wave::get_wav_data(&r.length, &r.rate, path.c_str());
    return r;
}

struct SoundWaveLoader : testing::Test {
    Loaded r;
    // Runs even after a failed ASSERT, and free accepts null. A test that loads into r more than
    // once has to free the earlier buffer itself.
    void TearDown() override { std::free(r.data); }
};

TEST_F(SoundWaveLoader, Layouts) {
    const std::string four = "\x80\x81\x82\x83";
    // The chunk size is little-endian and holds zero bytes, so its length is passed explicitly; as
    // a plain C string it would stop after the first byte.
    const std::string list = std::string("LIST") + std::string("\x04\0\0\0", 4) + "INFO";
    // A chunk name of unprintable bytes with size 0: the refusal must then speak of "a chunk"
    // without quoting the name.
    const std::string binary_id = std::string("\x01\x02\x03\x04", 4) + std::string(4, '\0');
    // why: what the refusal says ("" when the file loads); convertible: whether converting the
    // file could give something to play.
    const struct {
        const char* what;
        WavFields fields;
        bool loads;
        const char* why;
        bool convertible;
    } cases[] = {
        {"canonical", WavFields(), true, "", false},
        {"format chunk of 18", WavFields().Fmt(18, std::string(2, '\0')), true, "", false},
        {"format chunk of 40", WavFields().Fmt(40, std::string(24, 'x')), true, "", false},
        {"two channels", WavFields().Channels(2), true, "", false},
        {"16-bit samples", WavFields().Bits(16), true, "", false},
        {"list chunk between", WavFields().Between(list), false,
         "a \"LIST\" chunk comes between the format chunk and the samples", true},
        {"unnamed chunk between", WavFields().Between(binary_id), false,
         "a chunk comes between the format chunk and the samples", true},
        {"float samples", WavFields().Tag(3), false,
         "it holds floating-point samples (format 3), not plain PCM", true},
        {"u-law", WavFields().Tag(7), false, "it holds u-law samples (format 7), not plain PCM",
         true},
        {"A-law", WavFields().Tag(6), false, "it holds A-law samples (format 6)", true},
        {"extensible format", WavFields().Tag(0xFFFE), false,
         "it holds samples in the extensible format (0xFFFE), not plain PCM", true},
        {"unknown format", WavFields().Tag(0x1234), false, "it holds samples of format 4660", true},
        {"no channels", WavFields().Channels(0), false, "it has 0 channels", false},
        {"three channels", WavFields().Channels(3), false, "it has 3 channels", true},
        {"rate 0", WavFields().Rate(0), false, "it gives a sample rate of 0 Hz", false},
        {"data size 0", WavFields().Samples(""), false, "it holds no samples", false},
        {"format chunk of 7", WavFields().Fmt(7), false, "its format chunk of 7 bytes is too short",
         false},
        {"format chunk of 0", WavFields().Fmt(0), false, "its format chunk of 0 bytes", false},
        {"format chunk of -8", WavFields().Fmt(0xFFFFFFF8u), false, "its format chunk of -8 bytes",
         false},
        {"format chunk past the end", WavFields().Fmt(0x7FFFFFF0u), false,
         "it ends before its first sample", false},
    };
    // Sizes in the format chunk count as signed 32-bit numbers: 0xFFFFFFF8 is reported as -8, and
    // 0x7FFFFFF0 stays positive but leads past the end of the file. An unknown format is named in
    // decimal, so 0x1234 appears as 4660.
    for (const auto& c : cases) {
        wave::WavFormat format;
        const std::string path = UniquePath("file.wav");
        WriteBytes(path, Build(c.fields));
        Loaded got;
        got.data = wave::get_wav_data(&got.length, &got.rate, path.c_str(), &format);
        EXPECT_EQ(got.data != nullptr, c.loads) << c.what;
        // Set for refused files as well: opened tells a file that could not be read as wanted from
        // one that is not there.
        EXPECT_TRUE(format.opened) << c.what;
        if (got.data) {
            // The two-channel and 16-bit rows expect these same four bytes, as nothing is mixed
            // down or converted.
            EXPECT_EQ(got.bytes(), four) << c.what;
            EXPECT_EQ(got.rate, c.fields.rate) << c.what;
            EXPECT_EQ(format.refused, "") << c.what;
        } else {
            // The table may hold just part of the message, so this searches for it instead of
            // comparing the whole.
            EXPECT_NE(format.refused.find(c.why), std::string::npos)
                << c.what << ": " << format.refused;
            EXPECT_EQ(format.convertible, c.convertible) << c.what;
        }
        // The same file without the description: the same answer, the same bytes.
        Loaded plain = LoadBytes(Build(c.fields));
        EXPECT_EQ(plain.bytes(), got.bytes()) << c.what;
        std::free(plain.data);
        std::free(got.data);
    }
}

// What the format chunk says reaches the caller as it stands, the sample bytes unchanged
// whatever they hold.
TEST_F(SoundWaveLoader, FormatAsTheFileGivesIt) {
    const std::string samples = Pattern(64);
    const struct {
        const char* what;
        WavFields fields;
        std::uint32_t bits; // as reported: 0 when the format chunk is too short to say
    } cases[] = {
        {"8-bit mono", WavFields().Rate(8000), 8},
        {"16-bit mono", WavFields().Bits(16).Rate(48000), 16},
        {"8-bit stereo", WavFields().Channels(2).Rate(22050), 8},
        {"16-bit stereo", WavFields().Channels(2).Bits(16).Rate(44100), 16},
        {"24-bit in a chunk of 18", WavFields().Bits(24).Fmt(18, std::string(2, '\0')), 24},
        {"a chunk of 14", WavFields().Bits(16).Fmt(14), 0},
    };
    for (const auto& c : cases) {
        WavFields fields = c.fields;
        fields.Samples(samples);
        // The bits field starts at 12 (RIFF header) + 8 (chunk header) + 14 = 34. Erasing its two
        // bytes moves the data chunk up to where a format chunk of 14 ends.
        std::string file = Build(fields);
        // A chunk of 14 ends inside the standard fields: the data chunk follows at once.
        if (fields.fmt_size == 14) file.erase(34, 2);
        const std::string path = UniquePath("format.wav");
        WriteBytes(path, file);
        wave::WavFormat format;
        r.data = wave::get_wav_data(&r.length, &r.rate, path.c_str(), &format);
        ASSERT_NE(r.data, nullptr) << c.what;
        // 64 bytes are not a whole number of 24-bit samples, yet they must come back complete.
        EXPECT_EQ(r.bytes(), samples) << c.what;
        EXPECT_EQ(format.tag, 1u) << c.what;
        EXPECT_EQ(format.channels, fields.channels) << c.what;
        EXPECT_EQ(format.rate, fields.rate) << c.what;
        EXPECT_EQ(format.bits, c.bits) << c.what;
        EXPECT_EQ(format.refused, "") << c.what;
        std::free(r.data);
        // Without this, TearDown would free the last buffer a second time.
        r.data = nullptr;
    }
}

TEST_F(SoundWaveLoader, CanonicalFileReadsAtFixedPlaces) {
    const std::string samples = Pattern(1000);
    const std::string file = Build(WavFields().Rate(22050).Samples(samples));
    // The layout's numbers written out, as a check of formats/wav.h, which Build follows.
    ASSERT_EQ(file.substr(36, 4), "data");
    // 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk header put the first
    // sample at 44.
    ASSERT_EQ(file.size(), 44u + 1000u);
    r = LoadBytes(file);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.length, 1000);
    EXPECT_EQ(r.rate, 22050u);
    EXPECT_EQ(r.bytes(), samples);
}

TEST_F(SoundWaveLoader, AChunkAheadOfTheFormatChunk) {
    WavBytes b;
    b.Tag("RIFF").Le(60, 4).Tag("WAVE").Tag("LIST").Le(4, 4).Tag("INFO");
    // Drops the built file's own 12-byte RIFF header, so that its format chunk follows the LIST
    // chunk.
    b.Raw(Build(WavFields()).substr(12));
    r = LoadBytes(b.bytes);
    EXPECT_EQ(r.data, nullptr);
    const std::string path = UniquePath("ahead.wav");
    WriteBytes(path, b.bytes);
    wave::WavFormat format;
    EXPECT_EQ(wave::get_wav_data(&r.length, &r.rate, path.c_str(), &format), nullptr);
    EXPECT_EQ(format.refused,
              "it begins with a \"LIST\" chunk where the format chunk must come first");
    EXPECT_TRUE(format.convertible);
}

TEST_F(SoundWaveLoader, NoWaveFileAtAll) {
    // The s suffix keeps the zero bytes of the size field in the string. The last row passes as
    // RIFF WAVE and stops two letters into a chunk name, so it gets a different reason.
    const struct {
        const char* what;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"empty", "", "it is not a RIFF WAVE file"},
        {"text", "just some text, long enough", "it is not a RIFF WAVE file"},
        {"another RIFF form", "RIFF\x10\0\0\0AVI LIST"s, "it is not a RIFF WAVE file"},
        {"cut in the first chunk's name", "RIFF\x10\0\0\0WAVEfm"s,
         "it ends before its first sample"},
    };
    for (const auto& c : cases) {
        const std::string path = UniquePath("nowave.wav");
        WriteBytes(path, c.bytes);
        wave::WavFormat format;
        EXPECT_EQ(wave::get_wav_data(&r.length, &r.rate, path.c_str(), &format), nullptr) << c.what;
        EXPECT_EQ(format.refused, c.why) << c.what;
        EXPECT_FALSE(format.convertible) << c.what;
    }
}

TEST_F(SoundWaveLoader, MissingFileLeavesTheCallersValues) {
    r.data = wave::get_wav_data(&r.length, &r.rate, "/nonexistent/plovik/drum.wav");
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.length, -7);
    EXPECT_EQ(r.rate, 12345u);
    wave::WavFormat format;
    // Set beforehand, so that false afterwards proves the loader cleared it.
    format.opened = true;
    EXPECT_EQ(wave::get_wav_data(&r.length, &r.rate, "/nonexistent/plovik/drum.wav", &format),
              nullptr);
    EXPECT_FALSE(format.opened);
    EXPECT_EQ(format.refused, "it cannot be opened: No such file or directory");
    EXPECT_EQ(r.length, -7);
    EXPECT_EQ(r.rate, 12345u);
}

// A data chunk that claims more than the file holds gives exactly the bytes that are there.
TEST_F(SoundWaveLoader, DataSizeBeyondTheFile) {
    const std::string samples = Pattern(300);
    // From one byte too many up to the edges of the signed range: 0x80000000 and 0xFFFFFFFF would
    // be negative as a 32-bit length, though the result must still be 300.
    const std::uint32_t claims[] = {301, 1000, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (std::uint32_t claim : claims) {
        Loaded got = LoadBytes(Build(WavFields().Samples(samples).Claims(claim)));
        ASSERT_NE(got.data, nullptr) << claim;
        EXPECT_EQ(got.length, 300) << claim;
        EXPECT_EQ(got.bytes(), samples) << claim;
        std::free(got.data);
    }
    // Fewer claimed than there are: the chunk ends where it says.
    r = LoadBytes(Build(WavFields().Samples(samples).Claims(10)));
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.bytes(), samples.substr(0, 10));
}

// A file cut anywhere before its first sample is refused: no field is taken from bytes that were
// never read.
TEST_F(SoundWaveLoader, TruncatedFiles) {
    const std::string whole = Build(WavFields().Fmt(18, "ab").Samples("\x90"));
    // The file has 12 + 26 + 8 + 1 = 47 bytes. The longest cut, 46, keeps the whole data header,
    // which promises one sample that is not there.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        Loaded got = LoadBytes(whole.substr(0, n));
        EXPECT_EQ(got.data, nullptr) << n << " bytes";
        std::free(got.data);
    }
    // The uncut file loads, so the refusals above come from the cuts alone.
    r = LoadBytes(whole);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.bytes(), "\x90");
}

} // namespace
