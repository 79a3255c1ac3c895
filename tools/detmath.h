// Small deterministic maths for the asset generators.
//
// The generated files must come out byte for byte the same on every machine, so nothing
// here calls the C library's transcendental functions (their last-bit rounding differs
// between library versions). Only +, -, *, /, sqrt and floor are used, which IEEE makes exact.
#pragma once

#include <cmath>
#include <cstdint>

namespace det {

inline constexpr double kPi = 3.14159265358979323846;

// Sine by reduction to [-pi/2, pi/2] and a Taylor series (error below 1e-9).
inline double Sin(double x) {
    double k = std::floor(x / (2.0 * kPi) + 0.5);
    x -= k * 2.0 * kPi;
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n <= 7; ++n) {
        term *= -x2 / ((2.0 * n) * (2.0 * n + 1.0));
        sum += term;
    }
    return sum;
}

inline double Cos(double x) {
    return Sin(x + kPi / 2);
}

// Arctangent of t in [-1, 1]: halve the argument twice, then a short series.
inline double AtanUnit(double t) {
    // atan(t) = 2 atan(t / (1 + sqrt(1 + t^2)))
    for (int i = 0; i < 2; ++i) t = t / (1.0 + std::sqrt(1.0 + t * t));
    double t2 = t * t;
    double term = t, sum = t;
    for (int n = 1; n <= 12; ++n) {
        term *= -t2;
        sum += term / (2.0 * n + 1.0);
    }
    return 4.0 * sum;
}

inline double Atan2(double y, double x) {
    if (x == 0.0 && y == 0.0) return 0.0;
    double ax = std::fabs(x), ay = std::fabs(y);
    double a = ay <= ax ? AtanUnit(ay / ax) : kPi / 2 - AtanUnit(ax / ay);
    if (x < 0) a = kPi - a;
    return y < 0 ? -a : a;
}

// e^x by splitting off a power of two (exact through ldexp) and a Taylor series.
inline double Exp(double x) {
    constexpr double kLn2 = 0.69314718055994530942;
    double n = std::floor(x / kLn2 + 0.5);
    double r = x - n * kLn2;
    double term = 1.0, sum = 1.0;
    for (int i = 1; i <= 14; ++i) {
        term *= r / i;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(n));
}

// xorshift32: tiny, fixed, and the same everywhere.
struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [0, 1).
    double Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }
    // Uniform integer in [0, n).
    int Below(int n) { return static_cast<int>(Unit() * n); }
};

// Integer hash of a lattice point, for noise that needs no state.
inline uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h =
        seed ^ (static_cast<uint32_t>(x) * 0x8DA6B343u) ^ (static_cast<uint32_t>(y) * 0xD8163841u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

inline double HashUnit(int x, int y, uint32_t seed) {
    return (Hash(x, y, seed) >> 8) * (1.0 / 16777216.0);
}

} // namespace det
