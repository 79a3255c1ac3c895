// The WAV loader.
#pragma once

#include <cstdint>

// The sample bytes of a RIFF WAVE file's data chunk, in a block of its own that holds exactly
// *length bytes, with the sample rate in *rate; null on any failure. A missing file leaves both
// untouched. A rate of 0 and an empty data chunk are refused; a data chunk that claims more than
// the file holds gives the bytes that are there.
std::uint8_t* get_wav_data(std::int32_t* length, std::uint32_t* rate, const char* name);
