// The native host built without SDL2: no window and no audio device, each saying so when asked
// for. The program then runs headless and silent.
#include "platform/pc/backend.h"

machine::Backend* machine::open_window(bool, std::string* error) {
    *error = "this build has no window support (SDL2 was not found)";
    return nullptr;
}

namespace audio {

bool device_play(std::uint32_t, const std::uint8_t*, std::size_t, std::string* error) {
    *error = "this build has no audio device support (SDL2 was not found)";
    return false;
}

void device_close() {}

std::uint32_t device_latency_ms() {
    return 0;
}

std::size_t device_queued() {
    return 0;
}

void device_thread_done() {}

} // namespace audio
