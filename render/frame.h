// One frame: the state it reads, the span tables it records, the background it restores from.
#pragma once

#include <cstdint>

#include "fixed.h"
#include "raster.h"

namespace render {

// --- Shared state read by the frame --------------------------------------------------------------

extern std::int8_t mode;            // the drawing method, a Method of method.h
extern std::int8_t color;           // base palette index (128 is held as -128)
extern std::int32_t GOURAUD_COLORS; // palette entries that full light adds to color
extern Vector light;                // unit direction of the light
extern Vector pos;                  // eye position
extern Matrix view;                 // rows: screen right, screen up, viewing direction
// Pixels produced since start; 64 bits, as at a billion pixels a second 32 would wrap within
// seconds and spoil the rate printed at the end.
extern std::uint64_t pixels;

// Draws one frame of the object with the current method, then restores the background.
void Refresh(const std::uint8_t* bitmap);
// The frame stamp, raised by every Refresh: a vertex whose stamp equals it is projected already.
extern std::uint8_t chk;

// The renderer's state as at load, with the object, the span tables, the background and the
// sine table given back (for the tests; the program never frees them).
void ResetState();

// --- The span tables -----------------------------------------------------------------------------

// Per row the first column and one past the last column touched this frame, and the row range;
// with the previous frame's copies.
extern std::int32_t *firstx, *last, *oldfirst, *oldlast;
extern std::int32_t firsty, lasty, oldfirsty, oldlasty;

void SetUpHide(); // allocates and clears the span tables
void hide();      // restores what the last frame left and starts a fresh record

// --- The background ------------------------------------------------------------------------------

// The background picture, MAXX x MAXY bytes laid out as the frame buffer; null until set.
extern std::uint8_t* background;

// Builds the background from a bitmap (or plain 0 for null) with a zoom out of the centre.
void SetBackGround(const std::uint8_t* bitmap);
// Draws the bitmap stretched into the rectangle given by corner 0's x and y, corner 1's x and
// corner 2's y (right and bottom exclusive), clipped to the screen.
void MapSprite(const ScreenVertex* rect, const std::uint8_t* bitmap);

} // namespace render
