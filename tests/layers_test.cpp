// The check that keeps the layers apart (cmake/check_layers.cmake), on this tree and on small
// trees that each break one rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;

// Runs the check over the tree at root; what it says goes to the test's own directory.
Outcome Check(const std::string& root) {
    // CMake reads its arguments in order, so the -D definition has to stand before -P or the
    // script would run without its root. The script itself comes from the source tree even when
    // root is a small made-up tree, so both kinds of tree meet the same rules.
    return RunCommand(Quote(PLOVIK_CMAKE) + " -DPLOVIK_ROOT=" + Quote(root) + " -P " +
                          Quote(std::string(PLOVIK_SOURCE) + "/cmake/check_layers.cmake"),
                      TestDir("plovik-layers"), "check");
}

// A tree of the given files (path -> text) in a fresh directory of the test's own.
std::string Tree(const std::string& name, const std::map<std::string, std::string>& files) {
    // The name becomes a folder, so two trees of one name would share it and the second would
    // erase the first.
    const fs::path root = fs::path(TestDir("plovik-layers")) / name;
    // Files left by an earlier run would be checked along with the new ones. Removing a folder
    // that does not exist is no error.
    fs::remove_all(root);
    for (const auto& [path, text] : files) {
        // An ofstream creates no folders and would fail silently: for platform/pc/machine.h,
        // root/platform/pc has to exist first.
        fs::create_directories((root / path).parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the check starts. An empty text still makes a file, which an include can then name.
        std::ofstream(root / path) << text;
    }
    return root.string();
}

TEST(Layers, TheTreeKeepsThem) {
    const Outcome r = Check(PLOVIK_SOURCE);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Layers, EachBrokenRuleIsNamed) {
    // The text in what labels a failure and also names the tree's folder, so it must be unique and
    // fit for a path. The text in said is a piece of the expected message, from a few words up to
    // path, include and rule together.
    const struct {
        const char* what;
        std::map<std::string, std::string> files;
        const char* said;
    } cases[] = {
        {"program reaches the PC",
         {{"app/a.cpp", "#include \"../platform/pc/machine.h\"\n"}, {"platform/pc/machine.h", ""}},
         "app/a.cpp: #include \"../platform/pc/machine.h\": app/ may not include platform/pc/"},
        {"program reaches the test controls",
         {{"render/r.cpp", "#include \"platform/controls/host.h\"\n"},
          {"platform/controls/host.h", ""}},
         "render/ may not include platform/controls/"},
        {"PC calls up into the services",
         {{"platform/pc/p.cpp", "#include \"platform/dos/dos.h\"\n"}, {"platform/dos/dos.h", ""}},
         "platform/pc/ may not include platform/dos/"},
        {"services reach a host",
         {{"platform/dos/v.cpp", "#include \"platform/sdl/window.h\"\n"},
          {"platform/sdl/window.h", ""}},
         "platform/dos/ may not include platform/sdl/"},
        {"one host reaches another",
         {{"platform/page/w.cpp", "#include \"platform/sdl/sdl.h\"\n"}, {"platform/sdl/sdl.h", ""}},
         "platform/page/ may not include platform/sdl/"},
        {"model reads the program",
         {{"tests/model/m.cpp", "#include \"render/frame.h\"\n"}, {"render/frame.h", ""}},
         "tests/model/ may not include render/"},
        {"host header below the hosts",
         {{"platform/pc/d.cpp", "#include <SDL.h>\n"}},
         "#include <SDL.h>: only the hosts"},
        {"system header in the program",
         {{"sound/s.cpp", "#include <unistd.h>\n"}},
         "#include <unistd.h>: only the hosts"},
        {"file beside the layers",
         {{"platform/loose.cpp", ""}},
         "platform/loose.cpp: in no layer's folder"},
        {"folder that is no layer",
         {{"platform/audio/a.cpp", ""}},
         "platform/audio/a.cpp: in no layer's folder"},
        {"folder below a layer",
         {{"render/fast/f.cpp", ""}},
         "render/fast/f.cpp: in no layer's folder"},
        {"include of nothing",
         {{"app/b.cpp", "#include \"nothere.h\"\n"}},
         "app/b.cpp: #include \"nothere.h\" names no file of the tree"},
        {"suite named apart from its file",
         {{"tests/keys_test.cpp", "TEST(Started, Tab) {}\nTEST(KeysDeathTest, Esc) {}\n"}},
         "tests/keys_test.cpp: suite Started is not named after its file"},
    };
    for (const auto& c : cases) {
        const Outcome r = Check(Tree(c.what, c.files));
        EXPECT_NE(r.status, 0) << c.what;
        // A non-zero status could also come from a script that failed to run; the message shows
        // that the intended rule was the one that fired.
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ":\n" << r.err;
    }
}

// The counterpart of the broken trees: SDL.h, refused in platform/pc/, passes in platform/sdl/,
// and suite KeysAfterEsc passes in keys_test.cpp because it begins with Keys. A check that refused
// everything would fail here.
TEST(Layers, WhatTheRulesAllowPasses) {
    // Each quoted include needs its target in this map, reached from the including file's folder
    // or from the root, or the check would report a missing file.
    const Outcome r = Check(Tree(
        "allowed", {
                       {"app/a.cpp", "#include \"../platform/dos/dos.h\"\n"
                                     "#include \"../render/frame.h\"\n"
                                     "#include <cstdint>\n"},
                       {"render/frame.h", "#include <immintrin.h>\n"},
                       {"platform/dos/dos.h", ""},
                       {"platform/dos/k.cpp", "#include \"platform/pc/machine.h\"\n"},
                       {"platform/pc/machine.h", "#include <mutex>\n"},
                       {"platform/sdl/w.cpp", "#include <SDL.h>\n"
                                              "#include \"platform/pc/machine.h\"\n"},
                       {"tests/keys_test.cpp", "#include \"platform/sdl/w.cpp\"\n"
                                               "TEST(Keys, Tab) {}\nTEST_F(KeysAfterEsc, X) {}\n"},
                   }));
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
