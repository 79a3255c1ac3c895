// Shared state that the application sets and the frame reads, and its reset.
#include <cstdlib>
#include <cstring>

#include "frame.h"
#include "method.h"
#include "object.h"

namespace render {

Object object;
std::int8_t mode;
std::int8_t color;
std::int32_t GOURAUD_COLORS;
Vector light = {0, ONE, 0};
Vector pos;
Matrix view;
std::uint64_t pixels;

void ResetState() {
    UnInit();
    std::free(background);
    background = nullptr;
    std::free(sint);
    sint = nullptr;
    mode = FLAT; // 0, as at load
    color = 0;
    GOURAUD_COLORS = 0;
    std::memcpy(light, YAxis, sizeof light); // (0, 1.0, 0), as at load
    std::memset(pos, 0, sizeof pos);
    std::memset(view, 0, sizeof view);
    pixels = 0;
    firsty = lasty = oldfirsty = oldlasty = 0;
    chk = 0;
}

} // namespace render
