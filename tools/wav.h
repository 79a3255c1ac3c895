// The looping drum sample.
#pragma once

#include <cstdint>
#include <vector>

// The card plays this rate with the time constant 0xA6, at 11,111 Hz.
inline constexpr int kDrumRate = 11025;

// 8-bit unsigned mono samples (128 is silence) of two bars that loop seamlessly.
std::vector<uint8_t> MakeDrumLoop();

// A canonical PCM WAV file around the samples (formats/wav.h).
std::vector<uint8_t> FormatWav(const std::vector<uint8_t>& samples, int rate);
