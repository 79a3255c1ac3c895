#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "tests/support/card.h"
#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tests/support/wavfile.h"

namespace {

using namespace card_test;
using namespace wav_test;

const char* const kUsage = "USAGE plovik [-Sfile.wav] [object_file [texture_file] ]\n";

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Program, CommandLine) {
    std::string dir = AssetDir("commandline");
    std::filesystem::copy_file(dir + "/box", dir + "/obj");
    std::filesystem::copy_file(dir + "/texture.gfx", dir + "/tex");
    std::filesystem::create_directory(dir + "/folder");
    const std::string ok = "__statistics__";
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string says; // a line the output must contain, in order with the next
        std::string ends; // how the output must end (ok: the statistics line)
    } cases[] = {
        {{}, {}, 0, "Press a Key\nNo sound :(\n", ok},
        {{"-Sdrum"},
         {},
         0,
         "Press a Key\nSound Blaster:IRQ 7 DMA 1 ADDR 220\nFailed to load Sdrum.wav -> no sound "
         ":(\n",
         ok},
        {{"-Sdrum"},
         {{"PLOVIK_CARD", "none"}},
         0,
         "Press a Key\nSound Blaster failed to initialise -> no sound :(\n",
         ok},
        {{"-"}, {}, 0, "Press a Key\nSound Blaster:IRQ 7 DMA 1 ADDR 220\nFailed to load .wav ", ok},
        {{"-Sdrum"},
         {{"PLOVIK_RUNMODE", "1"}},
         0,
         "Press a Key\nNeed at least HIMEM.SYS for sound -> no sound :(\n",
         ok},
        {{"-Sdrum"},
         {{"PLOVIK_RUNMODE", "0"}},
         0,
         "Need at least HIMEM.SYS for sound -> no sound :(\n",
         ok},
        {{"obj", "tex"}, {}, 0, "No sound :(\n", ok},
        {{"-x", "obj", "tex"}, {}, 0, "Failed to load x.wav -> no sound :(\n", ok},
        {{"obj", "tex", "more"}, {}, 1, "Press a Key\n", kUsage},
        {{"-x", "obj", "tex", "more"}, {}, 1, "Press a Key\n", kUsage},
        {{"missing"}, {}, 1, "Press a Key\n", "Press a Key\nobject_file not found"},
        {{"-Sdrum", "missing"}, {}, 1, "", "Press a Key\nobject_file not found"},
        {{"obj", "missing"}, {}, 1, "", "Press a Key\ntexture_file not found"},
        // A folder opens for reading here, but not under DOS, and holds no file to read.
        {{"folder"}, {}, 1, "", "Press a Key\nobject_file not found"},
        {{"obj", "folder"}, {}, 1, "", "Press a Key\ntexture_file not found"},
        {{"-obj"}, {}, 0, "Failed to load obj.wav", ok}, // never taken as the object file
        {{"an-object-file-name-of-24"},
         {},
         1,
         "",
         "object_file name longer than 19 characters: an-object-file-name...\n"},
        {{"obj", "a-texture-file-name-of-26"},
         {},
         1,
         "",
         "texture_file name longer than 19 characters: a-texture-file-name...\n"},
        {{"-Sa-sound-file-nam"},
         {},
         1,
         "",
         "sound file name longer than 19 characters: Sa-sound-file-n....wav\n"},
        {{"-Sa-sound-file-n"}, {}, 0, "Failed to load Sa-sound-file-n.wav", ok}, // 15 + 4 fit
        // One character more than fits, in each name: 20 characters with the terminator would
        // not fit the buffer of 20.
        {{"an-object-name-of-20"},
         {},
         1,
         "",
         "object_file name longer than 19 characters: an-object-name-of-2...\n"},
        {{"obj", "a-texture-name-of-20"},
         {},
         1,
         "",
         "texture_file name longer than 19 characters: a-texture-name-of-2...\n"},
        {{"-Sa-sound-file-na"},
         {},
         1,
         "",
         "sound file name longer than 19 characters: Sa-sound-file-n....wav\n"}, // 16 + 4
        {{"a-name-of-nineteen-"},
         {},
         1,
         "",
         "Press a Key\nobject_file not found"}, // fits, not there
        {{}, {{"PLOVIK_RUNMODE", "4"}}, 1, "DPMI ", "Cant run under DPMI. Exit windows\n"},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        for (const auto& [k, v] : c.env) what += k + "=" + v + " ";
        Outcome r = RunProgram(dir, c.args, c.env);
        EXPECT_EQ(r.status, c.status) << what << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << what << r.out;
        if (c.ends == ok)
            EXPECT_TRUE(std::regex_search(r.out, kStatistics)) << what << r.out;
        else
            EXPECT_TRUE(EndsWith(r.out, c.ends)) << what << r.out;
        EXPECT_EQ(r.err, "") << what;
    }
}

TEST(Program, StartupReportAndKeySummary) {
    Outcome r = RunProgram(AssetDir("startup"), {}, {{"PLOVIK_FRAMES", "3"}});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Plovik (")) << r.out;
    const char* summary = "XMS ";
    EXPECT_NE(r.out.find(summary), std::string::npos);
    EXPECT_NE(r.out.find("K Physical "), std::string::npos);
    EXPECT_NE(r.out.find("Sumary of Keys\n"
                         "\tCursor keys     :ROTATES the OBJECT around the x and z axis\n"
                         "\t. ,             :change the DISTANCE of the object\n"
                         "\tTAB             :change the METHOD of rendering\n"
                         "\ti, l, m, j      :ROTATES the LIGHT SOURCE around the x and z axis\n"
                         "\tesq, q          :QUIT\n"
                         "\t= -             :change bitmap\n"
                         "\t; '             :change background bitmap\n"
                         "\t[               :changes base colour\n"
                         "\t]               :changes the 'palette'\n"
                         "Press a Key\n"
                         "No sound :(\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, kStatistics)) << r.out;
}

// The picture at the end of a headless run with the given key script.
IndexedPng Dump(const std::string& dir, const std::string& keys, std::vector<std::string> args = {},
                const std::string& frames = "1000") {
    std::filesystem::remove(dir + "/out.png");
    Outcome r = RunProgram(
        dir, args, {{"PLOVIK_KEYS", keys}, {"PLOVIK_DUMP", "out.png"}, {"PLOVIK_FRAMES", frames}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    IndexedPng png;
    EXPECT_TRUE(ReadIndexedPng(dir + "/out.png", &png)) << keys;
    return png;
}

// --help and --version are answered before anything of the rules runs: no banner, no prompt, no
// machine; whatever follows them is not read. Any other word with a dash is still a sound file.
TEST(Program, HelpAndVersionComeFirst) {
    std::string dir = AssetDir("help");
    const struct {
        std::vector<std::string> args;
        const char* starts;
        const char* holds;
    } cases[] = {
        {{"--help"}, "USAGE plovik [-Sfile.wav] [object_file [texture_file] ]\n", "Gouraud grey"},
        {{"--help", "box", "texture.gfx", "more"}, "USAGE plovik", "--version"},
        {{"--version"}, "plovik, built ", ""},
    };
    for (const auto& c : cases) {
        // A malformed setting would end the program at the machine's power-on: it never comes.
        Outcome r = RunProgram(dir, c.args, {{"PLOVIK_FRAMES", "none"}});
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(r.out.starts_with(c.starts)) << r.out;
        EXPECT_NE(r.out.find(c.holds), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Press a Key"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // A text that could not be written out ends in failure.
    if (std::filesystem::exists("/dev/full"))
        for (const char* option : {"--help", "--version"}) {
            int raw = std::system((ProgramCommand(dir, {option}, {}) + " >/dev/full").c_str());
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), 1) << option;
        }
    Outcome version = RunProgram(dir, {"--version"});
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    Outcome other = RunProgram(dir, {"--helpme"}, {{"PLOVIK_FRAMES", "2"}});
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.out.find("Failed to load -helpme.wav -> no sound :(\n"), std::string::npos)
        << other.out;
}

TEST(Program, QuitInTheFirstPassStillDrawsAFrame) {
    std::string dir = AssetDir("firstpass");
    {
        std::ofstream empty(dir + "/empty");
        empty << "0 0\n";
    }
    IndexedPng box = Dump(dir, "1:ESC");
    IndexedPng nothing = Dump(dir, "1:ESC", {"empty"});
    ASSERT_EQ(box.pixels.size(), 320u * 200u);
    ASSERT_EQ(nothing.pixels.size(), box.pixels.size());
    int differ = 0;
    for (std::size_t i = 0; i < box.pixels.size(); ++i)
        differ += box.pixels[i] != nothing.pixels[i];
    EXPECT_GT(differ, 1000); // the box covers a good part of the middle
    // Away from the middle both show the same background.
    EXPECT_EQ(box.pixels[0], nothing.pixels[0]);
    EXPECT_EQ(box.pixels[320 * 200 - 1], nothing.pixels[320 * 200 - 1]);
}

TEST(Program, ExtendedKeyAtThePromptIsTakenWhole) {
    std::string dir = AssetDir("prompt");
    // Had the scan code of UP stayed behind, pass 1 would read it in place of TAB.
    IndexedPng enter = Dump(dir, "0:ENTER 1:TAB 3:ESC");
    IndexedPng up = Dump(dir, "0:UP 1:TAB 3:ESC");
    IndexedPng untouched = Dump(dir, "0:ENTER 3:ESC");
    EXPECT_EQ(up.pixels, enter.pixels);
    EXPECT_NE(up.pixels, untouched.pixels);
}

TEST(Program, ReplaysAreIdentical) {
    std::string dir = AssetDir("replay");
    const char* script = "2:TAB 5:, 9:TAB 12:= 15:UP 20:TAB 21:TAB 22:' 30:] 40:TAB 41:[ 50:q";
    IndexedPng a = Dump(dir, script);
    IndexedPng b = Dump(dir, script);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.rgb, b.rgb);
    IndexedPng c = Dump(dir, "2:TAB 50:q");
    EXPECT_NE(a.pixels, c.pixels);
}

TEST(Program, HeadlessRunsEndByThemselves) {
    std::string dir = AssetDir("frames");
    Outcome r = RunProgram(dir, {}, {{"PLOVIK_FRAMES", "5"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_search(r.out, kStatistics)) << r.out;
}

// Started as from a desktop, with no standard output or error at all: what the program prints
// goes nowhere, and in particular not into the files it opens after them, which would otherwise
// be handed the missing numbers (here the record and the trace; in a window the display's
// connection, whose protocol the banner then broke).
TEST(Program, MissingStandardStreamsTakeNoFileOfTheRun) {
    std::string dir = AssetDir("nostreams");
    const std::string command =
        ProgramCommand(dir, {"-drum"},
                       {{"PLOVIK_FRAMES", "3"},
                        {"PLOVIK_RECORD", "run.keys"},
                        {"PLOVIK_TRACE", "trace.txt"},
                        {"PLOVIK_DUMP", "no/such/dir/last.png"}}); // a line on stderr at the end
    for (const char* streams : {" >&-", " 2>&-", " >&- 2>&-"}) {
        SCOPED_TRACE(streams);
        int raw = std::system((command + streams).c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 0);
        EXPECT_EQ(Slurp(dir + "/run.keys"), "3:ESC\n");
        std::istringstream trace(Slurp(dir + "/trace.txt"));
        const std::regex access("(in|out) 0x[0-9a-f]+ 0x[0-9a-f]+|irq [0-7] (pm|rm)");
        int lines = 0;
        std::string stray; // the first line that is no port access or interrupt
        for (std::string line; stray.empty() && std::getline(trace, line); ++lines)
            if (!std::regex_match(line, access)) stray = line;
        EXPECT_EQ(stray, "");
        EXPECT_GT(lines, 0);
    }
}

// The statistics of a run that draws more than 2^32 pixels: the pixels per frame that the two
// rates give stay those of a short run of the same view.
TEST(Program, StatisticsPastTwoTo32Pixels) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a long run; the sanitizers have nothing to add to a count";
#endif
    std::string dir = AssetDir("statistics");
    // Lit flat, the eye held still and brought close, at 640 x 480: about 190,000 pixels a frame.
    std::string keys = "1:TAB 2:RIGHT 3:RIGHT 4:UP";
    for (int pass = 5; pass < 25; ++pass) keys += " " + std::to_string(pass) + ":.";
    auto per_frame = [&](const char* frames) {
        Outcome r = RunProgram(
            dir, {}, {{"GO32", "driver"}, {"PLOVIK_KEYS", keys}, {"PLOVIK_FRAMES", frames}});
        EXPECT_EQ(r.status, 0) << r.out;
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.out, m, kStatistics)) << r.out;
        return m.empty() ? 0.0 : std::stod(m[2]) * 1000 / std::stod(m[3]);
    };
    const double short_run = per_frame("2000");
    const double long_run = per_frame("40000"); // some 7.6e9 pixels
    ASSERT_GT(short_run, 150000);
    EXPECT_NEAR(long_run / short_run, 1.0, 0.05) << short_run << " and " << long_run;
}

TEST(Program, BadPlatformSettingsAreRefused) {
    std::string dir = AssetDir("settings");
    const struct {
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {"PLOVIK_KEYS", "1:NOPE", "PLOVIK_KEYS: key script item \"1:NOPE\" names no known key"},
        {"PLOVIK_KEYS", "5:0x0x1B", "PLOVIK_KEYS: key script item \"5:0x0x1B\" names no known key"},
        {"PLOVIK_KEYS", "x:ESC", "PLOVIK_KEYS: key script item \"x:ESC\" has no pass number\n"},
        {"PLOVIK_KEYS", "-1:ESC",
         "PLOVIK_KEYS: key script item \"-1:ESC\" has a pass outside 0 to 1000000000\n"},
        {"PLOVIK_KEYS", "1000000001:ESC",
         "PLOVIK_KEYS: key script item \"1000000001:ESC\" has a pass outside 0 to 1000000000\n"},
        {"PLOVIK_CARD", "A0x220 I5 D1", "PLOVIK_CARD must be none or \"A2x0 In Dn\""},
        {"PLOVIK_FRAMES", "-3", "PLOVIK_FRAMES must be a number"},
        {"PLOVIK_RUNMODE", "9", "PLOVIK_RUNMODE must be a number from 0 to 4"},
        {"PLOVIK_VIDEO", "tv", "PLOVIK_VIDEO must be window or headless"},
        {"GO32", "driver gw 650", "GO32: screen width 650 is not a multiple of 16"},
        // The movie's settings, show marks and script files.
        {"PLOVIK_MOVIE", "run.png", "PLOVIK_MOVIE must name a FILE.gif, not \"run.png\"\n"},
        {"PLOVIK_MOVIE", ".gif", "PLOVIK_MOVIE must name a FILE.gif, not \".gif\"\n"},
        {"PLOVIK_MOVIE", "", "PLOVIK_MOVIE must name a FILE.gif, not \"\"\n"},
        {"PLOVIK_MOVIE", "no/such/dir/run.gif", "PLOVIK_MOVIE: cannot write no/such/dir/run.gif\n"},
        {"PLOVIK_MOVIE_EVERY", "0",
         "PLOVIK_MOVIE_EVERY must be a number from 1 to 1000000000, not \"0\"\n"},
        {"PLOVIK_MOVIE_EVERY", "ten",
         "PLOVIK_MOVIE_EVERY must be a number from 1 to 1000000000, not \"ten\"\n"},
        {"PLOVIK_KEYS", "5:TAB\n#shown 5",
         "PLOVIK_KEYS: show mark \"#shown 5\" is not #shown PASS MICROSECONDS\n"},
        {"PLOVIK_KEYS", "#shown 5 -3",
         "PLOVIK_KEYS: show mark \"#shown 5 -3\" is not #shown PASS MICROSECONDS\n"},
        {"PLOVIK_KEYS", "#ended 5 30 40",
         "PLOVIK_KEYS: show mark \"#ended 5 30 40\" is not #ended PASS MICROSECONDS\n"},
        {"PLOVIK_KEYS", "#shown 1000000001 0",
         "PLOVIK_KEYS: show mark \"#shown 1000000001 0\" is not #shown PASS MICROSECONDS\n"},
        {"PLOVIK_KEYS", "#shown 9 100\n#shown 8 200",
         "PLOVIK_KEYS: show mark \"#shown 8 200\" comes before the mark above it\n"},
        {"PLOVIK_KEYS", "#shown 9 100\n#shown 10 50",
         "PLOVIK_KEYS: show mark \"#shown 10 50\" comes before the mark above it\n"},
        {"PLOVIK_KEYS", "#ended 9 100\n#shown 10 200",
         "PLOVIK_KEYS: show mark \"#shown 10 200\" comes after the #ended mark\n"},
        {"PLOVIK_KEYS", "@no-such.keys", "PLOVIK_KEYS: cannot read no-such.keys\n"},
        {"PLOVIK_KEYS", "@.", "PLOVIK_KEYS: cannot read .\n"},
        // A comment ends with its line: the next one is read again.
        {"PLOVIK_KEYS", "# fine 2:TAB\n3:TA",
         "PLOVIK_KEYS: key script item \"3:TA\" names no known key\n"},
    };
    for (const auto& c : cases) {
        Outcome r = RunProgram(dir, {}, {{c.name, c.value}});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    }
}

// A file of the run that opens but then cannot be written (a full disk: /dev/full) is said on
// stderr, once; the run itself goes on.
TEST(Program, FilesThatCannotBeWrittenAreSaid) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::string dir = AssetDir("fulldisk");
    std::filesystem::create_symlink("/dev/full", dir + "/full.wav");
    const struct {
        const char* name;
        const char* value;
        const char* says;
    } cases[] = {
        {"PLOVIK_RECORD", "/dev/full",
         "PLOVIK_RECORD: could not write /dev/full; the record is incomplete\n"},
        {"PLOVIK_TRACE", "/dev/full", "PLOVIK_TRACE: could not write all of /dev/full\n"},
        {"PLOVIK_AUDIO", "full.wav",
         "PLOVIK_AUDIO: could not write full.wav; it holds less than the card played\n"},
    };
    for (const auto& c : cases) {
        Outcome r = RunProgram(dir, {"-drum"}, {{"PLOVIK_FRAMES", "3"}, {c.name, c.value}});
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_TRUE(std::regex_search(r.out, kStatistics)) << c.name << ": " << r.out;
        const std::size_t at = r.err.find(c.says);
        EXPECT_NE(at, std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find(c.says, at + 1), std::string::npos) << c.name << ": said twice";
    }
}

// --- Sound in the complete program ---------------------------------------------------------------

// The driver's stop at shut-down: its DMA channel masked, then the DSP reset.
bool StoppedTheCard(const std::vector<Access>& trace) {
    const std::vector<Access> reset = {Out(0x226, 1), In(0x226), In(0x226),
                                       In(0x226),     In(0x226), Out(0x226, 0)};
    for (auto at = trace.begin(); at != trace.end(); ++at) {
        at = std::search(at, trace.end(), reset.begin(), reset.end());
        if (at == trace.end()) return false;
        if (at == trace.begin()) continue;
        const Access& mask = at[-1];
        if (mask.kind == Access::Out && mask.port == 0x0A && mask.value >= 4 && mask.value <= 7)
            return true;
    }
    return false;
}

TEST(ProgramSound, SoundDecision) {
    std::string dir = AssetDir("sounddecision");
    WriteBytes(dir + "/empty", "");
    WriteBytes(dir + "/silent.wav", Build(WavFields().Samples("")));
    const struct {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        std::string says;
        bool plays;   // the card played the sample
        bool cleanup; // the driver was initialised, so it stopped the card at the end
        std::string err = "";
    } cases[] = {
        {{"-drum"}, {}, 0, "Press a Key\nSound Blaster:IRQ 7 DMA 1 ADDR 220\n", true, true},
        {{"-drum"},
         {{"BLASTER", "A220 I5 D3 T6"}},
         0,
         "Press a Key\nSound Blaster:IRQ 5 DMA 3 ADDR 220\n",
         true,
         true},
        // Line ends in BLASTER part its settings as blanks do: the driver programs the channel
        // the card is on, and the sound plays.
        {{"-drum"},
         {{"BLASTER", "A220 I5\nD3"}},
         0,
         "Press a Key\nSound Blaster:IRQ 5 DMA 3 ADDR 220\n",
         true,
         true},
        {{"-drum"},
         {{"BLASTER", "A220\r\nI5\r\nD3\r\n"}},
         0,
         "Press a Key\nSound Blaster:IRQ 5 DMA 3 ADDR 220\n",
         true,
         true},
        {{"-drum"},
         {{"BLASTER", "A220 I2\rD0\vT6"}},
         0,
         "Press a Key\nSound Blaster:IRQ 2 DMA 0 ADDR 220\n",
         true,
         true},
        {{"-drum"},
         {{"BLASTER", "A240 I7 D1"}},
         0,
         "Press a Key\nSound Blaster:IRQ 7 DMA 1 ADDR 220\n",
         true,
         true},
        {{"-drum"},
         {{"PLOVIK_CARD", "none"}},
         0,
         "Press a Key\nSound Blaster failed to initialise -> no sound :(\n",
         false,
         false},
        {{"-drum"},
         {{"PLOVIK_RUNMODE", "1"}},
         0,
         "Press a Key\nNeed at least HIMEM.SYS for sound -> no sound :(\n",
         false,
         false},
        {{"-drum"},
         {{"BLASTER", "I9"}},
         0,
         "Press a Key\nSound Blaster: IRQ 9 not supported\n"
         "Sound Blaster failed to initialise -> no sound :(\n",
         false,
         false},
        {{"-nothere"},
         {},
         0,
         "Sound Blaster:IRQ 7 DMA 1 ADDR 220\nFailed to load nothere.wav -> no sound :(\n",
         false,
         true},
        {{"-silent"},
         {},
         0,
         "Sound Blaster:IRQ 7 DMA 1 ADDR 220\nFailed to load silent.wav -> no sound :(\n",
         false,
         true,
         "silent.wav not loaded: it holds no samples\n"},
        // A fatal error after the card was set up still releases the driver first.
        {{"-drum", "empty"}, {}, 1, "Sound Blaster:IRQ 7 DMA 1 ADDR 220\n", false, true},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        for (const auto& [k, v] : c.env) what += k + "=" + v + " ";
        std::map<std::string, std::string> env = c.env;
        env["PLOVIK_AUDIO"] = "capture.wav";
        env["PLOVIK_TRACE"] = "trace.txt";
        env["PLOVIK_FRAMES"] = "3000";
        std::filesystem::remove(dir + "/capture.wav");
        std::filesystem::remove(dir + "/trace.txt");
        Outcome r = RunProgram(dir, c.args, env);
        EXPECT_EQ(r.status, c.status) << what << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << what << r.out;
        if (c.status == 0) {
            EXPECT_TRUE(std::regex_search(r.out, kStatistics)) << what << r.out;
        }
        EXPECT_EQ(r.err, c.err) << what;
        const Capture audio = ReadCapture(dir + "/capture.wav");
        EXPECT_EQ(!audio.samples.empty(), c.plays) << what << audio.samples.size();
        const std::vector<Access> trace = ReadTrace(dir + "/trace.txt");
        EXPECT_EQ(StoppedTheCard(trace), c.cleanup) << what;
        if (c.cleanup) {
            // The stop comes last: no piece is started after it.
            auto stop = std::find_if(trace.rbegin(), trace.rend(), [](const Access& a) {
                return a.kind == Access::Out && a.port == 0x0A && a.value >= 4;
            });
            EXPECT_EQ(std::count(trace.rbegin(), stop, Out(0x22C, 0x14)), 0) << what;
        }
    }
}

// A file the card cannot play as it stands gets one line on stderr beside the start-up's own:
// what it holds and the command that converts it. What the card plays stays the file's bytes,
// unchanged, whatever they hold.
TEST(ProgramSound, WhatTheCardMakesOfTheFile) {
    std::string dir = AssetDir("wavlines");
    const std::string samples = Pattern(3000);
    const std::string list = std::string("LIST") + std::string("\x04\0\0\0", 4) + "INFO";
    const struct {
        const char* name;
        WavFields fields;
        bool loads;
        std::string err;
    } cases[] = {
        {"mono8", WavFields(), true, ""},
        {"bits16", WavFields().Bits(16), true,
         "bits16.wav holds 16-bit mono at 11025 Hz; the card plays it as 8-bit mono at 11025 Hz, "
         "so it will sound wrong. Convert it: sox bits16.wav -b 8 -c 1 bits16-8.wav, then run "
         "with -bits16-8\n"},
        {"stereo8", WavFields().Channels(2).Rate(22050), true,
         "stereo8.wav holds 8-bit stereo at 22050 Hz; the card plays it as 8-bit mono at 22050 "
         "Hz, so it will sound wrong. Convert it: sox stereo8.wav -b 8 -c 1 stereo8-8.wav, then "
         "run with -stereo8-8\n"},
        {"stereo16", WavFields().Channels(2).Bits(16).Rate(44100), true,
         "stereo16.wav holds 16-bit stereo at 44100 Hz; the card plays it as 8-bit mono at 44100 "
         "Hz, so it will sound wrong. Convert it: sox stereo16.wav -b 8 -c 1 stereo16-8.wav, then "
         "run with -stereo16-8\n"},
        {"listed", WavFields().Between(list), false,
         "listed.wav not loaded: a \"LIST\" chunk comes between the format chunk and the samples. "
         "The card plays 8-bit mono; convert it: sox listed.wav -b 8 -c 1 listed-8.wav, then run "
         "with -listed-8\n"},
        {"ulaw", WavFields().Tag(7), false,
         "ulaw.wav not loaded: it holds u-law samples (format 7), not plain PCM. The card plays "
         "8-bit mono; convert it: sox ulaw.wav -b 8 -c 1 -e unsigned-integer ulaw-8.wav, then run "
         "with -ulaw-8\n"},
        {"extensible", WavFields().Tag(0xFFFE).Fmt(40, std::string(24, '\0')), false,
         "extensible.wav not loaded: it holds samples in the extensible format (0xFFFE), not plain "
         "PCM. The card plays 8-bit mono; convert it: sox extensible.wav -b 8 -c 1 -e "
         "unsigned-integer extensible-8.wav, then run with -extensible-8\n"},
        // The new name still fits the 15 characters of a sound argument.
        {"a-16-bit-sample", WavFields().Bits(16), true,
         "a-16-bit-sample.wav holds 16-bit mono at 11025 Hz; the card plays it as 8-bit mono at "
         "11025 Hz, so it will sound wrong. Convert it: sox a-16-bit-sample.wav -b 8 -c 1 "
         "a-16-bit-samp-8.wav, then run with -a-16-bit-samp-8\n"},
        // A name a shell would split is quoted.
        {"my drum's", WavFields().Channels(2), true,
         "my drum's.wav holds 8-bit stereo at 11025 Hz; the card plays it as 8-bit mono at 11025 "
         "Hz, so it will sound wrong. Convert it: sox 'my drum'\\''s.wav' -b 8 -c 1 'my "
         "drum'\\''s-8.wav', then run with '-my drum'\\''s-8'\n"},
    };
    for (const auto& c : cases) {
        WavFields fields = c.fields;
        WriteBytes(dir + "/" + c.name + ".wav", Build(fields.Samples(samples)));
        std::filesystem::remove(dir + "/capture.wav");
        Outcome r = RunProgram(dir, {std::string("-") + c.name},
                               {{"PLOVIK_AUDIO", "capture.wav"}, {"PLOVIK_FRAMES", "3000"}});
        ASSERT_EQ(r.status, 0) << c.name << r.out << r.err;
        std::string says = "Press a Key\nSound Blaster:IRQ 7 DMA 1 ADDR 220\n";
        if (!c.loads) says += std::string("Failed to load ") + c.name + ".wav -> no sound :(\n";
        EXPECT_NE(r.out.find(says), std::string::npos) << c.name << r.out;
        EXPECT_EQ(r.err, c.err) << c.name;
        const Capture audio = ReadCapture(dir + "/capture.wav");
        if (!c.loads) {
            EXPECT_TRUE(audio.samples.empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(audio.ok) << c.name;
        ASSERT_FALSE(audio.samples.empty()) << c.name;
        EXPECT_EQ(audio.bits, 8) << c.name;
        EXPECT_EQ(audio.channels, 1) << c.name;
        EXPECT_EQ(audio.samples, Repeated(samples, audio.samples.size()))
            << c.name << ": the card did not play the file's bytes as they stand";
    }
}

// Debian's sound files, which nobody here made: each is 16-bit, each gets its line, and the
// command in it makes a file that plays without one.
TEST(ProgramSound, RealFilesAndTheirConversion) {
    namespace fs = std::filesystem;
    const fs::path sounds = "/usr/share/sounds/alsa";
    if (!fs::is_directory(sounds)) GTEST_SKIP() << sounds << " is not installed (alsa-utils)";
    const bool sox = std::system("sox --version >/dev/null 2>&1") == 0;
    std::string dir = AssetDir("realsounds");
    int tried = 0;
    for (const auto& entry : fs::directory_iterator(sounds)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".wav" || stem.size() > 13) continue;
        fs::copy_file(entry.path(), dir + "/" + stem + ".wav",
                      fs::copy_options::overwrite_existing);
        Outcome r = RunProgram(dir, {"-" + stem}, {{"PLOVIK_FRAMES", "30"}});
        ASSERT_EQ(r.status, 0) << stem << r.err;
        const std::string command = "sox " + stem + ".wav -b 8 -c 1 " + stem + "-8.wav";
        EXPECT_EQ(r.err.find(stem + ".wav holds 16-bit "), 0u) << r.err;
        EXPECT_NE(r.err.find(" Convert it: " + command + ", then run with -" + stem + "-8\n"),
                  std::string::npos)
            << r.err;
        ++tried;
        if (!sox) continue;
        ASSERT_EQ(RunCommand("cd " + Quote(dir) + " && " + command, dir, "sox").status, 0) << stem;
        fs::remove(dir + "/capture.wav");
        r = RunProgram(dir, {"-" + stem + "-8"},
                       {{"PLOVIK_FRAMES", "3000"}, {"PLOVIK_AUDIO", "capture.wav"}});
        EXPECT_EQ(r.err, "") << stem;
        EXPECT_FALSE(ReadCapture(dir + "/capture.wav").samples.empty()) << stem;
    }
    EXPECT_GT(tried, 0);
}

// The card plays the sample over and over from its first byte, none lost and none repeated, at
// the rate of its time constant: the generated loop, and a short sample at high speed. The card
// plays in real time, so the program runs until the capture holds two passes, however long a
// loaded machine takes for them, and is then killed: the capture is whole on disk at any moment.
TEST(ProgramSound, CapturedPasses) {
    std::string dir = AssetDir("capture");
    const std::string high = Pattern(16001);
    WriteBytes(dir + "/high.wav", Build(WavFields().Rate(44100).Samples(high)));
    const Capture drum = ReadCapture(dir + "/drum.wav");
    ASSERT_TRUE(drum.ok);
    const struct {
        const char* arg;
        std::string sound;
        std::uint32_t rate; // what the card plays
    } cases[] = {
        {"-drum", drum.samples, CardRate(0xA6, false)},
        {"-high", high, CardRate(0xE9, true)},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir + "/capture.wav");
        Running program(dir, {c.arg},
                        {{"PLOVIK_AUDIO", "capture.wav"}, {"PLOVIK_FRAMES", "1000000000"}});
        Capture audio;
        Outcome ended;
        bool alive = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while ((alive = program.Alive(&ended)) && std::chrono::steady_clock::now() < until) {
            audio = ReadCapture(dir + "/capture.wav");
            if (audio.samples.size() >= 2 * c.sound.size()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(alive) << c.arg << ": the program ended by itself, status " << ended.status
                           << "\n"
                           << ended.out << ended.err;
        program.Kill();
        audio = ReadCapture(dir + "/capture.wav");
        ASSERT_TRUE(audio.ok) << c.arg;
        EXPECT_EQ(audio.rate, c.rate) << c.arg;
        EXPECT_EQ(audio.channels, 1) << c.arg;
        EXPECT_EQ(audio.bits, 8) << c.arg;
        EXPECT_GE(audio.samples.size(), 2 * c.sound.size()) << c.arg;
        const std::string expected = Repeated(c.sound, audio.samples.size());
        std::size_t first = 0;
        while (first < expected.size() && audio.samples[first] == expected[first]) ++first;
        EXPECT_EQ(first, expected.size()) << c.arg << ": the capture leaves the sample at byte "
                                          << first << " of " << expected.size();
    }
}

} // namespace
