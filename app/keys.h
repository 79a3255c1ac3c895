// The keyboard commands, one key per pass, and the keyboard buffer they empty.
#pragma once

#include <cstdint>

namespace app {

extern std::int32_t curr, currb, currcolor; // texture bitmap, background bitmap, colormap position
extern const std::uint8_t colormap[3];

void PKB(); // reads one waiting key, acts on it, empties the keyboard buffer

// Empties the BIOS keyboard buffer: its head word is copied into its tail word.
void kbclear();

} // namespace app
