// 16.16 fixed point and the 32-bit arithmetic the renderer is written in.
//
// Every sum and product here wraps modulo 2^32 as the machine's registers did; C++ leaves signed
// overflow undefined, so the wrapping goes through unsigned arithmetic.
#pragma once

#include <cstdint>

using Fixed = std::int32_t; // n stands for n / 65536

typedef Fixed Vector[3];  // x, y, z
typedef Vector Matrix[3]; // three rows

constexpr Fixed ONE = 0x10000;

// a + b, a - b and a * b, wrapped to 32 bits.
constexpr std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t imul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t neg(std::int32_t a) {
    return sub(0, a);
}

// a / b truncated toward zero; the one quotient that does not fit (the most negative number
// divided by -1) wraps instead of trapping.
constexpr std::int32_t idiv(std::int32_t a, std::int32_t b) {
    return (b == -1) ? neg(a) : a / b;
}

// The product of two Fixed: each pre-shifted by 8 bits, so one 32-bit multiply suffices.
constexpr Fixed mul(Fixed a, Fixed b) {
    return imul(a >> 8, b >> 8);
}

// Sum of the three products, each wrapped: the dot product of the transform and the lighting.
constexpr Fixed dot(const Fixed* a, const Fixed* b) {
    return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]));
}

// Ends the program with "b==0" (the display module's fatal exit): fd's zero divisor.
[[noreturn]] void DivideByZero();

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
// Twins: Quotients in render/spans_sse2.cpp and render/spans_avx2.cpp; if this changes, change
// them too.
inline std::int32_t fd(std::int32_t a, std::int32_t b) {
    if (b == 0) DivideByZero();
    double q = static_cast<double>(a) * 65536.0 / static_cast<double>(b);
    q = q < -2147483648.0 ? -2147483648.0 : q;
    q = q > 2147483647.0 ? 2147483647.0 : q;
    return static_cast<std::int32_t>(q);
}
