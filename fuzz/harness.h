// The fuzzing harnesses: each takes one input of any bytes and drives one way into the program
// with it. A refusal of the program (its fatal exit) is a normal end of an input; a finding is a
// sanitizer report, a hang, or a check here that fails (which aborts with a message).
//
// The same functions serve the libFuzzer programs (entry.cpp) and the test suite, which replays
// every input kept under fuzz/regressions/<harness>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Harness = int (*)(const std::uint8_t* data, std::size_t size);

int Loader(const std::uint8_t* data, std::size_t size);  // the object file
int Texture(const std::uint8_t* data, std::size_t size); // texture file, Seek, background
int Wave(const std::uint8_t* data, std::size_t size);    // the WAV loader
int Frame(const std::uint8_t* data, std::size_t size);   // whole frames of a fuzzed scene
int Diff(const std::uint8_t* data, std::size_t size);    // the same frames against the model

struct Named {
    const char* name;
    Harness run;
};
// Every harness by the name of its program (fuzz_NAME) and its directory of kept inputs.
extern const std::vector<Named> harnesses;

// The bytes of a kept input: pairs of hexadecimal digits; blanks, and a '#' with the rest of its
// line (a note on what the input found), are passed over. False when the text holds anything else.
bool FromHex(const std::string& text, std::vector<std::uint8_t>* out);
std::string ToHex(const std::uint8_t* data, std::size_t size);

} // namespace fuzz
