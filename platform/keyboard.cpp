// The keyboard: the BIOS type-ahead buffer, key scripts and the terminal.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "dos.h"
#include "machine.h"

namespace {

constexpr std::uint16_t ENTER = 0x1C0D, ESC = 0x011B;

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
    *word = machine::peek16(0x400u + h);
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
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return ENTER;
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
    std::uint16_t word = ENTER;
    if (read(STDIN_FILENO, &c, 1) == 1) {
        word = c;
        unsigned char b1, b2;
        if (c == 27 && byte_within(30, &b1) && b1 == '[' && byte_within(30, &b2)) {
            switch (b2) {
            case 'A':
                word = 0x4800;
                break;
            case 'B':
                word = 0x5000;
                break;
            case 'C':
                word = 0x4D00;
                break;
            case 'D':
                word = 0x4B00;
                break;
            default:
                word = 0x0100 | 27;
            }
        } else if (c == '\n') {
            word = ENTER;
        } else if (c == 127) {
            word = 0x0E08;
        }
    }
    restore_terminal();
    return word;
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
        host::push_key(ESC);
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
                    word = ENTER; // as a replay without a key for the prompt gets it
                }
            } else if (!(m.backend && (word = m.backend->wait_key()))) {
                word = ESC; // nobody can answer: leave rather than hang
            }
        }
    }
    if ((word & 0xFF) == 0) {
        m.pending_scan = word >> 8;
        return 0;
    }
    return word & 0xFF;
}

} // namespace dos

namespace host {

bool push_key(std::uint16_t word) {
    std::uint16_t t = tail();
    if (t < machine::KEYBOARD_START || t >= machine::KEYBOARD_END) return false;
    if (next(t) == head()) return false; // full: the BIOS beeps and drops the key
    machine::poke16(0x400u + t, word);
    machine::poke16(dos::BIOS_KEYBOARD_TAIL, next(t));
    machine::record_key(machine::get().pass, word);
    return true;
}

std::uint16_t key_word(const std::string& name) {
    static const struct {
        const char* name;
        std::uint16_t word;
    } named[] = {
        {"TAB", 0x0F09}, {"ESC", ESC},     {"ENTER", ENTER}, {"SPACE", 0x3920},
        {"UP", 0x4800},  {"DOWN", 0x5000}, {"LEFT", 0x4B00}, {"RIGHT", 0x4D00},
    };
    for (const auto& n : named)
        if (name == n.name) return n.word;
    if (name.size() == 1 && name[0] > 32 && name[0] < 127)
        return static_cast<unsigned char>(name[0]);
    // Any other key as its key word in hexadecimal, 0x1 to 0xFFFF: 0x3B00 is F1.
    if (name.size() > 2 && name.size() <= 6 && name[0] == '0' &&
        (name[1] == 'x' || name[1] == 'X')) {
        char* end = nullptr;
        unsigned long v = std::strtoul(name.c_str() + 2, &end, 16);
        if (*end == '\0' && std::isxdigit(static_cast<unsigned char>(name[2])) && v > 0)
            return static_cast<std::uint16_t>(v);
    }
    return 0;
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
