/*
 * Routes the bytes the card played to a single sink, kept in one State that the functions here
 * share. power_on chooses the sink, play feeds it piece by piece, and close ends it and leaves
 * None. An Auto sink is settled by the first piece that holds bytes.
 */
#include "audio.h"

#include <cmath>
#include <cstdlib>

namespace audio {

namespace {

using Sink = machine::Settings::Audio;

struct State {
    Sink sink = Sink::None;
    WavFile wav;
};

State& state() {
    static State* s = new State;
    return *s;
}

} // namespace

// The period is in microseconds: 45 gives 22222.2, so 22222 Hz, and 128 gives 7812.5, which lround
// takes up to 7813.
std::uint32_t rate_of(int period) {
    return static_cast<std::uint32_t>(std::lround(1e6 / period));
}

void power_on(const machine::Settings& settings) {
    State& s = state();
    s.sink = settings.audio;
    if (s.sink != Sink::File) return;
    std::string error;
    // Until the card plays, the header holds the rate of the card's power-on time constant.
    if (!wav_create(&s.wav, settings.audio_file, rate_of(dsp::period_of(0)), &error)) {
        std::fprintf(stderr, "PLOVIK_AUDIO: cannot write %s: %s\n", settings.audio_file.c_str(),
                     error.c_str());
        std::exit(1);
    }
}

void play(const std::vector<dsp::Played>& played) {
    State& s = state();
    for (const dsp::Played& p : played) {
        if (p.bytes.empty()) continue;
        // Left to the machine: the window's sound comes out of the desktop's speakers, a
        // headless run's nowhere.
        if (s.sink == Sink::Auto) s.sink = machine::window_running ? Sink::Device : Sink::None;
        std::uint32_t rate = rate_of(p.period);
        if (s.sink == Sink::File) wav_append(&s.wav, rate, p.bytes.data(), p.bytes.size());
        if (s.sink == Sink::Device) {
            std::string error;
            if (!device_play(rate, p.bytes.data(), p.bytes.size(), &error)) {
                std::fprintf(stderr, "plovik: no audio device (%s): the card plays nowhere\n",
                             error.c_str());
                device_close();
                // With None the later pieces are dropped, so the message is not repeated for each,
                // and close finds no device left to shut.
                s.sink = Sink::None;
            }
        }
    }
}

// True for Auto as well, until play settles it.
bool wants_feeding() {
    return state().sink != Sink::None;
}

void close() {
    State& s = state();
    if (s.sink == Sink::Device) device_close();
    wav_close(&s.wav);
    s.sink = Sink::None;
}

} // namespace audio
