// The WAV loader.
#pragma once

#include <cstdint>

// The sample bytes of a RIFF WAVE file's data chunk in a block of its own, with its length and
// rate; null on any failure.
std::uint8_t* get_wav_data(std::int32_t* length, std::uint32_t* rate, const char* name);
