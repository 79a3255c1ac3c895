// RIFF WAVE files, read at fixed places: the format chunk first, the data chunk right after it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wave.h"

static std::uint32_t Little(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::uint8_t* get_wav_data(std::int32_t* length, std::uint32_t* rate, const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return nullptr;
    std::uint8_t* data = nullptr;
    unsigned char head[16], word[4];
    auto fail = [&] {
        std::fclose(file);
        return nullptr;
    };
    if (std::fread(head, 1, 16, file) != 16 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVEfmt ", 8) != 0)
        return fail();
    std::fread(word, 1, 4, file);
    std::int32_t n = static_cast<std::int32_t>(Little(word, 4));
    std::fread(word, 1, 2, file);
    if (Little(word, 2) != 1) return fail(); // PCM only
    std::fread(word, 1, 2, file);
    if (static_cast<std::uint16_t>(Little(word, 2) - 1) > 1) return fail(); // one or two channels
    std::fread(word, 1, 4, file);
    *rate = Little(word, 4);
    // A format chunk shorter than its own fields cannot be followed by the data chunk.
    if (n < 8 || std::fseek(file, n - 8, SEEK_CUR) != 0) return fail();
    if (std::fread(word, 1, 4, file) != 4 || std::memcmp(word, "data", 4) != 0) return fail();
    std::fread(word, 1, 4, file);
    *length = static_cast<std::int32_t>(Little(word, 4));
    data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::uint32_t>(*length) + 1u));
    if (!data) return fail();
    std::fread(data, 1, static_cast<std::uint32_t>(*length), file);
    std::fclose(file);
    return data;
}
