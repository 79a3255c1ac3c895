// The window backend: the VGA's picture on the desktop, and the desktop's keyboard as the PC's,
// through SDL2. It is the host's window (machine::open_window, platform/pc/backend.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/machine.h"

namespace window {

// Opens a window for the graphics mode just set and returns it as a backend, still to be
// installed as Machine::backend. Null with the reason in error when no display can be opened;
// when the display was not asked for explicitly (required false) and no display is named in
// the environment, nothing is tried at all.
machine::Backend* open(bool required, std::string* error);

// The BIOS key word (scan code << 8 | character) of a key that gives no text: control and
// extended keys. scancode and mod are SDL's; 0 when the key has no word of its own here (printable
// keys arrive as text, Alt+Enter and F12 belong to the window).
std::uint16_t key_word(int scancode, int mod);

// The PC scan code of a key, 0 for keys the PC keyboard did not have.
std::uint8_t pc_scan(int scancode);

} // namespace window
