// The fuzzing harnesses in the ordinary build: every input they ever failed on, replayed, and
// the generated assets taken through each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "fuzz/scene.h"
#include "tests/support/run.h"

namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(FuzzRegressions, EveryKeptInputReplays) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(PLOVIK_SOURCE) / "fuzz" / "regressions";
    int replayed = 0;
    for (const fuzz::Named& h : fuzz::harnesses) {
        const fs::path dir = root / h.name;
        if (!fs::is_directory(dir)) continue;
        std::vector<fs::path> inputs;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".hex") inputs.push_back(entry.path());
        std::sort(inputs.begin(), inputs.end());
        for (const fs::path& input : inputs) {
            SCOPED_TRACE(input.string());
            std::vector<std::uint8_t> data;
            ASSERT_TRUE(fuzz::FromHex(Slurp(input.string()), &data)) << "not hexadecimal text";
            EXPECT_EQ(h.run(data.data(), data.size()), 0);
            ++replayed;
        }
    }
    // Kept inputs that no harness reads would be a directory named wrongly.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        const bool known =
            std::any_of(fuzz::harnesses.begin(), fuzz::harnesses.end(),
                        [&](const fuzz::Named& h) { return entry.path().filename() == h.name; });
        EXPECT_TRUE(known) << entry.path() << " belongs to no harness";
    }
    std::printf("%d kept inputs replayed\n", replayed);
}

TEST(FuzzRegressions, HexText) {
    std::vector<std::uint8_t> data;
    EXPECT_TRUE(fuzz::FromHex("# what it found\n00 ff\n7A # a note\n", &data));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x00, 0xFF, 0x7A}));
    EXPECT_EQ(fuzz::ToHex(data.data(), data.size()), "00ff7a\n");
    EXPECT_FALSE(fuzz::FromHex("0", &data));
    EXPECT_FALSE(fuzz::FromHex("0 0", &data));
    EXPECT_FALSE(fuzz::FromHex("zz", &data));
}

// Each harness on inputs made from the generated assets: they load and draw, and the harness
// finds nothing in them.
TEST(FuzzHarnesses, TakeTheGeneratedAssets) {
    const std::string box = Slurp(Asset("box"));
    std::string scene(fuzz::SCENE_HEADER, '\0');
    scene[0] = scene[1] = scene[2] = scene[3] = 63; // 64 x 64 bitmaps
    scene[8] = 1;                                   // elevation 256, distance 2.0 as at start
    scene[16] = 2;
    scene[17] = 1;
    scene[20] = 1;
    scene[23] = 2;
    const struct {
        fuzz::Harness run;
        std::string input;
    } cases[] = {
        {fuzz::Loader, box},
        {fuzz::Loader, Slurp(Asset("sphere"))},
        {fuzz::Texture, Slurp(Asset("texture.gfx"))},
        {fuzz::Wave, Slurp(Asset("drum.wav"))},
        {fuzz::Frame, scene + box},
#ifdef PLOVIK_FUZZ_DIFF
        {fuzz::Diff, scene + box},
        {fuzz::Diff, scene + Slurp(Asset("prism"))},
#endif
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> data = Bytes(c.input);
        EXPECT_EQ(c.run(data.data(), data.size()), 0);
    }
}

// fuzz/run.sh ends at once, with a word on what it takes, on arguments it cannot run with: a
// time libFuzzer would take as no limit (0, a fraction, a word) would fuzz for ever.
TEST(FuzzRunScript, RefusesWhatItCannotRun) {
    const std::string script = Quote(std::string(PLOVIK_SOURCE) + "/fuzz/run.sh");
    const std::string build = Quote(RunsDir().string());
    std::filesystem::create_directories(RunsDir());
    const struct {
        std::string args, says;
    } cases[] = {
        {"", "usage: fuzz/run.sh BUILD SECONDS"},
        {build, "usage: fuzz/run.sh BUILD SECONDS"},
        {Quote((RunsDir() / "no-such-build").string()) + " 5", "no build directory"},
        {build + " 0", "not \"0\""},
        {build + " 1.5 wave", "not \"1.5\""},
        {build + " ten", "not \"ten\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = RunCommand("timeout 60 bash " + script + " " + c.args + " </dev/null",
                                     TestDir("fuzz-run"), "run");
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
