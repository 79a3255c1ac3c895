// The keyboard: the BIOS type-ahead buffer, key scripts and the terminal.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos.h"
#include "platform/keys/keycodes.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"

namespace {

std::uint16_t head() {
    return machine::peek16(dos::BIOS_KEYBOARD_HEAD);
}
std::uint16_t tail() {
    return machine::peek16(dos::BIOS_KEYBOARD_TAIL);
}

std::uint16_t next(std::uint16_t at) {
    at += 2;
    return at >= machine::KEYBOARD_END ? machine::KEYBOARD_START : at;
}

// Takes the next key word out of the buffer; false when it is empty or its pointers are not
// inside the buffer (the program could have written them).
bool pop(std::uint16_t* word) {
    std::uint16_t h = head();
    if (h == tail() || h < machine::KEYBOARD_START || h >= machine::KEYBOARD_END) return false;
    *word = machine::peek16(machine::BIOS_DATA + h);
    machine::poke16(dos::BIOS_KEYBOARD_HEAD, next(h));
    return true;
}

void inject(int pass) {
    machine::Machine& m = machine::get();
    auto it = m.settings.keys.find(pass);
    if (it == m.settings.keys.end()) return;
    for (std::uint16_t word : it->second) host::push_key(word);
    m.settings.keys.erase(it);
}

// --- The terminal: one key without echo, with the terminal's mode restored on every way out.

termios saved_mode;
bool raw = false;

void restore_terminal() {
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw = false;
}

void on_signal(int sig) {
    restore_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

bool byte_within(int ms, unsigned char* c) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, ms) == 1 && read(STDIN_FILENO, c, 1) == 1;
}

// A key from the terminal as the BIOS would have stored it; arrows arrive as escape sequences.
std::uint16_t terminal_key() {
    termios mode;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return keycodes::word::ENTER;
    mode = saved_mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    static bool hooked = false;
    if (!hooked) {
        std::atexit(restore_terminal);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, on_signal);
        hooked = true;
    }
    raw = true;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    unsigned char c = 0;
    std::uint16_t key = keycodes::word::ENTER;
    if (read(STDIN_FILENO, &c, 1) == 1) {
        key = c;
        unsigned char b1, b2;
        if (c == keycodes::character::ESC && byte_within(30, &b1) && b1 == '[' &&
            byte_within(30, &b2)) {
            switch (b2) {
            case 'A': key = keycodes::word::UP; break;
            case 'B': key = keycodes::word::DOWN; break;
            case 'C': key = keycodes::word::RIGHT; break;
            case 'D': key = keycodes::word::LEFT; break;
            default: key = keycodes::word::ESC;
            }
        } else if (c == keycodes::character::LINE_FEED) {
            key = keycodes::word::ENTER;
        } else if (c == keycodes::character::DELETE) {
            key = keycodes::word::BACKSPACE;
        } else if (c == keycodes::character::NONE) {
            // A terminal's NUL (Ctrl+@, Ctrl+Space) is the PC's Ctrl+2, which the BIOS stores
            // with its scan code. The bare word 0 would be no key at all: a key script could not
            // name it, and a recorded run holding it would not replay.
            key = keycodes::word::CTRL_2;
        }
    }
    restore_terminal();
    return key;
}

} // namespace

namespace dos {

int kbhit() {
    machine::Machine& m = machine::get();
    machine::dump_at_key_test();
    ++m.pass;
    inject(m.pass);
    if (m.backend)
        m.backend->poll();
    else if (m.settings.quit_pass > 0 && m.pass >= m.settings.quit_pass)
        // From the quit pass on, before every pass: a scripted key of the same pass is read
        // first, and the buffer is cleared after it, ESC and all.
        host::push_key(keycodes::word::ESC);
    return head() != tail();
}

int getch() {
    cpu::RealMode dos; // DOS's console input: an interrupt meanwhile arrives in real mode
    machine::Machine& m = machine::get();
    if (m.pending_scan >= 0) {
        int scan = m.pending_scan;
        m.pending_scan = -1;
        return scan;
    }
    std::uint16_t word = 0;
    if (!pop(&word)) {
        if (m.pass == 0) inject(0);
        if (!pop(&word)) {
            if (m.mode == host::VideoMode::Text && !m.backend) {
                // The prompt: a real key when a person sits at a terminal, else go on at once. A
                // backend there from power-on (the page) answers it itself.
                if (isatty(STDIN_FILENO)) {
                    word = terminal_key();
                    machine::record_key(m.pass, word);
                } else {
                    word =
                        keycodes::word::ENTER; // as a replay without a key for the prompt gets it
                }
            } else if (!(m.backend && (word = m.backend->wait_key()))) {
                word = keycodes::word::ESC; // nobody can answer: leave rather than hang
            }
        }
    }
    if ((word & 0xFF) == keycodes::character::NONE) {
        m.pending_scan = word >> 8;
        return keycodes::character::NONE;
    }
    return word & 0xFF;
}

} // namespace dos

namespace host {

bool push_key(std::uint16_t word) {
    std::uint16_t t = tail();
    if (t < machine::KEYBOARD_START || t >= machine::KEYBOARD_END) return false;
    if (next(t) == head()) return false; // full: the BIOS beeps and drops the key
    machine::poke16(machine::BIOS_DATA + t, word);
    machine::poke16(dos::BIOS_KEYBOARD_TAIL, next(t));
    machine::record_key(machine::get().pass, word);
    return true;
}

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

bool set_key_script(const std::string& script, std::string* error) {
    std::map<int, std::vector<std::uint16_t>> keys;
    if (!machine::parse_key_script(script, &keys, error)) return false;
    machine::get().settings.keys = std::move(keys);
    return true;
}

void set_quit_pass(int pass) {
    machine::get().settings.quit_pass = pass;
}

} // namespace host
