// 16.16 fixed point and the 32-bit arithmetic the renderer is written in.
//
// Every sum and product here wraps modulo 2^32 as the machine's registers did; C++ leaves signed
// overflow undefined, so the wrapping goes through unsigned arithmetic.
#pragma once

#include <cstdint>

#include "../display/fd.h" // fd, the divide, is the display module's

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
