// SDL is shared by the window (video, on its own thread) and the card's audio device (on the
// hardware thread). Each takes its subsystem and gives it back through here; SDL itself is shut
// down only when the last one is given back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sdl {

// Sets the hints (read by the initialisation, so set under the same lock), then starts the
// subsystem. False with SDL's reason in error.
bool init(std::uint32_t subsystem, const std::vector<std::pair<const char*, const char*>>& hints,
          std::string* error);
void quit(std::uint32_t subsystem);

} // namespace sdl
