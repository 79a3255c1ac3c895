/*
 * Synthesises a two-bar drum loop and wraps 8-bit samples in a WAV header. MakeDrumLoop walks
 * three step patterns and lets Kick, Snare and HiHat add their hits into one shared buffer of
 * doubles, which is scaled and rounded to bytes only once all hits are in. Noise comes from
 * generators with fixed seeds, so a hit's noise does not depend on the other hits.
 */
#include "wav.h"

#include <algorithm>
#include <cmath>

#include "../formats/wav.h"
#include "detmath.h"

namespace {

constexpr double kTau = 2.0 * det::kPi;
constexpr int kStep = kDrumRate / 8; // a sixteenth note at 120 beats per minute
constexpr int kSteps = 32;           // two bars
constexpr int kLength = kStep * kSteps;

// Hits are mixed into the loop with wrap-around, so the tails of the last bar ring on
// into the first and the sample repeats without a seam.
struct Mix {
    std::vector<double> s = std::vector<double>(kLength, 0.0);
    // The index must not be negative, since % would keep the sign. A snare on step 31 starts at
    // 42718 and runs 3307 samples, so its end lands in samples 0 to 1928.
    void Add(int at, double v) { s[at % kLength] += v; }
};

void Kick(Mix& m, int at, double gain) {
    double phase = 0;
    for (int i = 0; i < kDrumRate * 4 / 10; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        double freq = 46 + 120 * det::Exp(-t / 0.035); // the pitch drops fast: the thump
        // Phase is summed sample by sample because the frequency falls, from 166 Hz towards 46.
        phase += kTau * freq / kDrumRate;
        double v = det::Sin(phase) * det::Exp(-t / 0.16);
        m.Add(at + i, gain * v);
    }
    det::Rng rng(0x6b69636bu);
    for (int i = 0; i < 60; ++i) m.Add(at + i, gain * 0.3 * (rng.Unit() - 0.5) * (1 - i / 60.0));
}

void Snare(Mix& m, int at, double gain, uint32_t seed) {
    det::Rng rng(seed);
    double phase = 0, prev = 0;
    for (int i = 0; i < kDrumRate * 3 / 10; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        phase += kTau * (180 + 40 * det::Exp(-t / 0.01)) / kDrumRate;
        double tone = det::Sin(phase) * det::Exp(-t / 0.045);
        double white = rng.Unit() * 2 - 1;
        double bright = white - 0.5 * prev; // tilt the noise up: the rattle of the wires
        prev = white;
        double noise = bright * det::Exp(-t / 0.075);
        m.Add(at + i, gain * (0.45 * tone + 0.5 * noise));
    }
}

void HiHat(Mix& m, int at, double gain, double decay, uint32_t seed) {
    det::Rng rng(seed);
    double prev = 0, prev2 = 0;
    int length = static_cast<int>(decay * 6 * kDrumRate);
    for (int i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        double white = rng.Unit() * 2 - 1;
        // A steady input cancels to 0, while one alternating between 1 and -1 reaches 4, hence the
        // 0.25 below.
        double high = white - 2 * prev + prev2; // second difference keeps only the hiss
        prev2 = prev;
        prev = white;
        m.Add(at + i, gain * 0.25 * high * det::Exp(-t / decay));
    }
}

} // namespace

std::vector<uint8_t> MakeDrumLoop() {
    Mix m;
    // one character per sixteenth:        bar one         bar two
    static constexpr char kKick[] = "x.....x.x.......x.....x.x.x.....";
    static constexpr char kSnare[] = "....x.......x.......x.......x.xx";
    static constexpr char kHat[] = "x.x.x.x.x.x.x.o.x.xxx.x.x.xxx.o.";
    // The extra one is the string's terminating null.
    static_assert(sizeof kKick == kSteps + 1 && sizeof kSnare == kSteps + 1 &&
                  sizeof kHat == kSteps + 1);
    for (int s = 0; s < kSteps; ++s) {
        int at = s * kStep;
        if (kKick[s] == 'x') Kick(m, at, 0.95);
        // The closing hits on steps 30 and 31 are softer; adding the step to the seed gives each
        // hit its own noise.
        if (kSnare[s] == 'x') Snare(m, at, s >= 29 ? 0.6 : 1.1, 0x534e0000u + s);
        if (kHat[s] == 'x') HiHat(m, at, (s % 4 == 0) ? 0.55 : 0.4, 0.012, 0x48410000u + s);
        if (kHat[s] == 'o') HiHat(m, at, 0.4, 0.08, 0x4f500000u + s);
    }
    double peak = 0;
    for (double v : m.s) peak = std::max(peak, std::fabs(v));
    std::vector<uint8_t> out(kLength);
    for (int i = 0; i < kLength; ++i) {
        // The loudest sample becomes 0.95, so bytes stay within 7 to 249 and silence is exactly
        // 128.
        double v = m.s[i] / peak * 0.95;
        out[i] = static_cast<uint8_t>(std::clamp(std::floor(128 + 127 * v + 0.5), 0.0, 255.0));
    }
    return out;
}

std::vector<uint8_t> FormatWav(const std::vector<uint8_t>& samples, int rate) {
    std::vector<uint8_t> out(wav_file::HEADER + samples.size());
    wav_file::PutHeader(out.data(), {wav_file::PCM, 1, static_cast<uint32_t>(rate), 8},
                        static_cast<uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), out.begin() + wav_file::HEADER);
    return out;
}
