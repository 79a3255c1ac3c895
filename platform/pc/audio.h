// Where the card's sound goes: nowhere, a WAV file holding exactly the bytes the card played, or
// the host's audio device (backend.h). Only the hardware thread writes to the sink (power-on and
// close run while it is stopped).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "backend.h"
#include "dsp.h"
#include "machine.h"

namespace audio {

// The sink that the settings choose. A capture file is made at once, so that a path that cannot
// be written ends the program at start-up with a message, as a malformed setting does.
void power_on(const machine::Settings& settings);

// The card's output, in the order played.
void play(const std::vector<dsp::Played>& played);

// True when the sink takes the bytes as they play (a device, a file), not only at the end.
bool wants_feeding();

// Plays out or writes what is queued and closes the sink.
void close();

// The rate in the header and on the device: the card's, rounded to whole Hz.
std::uint32_t rate_of(int period);

// --- A WAV capture: 8-bit mono PCM. After every append the header's sizes are right, so that a
// run that is killed still leaves a valid file.
struct WavFile {
    std::FILE* file = nullptr;
    std::string path;
    std::uint32_t rate = 0;
    bool rate_set = false; // by the first bytes played
    std::uint32_t size = 0;
    bool told_rate = false, told_full = false, told_failed = false; // each said once on stderr
};
bool wav_create(WavFile* wav, const std::string& path, std::uint32_t rate, std::string* error);
void wav_append(WavFile* wav, std::uint32_t rate, const std::uint8_t* bytes, std::size_t n);
void wav_close(WavFile* wav);

} // namespace audio
