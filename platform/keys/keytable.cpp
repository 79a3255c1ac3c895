/*
 * Turns the key numbers and names of a front end into PC scan codes and BIOS key words, out of one
 * constant table. A key that types text goes through pc_scan and then typed_word; a key that types
 * none goes through key_word, which gives 0 where a key has no word of its own. Nothing here keeps
 * state, so the calls may come in any order.
 */
#include "keytable.h"

#include <algorithm>

#include "keycodes.h"

namespace keytable {

namespace {

// USB keyboard usages of the keys named below.
enum Usage : int {
    // key_word tests ranges between these values and computes with them, so A to Z, F1 to F10 and
    // KP_1 to KP_9 must stay the ends of unbroken runs.
    A = 4,
    Z = 29,
    ENTER = 40,
    ESCAPE = 41,
    BACKSPACE = 42,
    TAB = 43,
    F1 = 58,
    F10 = 67,
    INSERT = 73,
    HOME = 74,
    PAGE_UP = 75,
    DELETE = 76,
    END = 77,
    PAGE_DOWN = 78,
    RIGHT = 79,
    LEFT = 80,
    DOWN = 81,
    UP = 82,
    KP_ENTER = 88,
    KP_1 = 89,
    KP_5 = 93,
    KP_9 = 97,
    KP_0 = 98,
    KP_PERIOD = 99,
};

// Sorted by usage.
constexpr Key keys[] = {
    {4, 0x1E, "KeyA"},
    {5, 0x30, "KeyB"},
    {6, 0x2E, "KeyC"},
    {7, 0x20, "KeyD"},
    {8, 0x12, "KeyE"},
    {9, 0x21, "KeyF"},
    {10, 0x22, "KeyG"},
    {11, 0x23, "KeyH"},
    {12, 0x17, "KeyI"},
    {13, 0x24, "KeyJ"},
    {14, 0x25, "KeyK"},
    {15, 0x26, "KeyL"},
    {16, 0x32, "KeyM"},
    {17, 0x31, "KeyN"},
    {18, 0x18, "KeyO"},
    {19, 0x19, "KeyP"},
    {20, 0x10, "KeyQ"},
    {21, 0x13, "KeyR"},
    {22, 0x1F, "KeyS"},
    {23, 0x14, "KeyT"},
    {24, 0x16, "KeyU"},
    {25, 0x2F, "KeyV"},
    {26, 0x11, "KeyW"},
    {27, 0x2D, "KeyX"},
    {28, 0x15, "KeyY"},
    {29, 0x2C, "KeyZ"},
    {30, 0x02, "Digit1"},
    {31, 0x03, "Digit2"},
    {32, 0x04, "Digit3"},
    {33, 0x05, "Digit4"},
    {34, 0x06, "Digit5"},
    {35, 0x07, "Digit6"},
    {36, 0x08, "Digit7"},
    {37, 0x09, "Digit8"},
    {38, 0x0A, "Digit9"},
    {39, 0x0B, "Digit0"},
    {40, 0x1C, "Enter"},
    {41, 0x01, "Escape"},
    {42, 0x0E, "Backspace"},
    {43, 0x0F, "Tab"},
    {44, 0x39, "Space"},
    {45, 0x0C, "Minus"},
    {46, 0x0D, "Equal"},
    {47, 0x1A, "BracketLeft"},
    {48, 0x1B, "BracketRight"},
    {49, 0x2B, "Backslash"},
    {50, 0x2B, "Backslash"}, // the ISO key beside Enter; browsers name both alike
    {51, 0x27, "Semicolon"},
    {52, 0x28, "Quote"},
    {53, 0x29, "Backquote"},
    {54, 0x33, "Comma"},
    {55, 0x34, "Period"},
    {56, 0x35, "Slash"},
    {58, 0x3B, "F1"},
    {59, 0x3C, "F2"},
    {60, 0x3D, "F3"},
    {61, 0x3E, "F4"},
    {62, 0x3F, "F5"},
    {63, 0x40, "F6"},
    {64, 0x41, "F7"},
    {65, 0x42, "F8"},
    {66, 0x43, "F9"},
    {67, 0x44, "F10"},
    {68, 0x57, "F11"},
    {69, 0x58, "F12"},
    {73, 0x52, "Insert"},
    {74, 0x47, "Home"},
    {75, 0x49, "PageUp"},
    {76, 0x53, "Delete"},
    {77, 0x4F, "End"},
    {78, 0x51, "PageDown"},
    {79, 0x4D, "ArrowRight"},
    {80, 0x4B, "ArrowLeft"},
    {81, 0x50, "ArrowDown"},
    {82, 0x48, "ArrowUp"},
    {84, 0x35, "NumpadDivide"},
    {85, 0x37, "NumpadMultiply"},
    {86, 0x4A, "NumpadSubtract"},
    {87, 0x4E, "NumpadAdd"},
    {88, 0x1C, "NumpadEnter"},
    {89, 0x4F, "Numpad1"},
    {90, 0x50, "Numpad2"},
    {91, 0x51, "Numpad3"},
    {92, 0x4B, "Numpad4"},
    {93, 0x4C, "Numpad5"},
    {94, 0x4D, "Numpad6"},
    {95, 0x47, "Numpad7"},
    {96, 0x48, "Numpad8"},
    {97, 0x49, "Numpad9"},
    {98, 0x52, "Numpad0"},
    {99, 0x53, "NumpadDecimal"},
    {100, 0x56, "IntlBackslash"},
};

} // namespace

// Takes 32 to 126, so control characters and DEL give 0 too. An 'a' typed on scan code 0x1E gives
// 0x1E61.
std::uint16_t typed_word(std::uint8_t scan, unsigned ch) {
    if (ch < keycodes::character::SPACE || ch >= keycodes::character::DELETE) return 0;
    return keycodes::Word(scan, static_cast<std::uint8_t>(ch));
}

const Key* begin() {
    return std::begin(keys);
}
const Key* end() {
    return std::end(keys);
}

// The binary search needs the table in usage order. It lands on the first usage not below the one
// asked for, so equality must still be checked: 57 is absent and lands on 58. Above 100 it lands
// on end(), which must be ruled out before it is read.
std::uint8_t pc_scan(int usage) {
    const Key* k = std::lower_bound(begin(), end(), usage,
                                    [](const Key& key, int u) { return key.usage < u; });
    return k != end() && k->usage == usage ? k->scan : 0;
}

// The names are not sorted, so this walks the table. "Backslash" stands there twice and the first,
// usage 49, wins; both rows have scan code 0x2B.
int usage_of(std::string_view code) {
    for (const Key& k : keys)
        if (code == k.code) return k.usage;
    return 0;
}

// Ctrl+C, usage 6, gets 6 - 4 + 1 = 3 as its character and so the word 0x2E03.
std::uint16_t key_word(int usage, unsigned modifiers) {
    // Leaves the low byte 0, by which getch knows an extended key and gives its scan code on the
    // next call: UP becomes 0x4800.
    auto scan = [&] { return static_cast<std::uint16_t>(pc_scan(usage) << 8); };
    switch (usage) {
    case ESCAPE: return keycodes::word::ESC;
    case TAB: return (modifiers & SHIFT) ? keycodes::word::BACK_TAB : keycodes::word::TAB;
    case ENTER:
    case KP_ENTER: return (modifiers & ALT) ? 0 : keycodes::word::ENTER;
    case BACKSPACE: return keycodes::word::BACKSPACE;
    case UP:
    case DOWN:
    case LEFT:
    case RIGHT:
    case HOME:
    case END:
    case PAGE_UP:
    case PAGE_DOWN:
    case INSERT:
    case DELETE: return scan();
    default: break;
    }
    // The keypad moves when Num Lock is off (its 5 does not); with it on its digits arrive as
    // text.
    if ((usage >= KP_1 && usage <= KP_9 && usage != KP_5) || usage == KP_0 || usage == KP_PERIOD)
        return (modifiers & NUM_LOCK) ? 0 : scan();
    // F11 and F12 have scan codes in the table but no word: they fall through to 0.
    if (usage >= F1 && usage <= F10) return scan();
    // Ctrl+letter gives the control character, as on the PC (Ctrl+I is a TAB).
    if (usage >= A && usage <= Z && (modifiers & CTRL) && !(modifiers & ALT))
        return static_cast<std::uint16_t>(scan() | (usage - A + 1));
    return 0;
}

} // namespace keytable
