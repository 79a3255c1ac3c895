#include "machine.h"

#include "formats/blaster.h"
#include "handover.h"
#include "hardware.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace machine {

static Machine* the_machine = nullptr;
std::atomic<bool> window_running{false};

static void power_on(Machine& m) {
    // First: before the power-on opens anything (a window, a PLOVIK_ file), so that the host's
    // standard streams are in place for it.
    console_power_on();
    m.settings = read_settings();
    if (!m.backend) m.backend = backend_at_power_on();
    services_power_on(m);
    hardware::power_on(m);
    recorder_power_on();
    handover::power_on();
    movie_power_on();
    progress_power_on();
}

bool take_fault(host::Fault service, int* code) {
    auto& faults = get().faults;
    auto it = faults.find(service);
    if (it == faults.end()) return false;
    *code = it->second;
    faults.erase(it);
    return true;
}

Machine& get() {
    if (!the_machine) {
        the_machine = new Machine; // lives until the process ends, as the hardware would
        power_on(*the_machine);
    }
    return *the_machine;
}

static bool read_file(const char* path, std::string* text) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    text->clear();
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text->append(buffer, n);
    bool ok = !std::ferror(in); // a directory opens, but cannot be read
    std::fclose(in);
    return ok;
}

static int parse_int(const char* name, const char* text, int lo, int hi) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) {
        std::fprintf(stderr, "%s must be a number from %d to %d, not \"%s\"\n", name, lo, hi, text);
        std::exit(1);
    }
    return static_cast<int>(v);
}

// The line and channel of BLASTER, from the words the program's driver reads too: I and D by
// their first character in either case, the rest a decimal number. The card has no jumper for a
// line above 7 or a channel above 3: such a value leaves the card at its own default.
static void read_blaster(Card* card) {
    for (const std::string& token : blaster::Words()) {
        char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        if (kind != 'I' && kind != 'D') continue;
        long n = std::strtol(token.c_str() + 1, nullptr, 10); // no digits reads as 0
        if (kind == 'I') card->irq = n >= 0 && n <= 7 ? static_cast<int>(n) : 7;
        if (kind == 'D') card->dma = n >= 0 && n <= 3 ? static_cast<int>(n) : 1;
    }
}

// PLOVIK_CARD: "none", or all three jumpers as "A2x0 In Dn" in any order and either case.
static bool parse_card(const char* v, Card* card) {
    if (std::strcmp(v, "none") == 0) {
        card->present = false;
        return true;
    }
    std::istringstream in(v);
    std::string token;
    bool seen[3] = {false, false, false};
    while (in >> token) {
        char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        const char* digits = token.c_str() + 1;
        const int base = kind == 'A' ? 16 : 10;
        // Digits and nothing else: strtol alone would also take a sign, blanks, or a second
        // "0x" in front of the port's hexadecimal digits.
        const bool only_digits = std::all_of(digits, digits + std::strlen(digits), [&](char c) {
            const auto u = static_cast<unsigned char>(c);
            return base == 16 ? std::isxdigit(u) != 0 : std::isdigit(u) != 0;
        });
        if (!*digits || !only_digits) return false;
        long n = std::strtol(digits, nullptr, base);
        int which = kind == 'A' ? 0 : kind == 'I' ? 1 : kind == 'D' ? 2 : -1;
        if (which < 0 || seen[which]) return false;
        seen[which] = true;
        if (which == 0) {
            if (n < 0x210 || n > 0x260 || n % 0x10 != 0) return false;
            card->port = static_cast<std::uint16_t>(n);
        } else if (which == 1) {
            if (n > 7) return false;
            card->irq = static_cast<int>(n);
        } else {
            if (n > 3) return false;
            card->dma = static_cast<int>(n);
        }
    }
    return seen[0] && seen[1] && seen[2];
}

bool parse_key_script(const std::string& script, std::map<int, std::vector<std::uint16_t>>* keys,
                      std::string* error) {
    std::istringstream in(script);
    std::string item;
    while (in >> item) {
        // A # begins a comment that runs to the end of its line, as the show marks of a recorded
        // run do. No item could begin with # before, so every script read before reads the same.
        if (item[0] == '#') {
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        auto colon = item.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) {
            *error = "key script item \"" + item + "\" is not PASS:KEY";
            return false;
        }
        std::string number = item.substr(0, colon), name = item.substr(colon + 1);
        char* end = nullptr;
        long pass = std::strtol(number.c_str(), &end, 10);
        if (*end != '\0') {
            *error = "key script item \"" + item + "\" has no pass number";
            return false;
        }
        // A number there, but not one of a pass the run can reach: say so, rather than that
        // there is none.
        if (pass < 0 || pass > 1000000000) {
            *error = "key script item \"" + item + "\" has a pass outside 0 to 1000000000";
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

// ".wav" in either case.
static bool ends_with_wav(const char* last4) {
    const char* wav = ".wav";
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(last4[i])) != wav[i]) return false;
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
    read_blaster(&s.card);
    if (const char* v = std::getenv("PLOVIK_CARD")) {
        s.card = Card{};
        if (!parse_card(v, &s.card)) {
            std::fprintf(stderr,
                         "PLOVIK_CARD must be none or \"A2x0 In Dn\" (A 210 to 260 in steps of 10, "
                         "I 0 to 7, D 0 to 3), not \"%s\"\n",
                         v);
            std::exit(1);
        }
    }
    if (const char* v = std::getenv("PLOVIK_AUDIO")) {
        std::size_t n = std::strlen(v);
        if (std::strcmp(v, "device") == 0) {
            s.audio = Settings::Audio::Device;
        } else if (std::strcmp(v, "none") == 0) {
            s.audio = Settings::Audio::None;
        } else if (n > 4 && ends_with_wav(v + n - 4)) {
            s.audio = Settings::Audio::File;
            s.audio_file = v;
        } else {
            std::fprintf(stderr, "PLOVIK_AUDIO must be device, none or a FILE.wav, not \"%s\"\n",
                         v);
            std::exit(1);
        }
    }
    if (const char* v = std::getenv("PLOVIK_TRACE")) {
        if (!*v) {
            std::fprintf(stderr, "PLOVIK_TRACE must name a file\n");
            std::exit(1);
        }
        s.trace = v;
    }
    if (const char* v = std::getenv("PLOVIK_KEYS")) {
        // @FILE reads the script from a file: a recorded run's show marks soon outgrow what one
        // environment variable may hold.
        std::string script = v, error;
        bool read = v[0] != '@' || read_file(v + 1, &script);
        if (!read) error = "cannot read " + std::string(v + 1);
        if (!read || !parse_key_script(script, &s.keys, &error) ||
            !parse_show_marks(script, &s, &error)) {
            std::fprintf(stderr, "PLOVIK_KEYS: %s\n", error.c_str());
            std::exit(1);
        }
        s.scripted = !s.keys.empty();
    }
    if (const char* v = std::getenv("PLOVIK_MOVIE")) {
        std::size_t n = std::strlen(v);
        if (n <= 4 || strcasecmp(v + n - 4, ".gif") != 0) {
            std::fprintf(stderr, "PLOVIK_MOVIE must name a FILE.gif, not \"%s\"\n", v);
            std::exit(1);
        }
        s.movie = v;
    }
    if (const char* v = std::getenv("PLOVIK_MOVIE_EVERY"))
        s.movie_every = parse_int("PLOVIK_MOVIE_EVERY", v, 1, 1000000000);
    return s;
}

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
    power_off(); // the card's thread must not meet the machine half reset
    machine::Backend* backend = m.backend;
    m = machine::Machine{};
    m.backend = backend;
    machine::power_on(m);
}

} // namespace host
