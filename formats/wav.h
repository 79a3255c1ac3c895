// The WAV file, the one place its layout is written down: the canonical layout that the
// program's loader reads (sound/wave.cpp: the format chunk first, the data chunk right after
// it), that the card's capture (platform/pc/capture.cpp) and the asset generator
// (tools/wav.cpp) write, and that the tests and the fuzzing seeds take apart.
//
//   0   "RIFF"  4 the size of what follows (the file less 8 bytes)
//   8   "WAVE"
//   12  "fmt "  16 the format chunk's size (16; a reader skips what a longer one holds more)
//   20  format tag (1: PCM), 22 channels, 24 samples a second, 28 bytes a second,
//       32 bytes a frame, 34 bits a sample
//   36  "data"  40 the size of the samples
//   44  the samples
//
// Numbers are little-endian, unsigned, of 2 or 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wav_file {

// Where each field lies in the canonical layout.
constexpr std::size_t RIFF_AT = 0, RIFF_SIZE_AT = 4, WAVE_AT = 8, FMT_AT = 12, FMT_SIZE_AT = 16,
                      TAG_AT = 20, CHANNELS_AT = 22, RATE_AT = 24, BYTE_RATE_AT = 28, FRAME_AT = 32,
                      BITS_AT = 34, DATA_AT = 36, DATA_SIZE_AT = 40;
// The tags, four bytes each, at RIFF_AT, WAVE_AT, FMT_AT and DATA_AT.
constexpr char RIFF[] = "RIFF", WAVE[] = "WAVE", FMT[] = "fmt ", DATA[] = "data";
constexpr std::uint32_t FMT_SIZE = 16; // the canonical format chunk's fields
constexpr std::uint32_t HEADER = 44;   // everything before the samples
constexpr std::uint16_t PCM = 1;
// The data size is a 32-bit field and the RIFF size adds HEADER - 8 to it.
constexpr std::uint32_t MOST_DATA = 0xFFFFFFFFu - (HEADER - 8);

inline std::uint32_t Get(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
inline void Put(std::uint8_t* p, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Format {
    std::uint16_t tag = PCM;
    std::uint16_t channels = 1;
    std::uint32_t rate = 0;
    std::uint16_t bits = 8;
};

// The canonical header, HEADER bytes, of `data_size` bytes of samples.
inline void PutHeader(std::uint8_t* h, const Format& f, std::uint32_t data_size) {
    const std::uint32_t frame = f.channels * ((f.bits + 7u) / 8u);
    std::memcpy(h + RIFF_AT, RIFF, 4);
    Put(h + RIFF_SIZE_AT, (HEADER - 8) + data_size, 4);
    std::memcpy(h + WAVE_AT, WAVE, 4);
    std::memcpy(h + FMT_AT, FMT, 4);
    Put(h + FMT_SIZE_AT, FMT_SIZE, 4);
    Put(h + TAG_AT, f.tag, 2);
    Put(h + CHANNELS_AT, f.channels, 2);
    Put(h + RATE_AT, f.rate, 4);
    Put(h + BYTE_RATE_AT, f.rate * frame, 4);
    Put(h + FRAME_AT, frame, 2);
    Put(h + BITS_AT, f.bits, 2);
    std::memcpy(h + DATA_AT, DATA, 4);
    Put(h + DATA_SIZE_AT, data_size, 4);
}

// The fields of a canonical header at the start of n bytes: false when the tags are not where
// the layout has them.
struct Header {
    Format format;
    std::uint32_t riff_size = 0, fmt_size = 0, data_size = 0;
};
inline bool ReadHeader(const std::uint8_t* b, std::size_t n, Header* out) {
    if (n < HEADER || std::memcmp(b + RIFF_AT, RIFF, 4) != 0 ||
        std::memcmp(b + WAVE_AT, WAVE, 4) != 0 || std::memcmp(b + FMT_AT, FMT, 4) != 0 ||
        std::memcmp(b + DATA_AT, DATA, 4) != 0)
        return false;
    out->riff_size = Get(b + RIFF_SIZE_AT, 4);
    out->fmt_size = Get(b + FMT_SIZE_AT, 4);
    out->format.tag = static_cast<std::uint16_t>(Get(b + TAG_AT, 2));
    out->format.channels = static_cast<std::uint16_t>(Get(b + CHANNELS_AT, 2));
    out->format.rate = Get(b + RATE_AT, 4);
    out->format.bits = static_cast<std::uint16_t>(Get(b + BITS_AT, 2));
    out->data_size = Get(b + DATA_SIZE_AT, 4);
    return true;
}

} // namespace wav_file
