// A soak: the program's frame loop for many passes with random keys, and now and then a state
// that only a very long session reaches (an eye distance or a speed pushed for millions of key
// presses, a bitmap index far up). Seeded: a failure names its seed and pass, and the same seed
// gives the same run. After every pass, outside the spans just drawn the screen must show what
// the background restore leaves there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/keys.h"
#include "app/loop.h"
#include "app/texture.h"
#include "display/display.h"
#include "platform/dos/dos.h"
#include "render/frame.h"
#include "render/method.h"
#include "render/object.h"
#include "tests/support/program.h"
#include "tests/support/support.h"

using namespace app;
using namespace render;
using namespace display;

namespace {

// Ends the whole test run when a pass stops coming back: a hang, not a slow frame.
class Watchdog {
  public:
    explicit Watchdog(const std::string& what) : what_(what), thread_([this] { Watch(); }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }
    void Pass(int pass) { pass_ = pass; }

  private:
    void Watch() {
        int seen = -1;
        auto since = std::chrono::steady_clock::now();
        while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (pass_ != seen) {
                seen = pass_;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(60)) {
                std::fprintf(stderr, "%s: pass %d has not ended in 60 s\n", what_.c_str(), seen);
                std::abort();
            }
        }
    }
    std::string what_;
    std::atomic<int> pass_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Soak : testing::TestWithParam<unsigned> {
    std::mt19937 rng;
    Survive survive; // a fatal exit ends the pass, not the test

    void SetUp() override {
        // Half the seeds run at 640 x 480.
        if (GetParam() > 2)
            setenv("GO32", "driver", 1);
        else
            unsetenv("GO32");
    }
    void TearDown() override {
        StopProgram();
        unsetenv("GO32");
    }

    int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::int32_t Any() { return static_cast<std::int32_t>(rng()); }

    // A key from the commands, the background keys more rarely: each repaints the screen.
    const char* RandomKey() {
        static const char* const keys[] = {"TAB", ",", ".", "=",  "-",    "[",    "]",     "i",
                                           "m",   "j", "l", "UP", "DOWN", "LEFT", "RIGHT", "x"};
        if (Uniform(0, 19) == 0) return Uniform(0, 1) ? "'" : ";";
        return keys[Uniform(0, sizeof keys / sizeof *keys - 1)];
    }

    // Where a long session could have left the state: as many presses of one key as it takes.
    void LongSession() {
        switch (Uniform(0, 6)) {
        case 0:
            eye.radius = add(eye.radius, imul(Any(), 3072)); // "," pressed any number of times
            eye.first = 1;
            break;
        case 1: eye.dx = Any(); break;
        case 2: eye.dz = Any(); break;
        case 3: lamp.lightdx = Any(), lamp.lightdz = Any(); break;
        case 4:
            curr = Uniform(0, 1) ? Uniform(0, 0x7FFFFFFE) : 0x7FFFFFFE; // then "=" once
            host::push_key(host::key_word("="));
            break;
        case 5:
            currb = Uniform(0, 1) ? Uniform(0, 0x7FFFFFFE) : 0x7FFFFFFE; // then "'" once
            host::push_key(host::key_word("'"));
            break;
        default:
            eye.radius =
                Uniform(0, 1) ? 0x7FFFF000 : Uniform(57344, 60000); // as far or near as keys go
            eye.first = 1;
            break;
        }
    }

    // Outside the spans of the last frame the screen shows the background. Entering flat
    // colour clears the screen after painting its background, and the restore brings the picture
    // back only where it repaints: until the next background, black is right there too.
    std::string LeftBehind(bool cleared) {
        for (std::int32_t y = 0; y < MAXY; ++y) {
            std::int32_t from = MAXX, to = MAXX;
            if (y >= oldfirsty && y < oldlasty && oldfirst[y] < oldlast[y])
                from = oldfirst[y], to = oldlast[y];
            const std::size_t row = static_cast<std::size_t>(y) * MAXX;
            if (!cleared &&
                std::memcmp(screen + row, background + row, static_cast<std::size_t>(from)) == 0 &&
                std::memcmp(screen + row + to, background + row + to,
                            static_cast<std::size_t>(MAXX - to)) == 0)
                continue;
            for (std::int32_t px = 0; px < MAXX; ++px) {
                const std::uint8_t shown = screen[row + px], back = background[row + px];
                if ((px < from || px >= to) && shown != back && !(cleared && shown == 0))
                    return "pixel (" + std::to_string(px) + ", " + std::to_string(y) + ") shows " +
                           std::to_string(shown) + ", the background " + std::to_string(back) +
                           "; the span of its row is " + std::to_string(from) + " to " +
                           std::to_string(to);
            }
        }
        return "";
    }
};

TEST_P(Soak, RandomKeysAndLongSessions) {
    const unsigned seed = GetParam();
    rng.seed(seed);
    const int passes =
        std::getenv("PLOVIK_SOAK_PASSES") ? std::atoi(std::getenv("PLOVIK_SOAK_PASSES")) : 25000;
    Watchdog watchdog("soak seed " + std::to_string(seed));
    StartProgram();
    int fatal = 0;
    bool cleared = false;
    for (int pass = 1; pass <= passes; ++pass) {
        watchdog.Pass(pass);
        const char* key = nullptr;
        if (pass % 500 == 0)
            LongSession();
        else if (Uniform(0, 3) == 0)
            key = RandomKey();
        if (key) host::push_key(host::key_word(key));
        const std::int8_t mode_before = mode;
        const std::int32_t currb_before = currb;
        try {
            Pass();
        } catch (const Ended& e) {
            // A fatal exit is the program's own end (a zero divisor, say): start it again.
            ++fatal;
            std::printf("seed %u pass %d: the program ended with status %d; started again\n", seed,
                        pass, e.status);
            StopProgram();
            StartProgram();
            cleared = false;
            continue;
        }
        // Entering a method that paints a background (flat colour, the grey methods, Phong), or
        // a background key that moved, paints one; flat colour then clears the screen.
        const MethodRules* entered = mode != mode_before ? RulesOf(mode) : nullptr;
        if (currb != currb_before || (entered && entered->background != Background::KEEP))
            cleared = entered && entered->clear_screen;
        const std::string left = LeftBehind(cleared);
        ASSERT_EQ(left, "") << "seed " << seed << ", pass " << pass << ", "
                            << METHOD_RULES[mode].name;
    }
    std::printf("seed %u: %d passes, %d fatal ends, %lld frames, %llu pixels\n", seed, passes,
                fatal, static_cast<long long>(total), static_cast<unsigned long long>(pixels));
}

INSTANTIATE_TEST_SUITE_P(Seeds, Soak, testing::Values(1u, 2u, 3u, 4u));

} // namespace
