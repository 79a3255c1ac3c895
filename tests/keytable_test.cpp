// The one key table of the window and the page: browser key names, PC scan codes, key words.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/keys/keytable.h"

namespace {

TEST(KeyTable, EveryKeyIsFoundByItsUsageAndByItsName) {
    // pc_scan searches by halves: an entry out of order would be missed.
    std::set<std::string> names;
    for (const keytable::Key* k = keytable::begin(); k != keytable::end(); ++k) {
        EXPECT_EQ(keytable::pc_scan(k->usage), k->scan) << k->code;
        EXPECT_NE(k->scan, 0) << k->code;
        // A name given twice (the two backslash keys) finds the first, which has the same scan.
        EXPECT_EQ(keytable::pc_scan(keytable::usage_of(k->code)), k->scan) << k->code;
        names.insert(k->code);
    }
    EXPECT_GT(names.size(), 90u);
}

// The PC's own key words and scan codes, written out rather than named: this table and the
// window's hold the key table and platform/keys/keycodes.h to the BIOS.
TEST(KeyTable, BrowserNamesGiveTheProgramsKeys) {
    using namespace keytable;
    const struct {
        const char* code;
        unsigned modifiers;
        std::uint16_t word; // 0: the key types text
        std::uint8_t scan;
    } cases[] = {
        {"Tab", 0, 0x0F09, 0x0F},
        {"Tab", SHIFT, 0x0F00, 0x0F},
        {"Escape", 0, 0x011B, 0x01},
        {"Enter", 0, 0x1C0D, 0x1C},
        {"NumpadEnter", NUM_LOCK, 0x1C0D, 0x1C},
        {"Enter", ALT, 0, 0x1C},
        {"ArrowUp", 0, 0x4800, 0x48},
        {"ArrowDown", 0, 0x5000, 0x50},
        {"ArrowLeft", 0, 0x4B00, 0x4B},
        {"ArrowRight", SHIFT | NUM_LOCK, 0x4D00, 0x4D},
        {"Numpad8", 0, 0x4800, 0x48},
        {"Numpad8", NUM_LOCK, 0, 0x48},
        {"Numpad5", 0, 0, 0x4C},
        {"F1", 0, 0x3B00, 0x3B},
        {"F10", 0, 0x4400, 0x44},
        {"F11", 0, 0, 0x57},
        {"KeyQ", 0, 0, 0x10},
        {"KeyQ", SHIFT, 0, 0x10},
        {"KeyI", CTRL, 0x1709, 0x17},
        {"KeyA", CTRL | ALT, 0, 0x1E},
        {"Period", 0, 0, 0x34},
        {"Comma", 0, 0, 0x33},
        {"Semicolon", 0, 0, 0x27},
        {"Quote", 0, 0, 0x28},
        {"Equal", 0, 0, 0x0D},
        {"Minus", 0, 0, 0x0C},
        {"BracketLeft", 0, 0, 0x1A},
        {"BracketRight", 0, 0, 0x1B},
        {"Space", 0, 0, 0x39},
        {"IntlBackslash", 0, 0, 0x56},
    };
    for (const auto& c : cases) {
        int usage = usage_of(c.code);
        ASSERT_NE(usage, 0) << c.code;
        EXPECT_EQ(key_word(usage, c.modifiers), c.word) << c.code << " modifiers " << c.modifiers;
        EXPECT_EQ(pc_scan(usage), c.scan) << c.code;
    }
    for (const char* code : {"MetaLeft", "ContextMenu", "AudioVolumeUp", "", "keyq"})
        EXPECT_EQ(usage_of(code), 0) << code;
}

} // namespace
