#include <cstdint>
#include <limits>

#include "../render/fixed.h"
#include "asm.h"

std::int32_t fd(std::int32_t a, std::int32_t b) {
    GAbort(b == 0, "b==0");
    std::int64_t q = (std::int64_t{a} * 65536) / b;
    // A quotient past 32 bits (a corner nearly in the eye's plane) keeps its sign at the largest
    // magnitude instead of faulting as the divide instruction would.
    if (q > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (q < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(q);
}
