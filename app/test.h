// The application module: command line, start-up, the frame loop and the keys.
#pragma once

#include <cstdint>
#include <cstdio>

extern std::FILE* f;         // the texture file, open for the whole run
extern std::uint8_t* bitmap; // the one bitmap buffer: width, height, up to 4096 pixels

constexpr int BITMAP_SIZE = 4104;

// Loads bitmap n of the texture file into bitmap. A record that cannot be used (past the
// directory, outside the file, smaller than 1 x 1 or larger than 4096 pixels) is not loaded:
// bitmap keeps what it held.
void Seek(std::int32_t n);

// --- The frame loop (one pass of it) and its state -----------------------------------------------

extern std::int32_t con;           // the loop runs while this is not 0
extern std::int32_t x, z, dx, dz;  // eye azimuth and elevation, and their speeds
extern std::int32_t radius, first; // eye distance; 1 forces one eye update
extern std::int32_t lightx, lightz, lightdx, lightdz;
extern std::int64_t total; // frames drawn; 64 bits, so that no run is long enough to wrap it

void LightUpdate(); // advances the light angles and recomputes light
void EyeUpdate();   // advances the eye angles and recomputes pos and view
void Pass();        // one pass: at most one key, the updates, one frame

// --- Keyboard commands ---------------------------------------------------------------------------

extern std::int32_t curr, currb, currcolor; // texture bitmap, background bitmap, colormap position
extern const std::uint8_t colormap[3];

void PKB(); // reads one waiting key, acts on it, empties the keyboard buffer

// --- Start-up ------------------------------------------------------------------------------------

struct Sample {
    std::uint8_t* data;
    char name[20];
    std::int32_t len;
    std::uint32_t freq;
};
extern std::uint8_t sb_ok; // sound asked for; after the decision: a sample is ready to play
extern Sample s;
extern bool sb_initialised; // sb_init succeeded: every way out calls sb_cleanup first

void InitFiles(int argc, char** argv);
