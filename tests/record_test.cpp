// Recorded runs and frame sequences: key names in both directions, the record of what entered
// the keyboard buffer, frame patterns, and replays that give the same frames.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/dos/dos.h"
#include "platform/keys/keycodes.h"
#include "platform/pc/handover.h"
#include "platform/pc/machine.h"
#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tests/support/support.h"

namespace {

namespace word = keycodes::word;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RecordKeyNames, WordsFromNames) {
    const struct {
        const char* name;
        std::uint16_t word;
    } cases[] = {
        {"q", 'q'},         {"=", '='},
        {"TAB", word::TAB}, {"ESC", word::ESC},
        {"UP", word::UP},   {"RIGHT", word::RIGHT},
        {"0x3B00", 0x3B00}, {"0X3b00", 0x3B00},
        {"0x1", 0x0001},    {"0xFFFF", 0xFFFF},
        {"0x0E08", 0x0E08}, {"0x", 0},
        {"0x0", 0},         {"0x10000", 0},
        {"0x12G4", 0},      {"0x-1", 0},
        {"0x+1", 0},        {"0x 1", 0},
        {"x3B00", 0},       {"F1", 0},
        {"0x0x1B", 0},      {"0X0x1", 0},
        {"0x1B ", 0},       {"0x0000", 0},
        {"tab", 0},         {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(host::key_word(c.name), c.word) << '"' << c.name << '"';
}

TEST(RecordKeyNames, NamesFromWords) {
    const struct {
        std::uint16_t word;
        const char* name;
    } cases[] = {
        // Characters by their character, whatever scan code the keyboard gave them.
        {0x1071, "q"},
        {0x0071, "q"},
        {0x0D3D, "="},
        {word::TAB, "TAB"},
        {word::ENTER, "ENTER"},
        {word::ESC, "ESC"},
        {word::SPACE, "SPACE"},
        {word::UP, "UP"},
        {word::DOWN, "DOWN"},
        {word::LEFT, "LEFT"},
        {word::RIGHT, "RIGHT"},
        // Keys without a name keep their whole word.
        {word::F1, "0x3B00"},
        {word::BACK_TAB, "0x0F00"},
        {word::BACKSPACE, "0x0E08"},
        {0x1E01, "0x1E01"},
        {0x00E0, "0x00E0"},
        {0x537F, "0x537F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::key_name(c.word), c.name) << std::hex << c.word;
        // What the name gives back reads the same to the program: the character, or for an
        // extended key its scan code.
        std::uint16_t back = host::key_word(host::key_name(c.word));
        if (c.word & 0xFF)
            EXPECT_EQ(back & 0xFF, c.word & 0xFF) << std::hex << c.word;
        else
            EXPECT_EQ(back, c.word) << std::hex << c.word;
    }
}

TEST(RecordKeyScript, CommentLinesAndShowMarks) {
    using Keys = std::map<int, std::vector<std::uint16_t>>;
    using machine::ShowMark;
    const struct {
        const char* script;
        Keys keys;
        std::vector<std::pair<int, std::int64_t>> shown;
        int ended_pass;
    } cases[] = {
        {"3:TAB 4:#", {{3, {word::TAB}}, {4, {'#'}}}, {}, -1},
        // A comment runs to the end of its line; the marks are comments to the keys.
        {"1:a # 2:b\n3:c", {{1, {'a'}}, {3, {'c'}}}, {}, -1},
        {"0:ENTER\n#shown 0 1000\n5:TAB\n#shown 5 17000\n#shown 5 33000\n9:ESC\n#ended 9 40000\n",
         {{0, {word::ENTER}}, {5, {word::TAB}}, {9, {word::ESC}}},
         {{0, 1000}, {5, 17000}, {5, 33000}},
         9},
        // Only a line that begins with the mark is one.
        {"2:x #shown 4 5\n# shown 6 7\n#shownx 8 9", {{2, {'x'}}}, {}, -1},
        {"#ended 12 99\r\n", {}, {}, 12},
    };
    for (const auto& c : cases) {
        Keys keys;
        machine::Settings marks;
        std::string error;
        ASSERT_TRUE(machine::parse_key_script(c.script, &keys, &error))
            << c.script << ": " << error;
        ASSERT_TRUE(machine::parse_show_marks(c.script, &marks, &error))
            << c.script << ": " << error;
        EXPECT_EQ(keys, c.keys) << c.script;
        std::vector<std::pair<int, std::int64_t>> shown;
        for (const ShowMark& m : marks.shown) shown.emplace_back(m.pass, m.microseconds);
        EXPECT_EQ(shown, c.shown) << c.script;
        EXPECT_EQ(marks.ended.pass, c.ended_pass) << c.script;
    }
}

// In the test process itself: what enters the buffer is recorded with the pass it entered at.
class Recorder : public testing::Test {
  protected:
    void SetUp() override {
        // One file for each test: ctest runs them side by side.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        path_ = (std::filesystem::path(testing::TempDir()) / ("plovik-" + name + ".keys")).string();
        std::filesystem::remove(path_);
        setenv("PLOVIK_RECORD", path_.c_str(), 1);
        host::reset();
    }
    void TearDown() override {
        unsetenv("PLOVIK_RECORD");
        host::reset(); // closes the record
    }
    std::string path_;
};

TEST_F(Recorder, KeysThatEnterTheBufferInOrderWithTheirPass) {
    host::set_quit_pass(0);
    ASSERT_TRUE(host::push_key('a')); // before the first key test: the prompt's pass 0
    dos::kbhit();
    dos::kbhit();
    ASSERT_TRUE(host::push_key(word::UP));
    ASSERT_TRUE(host::push_key(word::F1));
    // Fill the buffer: 15 keys fit, the rest are dropped and never reach the program.
    int entered = 3;
    for (int i = 0; i < 20; ++i) entered += host::push_key('x');
    EXPECT_EQ(entered, 15);
    std::vector<std::string> expect = {"0:a", "2:UP", "2:0x3B00"};
    for (int i = 3; i < 15; ++i) expect.push_back("2:x");
    EXPECT_EQ(Lines(Slurp(path_)), expect);
}

TEST_F(Recorder, ScriptedKeysAreRecordedWhenTheyEnter) {
    std::string error;
    ASSERT_TRUE(host::set_key_script("0:ENTER 3:TAB 3:= 5:LEFT", &error)) << error;
    host::set_quit_pass(6);
    EXPECT_EQ(dos::getch(), 13); // the prompt takes the pass-0 key
    for (int pass = 1; pass <= 6; ++pass) dos::kbhit();
    EXPECT_EQ(Lines(Slurp(path_)),
              (std::vector<std::string>{"0:ENTER", "3:TAB", "3:=", "5:LEFT", "6:ESC"}));
}

// A display that takes the frames handed over to it, as the window does.
struct Display final : machine::Backend {};

TEST_F(Recorder, FramesShownAreMarkedWithTheirPassAndTime) {
    Display display;
    machine::get().backend = &display;
    host::set_quit_pass(0);
    display::GraphMode(); // its blank screen is handed over, but no pass drew it
    handover::ask();
    dos::kbhit(); // the display's frame: the screen after 0 passes
    dos::kbhit(); // nobody asked
    ASSERT_TRUE(host::push_key('x'));
    handover::ask();
    dos::kbhit(); // after 2 passes
    dos::kbhit();
    display::TextMode(); // the last picture, after 4 passes, and the end
    machine::get().backend = nullptr;

    const std::string record = Slurp(path_);
    std::vector<std::string> kinds;
    std::vector<int> passes;
    std::vector<std::int64_t> times;
    for (const std::string& line : Lines(record)) {
        std::istringstream in(line);
        std::string kind;
        int pass = -1;
        std::int64_t time = -1;
        in >> kind >> pass >> time;
        kinds.push_back(kind);
        if (kind[0] != '#') continue;
        passes.push_back(pass);
        times.push_back(time);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"#shown", "2:x", "#shown", "#shown", "#ended"}))
        << record;
    EXPECT_EQ(passes, (std::vector<int>{0, 2, 4, 4})) << record;
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << record;
    EXPECT_GE(times[0], 0) << record;
    // The replay reads them back.
    machine::Settings marks;
    std::string error;
    ASSERT_TRUE(machine::parse_show_marks(record, &marks, &error)) << error;
    ASSERT_EQ(marks.shown.size(), 3u);
    EXPECT_EQ(marks.shown[2].pass, 4);
    EXPECT_EQ(marks.shown[2].microseconds, times[2]);
    EXPECT_EQ(marks.ended.pass, 4);

    // Without a display nothing is shown, and the record holds the keys alone, as it always did.
    host::reset();
    host::set_quit_pass(0);
    display::GraphMode();
    handover::ask();
    dos::kbhit();
    ASSERT_TRUE(host::push_key('y'));
    dos::kbhit();
    display::TextMode();
    EXPECT_EQ(Slurp(path_), "1:y\n");
}

// --- The program: frame sequences and replays ----------------------------------------------

TEST(RecordFramePattern, OnlyOneDecimalConversion) {
    const struct {
        const char* pattern;
        const char* refusal; // null: accepted
    } cases[] = {
        {"f%d.png", nullptr},
        {"f%05d.png", nullptr},
        {"f%3d.png", nullptr},
        {"100%%-%d.png", nullptr},
        {"plain.png", nullptr},
        {"f%s.png", "\"%s\" is no conversion"},
        {"f%x.png", "\"%x\" is no conversion"},
        {"f%n.png", "\"%n\" is no conversion"},
        {"f%ld.png", "\"%l\" is no conversion"},
        {"f%-5d.png", "\"%-\" is no conversion"},
        {"f%.3d.png", "\"%.\" is no conversion"},
        {"f%123d.png", "\"%123\" is no conversion"},
        {"f%", "\"%\" is no conversion"},
        {"50%.png", "\"%.\" is no conversion"},
        {"f%d%d.png", "holds one %d, not two"},
    };
    std::string dir = AssetDir("pattern");
    for (const auto& c : cases) {
        Outcome r = RunProgram(dir, {}, {{"PLOVIK_DUMP", c.pattern}, {"PLOVIK_FRAMES", "2"}});
        if (c.refusal) {
            EXPECT_EQ(r.status, 1) << c.pattern;
            EXPECT_EQ(r.err.rfind("PLOVIK_DUMP: ", 0), 0u) << c.pattern << ": " << r.err;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.pattern << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << c.pattern << ": " << r.err;
        }
    }
    // The accepted patterns wrote frames 0 to 2 under their names.
    for (const char* name :
         {"f0.png", "f2.png", "f00000.png", "f00002.png", "f  1.png", "100%-2.png", "plain.png"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/f3.png"));
}

TEST(RecordFramePattern, AWidthGrowsToTheDigitsOfTheLastPassTheRunCanReach) {
    // So that the names of every frame of a run have one length, and sort in the order of the
    // passes; where the width given holds every pass, names are as they always were.
    const struct {
        const char* name;
        const char* pattern;
        std::map<std::string, std::string> env;
        const char* first; // the names of the first and the last frame
        const char* last;
    } cases[] = {
        {"the quit pass", "%02d.png", {{"PLOVIK_FRAMES", "120"}}, "000.png", "120.png"},
        {"space-filled", "%2d.png", {{"PLOVIK_FRAMES", "100"}}, "  0.png", "100.png"},
        {"wide enough", "%03d.png", {{"PLOVIK_FRAMES", "7"}}, "000.png", "007.png"},
        // Unfilled: 12.png sorts before 9.png.
        {"no width", "%d.png", {{"PLOVIK_FRAMES", "12"}}, "0.png", "9.png"},
        {"the script's ESC",
         "%02d.png",
         {{"PLOVIK_FRAMES", "1000000000"}, {"PLOVIK_KEYS", "5:TAB 104:ESC"}},
         "000.png",
         "104.png"},
        // An ESC behind another key of its pass is cleared unread; the quit pass's ESC waits
        // behind the scripted keys of its passes.
        {"keys in front of the ESC",
         "%02d.png",
         {{"PLOVIK_FRAMES", "99"}, {"PLOVIK_KEYS", "9:TAB 9:ESC 99:TAB 100:="}},
         "000.png",
         "101.png"},
        // A recorded run ended by another key than ESC: its end mark says where.
        {"the end mark",
         "%01d.png",
         {{"PLOVIK_FRAMES", "1000000000"}, {"PLOVIK_KEYS", "50:q\n#ended 50 900000"}},
         "00.png",
         "50.png"},
    };
    for (const auto& c : cases) {
        std::string dir = AssetDir("width");
        auto env = c.env;
        env["PLOVIK_DUMP"] = std::string("f/") + c.pattern;
        Outcome r = RunProgram(dir, {}, env);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/f"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        ASSERT_FALSE(names.empty()) << c.name;
        EXPECT_EQ(names.front(), c.first) << c.name;
        EXPECT_EQ(names.back(), c.last) << c.name;
        if (std::string(c.pattern) == "%d.png") continue;
        for (const auto& n : names) EXPECT_EQ(n.size(), names.front().size()) << c.name << n;
    }
}

IndexedPng Frame(const std::string& path) {
    IndexedPng png;
    EXPECT_TRUE(ReadIndexedPng(path, &png)) << path;
    return png;
}

void ExpectSameFrame(const IndexedPng& a, const IndexedPng& b, const std::string& what) {
    ASSERT_EQ(a.width, b.width) << what;
    ASSERT_EQ(a.height, b.height) << what;
    EXPECT_EQ(a.rgb, b.rgb) << what << ": palettes differ";
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) {
            ADD_FAILURE() << what << ": pixel " << i % a.width << "," << i / a.width << " is "
                          << int(a.pixels[i]) << " and " << int(b.pixels[i]);
            return;
        }
}

TEST(RecordFramePattern, FrameNIsThePictureAfterPassN) {
    // Frame 0 is the background before the first pass; frame N is what a run that stops at
    // pass N leaves as its last picture.
    std::string dir = AssetDir("sequence");
    const std::string keys = "2:TAB 4:= 5:TAB";
    Outcome r = RunProgram(
        dir, {"sphere"},
        {{"PLOVIK_DUMP", "frames/%02d.png"}, {"PLOVIK_KEYS", keys}, {"PLOVIK_FRAMES", "7"}});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int n = 0; n <= 7; ++n)
        EXPECT_TRUE(std::filesystem::exists(dir + "/frames/0" + std::to_string(n) + ".png")) << n;
    EXPECT_FALSE(std::filesystem::exists(dir + "/frames/08.png"));
    for (int n : {1, 3, 6, 7}) {
        r = RunProgram(dir, {"sphere"},
                       {{"PLOVIK_DUMP", "last.png"},
                        {"PLOVIK_KEYS", keys},
                        {"PLOVIK_FRAMES", std::to_string(n)}});
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectSameFrame(Frame(dir + "/frames/0" + std::to_string(n) + ".png"),
                        Frame(dir + "/last.png"), "frame " + std::to_string(n));
    }
    // Before the first pass the screen holds only the background: every pixel is the same in a
    // run on another object.
    r = RunProgram(dir, {"prism"}, {{"PLOVIK_DUMP", "prism%d.png"}, {"PLOVIK_FRAMES", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectSameFrame(Frame(dir + "/frames/00.png"), Frame(dir + "/prism0.png"), "frame 0");
}

TEST(RecordFramePattern, AKeyInTheQuitPassOnlyDelaysTheEnd) {
    // The key takes the pass and the ESC behind it is cleared with the rest of the buffer; the
    // next pass quits.
    std::string dir = AssetDir("quitpass");
    Outcome r = RunProgram(dir, {},
                           {{"PLOVIK_DUMP", "%d.png"},
                            {"PLOVIK_KEYS", "2:TAB"},
                            {"PLOVIK_FRAMES", "2"},
                            {"PLOVIK_RECORD", "run.keys"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/3.png"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/4.png"));
    EXPECT_EQ(Slurp(dir + "/run.keys"), "2:TAB\n2:ESC\n3:ESC\n");
}

TEST(RecordFramePattern, AFrameThatCannotBeWrittenIsReportedOnce) {
    std::string dir = AssetDir("unwritable");
    std::ofstream(dir + "/file") << "not a directory";
    Outcome r = RunProgram(dir, {}, {{"PLOVIK_DUMP", "file/%d.png"}, {"PLOVIK_FRAMES", "5"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "could not write file/0.png; no further frames are written\n");
}

TEST(RecordedRun, ReplaysToTheSameFrames) {
    std::string dir = AssetDir("replay");
    // Two keys in one pass: the second enters the buffer and is dropped by the program after
    // the first, and must be recorded all the same, or the replay would act on it.
    const std::string keys = "0:x 3:TAB 3:TAB 6:RIGHT 6:= 9:0x3B00 12:TAB 15:; 15:' 20:]";
    Outcome r = RunProgram(dir, {"prism"},
                           {{"PLOVIK_KEYS", keys},
                            {"PLOVIK_FRAMES", "30"},
                            {"PLOVIK_RECORD", "run.keys"},
                            {"PLOVIK_DUMP", "first/%d.png"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string record = Slurp(dir + "/run.keys");
    // Without the record the replay below would run for a billion frames.
    ASSERT_EQ(Lines(record),
              (std::vector<std::string>{"0:x", "3:TAB", "3:TAB", "6:RIGHT", "6:=", "9:0x3B00",
                                        "12:TAB", "15:;", "15:'", "20:]", "30:ESC"}));
    // The record is a key script; replayed with no quit pass of its own it ends where the run
    // ended, on the recorded ESC.
    r = RunProgram(dir, {"prism"},
                   {{"PLOVIK_KEYS", record},
                    {"PLOVIK_FRAMES", "1000000000"},
                    {"PLOVIK_DUMP", "second/%d.png"}});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int n = 0; n <= 30; ++n)
        ExpectSameFrame(Frame(dir + "/first/" + std::to_string(n) + ".png"),
                        Frame(dir + "/second/" + std::to_string(n) + ".png"),
                        "frame " + std::to_string(n));
    EXPECT_FALSE(std::filesystem::exists(dir + "/second/31.png"));
}

// Runs the program headless in dir with a terminal as its input: once it asks for a key, the
// bytes typed are sent. What it wrote, its exit status in status.
std::string RunOnTerminal(const std::string& dir, const std::map<std::string, std::string>& env,
                          const std::string& typed, int* status) {
    std::vector<std::string> settings = {"PLOVIK_VIDEO=headless"};
    for (const auto& [k, v] : env) settings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : settings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = PLOVIK_BINARY;
    char* argv[] = {binary.data(), nullptr};
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(dir.c_str()) == 0) execve(argv[0], argv, envp.data());
        _exit(127);
    }
    std::string out;
    if (child < 0) return out;
    bool sent = false;
    char buffer[4096];
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1) break; // nothing for ten seconds: give up
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break; // the program ended: its side of the terminal is closed
        out.append(buffer, static_cast<std::size_t>(n));
        if (!sent && out.find("Press a Key") != std::string::npos) {
            usleep(100000); // let it put the terminal into its one-key mode
            if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
                break;
            sent = true;
        }
    }
    close(terminal);
    int raw = 0;
    waitpid(child, &raw, 0);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// A NUL typed at the prompt (Ctrl+@ or Ctrl+Space on a terminal) is the PC's Ctrl+2: it is
// recorded under a name a key script takes, and the recorded run replays.
TEST(RecordedRun, ANulTypedAtThePromptReplays) {
    std::string dir = AssetDir("nul");
    int status = -1;
    const std::string out = RunOnTerminal(
        dir, {{"PLOVIK_FRAMES", "20"}, {"PLOVIK_RECORD", "run.keys"}, {"PLOVIK_DUMP", "first.png"}},
        std::string(1, '\0'), &status);
    ASSERT_EQ(status, 0) << out;
    const std::string record = Slurp(dir + "/run.keys");
    ASSERT_EQ(Lines(record), (std::vector<std::string>{"0:0x0300", "20:ESC"})) << out;
    Outcome r = RunProgram(
        dir, {},
        {{"PLOVIK_KEYS", record}, {"PLOVIK_FRAMES", "1000000000"}, {"PLOVIK_DUMP", "second.png"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ExpectSameFrame(Frame(dir + "/first.png"), Frame(dir + "/second.png"), "the last frame");
}

TEST(RecordedRun, AnUnwritableRecordEndsTheProgramAtOnce) {
    std::string dir = AssetDir("norecord");
    Outcome r = RunProgram(dir, {}, {{"PLOVIK_RECORD", "missing/dir/run.keys"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PLOVIK_RECORD: cannot write missing/dir/run.keys\n");
    EXPECT_EQ(r.out, "");
}

} // namespace
