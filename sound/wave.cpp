// RIFF WAVE files, read at fixed places (formats/wav.h): the format chunk first, the data chunk
// right after it.
// Every read is checked for its full count, and no size from the file is trusted beyond the
// bytes the file really holds.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../formats/wav.h"
#include "wave.h"

namespace wave {

// Reads n little-endian bytes (n <= 4) into *value; false when the file ends first.
static bool ReadLittle(std::FILE* file, int n, std::uint32_t* value) {
    unsigned char bytes[4];
    if (std::fread(bytes, 1, n, file) != static_cast<std::size_t>(n)) return false;
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | bytes[i];
    *value = v;
    return true;
}

// A chunk's identifier as the user may be shown it: quoted when it is readable text.
static std::string ChunkName(const char* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < ' ' || id[i] > '~') return "a chunk";
    return "a \"" + std::string(id, 4) + "\" chunk";
}

// The encodings a WAV file is met with in practice, by their format tag.
static std::string Encoding(std::uint32_t tag) {
    switch (tag) {
    case 2: return "MS ADPCM samples (format 2)";
    case 3: return "floating-point samples (format 3)";
    case 6: return "A-law samples (format 6)";
    case 7: return "u-law samples (format 7)";
    case 0x11: return "IMA ADPCM samples (format 0x11)";
    case 0x55: return "MP3 data (format 0x55)";
    case 0xFFFE: return "samples in the extensible format (0xFFFE)";
    default: return "samples of format " + std::to_string(tag);
    }
}

// The bytes between the file position and the end of the file; -1 when it cannot be told.
static long Remaining(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, here, SEEK_SET) != 0) return -1;
    return end > here ? end - here : 0;
}

// Everything from the format tag to the sample bytes; null on any failure, with the reason in
// f->refused, file left open.
static std::uint8_t* ReadChunks(std::FILE* file, std::int32_t* length, std::uint32_t* rate,
                                WavFormat* f) {
    // Why, and whether a converter that reads the file could give the card something to play
    // from it: not where the file is no WAV file at all, or holds nothing to convert.
    auto refuse = [&](std::string why, bool convertible = true) -> std::uint8_t* {
        f->refused = std::move(why);
        f->convertible = convertible;
        return nullptr;
    };
    const char* const ended = "it ends before its first sample";
    using namespace wav_file;
    // Up to the format chunk's size, then the fields in the order they lie.
    unsigned char head[FMT_SIZE_AT] = {};
    const std::size_t got_head = std::fread(head, 1, sizeof head, file);
    if (got_head < FMT_AT || std::memcmp(head + RIFF_AT, RIFF, 4) != 0 ||
        std::memcmp(head + WAVE_AT, WAVE, 4) != 0)
        return refuse("it is not a RIFF WAVE file", false);
    if (got_head < sizeof head) return refuse(ended, false);
    if (std::memcmp(head + FMT_AT, FMT, 4) != 0)
        return refuse("it begins with " + ChunkName(reinterpret_cast<char*>(head + FMT_AT)) +
                      " where the format chunk must come first");
    std::uint32_t size, value;
    if (!ReadLittle(file, 4, &size) || !ReadLittle(file, 2, &f->tag)) return refuse(ended, false);
    const std::int32_t n = static_cast<std::int32_t>(size);
    if (f->tag != PCM) return refuse("it holds " + Encoding(f->tag) + ", not plain PCM");
    if (!ReadLittle(file, 2, &f->channels)) return refuse(ended, false);
    // One or two channels: the count less one, as an unsigned 16-bit number, is 0 or 1.
    if (static_cast<std::uint16_t>(f->channels - 1) > 1)
        return refuse("it has " + std::to_string(f->channels) + " channels", f->channels != 0);
    if (!ReadLittle(file, 4, &value)) return refuse(ended, false);
    *rate = f->rate = value;
    // The card cannot be timed for no rate at all.
    if (value == 0) return refuse("it gives a sample rate of 0 Hz", false);
    // A format chunk too short for the fields just read would make the skip go backwards.
    if (n < 8)
        return refuse("its format chunk of " + std::to_string(n) + " bytes is too short", false);
    // The rest of the format chunk is skipped; of it only the sample size is looked at, for the
    // caller's word to the user, and it changes nothing of what is loaded.
    std::int32_t skip = n - 8;
    if (n >= static_cast<std::int32_t>(FMT_SIZE)) {
        unsigned char rest[FMT_SIZE - 8]; // byte rate, block alignment, bits per sample
        if (std::fread(rest, 1, sizeof rest, file) != sizeof rest) return refuse(ended, false);
        f->bits = Get(rest + (BITS_AT - BYTE_RATE_AT), 2);
        skip = n - static_cast<std::int32_t>(FMT_SIZE);
    }
    if (std::fseek(file, skip, SEEK_CUR) != 0) return refuse(ended, false);
    char id[4];
    if (std::fread(id, 1, 4, file) != 4) return refuse(ended, false);
    if (std::memcmp(id, DATA, 4) != 0)
        return refuse(ChunkName(id) + " comes between the format chunk and the samples");
    if (!ReadLittle(file, 4, &value)) return refuse(ended, false);
    // A data chunk that claims more than the file holds plays what is there: the length becomes
    // the bytes really read, so no byte of the block is left unwritten.
    const long there = Remaining(file);
    if (there < 0) return refuse(ended, false);
    std::uint32_t wanted = value;
    if (wanted > static_cast<unsigned long>(there)) wanted = static_cast<std::uint32_t>(there);
    if (wanted > INT32_MAX) wanted = INT32_MAX; // the length is a signed 32-bit count
    if (wanted == 0) return refuse("it holds no samples", false); // nothing to play
    auto* data = static_cast<std::uint8_t*>(std::malloc(wanted));
    if (!data) return refuse("its " + std::to_string(wanted) + " bytes of samples do not fit");
    const std::size_t got = std::fread(data, 1, wanted, file);
    if (got == 0) {
        std::free(data);
        return refuse("it holds no samples", false);
    }
    if (got < wanted) {
        // The file shrank under us: keep exactly the bytes that came.
        if (auto* smaller = static_cast<std::uint8_t*>(std::realloc(data, got))) data = smaller;
    }
    *length = static_cast<std::int32_t>(got);
    return data;
}

std::uint8_t* get_wav_data(std::int32_t* length, std::uint32_t* rate, const char* name,
                           WavFormat* format) {
    WavFormat unused;
    WavFormat* f = format ? format : &unused;
    *f = WavFormat{};
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        f->refused = std::string("it cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    f->opened = true;
    std::uint8_t* data = ReadChunks(file, length, rate, f);
    std::fclose(file);
    return data;
}

} // namespace wave
