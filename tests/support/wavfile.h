// WAV files put together field by field, for the loader and the program's sound runs.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace wav_test {

struct WavBytes {
    std::string bytes;

    WavBytes& Tag(const char* tag) {
        bytes.append(tag, 4);
        return *this;
    }
    WavBytes& Le(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF);
        return *this;
    }
    WavBytes& Raw(const std::string& s) {
        bytes += s;
        return *this;
    }
};

// The fields of a PCM file, set one by one; Build lays them out with nothing between the chunks
// unless between says otherwise.
struct WavFields {
    std::uint32_t fmt_size = 16, tag = 1, channels = 1, rate = 11025, bits = 8;
    std::string extension; // bytes of the format chunk after its 16 standard ones
    std::string between;   // a whole chunk between the format and the data chunk
    std::string samples = "\x80\x81\x82\x83";
    bool size_from_samples = true; // else the data chunk claims data_size bytes
    std::uint32_t data_size = 0;

    WavFields& Fmt(std::uint32_t size, std::string ext = "") {
        fmt_size = size;
        extension = std::move(ext);
        return *this;
    }
    WavFields& Tag(std::uint32_t v) { return tag = v, *this; }
    WavFields& Channels(std::uint32_t v) { return channels = v, *this; }
    WavFields& Bits(std::uint32_t v) { return bits = v, *this; }
    WavFields& Rate(std::uint32_t v) { return rate = v, *this; }
    WavFields& Between(std::string chunk) { return between = std::move(chunk), *this; }
    WavFields& Samples(std::string v) { return samples = std::move(v), *this; }
    WavFields& Claims(std::uint32_t size) {
        size_from_samples = false;
        data_size = size;
        return *this;
    }
};

inline std::string Build(const WavFields& w) {
    WavBytes b;
    const std::uint32_t size =
        w.size_from_samples ? static_cast<std::uint32_t>(w.samples.size()) : w.data_size;
    b.Tag("RIFF").Le(36 + static_cast<std::uint32_t>(w.samples.size()), 4).Tag("WAVE");
    b.Tag("fmt ").Le(w.fmt_size, 4).Le(w.tag, 2).Le(w.channels, 2).Le(w.rate, 4);
    const std::uint32_t block = w.channels * ((w.bits + 7) / 8);
    b.Le(w.rate * block, 4).Le(block, 2).Le(w.bits, 2).Raw(w.extension);
    b.Raw(w.between).Tag("data").Le(size, 4).Raw(w.samples);
    return b.bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// n samples of a pattern that does not simply repeat every 256 bytes, so that a lost, repeated or
// moved byte shows wherever it happens.
inline std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

} // namespace wav_test
