// The WAV loader.
#pragma once

#include <cstdint>
#include <string>

namespace wave {

// What a WAV file's format chunk says, and why the loader refused the file: the caller's
// material for telling the user what the card will make of it. The loader itself hands the
// sample bytes on as they stand, whatever they hold.
struct WavFormat {
    bool opened = false; // the file could be opened at all
    std::uint32_t tag = 0, channels = 0, rate = 0;
    std::uint32_t bits = 0; // 0: not read (the file was refused first, or its chunk is too short)
    std::string refused;    // why no sample came, as a clause ("it holds u-law samples ..."); empty
                            // when the file loaded
    bool convertible = false; // refused, but a converter could make a playable file of it
};

// The sample bytes of a RIFF WAVE file's data chunk, in a block of its own that holds exactly
// *length bytes, with the sample rate in *rate; null on any failure. A missing file leaves both
// untouched. A rate of 0 and an empty data chunk are refused; a data chunk that claims more than
// the file holds gives the bytes that are there. With format given, what the file holds and any
// reason for refusing it are left there too.
std::uint8_t* get_wav_data(std::int32_t* length, std::uint32_t* rate, const char* name,
                           WavFormat* format = nullptr);

} // namespace wave
