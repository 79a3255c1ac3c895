// The WAV capture of the card's output.
#include <cerrno>
#include <cstring>

#include "audio.h"
#include "formats/wav.h"

namespace audio {

namespace {

using wav_file::HEADER;
constexpr std::uint32_t MOST = wav_file::MOST_DATA;

// Writes the whole header, 8-bit mono PCM, at the start of the file and comes back to its end.
void write_header(WavFile* wav) {
    std::uint8_t h[HEADER];
    wav_file::PutHeader(h, {wav_file::PCM, 1, wav->rate, 8}, wav->size);
    std::fseek(wav->file, 0, SEEK_SET);
    std::fwrite(h, 1, HEADER, wav->file);
    std::fseek(wav->file, 0, SEEK_END);
}

// Every write reaches the disk at once, so that the file is valid at any moment; one that does
// not (a full disk) is said once, as the file then holds less than the card played.
void flush(WavFile* wav) {
    // The header's seeks write out what was buffered: the error stays marked on the stream.
    const bool flushed = std::fflush(wav->file) == 0;
    if ((flushed && !std::ferror(wav->file)) || wav->told_failed) return;
    wav->told_failed = true;
    std::fprintf(stderr, "PLOVIK_AUDIO: could not write %s; it holds less than the card played\n",
                 wav->path.c_str());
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
    flush(wav);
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
    flush(wav);
}

void wav_close(WavFile* wav) {
    if (wav->file) std::fclose(wav->file);
    wav->file = nullptr;
}

} // namespace audio
