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
    raw = 1;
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

namespace machine {

std::uint16_t console_key() {
    return isatty(STDIN_FILENO) ? terminal_key() : 0;
}

} // namespace machine

bool machine::errors_to_terminal() {
    return isatty(STDERR_FILENO);
}
