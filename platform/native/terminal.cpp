// The terminal the program was started from: one key without echo, for the text screen's
// prompt, with the terminal's mode restored on every way out.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/keys/keycodes.h"
#include "platform/pc/backend.h"

namespace {

termios saved_mode;
// Read by the signal handler: a type a handler may read, re-read on every access.
volatile std::sig_atomic_t raw = 0;

void restore_terminal() {
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw = 0;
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

// The terminal reads single keys without echo until restore_terminal.
bool enter_raw() {
    if (raw) return true;
    termios mode;
    if (tcgetattr(STDIN_FILENO, &saved_mode) != 0) return false;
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
    raw = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    return true;
}

// A key from the terminal as the BIOS would have stored it; arrows arrive as escape sequences.
std::uint16_t terminal_key(unsigned char c) {
    std::uint16_t key = c;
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
        // A terminal's NUL (Ctrl+@, Ctrl+Space) is the PC's Ctrl+2, which the BIOS stores with
        // its scan code. The bare word 0 would be no key at all: a key script could not name it,
        // and a recorded run holding it would not replay.
        key = keycodes::word::CTRL_2;
    }
    return key;
}

} // namespace

namespace machine {

bool console_present() {
    return isatty(STDIN_FILENO);
}

std::uint16_t console_key(int timeout_ms) {
    if (!console_present()) return 0;
    if (!enter_raw()) return keycodes::word::ENTER; // a terminal that cannot be read so
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready == 0) return 0;
    unsigned char c = 0;
    if (ready < 0 || read(STDIN_FILENO, &c, 1) != 1) {
        restore_terminal();
        return keycodes::word::ENTER; // the terminal has gone: go on
    }
    const std::uint16_t key = terminal_key(c);
    restore_terminal();
    return key;
}

void console_done() {
    restore_terminal();
}

} // namespace machine

bool machine::errors_to_terminal() {
    return isatty(STDERR_FILENO);
}
