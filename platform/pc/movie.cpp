// The movie of a run (PLOVIK_MOVIE): which frames go into it, and at which times; and the show
// marks that a window run's record gets for the frames the window took (showmarks.cpp).
//
// - A replay of a recorded run takes the frames its show marks name, at the times they were
//   shown, and ends on the screen the run ended on, at its end mark.
// - A headless run without show marks takes every Nth frame (PLOVIK_MOVIE_EVERY) and the last
//   one, each for one step of 4 hundredths: 25 frames a second, so that the default 1000
//   passes and N = 10 give 4 seconds.
// - A window run takes what the window showed, as it shows it, and ends on the screen it ended
//   on. The frames it shows are the show marks of its record: a replay of that record makes the
//   same movie.
//
// The movie holds the first graphics mode of the run; it is completed when the program leaves it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "backend.h"
#include "handover.h"
#include "machine.h"

namespace machine {

namespace {

constexpr std::int64_t STEP = 40000;       // microseconds a frame of the every-Nth movie lasts
constexpr std::int64_t LAST_SHOWN = 20000; // how long the screen a shown run ended on is kept

// Plain values only: the machine may power on while other files are still being initialised.
bool writing = false;       // the settings' movie is open and not yet completed
std::size_t next_mark = 0;  // the first show mark whose frame has not come yet
std::int64_t last_time = 0; // the time of the last frame given to the movie
std::int64_t origin = 0;    // the start of the record, in the steady clock's microseconds
bool key_tested = false;    // a key test came in this graphics mode
bool shown_any = false;     // a frame of this graphics mode was shown in a window

std::int64_t steady_microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Microseconds since the record began.
std::int64_t now_microseconds() {
    return steady_microseconds() - origin;
}

bool has_show_marks(const Settings& s) {
    return !s.shown.empty() || s.ended.pass >= 0;
}

void give(const Machine& m, std::int64_t microseconds) {
    gif::frame(m.frame.data(), m.width, m.height, m.dac.data(), microseconds);
    last_time = microseconds;
}

// The frames of the show marks up to this pass: the screen after m.pass passes for its own.
void give_marked(const Machine& m) {
    const std::vector<ShowMark>& marks = m.settings.shown;
    for (; next_mark < marks.size() && marks[next_mark].pass <= m.pass; ++next_mark)
        if (marks[next_mark].pass == m.pass) give(m, marks[next_mark].microseconds);
}

void complete(std::int64_t end) {
    if (!writing) return;
    writing = false;
    if (!gif::finish(end))
        std::fprintf(stderr, "PLOVIK_MOVIE: could not write %s\n", get().settings.movie.c_str());
}

void complete_at_exit() {
    complete(last_time + LAST_SHOWN);
}

// Each frame handed to the window, at the moment the main flow publishes it: the frame buffer
// and the DAC are that frame. The mode set's blank screen, before the first key test of the mode,
// is not counted: a replay has no pass for it, and nothing was drawn.
void shown(int pass) {
    Machine& m = get();
    if (m.mode == host::VideoMode::Text || !m.backend || !key_tested) return;
    std::int64_t now = now_microseconds();
    record_show_mark("#shown", pass, now);
    shown_any = true;
    if (writing) give(m, now);
}

} // namespace

void movie_power_on() {
    complete(last_time + LAST_SHOWN); // a reset ends the movie of the run before
    next_mark = 0;
    last_time = 0;
    key_tested = shown_any = false;
    origin = steady_microseconds();
    handover::set_hook(shown);
    const std::string& path = get().settings.movie;
    if (path.empty()) return;
    if (!gif::open(path)) {
        std::fprintf(stderr, "PLOVIK_MOVIE: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    writing = true;
    static bool hooked = false;
    if (!hooked) std::atexit(complete_at_exit); // an exit from graphics mode keeps what it had
    hooked = true;
}

void movie_at_key_test() {
    Machine& m = get();
    key_tested = m.mode != host::VideoMode::Text;
    if (!writing || m.mode == host::VideoMode::Text || m.backend) return;
    const Settings& s = m.settings;
    if (has_show_marks(s))
        give_marked(m);
    else if (m.pass % s.movie_every == 0)
        give(m, m.pass / s.movie_every * STEP);
}

void movie_on_leaving_graphics() {
    Machine& m = get();
    if (m.mode == host::VideoMode::Text) return;
    const bool shown_run = shown_any;
    const std::int64_t now = now_microseconds();
    if (shown_run) record_show_mark("#ended", m.pass, now);
    key_tested = shown_any = false;
    if (!writing) return;
    const Settings& s = m.settings;
    if (m.backend) {
        if (shown_run) give(m, now);
        complete(now + LAST_SHOWN);
    } else if (has_show_marks(s)) {
        // The marks of this last pass, then the screen the run ended on, at its end.
        give_marked(m);
        give(m, s.ended.pass == m.pass ? s.ended.microseconds : last_time);
        complete(last_time + LAST_SHOWN);
    } else {
        // The last frame takes the next step, or its own when it is an Nth one.
        give(m, (m.pass / s.movie_every + (m.pass % s.movie_every != 0)) * STEP);
        complete(last_time + STEP);
    }
}

int movie_frames() {
    return gif::frames_written();
}

} // namespace machine
