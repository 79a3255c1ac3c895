// The PC keyboard's codes as the BIOS keyboard buffer holds them, named: the one place where
// these numbers are written (the key table, keytable.cpp, holds the scan codes of every key).
//
// A key word is a key's scan code in the high byte and its character in the low byte. A key
// that types no character (an arrow, a function key) has 0 there, and getch gives it as 0 and
// then its scan code. tests/web/browser_test.py names a few key words too; if they change, change
// them there as well.
#pragma once

#include <cstdint>

namespace keycodes {

// Characters, the low byte: what getch gives for a key that types one.
namespace character {
constexpr std::uint8_t NONE = 0; // an extended key: its scan code follows
constexpr std::uint8_t BACKSPACE = 8;
constexpr std::uint8_t TAB = 9;
constexpr std::uint8_t LINE_FEED = 10; // what a terminal's Enter sends
constexpr std::uint8_t ENTER = 13;
constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t SPACE = 32;
constexpr std::uint8_t DELETE = 127; // what a terminal's Backspace sends
} // namespace character

// Scan codes, the high byte: which key it was.
namespace scan {
constexpr std::uint8_t ESC = 0x01;
constexpr std::uint8_t BACKSPACE = 0x0E;
constexpr std::uint8_t TAB = 0x0F;
constexpr std::uint8_t ENTER = 0x1C;
constexpr std::uint8_t DIGIT_2 = 0x03;
constexpr std::uint8_t SPACE = 0x39;
constexpr std::uint8_t F1 = 0x3B;
constexpr std::uint8_t UP = 0x48;    // 72
constexpr std::uint8_t LEFT = 0x4B;  // 75
constexpr std::uint8_t RIGHT = 0x4D; // 77
constexpr std::uint8_t DOWN = 0x50;  // 80
} // namespace scan

// The key word of a scan code and a character.
constexpr std::uint16_t Word(std::uint8_t scan_code, std::uint8_t typed) {
    return static_cast<std::uint16_t>(scan_code << 8 | typed);
}

// Key words.
namespace word {
constexpr std::uint16_t ESC = Word(scan::ESC, character::ESC);                   // 0x011B
constexpr std::uint16_t BACKSPACE = Word(scan::BACKSPACE, character::BACKSPACE); // 0x0E08
constexpr std::uint16_t TAB = Word(scan::TAB, character::TAB);                   // 0x0F09
constexpr std::uint16_t BACK_TAB = Word(scan::TAB, character::NONE);             // Shift+TAB
constexpr std::uint16_t CTRL_2 = Word(scan::DIGIT_2, character::NONE);           // Ctrl+2 (@): NUL
constexpr std::uint16_t ENTER = Word(scan::ENTER, character::ENTER);             // 0x1C0D
constexpr std::uint16_t SPACE = Word(scan::SPACE, character::SPACE);             // 0x3920
constexpr std::uint16_t F1 = Word(scan::F1, character::NONE);                    // 0x3B00
constexpr std::uint16_t UP = Word(scan::UP, character::NONE);                    // 0x4800
constexpr std::uint16_t LEFT = Word(scan::LEFT, character::NONE);                // 0x4B00
constexpr std::uint16_t RIGHT = Word(scan::RIGHT, character::NONE);              // 0x4D00
constexpr std::uint16_t DOWN = Word(scan::DOWN, character::NONE);                // 0x5000
} // namespace word

} // namespace keycodes
