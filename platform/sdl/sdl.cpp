#include "sdl.h"

#include <SDL.h>

#include <mutex>

namespace sdl {

namespace {

std::mutex& lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::uint32_t taken = 0; // the subsystems handed out and not given back

} // namespace

bool init(std::uint32_t subsystem, const std::vector<std::pair<const char*, const char*>>& hints,
          std::string* error) {
    std::lock_guard<std::mutex> hold(lock());
    // Ctrl+C keeps ending the program as it does without SDL.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (const auto& [name, value] : hints) SDL_SetHint(name, value);
    if (SDL_InitSubSystem(subsystem) != 0) {
        if (error) *error = SDL_GetError();
        if (!taken) SDL_Quit(); // also lets the hints go
        return false;
    }
    taken |= subsystem;
    return true;
}

void quit(std::uint32_t subsystem) {
    std::lock_guard<std::mutex> hold(lock());
    if (!(taken & subsystem)) return;
    SDL_QuitSubSystem(subsystem);
    taken &= ~subsystem;
    if (!taken) SDL_Quit();
}

} // namespace sdl
