// The PC keyboard as every front end sees it: one table of the keys, named by their USB usage
// (the numbers that SDL's scancodes are, and that the browser's KeyboardEvent.code names stand
// for), with the PC scan code of each and the BIOS key word of the keys that type no text.
#pragma once

#include <cstdint>
#include <string_view>

namespace keytable {

// The modifier keys held, as the front end reports them.
enum Modifier : unsigned { SHIFT = 1, CTRL = 2, ALT = 4, NUM_LOCK = 8 };

// The PC scan code of a key, 0 for keys the PC keyboard did not have.
std::uint8_t pc_scan(int usage);

// The BIOS key word (scan code << 8 | character) of a key that gives no text: control and
// extended keys. 0 when the key has no word of its own (printable keys type their text, with
// pc_scan as the scan code).
std::uint16_t key_word(int usage, unsigned modifiers);

// The BIOS key word of a typed character with the scan code of its key. Only what the PC's code
// page shares with ASCII has a byte here: 0 for any other character.
std::uint16_t typed_word(std::uint8_t scan, unsigned ch);

// The usage of a key by its KeyboardEvent.code name ("KeyQ", "ArrowUp"); 0 when the PC keyboard
// has no such key.
int usage_of(std::string_view code);

// The table itself, in usage order, for front ends that look keys up on their own side.
struct Key {
    int usage;
    std::uint8_t scan;
    const char* code; // the KeyboardEvent.code name
};
const Key* begin();
const Key* end();

} // namespace keytable
