// What the harnesses share: a fresh machine, streams over the input (surviving the fatal exit
// is the tests' Survive, tests/support/program.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/program.h" // Ended and Survive

namespace fuzz {

// The emulated PC as at power-on, headless, and every module as at load; then the graphics mode
// of 320 x 200, or of 640 x 480 when large, and the span tables, as the start-up sets them.
void FreshMachine(bool large);

// Gives back what an input's run took (the object, the span tables, the background); text mode.
void Release();

// A read-only stream over the bytes, as the program's files are. The bytes must outlive it.
std::FILE* Stream(const std::uint8_t* data, std::size_t size);

// A little-endian word of the input, 0 past its end.
std::uint32_t Word(const std::uint8_t* data, std::size_t size, std::size_t at, int bytes);

// A check of a harness failed: says what, and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Finding(const std::string& what);

} // namespace fuzz

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) ::fuzz::Finding(what);                                                   \
    } while (0)
