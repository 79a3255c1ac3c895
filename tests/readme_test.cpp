// The README's commands as a reader pastes them: every shell block of README.md, run from the
// top of a tree laid out as a fresh clone leaves it after ./run.sh (the program, its tools and
// its sample assets in build/run), in a shell of its own, one after the other. ./run.sh is the
// real script; only what it installs and builds is taken as done. Each block must succeed and
// leave what the README says it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/controls/host.h"
#include "render/method.h"
#include "tests/support/run.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

struct Block {
    int line = 0; // of the README, where the block's first command stands
    std::string text;
};

std::vector<Block> ShellBlocks(const std::string& readme) {
    std::vector<Block> blocks;
    std::istringstream in(readme);
    std::string line;
    int number = 0;
    Block* open = nullptr;
    while (std::getline(in, line)) {
        ++number;
        if (!open && line == "```sh") {
            blocks.push_back({number + 1, ""});
            open = &blocks.back();
        } else if (open && line == "```") {
            open = nullptr;
        } else if (open) {
            open->text += line + "\n";
        }
    }
    return blocks;
}

// The blocks not run here, by a command they hold, and why.
const struct {
    const char* holds;
    const char* why;
} kNotRun[] = {
    {"./check.sh", "the set-up commands: they install, build and run this very suite"},
    {"./run.sh web", "serves the page until stopped; the browser test builds and drives the page"},
    {"build/fuzz", "a clang build of the fuzzing harnesses; .ci/run runs them"},
    {"plovik_bench", "a build of its own and minutes of benchmarks"},
};

// What a block must leave in the tree, by a command it holds (paths from the top).
const struct {
    const char* holds;
    std::vector<std::string> leaves;
    const char* says; // in its output, a regular expression
} kLeaves[] = {
    {"sox /usr/share/sounds/alsa",
     {"build/run/assets/mine-8.wav"},
     "Sound Blaster:IRQ 7 DMA 1 ADDR 220\n[0-9]+K pixels/s"},
    {"PLOVIK_DUMP=gouraud.png", {"build/run/assets/gouraud.png"}, "[0-9]+K pixels/s"},
    {"PLOVIK_RECORD=run.keys",
     {"build/run/assets/run.keys", "build/run/assets/run.gif", "build/run/assets/frames/00000.png"},
     "[0-9]+K pixels/s"},
    {"PLOVIK_MOVIE=movie.gif", {"build/run/assets/movie.gif"}, "[0-9]+K pixels/s"},
    {"plovik-import ~/thing.obj",
     {"build/run/assets/thing", "build/run/assets/mine.gfx", "build/run/assets/plovik.png"},
     "thing.obj -> .*build/run/assets/thing: 6 faces(.|\n)*[0-9]+K pixels/s"},
};

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A picture for plovik-gfx: 48 x 32 colours in bands.
void WritePicture(const fs::path& path, int seed) {
    std::vector<std::uint8_t> pixels(48 * 32), dac(768);
    for (int i = 0; i < 48 * 32; ++i) pixels[i] = static_cast<std::uint8_t>((i % 48) / 6 + seed);
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<std::uint8_t>((i * 7 + seed) & 63);
    ASSERT_TRUE(host::write_png(path.string(), pixels.data(), 48, 32, dac.data()));
}

// A tree as a fresh clone after ./run.sh: the scripts at the top, the program, its tools and its
// assets in build/run, and a home with a model and two pictures of the reader's own.
fs::path CloneAfterRun() {
    const fs::path root = RunsDir() / "readme";
    fs::remove_all(root);
    fs::create_directories(root / "build/run");
    for (const char* script : {"README.md", "run.sh"})
        fs::copy_file(fs::path(PLOVIK_SOURCE) / script, root / script);
    // What ./run.sh installs is there, and what it builds is built.
    WriteFile(root / "install.sh", "#!/bin/sh\nexit 0\n");
    WriteFile(root / "stub/cmake", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "install.sh", fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(root / "stub/cmake", fs::perms::owner_all, fs::perm_options::add);
    fs::copy_file(PLOVIK_BINARY, root / "build/run/plovik");
    fs::copy_file(PLOVIK_IMPORT, root / "build/run/plovik-import");
    fs::copy_file(PLOVIK_GFX, root / "build/run/plovik-gfx");
    fs::copy(PLOVIK_ASSETS, root / "build/run/assets");
    // The reader's own: a cube, and two pictures.
    WriteFile(root / "home/thing.obj", "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
                                       "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                                       "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\n"
                                       "f 3 4 8 7\nf 4 1 5 8\n");
    WritePicture(root / "home/photo.png", 3);
    WritePicture(root / "home/sky.png", 40);
    return root;
}

TEST(Readme, EveryCommandRunsAsWritten) {
#if !defined(PLOVIK_IMPORT) || !defined(PLOVIK_GFX)
    GTEST_SKIP() << "the importers are not built here";
#else
    for (const char* tool : {"sox", "convert"})
        if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " is not installed";
    if (!fs::exists("/usr/share/sounds/alsa/Front_Center.wav"))
        GTEST_SKIP() << "alsa-utils' sounds are not installed";
    const std::vector<Block> blocks = ShellBlocks(Slurp(std::string(PLOVIK_SOURCE) + "/README.md"));
    ASSERT_FALSE(blocks.empty());
    const fs::path root = CloneAfterRun();

    std::vector<bool> not_run_used(std::size(kNotRun)), leaves_used(std::size(kLeaves));
    int ran = 0;
    for (const Block& block : blocks) {
        const std::string where = "README.md:" + std::to_string(block.line);
        bool skip = false;
        for (std::size_t k = 0; k < std::size(kNotRun); ++k)
            if (block.text.find(kNotRun[k].holds) != std::string::npos) {
                skip = not_run_used[k] = true;
                break;
            }
        if (skip) continue;
        ++ran;
        const std::string script =
            (root / ("block-" + std::to_string(block.line) + ".sh")).string();
        WriteFile(script, block.text);
        // No display and no setting of this process's: a fresh shell on a headless machine.
        const std::string command =
            "cd " + Quote(root.string()) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u GO32 -u BLASTER"
            " -u PLOVIK_VIDEO -u PLOVIK_KEYS -u PLOVIK_DUMP -u PLOVIK_FRAMES -u PLOVIK_RUNMODE"
            " -u PLOVIK_CARD -u PLOVIK_AUDIO -u PLOVIK_TRACE -u PLOVIK_RECORD HOME=" +
            Quote((root / "home").string()) + " PATH=" + Quote((root / "stub").string()) +
            ":\"$PATH\" bash -e " + Quote(script) + " </dev/null";
        Outcome r = RunCommand(command, root.string(), "block-" + std::to_string(block.line));
        EXPECT_EQ(r.status, 0) << where << ":\n" << block.text << r.out << r.err;
        EXPECT_EQ(r.out.find("not found"), std::string::npos) << where << ": " << r.out;
        for (std::size_t k = 0; k < std::size(kLeaves); ++k) {
            if (block.text.find(kLeaves[k].holds) == std::string::npos) continue;
            leaves_used[k] = true;
            for (const std::string& file : kLeaves[k].leaves)
                EXPECT_TRUE(fs::exists(root / file)) << where << " leaves no " << file << "\n"
                                                     << r.out << r.err;
            EXPECT_TRUE(std::regex_search(r.out, std::regex(kLeaves[k].says)))
                << where << " says:\n"
                << r.out;
        }
    }
    EXPECT_GT(ran, 3);
    // Each entry of the two tables is still about a block the README has.
    for (std::size_t k = 0; k < std::size(kNotRun); ++k)
        EXPECT_TRUE(not_run_used[k]) << "no block of the README holds " << kNotRun[k].holds;
    for (std::size_t k = 0; k < std::size(kLeaves); ++k)
        EXPECT_TRUE(leaves_used[k]) << "no block of the README holds " << kLeaves[k].holds;
    fs::remove_all(root);
#endif
}

// The keys table, the page and the program's help name the methods as the method table does,
// in TAB's order.
TEST(ReadmeMethodNames, AsTheMethodTableNamesThem) {
    std::string names;
    for (const auto& rules : render::METHOD_RULES)
        names += std::string(names.empty() ? "" : ", ") + rules.title;
    const std::string readme = Slurp(std::string(PLOVIK_SOURCE) + "/README.md");
    EXPECT_NE(readme.find("| TAB | next drawing method: " + names + "."), std::string::npos)
        << names;
    // The page's list may break where the HTML does.
    std::string page = Slurp(std::string(PLOVIK_SOURCE) + "/web/index.html");
    page = std::regex_replace(page, std::regex("\\s+"), " ");
    EXPECT_NE(page.find("next drawing method: " + names + " <"), std::string::npos) << names;
}

} // namespace
