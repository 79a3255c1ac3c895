/*
 * Holds the one emulated machine, reads its settings and gives word access to its memory. The
 * first get() creates the machine and powers it on, which reads the environment and empties the
 * keyboard buffer; reset() does the same to the existing object, so references to it stay valid. A
 * bad environment value ends the process with a message, while parse_key_script leaves that choice
 * to its caller.
 */
#include "machine.h"

#include "dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace machine {

static Machine* the_machine = nullptr;

static void power_on(Machine& m) {
    m.settings = read_settings();
    // Equal head and tail pointers mean an empty buffer.
    poke16(0x41A, KEYBOARD_START);
    poke16(0x41C, KEYBOARD_START);
    dos::_go32_info_block.run_mode = m.settings.run_mode;
    recorder_power_on();
}

std::mutex& video_lock() {
    static std::mutex* lock = new std::mutex; // outlives every exit handler
    return *lock;
}

Machine& get() {
    if (!the_machine) {
        // The pointer must be set before power_on runs: poke16 there calls get() again, which
        // would otherwise create machine after machine.
        the_machine = new Machine; // lives until the process ends, as the hardware would
        power_on(*the_machine);
    }
    return *the_machine;
}

static int parse_int(const char* name, const char* text, int lo, int hi) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end still at text means no digits were read; a character left at end means trailing text,
    // such as the x in "12x".
    if (end == text || *end != '\0' || v < lo || v > hi) {
        std::fprintf(stderr, "%s must be a number from %d to %d, not \"%s\"\n", name, lo, hi, text);
        std::exit(1);
    }
    return static_cast<int>(v);
}

// Words are added as items are read, so on failure the map keeps those before the bad item. Keys
// of one pass keep their order: "3:a 3:b" gives pass 3 an a, then a b.
bool parse_key_script(const std::string& script, std::map<int, std::vector<std::uint16_t>>* keys,
                      std::string* error) {
    std::istringstream in(script);
    std::string item;
    while (in >> item) {
        // Splits at the first colon, so "5::" is the colon key at pass 5.
        auto colon = item.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) {
            *error = "key script item \"" + item + "\" is not PASS:KEY";
            return false;
        }
        std::string number = item.substr(0, colon), name = item.substr(colon + 1);
        char* end = nullptr;
        long pass = std::strtol(number.c_str(), &end, 10);
        if (*end != '\0' || pass < 0 || pass > 1000000000) {
            *error = "key script item \"" + item + "\" has no pass number";
            return false;
        }
        std::uint16_t word = host::key_word(name);
        if (!word) {
            *error = "key script item \"" + item + "\" names no known key";
            return false;
        }
        (*keys)[static_cast<int>(pass)].push_back(word);
    }
    return true;
}

Settings read_settings() {
    Settings s;
    if (const char* v = std::getenv("PLOVIK_RUNMODE"))
        s.run_mode = parse_int("PLOVIK_RUNMODE", v, 0, 4);
    if (const char* v = std::getenv("PLOVIK_FRAMES"))
        s.quit_pass = parse_int("PLOVIK_FRAMES", v, 1, 1000000000);
    if (const char* v = std::getenv("PLOVIK_DUMP")) {
        std::string error;
        if (!check_dump_pattern(v, &error)) {
            std::fprintf(stderr, "PLOVIK_DUMP: %s\n", error.c_str());
            std::exit(1);
        }
        s.dump = v;
    }
    if (const char* v = std::getenv("PLOVIK_RECORD")) s.record = v;
    if (const char* v = std::getenv("PLOVIK_VIDEO")) {
        if (std::strcmp(v, "window") == 0)
            s.video = Settings::Video::Window;
        else if (std::strcmp(v, "headless") == 0)
            s.video = Settings::Video::Headless;
        else {
            std::fprintf(stderr, "PLOVIK_VIDEO must be window or headless, not \"%s\"\n", v);
            std::exit(1);
        }
    }
    if (const char* v = std::getenv("PLOVIK_KEYS")) {
        std::string error;
        if (!parse_key_script(v, &s.keys, &error)) {
            std::fprintf(stderr, "PLOVIK_KEYS: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return s;
}

// Low byte first, as on the PC: 0x1C0D lies in memory as 0x0D, 0x1C.
std::uint16_t peek16(std::uint32_t address) {
    auto& c = get().conventional;
    return static_cast<std::uint16_t>(c[address] | c[address + 1] << 8);
}

void poke16(std::uint32_t address, std::uint16_t value) {
    auto& c = get().conventional;
    c[address] = static_cast<std::uint8_t>(value);
    c[address + 1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace machine

namespace host {

void reset() {
    machine::Machine& m = machine::get();
    {
        std::lock_guard<std::mutex> hold(machine::video_lock());
        machine::Backend* backend = m.backend;
        // A fresh Machine would lose the backend, so it is carried over within the same hold of
        // the lock.
        m = machine::Machine{};
        m.backend = backend;
    }
    // Reads the environment anew, so a key script or quit pass set by a call before the reset is
    // gone.
    machine::power_on(m);
}

} // namespace host
