// The names of keys in key scripts and recorded runs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "keycodes.h"
#include "platform/controls/host.h"

namespace host {

// The keys a key script names by word; the record writes them back under the same names.
constexpr struct {
    const char* name;
    std::uint16_t word;
} NAMED_KEYS[] = {
    {"TAB", keycodes::word::TAB},     {"ESC", keycodes::word::ESC},
    {"ENTER", keycodes::word::ENTER}, {"SPACE", keycodes::word::SPACE},
    {"UP", keycodes::word::UP},       {"DOWN", keycodes::word::DOWN},
    {"LEFT", keycodes::word::LEFT},   {"RIGHT", keycodes::word::RIGHT},
};

std::uint16_t key_word(const std::string& name) {
    for (const auto& n : NAMED_KEYS)
        if (name == n.name) return n.word;
    if (name.size() == 1 && name[0] > keycodes::character::SPACE &&
        name[0] < keycodes::character::DELETE)
        return static_cast<unsigned char>(name[0]);
    // Any other key as its key word in hexadecimal, 0x1 to 0xFFFF: 0x3B00 is F1.
    // Hexadecimal digits only after the 0x: strtoul would also take a second 0x, a sign or
    // blanks there.
    if (name.size() > 2 && name.size() <= 6 && name[0] == '0' &&
        (name[1] == 'x' || name[1] == 'X') && std::all_of(name.begin() + 2, name.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        unsigned long v = std::strtoul(name.c_str() + 2, nullptr, 16);
        if (v > 0) return static_cast<std::uint16_t>(v);
    }
    return 0;
}

std::string key_name(std::uint16_t word) {
    const std::uint8_t c = word & 0xFF;
    // A character key by its character alone: the program reads only that byte of it. A key
    // without a character by its whole word.
    for (const auto& n : NAMED_KEYS)
        if ((n.word & 0xFF) != 0 ? c == (n.word & 0xFF) : word == n.word) return n.name;
    if (c > keycodes::character::SPACE && c < keycodes::character::DELETE)
        return std::string(1, static_cast<char>(c));
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(word));
    return hex;
}

} // namespace host
