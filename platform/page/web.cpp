// The page backend: the emulated PC in a browser tab, built with emscripten.
//
// The program's loop stays a loop. The platform hands control to the browser only where the
// program already waits on the platform: in getch while no key is there, and in kbhit once a
// display frame is due. There Asyncify unwinds the stack into the browser and rewinds it when
// the page answers (web.js): after the next animation frame has shown the frame buffer through
// the DAC, or once a key has come. Between two display frames the loop runs unthrottled.
#include <emscripten.h>
#include <emscripten/heap.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/controls/host.h"
#include "platform/keys/keycodes.h"
#include "platform/keys/keytable.h"
#include "platform/pc/handover.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"
#include "web.h"

// The page's side of the backend, in web.js.
extern "C" {
// Teaches the page one key of the shared table: its KeyboardEvent.code name and its usage.
void plovik_page_add_key(const char* code, int usage);
// The graphics mode changed to width x height (0 x 0: text mode).
void plovik_page_mode(int width, int height);
// From now on every byte written to the standard output is handed to plovik_page_console too.
void plovik_page_console_connect();
// The text screen as the character generator draws it: shown on the canvas and kept as the
// screen, in the given pass.
void plovik_page_text(const std::uint8_t* pixels, int width, int height,
                      const std::uint8_t* colours, int pass);
// The program's title for what it shows (the method in use).
void plovik_page_title(const char* title);
// The program waits for a person's key (true), or has one (false).
void plovik_page_waiting(int waiting);
// Waits for the next display frame, which shows the frame buffer through the DAC; returns the
// microseconds the program may run before the frame after it is due.
int plovik_page_frame(const std::uint8_t* frame, int width, int height, const std::uint8_t* dac,
                      int pass);
// Waits until a key event has come.
void plovik_page_wait_key();
// The oldest key event not yet taken: usage | modifiers << 8 | character << 16 (the character 0
// when the key types none); -1 when there is none.
int plovik_page_next_key();
// A key word entered the keyboard buffer before the key test of the given pass.
void plovik_page_key_taken(int pass, int word);
// The last picture of a graphics mode, drawn in the given pass: shown and kept by the page; with
// a file name, also offered as a PNG download of that name.
void plovik_page_keep(const std::uint8_t* frame, int width, int height, const std::uint8_t* dac,
                      int pass, const char* file);
}

namespace {

class Page final : public machine::Backend {
  public:
    Page() {
        machine::window_running = true; // a person hears the card: its sound goes to the page
        for (const keytable::Key* k = keytable::begin(); k != keytable::end(); ++k)
            plovik_page_add_key(k->code, k->usage);
        // A run replayed from a script does not wait for a person, as headless; it ends at the
        // scripted frame count only when one was given (a person may take over otherwise).
        const char* keys = std::getenv("PLOVIK_KEYS");
        frames_given_ = std::getenv("PLOVIK_FRAMES") != nullptr;
        scripted_ = frames_given_ || (keys && *keys);
    }

    void mode_ending() override {
        machine::Machine& m = machine::get();
        plovik_page_keep(m.frame.data(), m.width, m.height, m.dac.data(), m.pass, nullptr);
    }

    void mode_changed() override {
        machine::Machine& m = machine::get();
        plovik_page_mode(m.width, m.height);
        due_ = 0; // a new mode is shown at once
        left_ = 0;
        if (m.mode == host::VideoMode::Text) show_text();
    }

    void title_changed(const std::string& title) override { plovik_page_title(title.c_str()); }

    // The text screen on the canvas, when the console wrote to it since it was last shown.
    void show_text() {
        machine::Machine& m = machine::get();
        if (m.mode != host::VideoMode::Text) return;
        static std::uint8_t* pixels = new std::uint8_t[vga::TEXT_WIDTH * vga::TEXT_HEIGHT];
        vga::draw_text(m.conventional.data() + vga::TEXT_MEMORY, pixels);
        plovik_page_text(pixels, vga::TEXT_WIDTH, vga::TEXT_HEIGHT, vga::TEXT_COLOURS.data(),
                         m.pass);
    }

    void poll() override {
        machine::Machine& m = machine::get();
        // The scripted end, as headless: from the quit pass on, so that a key of that pass
        // cannot have it cleared away.
        if (frames_given_ && m.settings.quit_pass > 0 && m.pass >= m.settings.quit_pass)
            host::push_key(keycodes::word::ESC);
        // The card's interrupt meets the program here: the frame loop makes no other platform
        // call. Between two readings of the clock only a port write brings the card up to date.
        if (--left_ > 0 && !web::card_changed() && m.settings.keys.size() == script_) return;
        double now = emscripten_get_now(); // the steady clock's time base too
        web::step_card(static_cast<std::int64_t>(now * 1000));
        if (now < due_) {
            schedule(now, m);
            return;
        }
        // Shown from the frame buffer itself: nothing draws while the page has control. Called
        // after the key test counted its pass, it shows the drawing of the pass before.
        int budget = plovik_page_frame(m.frame.data(), m.width, m.height, m.dac.data(), m.pass);
        handover::shown_directly(m.pass - 1);
        due_ = emscripten_get_now() + budget / 1000.0;
        // Keys typed since the last frame, in order; a full buffer drops the rest, as the BIOS.
        while (std::uint16_t word = next_word())
            if (host::push_key(word)) plovik_page_key_taken(m.pass, word);
        // The time spent in the browser was no pass's: the passes are timed afresh.
        restart();
    }

    std::uint16_t wait_key(int /*timeout_ms*/) override {
        machine::Machine& m = machine::get();
        if (scripted_)
            return m.mode == host::VideoMode::Text ? keycodes::word::ENTER : keycodes::word::ESC;
        show_text(); // the screen it waits over
        plovik_page_waiting(1);
        for (;;) {
            if (std::uint16_t word = next_word()) {
                plovik_page_key_taken(m.pass, word);
                plovik_page_waiting(0);
                return word;
            }
            plovik_page_wait_key();
        }
    }

  private:
    // The clock is a call out to the browser, and a pass can take a microsecond: so it is read
    // only as often as the display frame and the card need. After each reading the passes until
    // the next are counted out at the speed of the passes before it: half the time left to the
    // display frame or the card's next event, whichever comes first, and never more than
    // kMostBetween ms; and never more than twice as many as last time, so that a clock that
    // barely moves (browsers coarsen it where the page is not cross-origin isolated) cannot
    // make the count run away. Close to the frame every pass reads it, so the program hands
    // control back as late as before, within a pass. A key may make the passes after it slower
    // (another method, another mode): a person's keys come at the display frames, after which
    // the passes are timed afresh anyway, and a pass that takes a scripted key (the script
    // loses it) reads the clock, and so does the next.
    static constexpr double kMostBetween = 0.25;
    static constexpr int kMostPasses = 1 << 16;

    void schedule(double now, const machine::Machine& m) {
        const double per_pass = (now - read_at_) / run_;
        const double until = std::min(due_, static_cast<double>(web::card_wake()) / 1000.0) - now;
        const double horizon = std::min(kMostBetween, until / 2);
        int n = std::min(2 * run_, kMostPasses);
        if (per_pass > 0 && horizon < n * per_pass) n = static_cast<int>(horizon / per_pass);
        if (n < 1 || m.settings.keys.size() != script_) n = 1;
        script_ = m.settings.keys.size();
        read_at_ = now;
        run_ = left_ = n;
    }
    void restart() {
        read_at_ = emscripten_get_now();
        run_ = left_ = 1;
    }

    // The next key event that gives a key word: its own word, or else the text it types with its
    // scan code; keys that give neither are passed over. 0 when no event is left.
    static std::uint16_t next_word() {
        for (int event; (event = plovik_page_next_key()) >= 0;) {
            int usage = event & 0xFF;
            unsigned modifiers = (event >> 8) & 0xFF;
            int ch = (event >> 16) & 0xFF;
            if (std::uint16_t word = keytable::key_word(usage, modifiers)) return word;
            if (std::uint16_t word = keytable::typed_word(keytable::pc_scan(usage), ch))
                return word;
        }
        return 0;
    }

    double due_ = 0;         // emscripten_get_now() at which the next display frame is due
    double read_at_ = 0;     // the clock's last reading
    int run_ = 1;            // the passes counted out after it
    int left_ = 0;           // of them, those still to come
    std::size_t script_ = 0; // the keys left in the key script at the last reading
    bool frames_given_ = false, scripted_ = false;
};

Page* the_page = nullptr;

} // namespace

// The page is there from power-on: it answers the "Press a Key" prompt too. When the program
// ends, the canvas is left showing the text screen it ended on.
machine::Backend* machine::backend_at_power_on() {
    if (!the_page) {
        the_page = new Page; // lives as long as the machine, through every reset
        std::atexit([] {
            std::fflush(stdout); // the program's last words on the screen first
            the_page->show_text();
        });
    }
    return the_page;
}

// The program's standard output reaches the console through the page's side: the browser's
// terminal of the runtime hands each byte here as it writes it out.
void machine::console_power_on() {
    static bool connected = false;
    if (connected) return;
    connected = true;
    plovik_page_console_connect();
}

extern "C" EMSCRIPTEN_KEEPALIVE void plovik_page_console(int byte) {
    const char c = static_cast<char>(byte);
    machine::console_output(&c, 1);
}

// Called by the page's side once what the program wrote has been written out, when control is
// back with the browser: then the text screen is drawn once for all of it.
extern "C" EMSCRIPTEN_KEEPALIVE void plovik_page_console_shown() {
    if (the_page) the_page->show_text();
}

// The page is the display from power-on: there is no window to open.
machine::Backend* machine::open_window(bool, std::string* error) {
    *error = "the page shows the machine itself";
    return nullptr;
}

// Nobody types at a terminal here; the page answers the prompt itself.
bool machine::console_present() {
    return false;
}
std::uint16_t machine::console_key(int) {
    return 0;
}
void machine::console_done() {}

// The browser's C library cannot tell the free memory, so the page gives what the heap can
// still grow by, and no swap.
bool machine::host_memory(HostMemory* memory) {
    std::size_t top = reinterpret_cast<std::size_t>(sbrk(0)), max = emscripten_get_heap_max();
    memory->physical = memory->virtual_memory = max > top ? max - top : 0;
    return true;
}

namespace host {

// The page has no file system of the user's: the picture is offered as a download of that name.
bool dump_png(const std::string& path) {
    machine::Machine& m = machine::get();
    if (m.mode == VideoMode::Text || m.width <= 0 || m.height <= 0) return false;
    plovik_page_keep(m.frame.data(), m.width, m.height, m.dac.data(), m.pass, path.c_str());
    return true;
}

} // namespace host

// The page shows no progress and writes no movies: it has no terminal, and PLOVIK_MOVIE cannot be
// given to it.
bool machine::errors_to_terminal() {
    return false;
}

namespace gif {
bool open(const std::string&) {
    return false;
}
void frame(const std::uint8_t*, int, int, const std::uint8_t*, std::int64_t) {}
bool finish(std::int64_t) {
    return false;
}
int frames_written() {
    return 0;
}
} // namespace gif
