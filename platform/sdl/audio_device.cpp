// The host's audio device through SDL2: the card's unsigned 8-bit mono at the card's own rate,
// queued as it plays; SDL converts it to whatever the device takes.
#include <SDL.h>
#include <dlfcn.h>

#include <mutex>

#include "platform/pc/backend.h"
#include "sdl.h"

namespace audio {

namespace {

// The card is fed every 10 ms. The device starts with 35 ms queued, and never holds more than
// 70: with its own buffer of 256 samples (23 ms at the card's 11,111 Hz, less above) what plays
// is less than 100 ms behind the card.
constexpr std::uint32_t START_MS = 35; // the device starts once this much is queued
constexpr std::uint32_t MOST_MS = 70;  // past this much queued, the oldest of what comes is dropped
constexpr int DRAIN_MS = 250;          // the longest wait for the queue to play out at the end
constexpr Uint16 DEVICE_SAMPLES = 256; // the device's own buffer: a short one keeps latency low

struct Device {
    bool inited = false;
    SDL_AudioDeviceID id = 0;
    std::uint32_t rate = 0;
    bool started = false;
};

thread_local bool touched_sdl = false;

// Played to by the hardware thread; the checks may look from any thread. Held around every use.
std::mutex& device_lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
Device& device() {
    static Device* d = new Device;
    return *d;
}

// ALSA, which SDL loads by itself, tells of a machine without a sound card in eight lines of its
// own on stderr; the one line the platform prints then says it all. Its reports are held back
// while the device opens, and only then.
extern "C" void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetHandler = int (*)(AlsaHandler);

AlsaSetHandler alsa_set_handler() {
    static void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL); // kept, as SDL keeps it
    return lib ? reinterpret_cast<AlsaSetHandler>(dlsym(lib, "snd_lib_error_set_handler"))
               : nullptr;
}

struct AlsaQuiet {
    AlsaSetHandler set = alsa_set_handler();
    AlsaQuiet() {
        if (set) set(alsa_quiet);
    }
    ~AlsaQuiet() {
        if (set) set(nullptr); // ALSA's own reports again
    }
};

bool open(Device& d, std::uint32_t rate, std::string* error) {
    AlsaQuiet quiet;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_U8;
    want.channels = 1;
    want.samples = DEVICE_SAMPLES;
    d.id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0); // SDL converts, nothing changes
    if (!d.id) {
        *error = SDL_GetError();
        return false;
    }
    d.rate = rate;
    d.started = false;
    return true;
}

} // namespace

bool device_play(std::uint32_t rate, const std::uint8_t* bytes, std::size_t n, std::string* error) {
    std::lock_guard<std::mutex> hold(device_lock());
    Device& d = device();
    touched_sdl = true;
    if (!d.inited) {
        AlsaQuiet quiet;
        if (!sdl::init(SDL_INIT_AUDIO, {}, error)) return false;
        d.inited = true;
    }
    if (d.id && d.rate != rate) {
        // A new time constant: the device follows the card. What was still queued at the old
        // rate (a few tens of milliseconds) is let go.
        SDL_CloseAudioDevice(d.id);
        d.id = 0;
    }
    if (!d.id && !open(d, rate, error)) return false;
    std::size_t queued = SDL_GetQueuedAudioSize(d.id);
    std::size_t most = std::size_t{rate} * MOST_MS / 1000;
    std::size_t room = most > queued ? most - queued : 0;
    if (n > room) { // the device is behind the card: keep the latency, lose the excess
        bytes += n - room;
        n = room;
    }
    if (n && SDL_QueueAudio(d.id, bytes, static_cast<Uint32>(n)) != 0) {
        *error = SDL_GetError();
        return false;
    }
    if (!d.started && queued + n >= std::size_t{rate} * START_MS / 1000) {
        SDL_PauseAudioDevice(d.id, 0);
        d.started = true;
    }
    return true;
}

std::uint32_t device_latency_ms() {
    std::lock_guard<std::mutex> hold(device_lock());
    const Device& d = device();
    if (!d.id) return 0;
    const std::uint64_t queued = SDL_GetQueuedAudioSize(d.id);
    return static_cast<std::uint32_t>((queued + DEVICE_SAMPLES) * 1000 / d.rate);
}

std::size_t device_queued() {
    std::lock_guard<std::mutex> hold(device_lock());
    const Device& d = device();
    return d.id ? SDL_GetQueuedAudioSize(d.id) : 0;
}

void device_close() {
    std::lock_guard<std::mutex> hold(device_lock());
    Device& d = device();
    if (d.id) {
        if (!d.started) SDL_PauseAudioDevice(d.id, 0);
        int waited = 0;
        for (; waited < DRAIN_MS && SDL_GetQueuedAudioSize(d.id) > 0; waited += 5) SDL_Delay(5);
        SDL_Delay(2 * 1000 * DEVICE_SAMPLES / d.rate + 1); // and the device's own buffer
        SDL_CloseAudioDevice(d.id);
    }
    if (d.inited) sdl::quit(SDL_INIT_AUDIO);
    d = Device{};
}

// SDL keeps its error text and such per thread, and frees them only for threads it made itself.
void device_thread_done() {
    if (touched_sdl) SDL_TLSCleanup();
    touched_sdl = false;
}

} // namespace audio
