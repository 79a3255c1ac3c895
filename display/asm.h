// The display module: video modes, the frame buffer, palettes and the fatal exit.
#pragma once

#include <array>
#include <cstdint>

extern std::int32_t MAXX, MAXY;   // screen size in pixels
extern std::uint8_t* screen;      // the frame buffer, MAXX x MAXY bytes, row after row
extern std::uint8_t palette[768]; // the texture file's palette, 6-bit levels
extern const std::array<std::uint8_t, 768> greypalette; // the built-in grey ramp

void GraphMode();      // sets the graphics mode chosen by GO32 and readies the palette buffer
void TextMode();       // back to the 80 x 25 text mode; safe in any state
void SetPalette();     // palette into the DAC
void SetGreyPalette(); // greypalette into the DAC
void ClearScreen();    // every byte of the frame buffer to 0
void ShowMem();        // banner and memory report; ends the program under DPMI

// Run first by every fatal exit, when set: the sound driver's release.
extern void (*AtFatalExit)();

// Where every fatal exit ends, once its message is out: by default the end of the process with
// the given status. A harness that must survive a refusal puts a function here that throws;
// should it return instead, the process still ends.
extern void (*EndAfterFatal)(int status);

// Like Abort: text mode, the message verbatim and exit status 1 when the low byte of condition
// is not 0; otherwise it returns at once.
void GAbort(int condition, const char* message);
