// Shared state that the application sets and the frame reads.
#include "../display/asm.h"
#include "vector.h"

Object object;
std::int8_t mode;
std::int8_t color;
std::int32_t GOURAUD_COLORS;
Vector light = {0, ONE, 0};
Vector pos;
Matrix view;
std::uint64_t pixels;

void Abort(int condition, const char* message) {
    GAbort(condition, message);
}
