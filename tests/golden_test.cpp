/*
 * Runs the program once for each case listed in cases.txt and compares the picture it dumps with
 * the PNG kept under the case's name. Cases are parsed first, then each run's out.png is either
 * checked or, in update mode, copied over the kept picture. A failed ASSERT ends the whole test,
 * so later cases do not run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/png_read.h"
#include "tests/support/run.h"

namespace {

struct Case {
    std::string name, args, go32, keys;
};

std::string Trim(const std::string& s) {
    // For " a b " a is 1 and b is 3, giving "a b"; a blank string has no such position and gives
    // "".
    auto a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<Case> Cases() {
    std::ifstream in(std::string(PLOVIK_SOURCE) + "/tests/golden/cases.txt");
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> field;
        std::stringstream s(line);
        std::string part;
        while (std::getline(s, part, '|')) field.push_back(Trim(part));
        // An empty last field needs a blank after its bar: "a|b|c|" splits into three fields and
        // is skipped silently.
        if (field.size() == 4) cases.push_back({field[0], field[1], field[2], field[3]});
    }
    return cases;
}

TEST(Golden, FramesAreAsKept) {
    const std::vector<Case> cases = Cases();
    ASSERT_FALSE(cases.empty());
    // Being set is enough, even to an empty value.
    const bool update = std::getenv("PLOVIK_UPDATE_GOLDEN") != nullptr;
    std::string dir = AssetDir("golden");
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::stringstream words(c.args);
        for (std::string w; words >> w;) args.push_back(w);
        std::map<std::string, std::string> env = {{"PLOVIK_KEYS", c.keys},
                                                  {"PLOVIK_DUMP", "out.png"}};
        if (!c.go32.empty()) env["GO32"] = c.go32;
        // Otherwise a run that writes no picture would be judged by the previous case's.
        std::filesystem::remove(dir + "/out.png");
        Outcome r = RunProgram(dir, args, env);
        ASSERT_EQ(r.status, 0) << c.name << r.out << r.err;
        const std::string golden = std::string(PLOVIK_SOURCE) + "/tests/golden/" + c.name + ".png";
        if (update) {
            std::filesystem::copy_file(dir + "/out.png", golden,
                                       std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        IndexedPng got, want;
        ASSERT_TRUE(ReadIndexedPng(dir + "/out.png", &got)) << c.name;
        ASSERT_TRUE(ReadIndexedPng(golden, &want)) << c.name << ": no " << golden;
        // Sizes must match before the loop below indexes both pictures by one count.
        ASSERT_EQ(got.width, want.width) << c.name;
        ASSERT_EQ(got.height, want.height) << c.name;
        EXPECT_EQ(got.rgb, want.rgb) << c.name << ": the palette differs";
        for (std::size_t i = 0; i < want.pixels.size(); ++i)
            ASSERT_EQ(got.pixels[i], want.pixels[i])
                << c.name << ": pixel (" << i % want.width << ", " << i / want.width << ")";
    }
}

} // namespace
