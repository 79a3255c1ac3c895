// Movies of runs (PLOVIK_MOVIE): the GIF writer's timing and storage on frames made here, and the
// program's movies decoded and held against its frame dumps, pixel by pixel and colour by colour.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pc/backend.h"
#include "tests/support/gif_read.h"
#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tests/support/support.h"

namespace {

std::uint8_t Widen(std::uint8_t level) {
    return static_cast<std::uint8_t>(level << 2 | level >> 4);
}

// --- The writer on small frames -----------------------------------------------------------------

constexpr int W = 32, H = 16;

// Frame k: a block of colour k + 1 somewhere on colour 0, so that each frame differs from the
// others in a small rectangle only.
std::vector<std::uint8_t> Picture(int k) {
    std::vector<std::uint8_t> p(W * H, 0);
    int x0 = k * 5 % (W - 4), y0 = k * 3 % (H - 4);
    for (int y = y0; y < y0 + 4; ++y)
        for (int x = x0; x < x0 + 4; ++x) p[y * W + x] = static_cast<std::uint8_t>(k + 1);
    return p;
}

std::array<std::uint8_t, 768> Palette(int seed) {
    std::array<std::uint8_t, 768> dac{};
    for (int i = 0; i < 768; ++i) dac[i] = static_cast<std::uint8_t>((i * 7 + seed * 13) % 64);
    return dac;
}

std::string MoviePath() {
    return TestDir("plovik-movie") + "/movie.gif";
}

GifMovie Decode(const std::string& path) {
    GifMovie movie;
    std::string error;
    EXPECT_TRUE(ReadGifMovie(path, &movie, &error)) << path << ": " << error;
    return movie;
}

// What a viewer shows of frame f must be the picture and its palette exactly.
void ExpectShows(const GifMovie::Frame& f, const std::vector<std::uint8_t>& pixels,
                 const std::uint8_t* dac, const std::string& what) {
    ASSERT_EQ(f.pixels.size(), pixels.size()) << what;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (f.pixels[i] != pixels[i]) {
            ADD_FAILURE() << what << ": pixel " << i << " has index " << int(f.pixels[i])
                          << ", not " << int(pixels[i]);
            return;
        }
        for (int k = 0; k < 3; ++k)
            if (f.rgb[3 * i + k] != Widen(dac[3 * pixels[i] + k])) {
                ADD_FAILURE() << what << ": pixel " << i << " is not in its DAC colour";
                return;
            }
    }
    EXPECT_FALSE(f.transparent) << what;
    EXPECT_EQ(f.disposal, DISPOSE_DO_NOT) << what;
}

TEST(MovieGif, FramesStartAtTheirTimesRoundedAndNeverFasterThanFiftyASecond) {
    struct Shown {
        int frame;
        std::int64_t microseconds;
    };
    const struct {
        const char* name;
        std::vector<Shown> shown;
        std::int64_t end;
        std::vector<std::pair<int, int>> expect; // frame, delay in hundredths
    } cases[] = {
        {"steps of 4 hundredths",
         {{0, 0}, {1, 40000}, {2, 80000}},
         120000,
         {{0, 4}, {1, 4}, {2, 4}}},
        // Each start is its own time rounded, so the delays take turns and add up exactly.
        {"30 a second",
         {{0, 0}, {1, 33333}, {2, 66667}, {3, 100000}},
         133333,
         {{0, 3}, {1, 4}, {2, 3}, {3, 3}}},
        // Starts at 0, 2, 3, 5, 7, 8, 10: 3 and 7 start a hundredth late, and 8, which could not
        // start before 10, gives way to the frame after it.
        {"60 a second",
         {{0, 0}, {1, 16667}, {2, 33333}, {3, 50000}, {4, 66667}, {5, 83333}, {6, 100000}},
         116667,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {5, 2}, {6, 2}}},
        {"a burst shows its newest frame",
         {{0, 0}, {1, 40000}, {2, 41000}, {3, 42000}},
         80000,
         {{0, 4}, {3, 4}}},
        {"a frame shown again only lengthens it",
         {{0, 0}, {1, 20000}, {1, 40000}, {2, 60000}},
         80000,
         {{0, 2}, {1, 4}, {2, 2}}},
        {"the last frame lasts 2 hundredths at least",
         {{0, 0}, {1, 40000}},
         40000,
         {{0, 4}, {1, 2}}},
        {"times count from the first frame",
         {{0, 5000000}, {1, 5030000}},
         5070000,
         {{0, 3}, {1, 4}}},
        // More than a delay holds (655.35 s): the frame goes on in a second image.
        {"seven hundred seconds", {{0, 0}}, 700000000, {{0, 65535}, {0, 4465}}},
    };
    const auto dac = Palette(0);
    for (const auto& c : cases) {
        const std::string path = MoviePath();
        ASSERT_TRUE(gif::open(path)) << c.name;
        for (const Shown& s : c.shown)
            gif::frame(Picture(s.frame).data(), W, H, dac.data(), s.microseconds);
        ASSERT_TRUE(gif::finish(c.end)) << c.name;
        GifMovie movie = Decode(path);
        EXPECT_EQ(movie.width, W) << c.name;
        EXPECT_EQ(movie.height, H) << c.name;
        EXPECT_TRUE(movie.loops) << c.name;
        ASSERT_EQ(movie.frames.size(), c.expect.size()) << c.name;
        for (std::size_t i = 0; i < c.expect.size(); ++i) {
            const std::string what = std::string(c.name) + ", frame " + std::to_string(i);
            ExpectShows(movie.frames[i], Picture(c.expect[i].first), dac.data(), what);
            EXPECT_EQ(movie.frames[i].delay, c.expect[i].second) << what;
            EXPECT_FALSE(movie.frames[i].own_table) << what;
        }
    }
}

TEST(MovieGif, OnlyWhatChangedIsStoredAndEachPaletteShowsInItsOwnColours) {
    const auto first = Palette(0), second = Palette(1);
    auto moved = Picture(0);
    moved[5 * W + 30] = 9; // one pixel
    auto corners = moved;
    corners[0] = 7;
    corners[W * H - 1] = 7;
    const struct {
        std::vector<std::uint8_t> pixels;
        const std::array<std::uint8_t, 768>* dac;
        bool own_table;
        int left, top, width, height; // the rectangle stored
    } steps[] = {
        {Picture(0), &first, false, 0, 0, W, H},
        {moved, &first, false, 30, 5, 1, 1},
        {corners, &first, false, 0, 0, W, H},
        // Another palette changes every pixel's colour: the whole frame, in a table of its own.
        {corners, &second, true, 0, 0, W, H},
        {moved, &second, true, 0, 0, W, H}, // the corners go back: rectangle of the whole screen
        {Picture(0), &second, true, 30, 5, 1, 1},
        {Picture(0), &first, false, 0, 0, W, H},
    };
    const std::string path = MoviePath();
    ASSERT_TRUE(gif::open(path));
    std::int64_t t = 0;
    for (const auto& s : steps) gif::frame(s.pixels.data(), W, H, s.dac->data(), t += 30000);
    // A frame of another size is no frame of this movie.
    std::vector<std::uint8_t> other(64 * 64, 3);
    gif::frame(other.data(), 64, 64, first.data(), t + 30000);
    ASSERT_TRUE(gif::finish(t + 60000));
    GifMovie movie = Decode(path);
    std::vector<std::uint8_t> global(first.begin(), first.end());
    for (auto& level : global) level = Widen(level);
    EXPECT_EQ(movie.global, global);
    ASSERT_EQ(movie.frames.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        const auto& f = movie.frames[i];
        const std::string what = "frame " + std::to_string(i);
        ExpectShows(f, s.pixels, s.dac->data(), what);
        EXPECT_EQ(f.own_table, s.own_table) << what;
        EXPECT_EQ(f.left, s.left) << what;
        EXPECT_EQ(f.top, s.top) << what;
        EXPECT_EQ(f.width, s.width) << what;
        EXPECT_EQ(f.height, s.height) << what;
        EXPECT_EQ(f.delay, i + 1 < std::size(steps) ? 3 : 6) << what;
    }
}

TEST(MovieGif, WithoutAFrameTheFileIsEmpty) {
    const std::string path = MoviePath();
    std::ofstream(path) << "an older file";
    ASSERT_TRUE(gif::open(path));
    EXPECT_TRUE(gif::finish(1000000));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_FALSE(gif::open(TestDir("plovik-movie") + "/no/such/dir/movie.gif"));
}

// --- The program's movies ------------------------------------------------------------------------

IndexedPng Dump(const std::string& path) {
    IndexedPng png;
    EXPECT_TRUE(ReadIndexedPng(path, &png)) << path;
    return png;
}

// The movie holds the dumps of the given passes, in order, each with its delay; a pass whose
// frame is the one before it again only lengthens that one.
void ExpectMovieOfDumps(const std::string& dir, const std::string& movie_file,
                        const std::vector<std::pair<int, int>>& passes, const std::string& what) {
    std::vector<std::pair<IndexedPng, int>> expect;
    for (const auto& [pass, delay] : passes) {
        IndexedPng png = Dump(dir + "/f/" + std::to_string(pass) + ".png");
        if (!expect.empty() && expect.back().first.pixels == png.pixels &&
            expect.back().first.rgb == png.rgb)
            expect.back().second += delay;
        else
            expect.emplace_back(std::move(png), delay);
    }
    GifMovie movie = Decode(dir + "/" + movie_file);
    ASSERT_EQ(movie.frames.size(), expect.size()) << what;
    EXPECT_TRUE(movie.loops) << what;
    ASSERT_FALSE(expect.empty());
    EXPECT_EQ(movie.global, expect.front().first.rgb) << what << ": the first palette";
    bool rectangles = false;
    for (std::size_t i = 0; i < expect.size(); ++i) {
        const IndexedPng& png = expect[i].first;
        const GifMovie::Frame& f = movie.frames[i];
        const std::string frame = what + ", frame " + std::to_string(i);
        ASSERT_EQ(movie.width, png.width) << frame;
        ASSERT_EQ(movie.height, png.height) << frame;
        EXPECT_EQ(f.table, png.rgb) << frame << ": palettes differ";
        EXPECT_EQ(f.own_table, png.rgb != movie.global) << frame;
        EXPECT_EQ(f.delay, expect[i].second) << frame;
        EXPECT_FALSE(f.transparent) << frame;
        rectangles = rectangles || f.width * f.height < png.width * png.height;
        if (f.pixels != png.pixels) {
            for (std::size_t p = 0; p < png.pixels.size(); ++p)
                if (f.pixels[p] != png.pixels[p]) {
                    ADD_FAILURE() << frame << ": pixel " << p % png.width << "," << p / png.width
                                  << " is " << int(f.pixels[p]) << ", not " << int(png.pixels[p]);
                    break;
                }
            continue;
        }
        for (std::size_t p = 0; p < png.pixels.size(); ++p)
            if (std::memcmp(&f.rgb[3 * p], &png.rgb[3 * png.pixels[p]], 3) != 0) {
                ADD_FAILURE() << frame << ": pixel " << p << " shows another colour";
                break;
            }
    }
    if (expect.size() > 2) {
        EXPECT_TRUE(rectangles) << what << ": every frame stored whole";
    }
}

TEST(Movie, AScriptedRunShowsEveryNthFrameAndTheLastFourHundredthsEach) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* go32;
        const char* keys;
        int frames;
        int every; // 0: the default
        std::vector<int> passes;
    } cases[] = {
        {"the box, every tenth", {}, nullptr, "5:, 10:= 20:. 30:l", 45, 0, {0, 10, 20, 30, 40, 45}},
        // Through every method and both palettes, frame by frame.
        {"the prism, every frame",
         {"prism"},
         nullptr,
         "2:TAB 3:TAB 4:TAB 5:TAB 6:TAB 7:TAB 9:[",
         11,
         1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"the sphere at 640 x 480", {"sphere"}, "driver", "3:' 8:=", 30, 15, {0, 15, 30}},
    };
    for (const auto& c : cases) {
        std::string dir = AssetDir("scripted");
        std::map<std::string, std::string> env = {{"PLOVIK_MOVIE", "run.gif"},
                                                  {"PLOVIK_DUMP", "f/%d.png"},
                                                  {"PLOVIK_KEYS", c.keys},
                                                  {"PLOVIK_FRAMES", std::to_string(c.frames)}};
        if (c.go32) env["GO32"] = c.go32;
        if (c.every) env["PLOVIK_MOVIE_EVERY"] = std::to_string(c.every);
        Outcome r = RunProgram(dir, c.args, env);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        std::vector<std::pair<int, int>> passes;
        for (int pass : c.passes) passes.emplace_back(pass, 4);
        ExpectMovieOfDumps(dir, "run.gif", passes, c.name);
    }
}

TEST(Movie, AReplayShowsTheMarkedFramesAtTheirTimesAndEndsOnTheLastScreen) {
    std::string dir = AssetDir("replay");
    // Starts in hundredths from the first mark: 0, 4, 6, 6 (7 gives way to 8), 10, 10 again,
    // 20, and the end at 25, where the screen the run ended on is shown for 2 more.
    const std::string record = "2:TAB\n"
                               "#shown 0 1000000\n"
                               "#shown 3 1040000\n"
                               "6:RIGHT\n"
                               "#shown 7 1056667\n"
                               "#shown 8 1060000\n"
                               "#shown 12 1100000\n"
                               "#shown 12 1120000\n"
                               "# any other comment\n"
                               "#shown 15 1200000\n"
                               "20:ESC\n"
                               "#ended 20 1250000\n";
    std::ofstream(dir + "/run.keys") << record;
    for (const char* keys : {record.c_str(), "@run.keys"}) {
        Outcome r = RunProgram(dir, {"sphere"},
                               {{"PLOVIK_MOVIE", "replay.gif"},
                                {"PLOVIK_MOVIE_EVERY", "3"}, // marks come first
                                {"PLOVIK_DUMP", "f/%d.png"},
                                {"PLOVIK_KEYS", keys},
                                {"PLOVIK_FRAMES", "1000000000"}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir + "/f/21.png"));
        ExpectMovieOfDumps(dir, "replay.gif", {{0, 4}, {3, 2}, {8, 4}, {12, 10}, {15, 5}, {20, 2}},
                           keys[0] == '@' ? "from the file" : "from the variable");
    }
    // The marks change nothing else: the keys alone give the same last frame.
    Outcome r = RunProgram(dir, {"sphere"},
                           {{"PLOVIK_DUMP", "keys-only.png"},
                            {"PLOVIK_KEYS", "2:TAB 6:RIGHT 20:ESC"},
                            {"PLOVIK_FRAMES", "1000000000"}});
    ASSERT_EQ(r.status, 0) << r.err;
    IndexedPng a = Dump(dir + "/keys-only.png"), b = Dump(dir + "/f/20.png");
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.rgb, b.rgb);
}

TEST(Movie, ARunWithoutGraphicsLeavesAnEmptyFile) {
    std::string dir = AssetDir("nographics");
    Outcome r = RunProgram(dir, {"missing-object"}, {{"PLOVIK_MOVIE", "run.gif"}});
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(std::filesystem::exists(dir + "/run.gif"));
    EXPECT_EQ(std::filesystem::file_size(dir + "/run.gif"), 0u);
}

// --- Progress on a terminal -------------------------------------------------------------------

TEST(MovieProgress, ALongHeadlessRunShowsItsPassesOnATerminalOnly) {
    std::string dir = AssetDir("progress");
    // A frame file for every pass makes the run long enough to be shown in any build.
    const std::map<std::string, std::string> env = {{"PLOVIK_FRAMES", "2000"},
                                                    {"PLOVIK_DUMP", "f/%d.png"},
                                                    {"PLOVIK_MOVIE", "run.gif"},
                                                    {"PLOVIK_MOVIE_EVERY", "100"}};
    // Not a terminal: not a word.
    Outcome quiet = RunProgram(dir, {}, env);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    int terminal = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only stderr stays on the terminal.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const char* name : {"PLOVIK_KEYS", "PLOVIK_DUMP", "GO32", "PLOVIK_RECORD"})
            unsetenv(name);
        setenv("PLOVIK_VIDEO", "headless", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execl(PLOVIK_BINARY, PLOVIK_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    // One line, rewritten: each state after a carriage return, the last one ended.
    const std::string last = "pass 2000 of 2000, 21 movie frames, 2001 PNG files\r\n";
    ASSERT_GE(text.size(), last.size()) << text;
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
    ASSERT_EQ(text[0], '\r') << text;
    std::vector<std::string> states;
    std::istringstream in(text.substr(1, text.size() - 3));
    for (std::string state; std::getline(in, state, '\r');) states.push_back(state);
    const std::regex line("pass ([0-9]+) of 2000, ([0-9]+) movie frames, ([0-9]+) PNG files");
    int before = -1;
    for (const auto& state : states) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(state, m, line)) << '"' << state << '"';
        EXPECT_GT(std::stoi(m[1]), before) << state;
        before = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[3]), before + 1) << state; // frames 0 to the pass so far
    }
    // A few times a second: every quarter of a second at most, and the last line.
    EXPECT_LE(states.size(), seconds * 4 + 2) << seconds << " s:\n" << text;
}

// A short run is not shown, however long the person took at the prompt: the quarter second
// counts from the first pass.
TEST(MovieProgress, AShortRunAfterAWaitAtThePromptShowsNothing) {
    std::string dir = AssetDir("progress-prompt");
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The prompt reads its key from the terminal; the progress would go to it too.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const char* name :
             {"PLOVIK_KEYS", "PLOVIK_DUMP", "GO32", "PLOVIK_RECORD", "PLOVIK_MOVIE"})
            unsetenv(name);
        setenv("PLOVIK_VIDEO", "headless", 1);
        setenv("PLOVIK_FRAMES", "5", 1);
        execl(PLOVIK_BINARY, PLOVIK_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Well past a quarter second at the prompt, then a key.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(write(terminal, "x", 1), 1);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_EQ(text.find("pass"), std::string::npos) << text;
}

} // namespace
