// The window backend: the choice between window and headless, the keys, and the real program in a
// window on a virtual X server, driven by synthetic key presses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "platform/dos/dos.h"
#include "platform/keys/keycodes.h"
#include "tests/support/gif_read.h"
#include "tests/support/png_read.h"
#include "tests/support/run.h"
#include "tests/support/support.h"
#include "tests/support/text_screen.h"
#ifdef PLOVIK_HAVE_SDL2
#include <SDL.h>

#include "platform/sdl/window.h"
#endif

using namespace display;

namespace {

// This test process never opens a window of its own, even where a display is at hand: the other
// tests count on the headless quit pass. Only the program started below gets a window.
const bool kHeadlessHere = [] { return setenv("PLOVIK_VIDEO", "headless", 0) == 0; }();

// Sets environment variables for the life of the object and puts the old values back.
class EnvGuard {
  public:
    void set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(WindowChoice, AutoWithoutADisplayStaysHeadless) {
    ASSERT_TRUE(kHeadlessHere);
    // A display number that no server answers on.
    int dead = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(dead))) ++dead;
    std::string dead_display = ":" + std::to_string(dead);
    for (const char* display : {static_cast<const char*>(nullptr), dead_display.c_str()}) {
        std::string what = display ? display : "no DISPLAY";
        EnvGuard env;
        env.set("PLOVIK_VIDEO", nullptr);
        env.set("DISPLAY", display);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("SDL_VIDEODRIVER", nullptr);
        env.set("GO32", nullptr);
        host::reset();
        testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        GraphMode();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
        EXPECT_EQ(host::video_mode(), host::VideoMode::Vga13h);
        // Headless, the quit pass still ends the run.
        host::set_quit_pass(2);
        EXPECT_EQ(dos::kbhit(), 0) << what;
        EXPECT_EQ(dos::kbhit(), 1) << what;
        EXPECT_EQ(dos::getch(), keycodes::character::ESC) << what;
        TextMode();
    }
    host::reset();
}

TEST(WindowChoiceDeathTest, AskedForWindowWithoutADisplayEnds) {
    // A display driver named, with nothing for it to show on; and SDL left to itself, which ends
    // up on a driver that shows nothing, which is no window either. Where the console's own
    // graphics could be opened instead, SDL is not left to itself: each case runs once, and the
    // one that could take over the console does not run at all.
    std::vector<const char*> drivers = {"x11", "wayland"};
    if (!std::filesystem::exists("/dev/dri")) drivers.push_back(nullptr);
    for (const char* driver : drivers) {
        EnvGuard env;
        env.set("PLOVIK_VIDEO", "window");
        env.set("DISPLAY", nullptr);
        env.set("WAYLAND_DISPLAY", nullptr);
        env.set("SDL_VIDEODRIVER", driver);
        env.set("GO32", nullptr);
        EXPECT_EXIT(
            {
                host::reset();
                GraphMode();
            },
            testing::ExitedWithCode(1), "PLOVIK_VIDEO=window: cannot open a window: .+")
            << (driver ? driver : "any driver");
    }
}

#ifdef PLOVIK_HAVE_SDL2
// The BIOS's own words, written out rather than named (see the key table's test).
TEST(WindowKeys, KeysWithoutTextGiveTheirBiosWords) {
    const struct {
        SDL_Scancode key;
        int mod;
        std::uint16_t word;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0, 0x011B},
        {SDL_SCANCODE_TAB, 0, 0x0F09},
        {SDL_SCANCODE_TAB, KMOD_LSHIFT, 0x0F00},
        {SDL_SCANCODE_RETURN, 0, 0x1C0D},
        {SDL_SCANCODE_KP_ENTER, KMOD_NUM, 0x1C0D},
        {SDL_SCANCODE_RETURN, KMOD_LALT, 0}, // full screen, not a key
        {SDL_SCANCODE_BACKSPACE, 0, 0x0E08},
        {SDL_SCANCODE_UP, 0, 0x4800},
        {SDL_SCANCODE_DOWN, 0, 0x5000},
        {SDL_SCANCODE_LEFT, 0, 0x4B00},
        {SDL_SCANCODE_RIGHT, 0, 0x4D00},
        {SDL_SCANCODE_RIGHT, KMOD_NUM | KMOD_LSHIFT, 0x4D00},
        {SDL_SCANCODE_HOME, 0, 0x4700},
        {SDL_SCANCODE_END, 0, 0x4F00},
        {SDL_SCANCODE_PAGEUP, 0, 0x4900},
        {SDL_SCANCODE_PAGEDOWN, 0, 0x5100},
        {SDL_SCANCODE_INSERT, 0, 0x5200},
        {SDL_SCANCODE_DELETE, 0, 0x5300},
        {SDL_SCANCODE_F1, 0, 0x3B00},
        {SDL_SCANCODE_F5, 0, 0x3F00},
        {SDL_SCANCODE_F10, 0, 0x4400},
        {SDL_SCANCODE_F11, 0, 0},
        {SDL_SCANCODE_F12, 0, 0}, // the screenshot
        {SDL_SCANCODE_KP_8, 0, 0x4800},
        {SDL_SCANCODE_KP_2, 0, 0x5000},
        {SDL_SCANCODE_KP_4, 0, 0x4B00},
        {SDL_SCANCODE_KP_6, 0, 0x4D00},
        {SDL_SCANCODE_KP_7, 0, 0x4700},
        {SDL_SCANCODE_KP_PERIOD, 0, 0x5300},
        {SDL_SCANCODE_KP_8, KMOD_NUM, 0}, // a digit, typed as text
        {SDL_SCANCODE_Q, 0, 0},           // letters are text
        {SDL_SCANCODE_SPACE, 0, 0},
        {SDL_SCANCODE_A, KMOD_LCTRL, 0x1E01},
        {SDL_SCANCODE_I, KMOD_RCTRL, 0x1709},
        {SDL_SCANCODE_Z, KMOD_LCTRL, 0x2C1A},
        {SDL_SCANCODE_Q, KMOD_LALT, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(window::key_word(c.key, c.mod), c.word)
            << SDL_GetScancodeName(c.key) << " mod " << c.mod;
}

TEST(WindowKeys, TypedTextCarriesThePcScanCode) {
    const struct {
        SDL_Scancode key;
        std::uint8_t scan;
    } cases[] = {
        {SDL_SCANCODE_Q, 0x10},           {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_MINUS, 0x0C},       {SDL_SCANCODE_EQUALS, 0x0D},
        {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
        {SDL_SCANCODE_SEMICOLON, 0x27},   {SDL_SCANCODE_APOSTROPHE, 0x28},
        {SDL_SCANCODE_COMMA, 0x33},       {SDL_SCANCODE_PERIOD, 0x34},
        {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_KP_8, 0x48},
        {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_LGUI, 0},
    };
    for (auto c : cases) EXPECT_EQ(window::pc_scan(c.key), c.scan) << SDL_GetScancodeName(c.key);
}
#endif

// --- The real program on a virtual X server ------------------------------------------------------

using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// Starts argv with the given environment changes (a null value unsets), in dir when given,
// standard input from /dev/null, standard output into out_fd (or /dev/null when negative).
pid_t Start(const std::vector<std::string>& argv, const std::map<std::string, const char*>& env,
            const std::string& dir, int out_fd, int err_fd = -1, int keep_fd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    for (const auto& [name, value] : env) {
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(out_fd >= 0 ? out_fd : null, 1);
    if (err_fd >= 0) dup2(err_fd, 2);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keep_fd) close(fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Waits for pid until the deadline: false when it still runs then, else true with its exit
// status in *status (-1 when a signal ended it).
bool Ended(pid_t pid, Clock::time_point deadline, int* status) {
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

// Waits for pid until the deadline; its exit status, or -1 (killed) when it overstays.
int Finish(pid_t pid, Clock::time_point deadline) {
    int status = -1;
    if (Ended(pid, deadline, &status)) return status;
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads fd to its end or until the deadline.
std::string ReadAll(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[4096];
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const {
        return rgb.data() + 3 * (static_cast<std::size_t>(y) * width + x);
    }
    // Mean colour of a rectangle, and whether every pixel in it is that one colour.
    std::array<double, 3> mean(int x0, int y0, int x1, int y1, bool* uniform = nullptr) const {
        std::array<double, 3> sum{};
        bool same = true;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int k = 0; k < 3; ++k) {
                    sum[k] += at(x, y)[k];
                    same = same && at(x, y)[k] == at(x0, y0)[k];
                }
        double n = static_cast<double>(x1 - x0) * (y1 - y0);
        if (uniform) *uniform = same;
        return {sum[0] / n, sum[1] / n, sum[2] / n};
    }
};

double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(d);
}

bool ReadPpm(const std::string& path, Image* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> image->width >> image->height >> maxval;
    if (!in || magic != "P6" || maxval != 255 || image->width <= 0 || image->height <= 0)
        return false;
    in.get(); // the one blank before the samples
    image->rgb.resize(static_cast<std::size_t>(image->width) * image->height * 3);
    in.read(reinterpret_cast<char*>(image->rgb.data()),
            static_cast<std::streamsize>(image->rgb.size()));
    return static_cast<std::size_t>(in.gcount()) == image->rgb.size();
}

class WindowVirtualDesktop : public testing::Test {
  protected:
    void SetUp() override {
#ifndef PLOVIK_HAVE_SDL2
        GTEST_SKIP() << "built without SDL2: no window backend";
#endif
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
        if (!OnPath("xprop")) GTEST_SKIP() << "xprop is not installed";
        if (!std::filesystem::exists(PLOVIK_BINARY))
            GTEST_SKIP() << "no program at " << PLOVIK_BINARY;

        // Xvfb picks a free display itself and names it on the pipe once it accepts clients.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        xvfb_ = Start({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                       "1600x1200x24", "-nolisten", "tcp", "-noreset"},
                      {}, "", -1, -1, ready[1]);
        close(ready[1]);
        std::string number = ReadAll(ready[0], Clock::now() + std::chrono::seconds(15));
        close(ready[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;

        namespace fs = std::filesystem;
        dir_ = (fs::path(testing::TempDir()) / ("plovik-window" + number)).string();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Not a screenshot that a run in the assets' folder left there (F12): the tests read
        // plovik-0001.png as the first one the program they start writes.
        for (const auto& entry : fs::directory_iterator(PLOVIK_ASSETS))
            if (!entry.path().filename().string().starts_with("plovik-"))
                fs::copy_file(entry.path(), fs::path(dir_) / entry.path().filename());
    }

    void TearDown() override {
        if (program_ > 0) {
            kill(-program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        if (xvfb_ > 0) {
            kill(-xvfb_, SIGTERM);
            Finish(xvfb_, Clock::now() + std::chrono::seconds(5));
        }
    }

    // Runs a tool on the virtual display; its standard output, empty when it failed.
    std::string Tool(const std::vector<std::string>& argv, int seconds = 20) {
        int out[2];
        if (pipe(out) != 0) return "";
        pid_t pid = Start(argv, {{"DISPLAY", display_.c_str()}}, dir_, out[1]);
        close(out[1]);
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        std::string text = ReadAll(out[0], deadline);
        close(out[0]);
        return Finish(pid, deadline) == 0 ? text : "";
    }

    bool Shot(const std::string& window, Image* image) {
        std::string path = dir_ + "/window.ppm";
        std::filesystem::remove(path);
        Tool({"import", "-window", window, "-depth", "8", "ppm:" + path});
        return ReadPpm(path, image);
    }

    // Leaves the program in the window as a person would, with ESC, and the end's screen with a
    // key; its exit status, -1 when it never ended. On a very busy machine a synthetic key can go
    // astray: ESC goes again after a few seconds without an end, for a minute at most.
    int Leave(const std::string& window) {
        int status = -1;
        bool ended = false;
        for (auto until = Clock::now() + std::chrono::seconds(60);
             !ended && Clock::now() < until;) {
            Keys(window, {"Escape"});
            ended = Ended(program_, Clock::now() + std::chrono::seconds(3), &status);
        }
        if (!ended) status = Finish(program_, Clock::now());
        program_ = -1;
        return status;
    }

    // The program's window, found by its class (a title that is not ASCII is beyond xdotool's
    // search); empty when none came.
    std::string FindWindow() {
        std::string found = Tool({"xdotool", "search", "--sync", "--class", "^plovik$"});
        return found.substr(0, found.find('\n'));
    }

    // The window's title as the desktop has it.
    std::string Title(const std::string& window) {
        std::string out = Tool({"xprop", "-id", window, "_NET_WM_NAME"});
        auto open = out.find('"'), close = out.rfind('"');
        return open == std::string::npos || close <= open ? out
                                                          : out.substr(open + 1, close - open - 1);
    }

    // F12's next screenshot, plovik-NNNN.png, read back once written; the path F12 printed.
    bool Screenshot(const std::string& window, int number, IndexedPng* png) {
        char name[32];
        std::snprintf(name, sizeof name, "plovik-%04d.png", number);
        Keys(window, {"F12"});
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (ReadIndexedPng(dir_ + "/" + name, png)) return true;
        }
        return false;
    }

    // The text a screenshot of the text screen shows, row after row; empty when it is none.
    static std::vector<std::string> TextOf(const IndexedPng& png) {
        return ReadTextPicture(png.pixels.data(), png.width, png.height);
    }

    void Keys(const std::string& window, const std::vector<std::string>& keys) {
        Tool({"xdotool", "windowfocus", "--sync", window});
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "150"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        Tool(argv);
    }

    pid_t xvfb_ = -1, program_ = -1;
    // The renderer of the program's window. Mesa's GL driver draws on threads of its own whose
    // locking ThreadSanitizer cannot follow (Mesa is not built with it): under ThreadSanitizer the
    // window draws through SDL's software renderer instead, onto a window surface that is no GL
    // texture either, with threads of the program's own only.
#if defined(__SANITIZE_THREAD__)
    static constexpr const char* kRenderDriver = "software";
    static constexpr const char* kSurfaceThroughGl = "0";
#else
    static constexpr const char* kRenderDriver = nullptr; // SDL's own choice
    static constexpr const char* kSurfaceThroughGl = nullptr;
#endif
    // The sanitizer settings for a program on the desktop: what the sanitizers find in the
    // desktop's libraries is not the program's; leaks are checked on the headless runs.
    static std::string AsanWithoutLeaks() {
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        return asan + (asan.empty() ? "" : ":") + "detect_leaks=0";
    }
    const std::string asan_ = AsanWithoutLeaks();

    // The settings of a program a test starts: none of this process's own that would change
    // the run.
    static std::map<std::string, const char*> Clean() {
        return {{"WAYLAND_DISPLAY", nullptr},
                {"SDL_VIDEODRIVER", nullptr},
                {"SDL_RENDER_DRIVER", kRenderDriver},
                {"SDL_FRAMEBUFFER_ACCELERATION", kSurfaceThroughGl},
                {"GO32", nullptr},
                {"BLASTER", nullptr},
                {"PLOVIK_AUDIO", nullptr},
                {"PLOVIK_CARD", nullptr},
                {"PLOVIK_KEYS", nullptr},
                {"PLOVIK_DUMP", nullptr},
                {"PLOVIK_FRAMES", nullptr},
                {"PLOVIK_RUNMODE", nullptr},
                {"PLOVIK_RECORD", nullptr},
                {"PLOVIK_MOVIE", nullptr},
                {"PLOVIK_MOVIE_EVERY", nullptr}};
    }
    // The same, in a window on the virtual desktop, with the sanitizers' settings for it.
    std::map<std::string, const char*> InTheWindow() const {
        std::map<std::string, const char*> env = Clean();
        env["DISPLAY"] = display_.c_str();
        env["PLOVIK_VIDEO"] = "window";
        env["ASAN_OPTIONS"] = asan_.c_str();
        env["LC_ALL"] = "C.UTF-8"; // a desktop's characters, for the window's title
        return env;
    }

    std::string display_, dir_;
};

TEST_F(WindowVirtualDesktop, ProgramRunsInAWindow) {
    int out = open((dir_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((dir_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    program_ = Start({PLOVIK_BINARY}, InTheWindow(), dir_, out, err);
    close(out);
    close(err);

    // The window is there before any key, with the prompt on its text screen: the very text the
    // program printed, as the console lays it out.
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window of the program's";
    std::string geometry = Tool({"xdotool", "getwindowgeometry", "--shell", window});
    EXPECT_NE(geometry.find("WIDTH=960\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=720\n"), std::string::npos) << geometry;
    EXPECT_EQ(Title(window), "plovik");
    for (auto until = Clock::now() + std::chrono::seconds(10);
         !Slurp(dir_ + "/stdout.txt").ends_with("Press a Key\n") && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    IndexedPng prompt;
    ASSERT_TRUE(Screenshot(window, 1, &prompt)) << "F12 wrote no plovik-0001.png at the prompt";
    const std::string printed = Slurp(dir_ + "/stdout.txt");
    ASSERT_TRUE(printed.ends_with("Press a Key\n")) << printed;
    ASSERT_EQ(TextOf(prompt), ScreenOf(printed));
    EXPECT_EQ(TextOf(prompt)[13], "Press a Key");

    // A key in the window answers it.
    Keys(window, {"Return"});

    // The box over the background picture: the middle is not what the corners are.
    Image image;
    bool drawn = false;
    for (auto until = Clock::now() + std::chrono::seconds(10); !drawn && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!Shot(window, &image) || image.width != 960 || image.height != 720) continue;
        bool flat = false;
        auto middle = image.mean(400, 300, 560, 420, &flat);
        double corners = std::min({Distance(middle, image.mean(0, 0, 60, 60)),
                                   Distance(middle, image.mean(900, 0, 960, 60)),
                                   Distance(middle, image.mean(0, 660, 60, 720)),
                                   Distance(middle, image.mean(900, 660, 960, 720))});
        bool whole_flat = false;
        image.mean(0, 0, 960, 720, &whole_flat);
        drawn = !whole_flat && corners > 20;
    }
    EXPECT_TRUE(drawn) << "no box over a background in the window";

    // Wider than 4:3: the picture keeps its shape between black bars.
    Tool({"xdotool", "windowmove", "--sync", window, "0", "0"});
    Tool({"xdotool", "windowsize", "--sync", window, "1200", "600"});
    bool letterboxed = false;
    for (auto until = Clock::now() + std::chrono::seconds(10);
         !letterboxed && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!Shot(window, &image) || image.width != 1200 || image.height != 600) continue;
        bool left_black = false, right_black = false, picture_flat = false;
        auto left = image.mean(0, 0, 195, 600, &left_black);
        auto right = image.mean(1005, 0, 1200, 600, &right_black);
        auto picture = image.mean(205, 0, 995, 600, &picture_flat);
        letterboxed = left_black && right_black && left[0] + left[1] + left[2] == 0 &&
                      right[0] + right[1] + right[2] == 0 && !picture_flat &&
                      picture[0] + picture[1] + picture[2] > 30;
    }
    EXPECT_TRUE(letterboxed) << "the 4:3 picture is not centred between black bars";

    // The title names the method; three TABs reach the grey Gouraud method: grey palette, black
    // background. Alt+Enter stays with the window and F12 takes a screenshot, neither reaches the
    // program.
    EXPECT_EQ(Title(window), "plovik \u2014 texture mapping");
    Keys(window, {"Tab", "Tab", "Tab", "alt+Return", "alt+Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Title(window), "plovik \u2014 Gouraud grey");
    IndexedPng png;
    ASSERT_TRUE(Screenshot(window, 2, &png)) << "F12 wrote no plovik-0002.png";
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    ASSERT_EQ(png.rgb.size(), 768u);
    int wrong = 0, first_wrong = -1;
    for (int i = 0; i < 768; ++i) {
        int level = greypalette[i];
        if (png.rgb[i] != ((level << 2) | (level >> 4)) && wrong++ == 0) first_wrong = i / 3;
    }
    EXPECT_EQ(wrong, 0) << "not the grey palette, from entry " << first_wrong;
    EXPECT_EQ(png.pixels[0], 0);
    EXPECT_EQ(png.pixels[320 * 200 - 1], 0);
    bool object = false;
    for (int y = 60; y < 140; ++y)
        for (int x = 100; x < 220; ++x) object = object || png.pixels[y * 320 + x] != 0;
    EXPECT_TRUE(object) << "nothing drawn in the middle of the screenshot";
    // The window shows the same colours, each DAC level widened to 8 bits. At five times the
    // width and six times the height nothing is blended: every pixel is one of the palette's.
    Tool({"xdotool", "windowsize", "--sync", window, "1600", "1200"});
    std::set<std::uint32_t> colours;
    for (int i = 0; i < 256; ++i)
        colours.insert(png.rgb[3 * i] << 16 | png.rgb[3 * i + 1] << 8 | png.rgb[3 * i + 2]);
    int lit = 0, exact = 0;
    for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!Shot(window, &image) || image.width != 1600 || image.height != 1200) continue;
        lit = exact = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = image.at(x, y);
                std::uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
                if (c == 0) continue;
                ++lit;
                exact += colours.count(c) != 0;
            }
        if (exact == lit) break;
    }
    EXPECT_GT(lit, 10000);
    EXPECT_EQ(exact, lit) << "lit pixels in no colour of the palette";
    // A second F12 takes the next free number.
    EXPECT_TRUE(Screenshot(window, 3, &png)) << "a second F12 wrote no plovik-0003.png";

    // ESC: the statistics on the text screen, which stays with the window until a key.
    Keys(window, {"Escape"});
    std::string text;
    for (auto until = Clock::now() + std::chrono::seconds(20);
         !std::regex_search(text = Slurp(dir_ + "/stdout.txt"), kStatistics) &&
         Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::regex_search(text, kStatistics)) << text;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = -1;
    EXPECT_FALSE(Ended(program_, Clock::now(), &status)) << "the window went with the end";
    IndexedPng end;
    ASSERT_TRUE(Screenshot(window, 4, &end)) << "F12 wrote no plovik-0004.png at the end";
    const std::string statistics = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_EQ(TextOf(end), ScreenOf(statistics)) << statistics;
    // The window's own line is on the window, not in its screenshot: the bottom row of the
    // window is light grey where the text screen is black.
    Tool({"xdotool", "windowsize", "--sync", window, "960", "720"});
    double hint = 0;
    for (auto until = Clock::now() + std::chrono::seconds(10);
         hint <= 300 && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!Shot(window, &image) || image.width != 960 || image.height != 720) continue;
        auto bottom = image.mean(0, 700, 960, 720);
        hint = bottom[0] + bottom[1] + bottom[2];
    }
    EXPECT_GT(hint, 300) << "no hint on the window's bottom row";

    status = Leave(window);
    EXPECT_EQ(status, 0);
    const std::string errors = Slurp(dir_ + "/stderr.txt");
    EXPECT_EQ(text.find("screenshot"), std::string::npos) << text;
    // F12 names the file it wrote by its full path.
    EXPECT_NE(errors.find("screenshot " + dir_ + "/plovik-0001.png\n"), std::string::npos)
        << errors;
    std::filesystem::remove_all(dir_);
}

// A fatal stop: its message alone on the window's text screen, which stays until a key; the
// program ends with the fatal exit's status.
TEST_F(WindowVirtualDesktop, AFatalStopShowsItsMessageInTheWindow) {
    int out = open((dir_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    program_ = Start({PLOVIK_BINARY, "teapot"}, InTheWindow(), dir_, out);
    close(out);
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window of the program's";
    Keys(window, {"space"});
    std::string text;
    for (auto until = Clock::now() + std::chrono::seconds(20);
         !(text = Slurp(dir_ + "/stdout.txt")).ends_with("object_file not found") &&
         Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(text.ends_with("Press a Key\nobject_file not found")) << text;
    IndexedPng png;
    ASSERT_TRUE(Screenshot(window, 1, &png)) << "F12 wrote no screenshot of the fatal message";
    std::vector<std::string> want(25);
    want[0] = "object_file not found";
    EXPECT_EQ(TextOf(png), want);
    int status = -1;
    EXPECT_FALSE(Ended(program_, Clock::now() + std::chrono::milliseconds(300), &status))
        << "the window went with the fatal stop";
    Keys(window, {"q"});
    EXPECT_TRUE(Ended(program_, Clock::now() + std::chrono::seconds(20), &status));
    EXPECT_EQ(status, 1);
    program_ = -1;
    std::filesystem::remove_all(dir_);
}

// Started from a terminal, the program takes the prompt's key from there too, although its
// window is open.
TEST_F(WindowVirtualDesktop, TheTerminalStillAnswersThePrompt) {
    std::map<std::string, const char*> env = InTheWindow();
    env["PLOVIK_RECORD"] = "run.keys";
    int terminal = -1;
    program_ = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (program_ == 0) {
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value, 1);
            else
                unsetenv(name.c_str());
        }
        if (chdir(dir_.c_str()) == 0) execl(PLOVIK_BINARY, PLOVIK_BINARY, nullptr);
        _exit(127);
    }
    ASSERT_GT(program_, 0);
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window of the program's";
    std::string out;
    for (auto until = Clock::now() + std::chrono::seconds(10);
         out.find("Press a Key") == std::string::npos && Clock::now() < until;)
        out += ReadAll(terminal, Clock::now() + std::chrono::milliseconds(100));
    ASSERT_NE(out.find("Press a Key"), std::string::npos) << out;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(write(terminal, "x", 1), 1);
    std::string title;
    for (auto until = Clock::now() + std::chrono::seconds(20);
         (title = Title(window)) == "plovik" && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(title, "plovik \u2014 texture mapping") << "the run did not start";
    EXPECT_EQ(Leave(window), 0);
    close(terminal);
    EXPECT_TRUE(Slurp(dir_ + "/run.keys").starts_with("0:x\n")) << Slurp(dir_ + "/run.keys");
    std::filesystem::remove_all(dir_);
}

// A scripted run in the window waits for nobody: not at the prompt, not at its end.
TEST_F(WindowVirtualDesktop, AScriptedRunWaitsForNobody) {
    std::map<std::string, const char*> env = InTheWindow();
    env["PLOVIK_KEYS"] = "3:TAB 6:ESC";
    int out = open((dir_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    program_ = Start({PLOVIK_BINARY}, env, dir_, out);
    close(out);
    int status = -1;
    EXPECT_TRUE(Ended(program_, Clock::now() + std::chrono::seconds(30), &status));
    EXPECT_EQ(status, 0);
    program_ = -1;
    EXPECT_TRUE(std::regex_search(Slurp(dir_ + "/stdout.txt"), kStatistics));
    std::filesystem::remove_all(dir_);
}

// What is wrong with the sound a device played, if anything, against the loop it was given: every
// byte must be the loop's, in the loop's order. A device that falls behind the card loses the
// oldest of what comes to it (on a loaded machine the card's thread can be kept waiting long
// enough for that), so the loop may jump, but only forward and by less than half a pass (a longer
// jump forward would be a repeat backward), and every stretch between two jumps but the last is
// long enough to be the loop's beyond doubt.
std::string LoopInOrder(const std::string& played, const std::string& loop) {
    constexpr std::size_t kStretch = 64;
    const std::size_t n = loop.size();
    auto matching = [&](std::size_t from, std::size_t at) { // bytes alike from played[from]
        std::size_t k = 0;
        while (from + k < played.size() && played[from + k] == loop[(at + k) % n]) ++k;
        return k;
    };
    std::size_t at = 0; // where in the repeated loop played[i] should be
    for (std::size_t i = 0; i < played.size();) {
        const std::size_t k = matching(i, at);
        if (i + k == played.size()) return "";
        i += k;
        at += k;
        // The next stretch: where the loop goes on for kStretch bytes (or to the end) alike.
        const std::size_t want = std::min(kStretch, played.size() - i);
        std::size_t jump = 1;
        while (jump < n / 2 && matching(i, at + jump) < want) ++jump;
        if (jump == n / 2) return "sounding byte " + std::to_string(i) + " is not the loop's";
        at += jump;
    }
    return "";
}

// With a sound asked for, the window's sound goes to the host's device (SDL's disk device stands
// in for a sound card; it writes silence, 0x80, where the card has not played): the loop, from
// its first byte, in order, while the box turns in the window and the keys change its method
// and turn it.
TEST_F(WindowVirtualDesktop, TheWindowPlaysTheSoundOnTheDevice) {
    const std::string device = dir_ + "/device.raw";
    // The loop's samples after its 44-byte header, and what the device played, both without the
    // silence the device writes in between.
    auto sounding = [](const std::string& bytes, std::size_t from) {
        std::string kept;
        for (std::size_t i = from; i < bytes.size(); ++i)
            if (bytes[i] != '\x80') kept += bytes[i];
        return kept;
    };
    const std::string loop = sounding(Slurp(dir_ + "/drum.wav"), 44);
    ASSERT_FALSE(loop.empty());
    int out = open((dir_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::map<std::string, const char*> env = InTheWindow();
    env["SDL_AUDIODRIVER"] = "disk";
    env["SDL_DISKAUDIOFILE"] = device.c_str();
    env["SDL_DISKAUDIODELAY"] = "5";
    program_ = Start({PLOVIK_BINARY, "-drum"}, env, dir_, out, -1);
    close(out);
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window of the program's";
    Keys(window, {"Return", "Tab", "Tab", "Right", "Up", "i", "period"});
    // A quarter of the loop on the device (a second at 11,111 Hz), however long the machine takes
    // for it, before the program is left.
    for (auto until = Clock::now() + std::chrono::seconds(60);
         sounding(Slurp(device), 0).size() <= loop.size() / 4 && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = Leave(window);
    EXPECT_EQ(status, 0);
    EXPECT_NE(Slurp(dir_ + "/stdout.txt").find("Sound Blaster:IRQ 7 DMA 1 ADDR 220\n"),
              std::string::npos);

    const std::string played = sounding(Slurp(device), 0);
    EXPECT_GT(played.size(), loop.size() / 4) << "the device played too little";
    EXPECT_EQ(LoopInOrder(played, loop), "");
    std::filesystem::remove_all(dir_);
}

TEST_F(WindowVirtualDesktop, RecordedRunReplaysHeadless) {
    std::map<std::string, const char*> env = InTheWindow();
    env["PLOVIK_RECORD"] = "run.keys";
    env["PLOVIK_DUMP"] = "window.png";
    program_ = Start({PLOVIK_BINARY, "sphere"}, env, dir_, -1);
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window of the program's";

    // The prompt's key, in the window; then keys one by one, and bursts faster than the frames,
    // of which the program takes one per pass and drops the rest: text keys, control keys,
    // extended keys, a key without a name.
    Keys(window, {"Return"});
    Keys(window, {"Right", "Up", "Tab", "equal", "bracketright", "comma", "F1"});
    Tool({"xdotool", "key", "--delay", "0", "Tab", "Tab", "Tab", "l", "i", "apostrophe"});
    Keys(window, {"Left", "Tab", "ctrl+a", "period", "Down"});
    Tool({"xdotool", "key", "--delay", "0", "Tab", "minus", "Tab", "semicolon", "j", "Tab"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = Leave(window);
    ASSERT_EQ(status, 0);

    std::ifstream in(dir_ + "/run.keys");
    std::stringstream text;
    text << in.rdbuf();
    std::string record = text.str();
    EXPECT_NE(record.find(":=\n"), std::string::npos) << record;
    EXPECT_NE(record.find(":0x3B00\n"), std::string::npos) << record;
    EXPECT_NE(record.find(":0x1E01\n"), std::string::npos) << record;
    // The prompt's key first, the ESC last (the show marks around the keys are comments to them).
    std::vector<std::string> keys;
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') keys.push_back(line);
    ASSERT_FALSE(keys.empty()) << record;
    EXPECT_EQ(keys.front(), "0:ENTER") << record;
    EXPECT_EQ(keys.back().substr(keys.back().find(':') + 1), "ESC") << record;

    std::map<std::string, const char*> replay = Clean();
    replay["PLOVIK_VIDEO"] = "headless";
    replay["PLOVIK_KEYS"] = record.c_str();
    replay["PLOVIK_FRAMES"] = "1000000000";
    replay["PLOVIK_DUMP"] = "replay.png";
    replay["PLOVIK_RECORD"] = nullptr;
    pid_t headless = Start({PLOVIK_BINARY, "sphere"}, replay, dir_, -1);
    ASSERT_EQ(Finish(headless, Clock::now() + std::chrono::seconds(60)), 0);

    IndexedPng shown, replayed;
    ASSERT_TRUE(ReadIndexedPng(dir_ + "/window.png", &shown));
    ASSERT_TRUE(ReadIndexedPng(dir_ + "/replay.png", &replayed));
    EXPECT_EQ(shown.rgb, replayed.rgb) << "the palettes differ";
    ASSERT_EQ(shown.pixels.size(), replayed.pixels.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < shown.pixels.size(); ++i)
        differ += shown.pixels[i] != replayed.pixels[i];
    EXPECT_EQ(differ, 0u) << "pixels differ in the last frame; record:\n" << record;
    std::filesystem::remove_all(dir_);
}

// What the window showed becomes a movie: the record says which frames were shown and when, and
// its replay makes a GIF of them, the same GIF the window run wrote as it went.
TEST_F(WindowVirtualDesktop, ARecordedSessionBecomesTheMovieOfWhatTheWindowShowed) {
    std::map<std::string, const char*> env = InTheWindow();
    env["PLOVIK_RECORD"] = "run.keys";
    env["PLOVIK_DUMP"] = "window.png";
    env["PLOVIK_MOVIE"] = "live.gif";
    const auto start = Clock::now();
    program_ = Start({PLOVIK_BINARY, "sphere"}, env, dir_, -1);
    std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << "no window of the program's";
    Tool({"xdotool", "windowfocus", "--sync", window});
    Tool({"xdotool", "key", "--delay", "300", "Return", "Tab", "Right", "equal", "Tab", "Up", "Tab",
          "Tab", "period", "Tab"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = Leave(window); // ESC, and a key for the end's screen
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(status, 0);

    // The session as the record saw it: from the first frame shown to the end.
    int marks = 0;
    std::int64_t first = -1, ended = -1;
    std::set<std::int64_t> fiftieths; // the fiftieths of a second in which a frame was shown
    std::istringstream lines(Slurp(dir_ + "/run.keys"));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        int pass = 0;
        std::int64_t time = 0;
        in >> kind >> pass >> time;
        if (kind == "#shown") {
            ++marks;
            if (first < 0) first = time;
            fiftieths.insert((time - first) / 20000);
        }
        if (kind == "#ended") ended = time;
    }
    ASSERT_GT(marks, 0);
    ASSERT_GT(ended, first);
    const double session = (ended - first) / 1e6;
    EXPECT_LT(session, wall);
    EXPECT_GT(session, 2.5) << "the keys alone take longer";

    std::map<std::string, const char*> replay = Clean();
    replay["PLOVIK_VIDEO"] = "headless";
    replay["PLOVIK_KEYS"] = "@run.keys";
    replay["PLOVIK_FRAMES"] = "1000000000";
    replay["PLOVIK_MOVIE"] = "replay.gif";
    pid_t headless = Start({PLOVIK_BINARY, "sphere"}, replay, dir_, -1);
    ASSERT_EQ(Finish(headless, Clock::now() + std::chrono::seconds(120)), 0);

    const std::string live = Slurp(dir_ + "/live.gif"), replayed = Slurp(dir_ + "/replay.gif");
    EXPECT_FALSE(live.empty());
    EXPECT_TRUE(live == replayed) << "the replay's movie is not the window's";
    GifMovie movie;
    std::string error;
    ASSERT_TRUE(ReadGifMovie(dir_ + "/replay.gif", &movie, &error)) << error;
    ASSERT_FALSE(movie.frames.empty());
    int hundredths = 0;
    for (const auto& f : movie.frames) hundredths += f.delay;
    // The display's frames, but for those that 50 a second leave out: about one in each
    // fiftieth of a second that showed any.
    EXPECT_GE(movie.frames.size(), 0.95 * fiftieths.size())
        << marks << " frames shown in " << session << " s, in " << fiftieths.size() << " fiftieths";
    EXPECT_LE(movie.frames.size(), marks + 1u);
    EXPECT_NEAR(hundredths / 100.0, session, 0.05 * session);

    // It ends on the window's last frame.
    IndexedPng shown;
    ASSERT_TRUE(ReadIndexedPng(dir_ + "/window.png", &shown));
    const GifMovie::Frame& last = movie.frames.back();
    EXPECT_EQ(last.table, shown.rgb) << "the palettes differ";
    EXPECT_TRUE(last.pixels == shown.pixels) << "the last frame is not the window's";
    std::filesystem::remove_all(dir_);
}

} // namespace
