// The progress of a long headless run, for a person watching the terminal: one line on stderr,
// rewritten in place a few times a second, "pass 120000 of 244063, 201 movie frames". Nothing
// when stderr is not a terminal, in a window run, or in a run over within a quarter second.
#include <chrono>
#include <cstdio>
#include <string>

#include "backend.h"
#include "machine.h"

namespace machine {

namespace {

constexpr auto PERIOD = std::chrono::milliseconds(250);

// Plain values only: the machine may power on while other files are still being initialised.
bool terminal = false;
bool printed = false;
std::chrono::steady_clock::time_point due{};

void print(const Machine& m, const char* end) {
    std::string line = "pass " + std::to_string(m.pass);
    // The end that the settings foresee; once a run has gone past it, the next one.
    int bound = last_pass_bound();
    if (bound >= m.pass) line += " of " + std::to_string(bound);
    if (!m.settings.movie.empty()) line += ", " + std::to_string(movie_frames()) + " movie frames";
    // A dump pattern writes the frames 0 to the passes so far.
    if (dumps_every_frame()) line += ", " + std::to_string(m.pass + 1) + " PNG files";
    std::fprintf(stderr, "\r%s%s", line.c_str(), end);
    std::fflush(stderr);
    printed = true;
}

} // namespace

void progress_power_on() {
    terminal = errors_to_terminal();
    printed = false;
    due = std::chrono::steady_clock::now() + PERIOD;
}

void progress_at_key_test() {
    Machine& m = get();
    if (!terminal || m.backend || m.mode == host::VideoMode::Text) return;
    // The clock is read only now and then: a pass takes some ten microseconds.
    if (m.pass % 64 != 0) return;
    auto now = std::chrono::steady_clock::now();
    // The quarter second counts from the first pass: the time spent at the "Press a Key" prompt
    // and loading is not the run's, and a short run after a wait shows no line.
    if (m.pass == 0) {
        due = now + PERIOD;
        return;
    }
    if (now < due) return;
    due = now + PERIOD;
    print(m, "");
}

void progress_end() {
    if (printed) print(get(), "\n");
    printed = false;
}

} // namespace machine
