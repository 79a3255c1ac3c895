// RIFF WAVE files, read at fixed places: the format chunk first, the data chunk right after it.
// Every read is checked for its full count, and no size from the file is trusted beyond the
// bytes the file really holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

static bool ReadTag(std::FILE* file, const char* tag) {
    char bytes[4];
    return std::fread(bytes, 1, 4, file) == 4 && std::memcmp(bytes, tag, 4) == 0;
}

// The bytes between the file position and the end of the file; -1 when it cannot be told.
static long Remaining(std::FILE* file) {
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, here, SEEK_SET) != 0) return -1;
    return end > here ? end - here : 0;
}

// Everything from the format tag to the sample bytes; null on any failure, file left open.
static std::uint8_t* ReadChunks(std::FILE* file, std::int32_t* length, std::uint32_t* rate) {
    unsigned char head[16];
    if (std::fread(head, 1, 16, file) != 16 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVEfmt ", 8) != 0)
        return nullptr;
    std::uint32_t size, tag, channels, value;
    if (!ReadLittle(file, 4, &size)) return nullptr;
    const std::int32_t n = static_cast<std::int32_t>(size);
    if (!ReadLittle(file, 2, &tag) || tag != 1) return nullptr; // PCM only
    // One or two channels: the count less one, as an unsigned 16-bit number, is 0 or 1.
    if (!ReadLittle(file, 2, &channels) || static_cast<std::uint16_t>(channels - 1) > 1)
        return nullptr;
    if (!ReadLittle(file, 4, &value)) return nullptr;
    *rate = value;
    // The card cannot be timed for no rate at all.
    if (value == 0) return nullptr;
    // A format chunk too short for the fields just read would make the skip go backwards.
    if (n < 8 || std::fseek(file, n - 8, SEEK_CUR) != 0) return nullptr;
    if (!ReadTag(file, "data") || !ReadLittle(file, 4, &value)) return nullptr;
    // A data chunk that claims more than the file holds plays what is there: the length becomes
    // the bytes really read, so no byte of the block is left unwritten.
    const long there = Remaining(file);
    if (there < 0) return nullptr;
    std::uint32_t wanted = value;
    if (wanted > static_cast<unsigned long>(there)) wanted = static_cast<std::uint32_t>(there);
    if (wanted > INT32_MAX) wanted = INT32_MAX; // the length is a signed 32-bit count
    if (wanted == 0) return nullptr;            // nothing to play
    auto* data = static_cast<std::uint8_t*>(std::malloc(wanted));
    if (!data) return nullptr;
    const std::size_t got = std::fread(data, 1, wanted, file);
    if (got == 0) {
        std::free(data);
        return nullptr;
    }
    if (got < wanted) {
        // The file shrank under us: keep exactly the bytes that came.
        if (auto* smaller = static_cast<std::uint8_t*>(std::realloc(data, got))) data = smaller;
    }
    *length = static_cast<std::int32_t>(got);
    return data;
}

} // namespace wave

std::uint8_t* get_wav_data(std::int32_t* length, std::uint32_t* rate, const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return nullptr;
    std::uint8_t* data = wave::ReadChunks(file, length, rate);
    std::fclose(file);
    return data;
}
