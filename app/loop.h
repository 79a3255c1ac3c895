// The frame loop (one pass of it) and its state: the eye and the light turning by their speeds.
#pragma once

#include <cstdint>

extern std::int32_t con;           // the loop runs while this is not 0
extern std::int32_t x, z, dx, dz;  // eye azimuth and elevation, and their speeds
extern std::int32_t radius, first; // eye distance; 1 forces one eye update
extern std::int32_t lightx, lightz, lightdx, lightdz;
extern std::int64_t total; // frames drawn; 64 bits, so that no run is long enough to wrap it

void LightUpdate(); // advances the light angles and recomputes light
void EyeUpdate();   // advances the eye angles and recomputes pos and view
void Pass();        // one pass: at most one key, the updates, one frame
