// The frame loop (one pass of it) and its state: the eye and the light turning by their speeds.
#pragma once

#include <cstdint>

namespace app {

// The eye on its sphere around the object: azimuth x and elevation z (angles in 1/1024 of a
// turn), their speeds dx and dz per pass, the distance radius, and first, set to force one eye
// update while the eye does not turn. The values at load are the program's.
struct Eye {
    std::int32_t x = 0, z = 256, dx = 2, dz = 1;
    std::int32_t radius = 0, first = 0;
};
// The light's azimuth and elevation and their speeds per pass.
struct Lamp {
    std::int32_t lightx = 0, lightz = 0, lightdx = 1, lightdz = 1;
};

extern std::int32_t con; // the loop runs while this is not 0
extern Eye eye;
extern Lamp lamp;
extern std::int64_t total; // frames drawn; 64 bits, so that no run is long enough to wrap it

void LightUpdate(); // advances the light angles and recomputes render::light
void EyeUpdate();   // advances the eye angles and recomputes render::pos and render::view
void Pass();        // one pass: at most one key, the updates, one frame

} // namespace app
