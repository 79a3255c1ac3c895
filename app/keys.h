// The keyboard commands, one key per pass, and the keyboard buffer they empty.
#pragma once

#include <cstdint>

namespace app {

// The texture bitmap, the background bitmap and the position in colormap; the bitmaps' numbers
// at load are these.
constexpr std::int32_t FIRST_TEXTURE = 20, FIRST_BACKGROUND = 34;
extern std::int32_t curr, currb, currcolor;
extern const std::uint8_t colormap[3];

void PKB(); // reads one waiting key, acts on it, empties the keyboard buffer

// What TAB does on entering the method in render::mode, as its row of the method table says
// (render/method.h): the palette, the background and the screen, then EnterModeColours, the
// base colour and the shade count. A mode that is no method changes nothing.
void EnterMode();
void EnterModeColours();
// The window's title names the method in render::mode (dos::set_title): at start and on TAB.
void ShowMethod();

// Empties the BIOS keyboard buffer: its head word is copied into its tail word.
void kbclear();

} // namespace app
