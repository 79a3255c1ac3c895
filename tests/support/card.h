// The emulated sound card as the driver's tests see it: a fresh machine with a port trace and an
// audio capture, the trace read back as accesses, and the capture as bytes and a rate.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/controls/host.h"
#include "run.h"
#include "sound.h"
#include "sound/sb.h"

namespace card_test {

// One line of the port trace: "out 0x22c 0x40", "in 0x22e 0x80", "irq 7 pm".
struct Access {
    enum Kind { In, Out, Irq } kind;
    int port;  // the line for Irq
    int value; // -1 for an In whose value does not matter; 1 for an Irq in real mode
    bool operator==(const Access& o) const {
        return kind == o.kind && port == o.port &&
               (value == o.value || (kind == In && (value < 0 || o.value < 0)));
    }
};

inline Access In(int port, int value = -1) {
    return {Access::In, port, value};
}
inline Access Out(int port, int value) {
    return {Access::Out, port, value};
}
inline Access Irq(int line, bool real_mode = false) {
    return {Access::Irq, line, real_mode ? 1 : 0};
}

inline std::string Show(const Access& a) {
    char text[40];
    if (a.kind == Access::Irq)
        std::snprintf(text, sizeof text, "irq %d %s", a.port, a.value ? "rm" : "pm");
    else if (a.kind == Access::In && a.value < 0)
        std::snprintf(text, sizeof text, "in 0x%02x", a.port);
    else
        std::snprintf(text, sizeof text, "%s 0x%02x 0x%02x", a.kind == Access::In ? "in" : "out",
                      a.port, a.value);
    return text;
}

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
    return os << Show(a);
}

// The lines of a trace file; a line of another shape fails the test.
inline std::vector<Access> ReadTrace(const std::string& path) {
    std::ifstream in(path);
    std::vector<Access> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        if (kind == "irq" && (b == "pm" || b == "rm"))
            out.push_back(Irq(std::stoi(a), b == "rm"));
        else if (kind == "in" || kind == "out")
            out.push_back({kind == "in" ? Access::In : Access::Out, std::stoi(a, nullptr, 16),
                           std::stoi(b, nullptr, 16)});
        else
            ADD_FAILURE() << "trace line of no known shape: " << line;
    }
    return out;
}

// The trace without the DSP's busy polls, whose number depends on the card's timing alone.
inline std::vector<Access> WithoutPolls(const std::vector<Access>& trace, int base = 0x220) {
    std::vector<Access> out;
    for (const Access& a : trace)
        if (!(a.kind == Access::In && a.port == base + 0xC)) out.push_back(a);
    return out;
}

// A WAV capture: its sample rate and its sample bytes.
struct Capture {
    std::uint32_t rate = 0;
    int channels = 0, bits = 0;
    std::string samples;
    bool ok = false;
};

inline Capture ReadCapture(const std::string& path) {
    const sound_test::Wav w = sound_test::ReadWav(path);
    Capture c;
    if (!w.ok) return c;
    c.rate = w.rate;
    c.channels = w.channels;
    c.bits = w.bits;
    c.samples = w.data.substr(0, w.data_size);
    c.ok = c.samples.size() == w.data_size;
    return c;
}

// The sound repeated from its first byte, n bytes of it: what a capture of a looping sound holds.
inline std::string Repeated(const std::string& sound, std::size_t n) {
    std::string out;
    while (out.size() < n) out += sound;
    return out.substr(0, n);
}

// The rate at which the card plays a time constant, to the nearest hertz.
inline std::uint32_t CardRate(int t, bool high) {
    const std::uint64_t num = high ? 256000000u : 1000000u;
    const std::uint64_t den = high ? 65536u - 256u * t : 256u - t;
    return static_cast<std::uint32_t>((num + den / 2) / den);
}

// A file of this test's own, in the build's own directory: ctest runs the tests side by side,
// and other builds run the same tests at the same time.
inline std::string UniquePath(const std::string& name) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const auto dir = RunsDir();
    std::filesystem::create_directories(dir);
    return (dir /
            (std::string("plovik-") + test->test_suite_name() + "." + test->name() + "-" + name))
        .string();
}

// Each test gets a machine of its own; the settings are made before Start, and the machine is put
// back as the other tests expect it afterwards.
struct CardTest : testing::Test {
    std::string trace_path = UniquePath("trace.txt");
    std::string audio_path = UniquePath("audio.wav");

    void Start(const char* blaster = nullptr, const char* card = nullptr) {
        std::map<std::string, std::string> env = {{"PLOVIK_TRACE", trace_path},
                                                  {"PLOVIK_AUDIO", audio_path}};
        if (card) env["PLOVIK_CARD"] = card;
        if (blaster) env["BLASTER"] = blaster;
        sound_test::PowerOn(env);
    }
    // sb_init, then the card's clock stopped: from here on only advance_card moves the card.
    std::int32_t Init() {
        const std::int32_t port = sb::sb_init();
        host::set_card_clock(0);
        return port;
    }
    // Ends the run: the card stops and both files are complete.
    std::vector<Access> Trace() {
        host::power_off();
        return ReadTrace(trace_path);
    }
    Capture Audio() {
        host::power_off();
        return ReadCapture(audio_path);
    }
    void TearDown() override {
        sb::sb_cleanup();
        host::power_off();
        for (const char* name : sound_test::kSettings) unsetenv(name);
        host::set_in_bios(false);
        host::reset();
    }
};

} // namespace card_test
