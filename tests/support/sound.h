// Helpers of the sound hardware tests: the settings of one power-on, and the port sequences a
// driver sends, written out here so that the tests program the card as a driver would.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "formats/wav.h"
#include "platform/controls/host.h"
#include "platform/dos/dos.h"

namespace sound_test {

constexpr std::uint16_t RESET = 0x6, READ_DATA = 0xA, WRITE = 0xC, READ_STATUS = 0xE;

inline const char* const kSettings[] = {"PLOVIK_CARD", "PLOVIK_AUDIO", "PLOVIK_TRACE", "BLASTER"};

// Powers the machine on with exactly these settings of the sound hardware.
inline void PowerOn(const std::map<std::string, std::string>& env = {}) {
    for (const char* name : kSettings) unsetenv(name);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    host::reset();
}

// The files the running test made, removed when it ends (sound_ports_test.cpp hooks that in).
inline std::vector<std::string>& MadeFiles() {
    static std::vector<std::string> made;
    return made;
}

// A file of the running test's own: ctest runs the tests side by side, and other builds may run
// them at the same time.
inline std::string TempPath(const std::string& name) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
    owner += "-" + std::to_string(getpid());
    std::string path =
        (std::filesystem::path(testing::TempDir()) / ("plovik-" + owner + "-" + name)).string();
    MadeFiles().push_back(path);
    return path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The DSP's write primitive: wait for bit 7 of the command port to clear, then write.
inline void DspWrite(std::uint16_t base, std::uint8_t value) {
    while (dos::inportb(base + WRITE) & 0x80) {
    }
    dos::outportb(base + WRITE, value);
}

// The reset sequence and the wait for its answer; the data byte read.
inline std::uint8_t DspReset(std::uint16_t base) {
    dos::outportb(base + RESET, 1);
    for (int i = 0; i < 4; ++i) dos::inportb(base + RESET);
    dos::outportb(base + RESET, 0);
    for (int i = 0; i < 10000 && !(dos::inportb(base + READ_STATUS) & 0x80); ++i) {
    }
    return dos::inportb(base + READ_DATA);
}

// The page register of each channel.
constexpr std::uint16_t kPage[4] = {0x87, 0x83, 0x81, 0x82};

// Programs DMA channel c for a transfer of count + 1 bytes from linear address at.
inline void DmaProgram(int c, std::uint32_t at, std::uint16_t count, std::uint8_t mode) {
    dos::outportb(0x0A, static_cast<std::uint8_t>(4 + c));
    dos::outportb(0x0C, 0);
    dos::outportb(0x0B, static_cast<std::uint8_t>(mode + c));
    dos::outportb(kPage[c], static_cast<std::uint8_t>(at >> 16));
    dos::outportb(static_cast<std::uint16_t>(2 * c), static_cast<std::uint8_t>(at));
    dos::outportb(static_cast<std::uint16_t>(2 * c), static_cast<std::uint8_t>(at >> 8));
    dos::outportb(static_cast<std::uint16_t>(2 * c + 1), static_cast<std::uint8_t>(count));
    dos::outportb(static_cast<std::uint16_t>(2 * c + 1), static_cast<std::uint8_t>(count >> 8));
    dos::outportb(0x0A, static_cast<std::uint8_t>(c));
}

constexpr std::uint8_t kSingleRead = 0x48; // single transfer, increment, no auto-init, read

// The channel's current count, read through the flip-flop.
inline std::uint16_t DmaCount(int c) {
    dos::outportb(0x0C, 0);
    std::uint8_t lo = dos::inportb(static_cast<std::uint16_t>(2 * c + 1));
    std::uint8_t hi = dos::inportb(static_cast<std::uint16_t>(2 * c + 1));
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

// Starts a block of length bytes at normal speed (0x14) or high speed (0x48 ... 0x91).
inline void DspStart(std::uint16_t base, int length, bool high_speed) {
    std::uint16_t m = static_cast<std::uint16_t>(length - 1);
    DspWrite(base, high_speed ? 0x48 : 0x14);
    DspWrite(base, static_cast<std::uint8_t>(m));
    DspWrite(base, static_cast<std::uint8_t>(m >> 8));
    if (high_speed) DspWrite(base, 0x91);
}

// The interrupt controller's request and in-service registers, read through its ports.
inline std::uint8_t PicRequests() {
    dos::outportb(0x20, 0x0A);
    return dos::inportb(0x20);
}
inline std::uint8_t PicInService() {
    dos::outportb(0x20, 0x0B);
    std::uint8_t v = dos::inportb(0x20);
    dos::outportb(0x20, 0x0A);
    return v;
}

// A WAV capture as written: its header fields and its data.
struct Wav {
    bool ok = false;
    std::uint32_t rate = 0, riff_size = 0, data_size = 0;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::string data;
};

inline Wav ReadWav(const std::string& path) {
    Wav w;
    const std::string f = ReadFile(path);
    wav_file::Header h;
    if (!wav_file::ReadHeader(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), &h))
        return w;
    w.ok = true;
    w.riff_size = h.riff_size;
    w.format = h.format.tag;
    w.channels = h.format.channels;
    w.rate = h.format.rate;
    w.bits = h.format.bits;
    w.data_size = h.data_size;
    w.data = f.substr(wav_file::HEADER);
    return w;
}

} // namespace sound_test
