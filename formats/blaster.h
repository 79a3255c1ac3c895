// The BLASTER variable, the one place its syntax is written down: the sound driver (through
// platform/dos/dos.h) and the emulated card's settings (platform/pc/machine.cpp) both read it here.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace blaster {

// The words of the BLASTER variable ("A220 I5 D1 T6"), in order: its value cut at every run of
// white space. Line ends count as white space too, so that a value written on two lines, or with
// a carriage return left in it by a DOS editor, still gives each setting as a word of its own
// rather than gluing it to the one before. Empty when BLASTER is not set.
inline std::vector<std::string> Words() {
    std::vector<std::string> words;
    const char* value = std::getenv("BLASTER");
    if (!value) return words;
    static constexpr char white[] = " \t\n\v\f\r";
    const std::string text = value;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(white, at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(white, at);
        words.push_back(text.substr(at, end - at)); // npos: to the end
        at = end;
    }
    return words;
}

} // namespace blaster
