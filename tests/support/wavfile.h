// WAV files put together field by field, for the loader and the program's sound runs.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/wav.h"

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

// The canonical layout (formats/wav.h) with the fields as set; the extension and the chunk
// between go in ahead of the data chunk, and the RIFF size counts the samples alone.
inline std::string Build(const WavFields& w) {
    const std::uint32_t size =
        w.size_from_samples ? static_cast<std::uint32_t>(w.samples.size()) : w.data_size;
    std::uint8_t h[wav_file::HEADER];
    const wav_file::Format format = {static_cast<std::uint16_t>(w.tag),
                                     static_cast<std::uint16_t>(w.channels), w.rate,
                                     static_cast<std::uint16_t>(w.bits)};
    wav_file::PutHeader(h, format, size);
    wav_file::Put(h + wav_file::RIFF_SIZE_AT,
                  (wav_file::HEADER - 8) + static_cast<std::uint32_t>(w.samples.size()), 4);
    wav_file::Put(h + wav_file::FMT_SIZE_AT, w.fmt_size, 4);
    const std::string header(reinterpret_cast<const char*>(h), sizeof h);
    return header.substr(0, wav_file::DATA_AT) + w.extension + w.between +
           header.substr(wav_file::DATA_AT) + w.samples;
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
