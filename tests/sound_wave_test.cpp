#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "card.h"
#include "sound/wave.h"
#include "wavfile.h"

namespace {

using namespace card_test;
using namespace wav_test;

struct Loaded {
    std::uint8_t* data = nullptr;
    std::int32_t length = -7;    // what the caller had before the call
    std::uint32_t rate = 12345u; // likewise
    std::string bytes() const { return data ? std::string(data, data + length) : ""; }
};

Loaded LoadBytes(const std::string& file) {
    const std::string path = UniquePath("file.wav");
    WriteBytes(path, file);
    Loaded r;
    r.data = get_wav_data(&r.length, &r.rate, path.c_str());
    return r;
}

struct SoundWaveLoader : testing::Test {
    Loaded r;
    void TearDown() override { std::free(r.data); }
};

TEST_F(SoundWaveLoader, Layouts) {
    const std::string four = "\x80\x81\x82\x83";
    const std::string list = std::string("LIST") + std::string("\x04\0\0\0", 4) + "INFO";
    const struct {
        const char* what;
        WavFields fields;
        bool loads;
    } cases[] = {
        {"canonical", WavFields(), true},
        {"format chunk of 18", WavFields().Fmt(18, std::string(2, '\0')), true},
        {"format chunk of 40", WavFields().Fmt(40, std::string(24, 'x')), true},
        {"two channels", WavFields().Channels(2), true},
        {"list chunk between", WavFields().Between(list), false},
        {"float samples", WavFields().Tag(3), false},
        {"extensible format", WavFields().Tag(0xFFFE), false},
        {"no channels", WavFields().Channels(0), false},
        {"three channels", WavFields().Channels(3), false},
        {"rate 0", WavFields().Rate(0), false},
        {"data size 0", WavFields().Samples(""), false},
        {"format chunk of 7", WavFields().Fmt(7), false},
        {"format chunk of 0", WavFields().Fmt(0), false},
        {"format chunk of -8", WavFields().Fmt(0xFFFFFFF8u), false},
        {"format chunk past the end", WavFields().Fmt(0x7FFFFFF0u), false},
    };
    for (const auto& c : cases) {
        Loaded got = LoadBytes(Build(c.fields));
        EXPECT_EQ(got.data != nullptr, c.loads) << c.what;
        if (got.data) {
            EXPECT_EQ(got.bytes(), four) << c.what;
            EXPECT_EQ(got.rate, c.fields.rate) << c.what;
        }
        std::free(got.data);
    }
}

TEST_F(SoundWaveLoader, CanonicalFileReadsAtFixedPlaces) {
    const std::string samples = Pattern(1000);
    const std::string file = Build(WavFields().Rate(22050).Samples(samples));
    ASSERT_EQ(file.substr(36, 4), "data");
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
    b.Raw(Build(WavFields()).substr(12));
    r = LoadBytes(b.bytes);
    EXPECT_EQ(r.data, nullptr);
}

TEST_F(SoundWaveLoader, MissingFileLeavesTheCallersValues) {
    r.data = get_wav_data(&r.length, &r.rate, "/nonexistent/plovik/drum.wav");
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.length, -7);
    EXPECT_EQ(r.rate, 12345u);
}

// A data chunk that claims more than the file holds gives exactly the bytes that are there.
TEST_F(SoundWaveLoader, DataSizeBeyondTheFile) {
    const std::string samples = Pattern(300);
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
    for (std::size_t n = 0; n < whole.size(); ++n) {
        Loaded got = LoadBytes(whole.substr(0, n));
        EXPECT_EQ(got.data, nullptr) << n << " bytes";
        std::free(got.data);
    }
    r = LoadBytes(whole);
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(r.bytes(), "\x90");
}

} // namespace
