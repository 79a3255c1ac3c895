// The WAV capture of the card's output.
#include <cerrno>
#include <cstring>
#include <limits>

#include "audio.h"

namespace audio {

namespace {

constexpr std::uint32_t HEADER = 44;
// The data size is a 32-bit field and the RIFF size adds 36 to it.
constexpr std::uint32_t MOST = std::numeric_limits<std::uint32_t>::max() - (HEADER - 8);

void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Writes the whole header at the start of the file and comes back to its end.
void write_header(WavFile* wav) {
    std::uint8_t h[HEADER];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, (HEADER - 8) + wav->size);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16); // format chunk size
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, wav->rate);
    put32(h + 28, wav->rate); // bytes per second
    put16(h + 32, 1);         // bytes per frame
    put16(h + 34, 8);         // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, wav->size);
    std::fseek(wav->file, 0, SEEK_SET);
    std::fwrite(h, 1, HEADER, wav->file);
    std::fseek(wav->file, 0, SEEK_END);
}

} // namespace

bool wav_create(WavFile* wav, const std::string& path, std::uint32_t rate, std::string* error) {
    wav_close(wav);
    *wav = WavFile{};
    wav->file = std::fopen(path.c_str(), "wb+");
    if (!wav->file) {
        *error = std::strerror(errno);
        return false;
    }
    wav->path = path;
    wav->rate = rate;
    write_header(wav);
    std::fflush(wav->file);
    return true;
}

void wav_append(WavFile* wav, std::uint32_t rate, const std::uint8_t* bytes, std::size_t n) {
    if (!wav->file) return;
    if (!wav->rate_set) {
        wav->rate = rate;
        wav->rate_set = true;
    } else if (rate != wav->rate && !wav->told_rate) {
        // One file has one rate: the first one played. The bytes still go in, in order.
        std::fprintf(stderr, "PLOVIK_AUDIO: the card went from %u Hz to %u Hz; %s keeps %u Hz\n",
                     wav->rate, rate, wav->path.c_str(), wav->rate);
        wav->told_rate = true;
    }
    if (n > MOST - wav->size) {
        if (!wav->told_full)
            std::fprintf(stderr, "PLOVIK_AUDIO: %s is full; the rest is not written\n",
                         wav->path.c_str());
        wav->told_full = true;
        n = MOST - wav->size;
    }
    std::fwrite(bytes, 1, n, wav->file);
    wav->size += static_cast<std::uint32_t>(n);
    write_header(wav);
    std::fflush(wav->file);
}

void wav_close(WavFile* wav) {
    if (wav->file) std::fclose(wav->file);
    wav->file = nullptr;
}

} // namespace audio
