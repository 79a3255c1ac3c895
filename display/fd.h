// The fixed-point divide fd, the display module's since the program began: its divide is inline
// so that the rasterizers pay no call for it, its zero divisor ends the program (fd.cpp).
#pragma once

#include <cstdint>

namespace display {
// Ends the program with "b==0" through the display's fatal exit: fd's zero divisor.
[[noreturn]] void DivideByZero();
} // namespace display

// a * 65536 / b truncated toward zero. A zero divisor ends the program with "b==0"; a quotient
// that does not fit saturates by sign.
//
// The quotient is formed in double precision, and it is exact once truncated. The dividend
// A = a * 2^16 and b are integers below 2^47 and 2^31 in magnitude, so both convert exactly and
// the one rounding is that of the division: the double q differs from A / b by at most half an
// ulp, below |A / b| * 2^-53 < 2^47 / |b| * 2^-53 = 2^-6 / |b|. If A / b is an integer it is
// below 2^53 and q is exactly it. If not, its fraction is a multiple of 1 / |b|, so it lies at
// least 1 / |b| from every integer, farther than q can be from it: q lies strictly between the
// same two integers, and truncating q gives the integer that truncating A / b gives. The clamp
// then saturates exactly where the truncated 64-bit quotient leaves the 32 bits.
// Twin: Quotients in render/spans_lanes.h, the vector loops' fd; if this changes, change it too.
inline std::int32_t fd(std::int32_t a, std::int32_t b) {
    if (b == 0) display::DivideByZero();
    double q = static_cast<double>(a) * 65536.0 / static_cast<double>(b);
    q = q < -2147483648.0 ? -2147483648.0 : q;
    q = q > 2147483647.0 ? 2147483647.0 : q;
    return static_cast<std::int32_t>(q);
}
