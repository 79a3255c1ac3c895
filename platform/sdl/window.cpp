// The window backend. One thread owns SDL entirely (window, renderer, events): at the display's
// refresh it asks the main flow for a frame, shows the last one handed over through the DAC
// (platform/pc/handover.h: always a whole pass, or the text screen as the character generator
// draws it; the thread never reads the frame buffer itself), and hands keys over through a queue
// that the main thread drains in kbhit.
//
// The window opens with the machine, in the text mode, and stays for the whole run: the prompt
// is answered in it, and when the program has ended (on the text screen, after its statistics or
// a fatal message) it stays until a key or the close button, with a line saying so, unless the
// run was scripted.
#include "window.h"

#include <SDL.h>
#include <langinfo.h>

#include "platform/controls/host.h"
#include "platform/keys/keycodes.h"
#include "platform/keys/keytable.h"
#include "platform/pc/handover.h"
#include "platform/pc/vga.h"
#include "sdl.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace window {

namespace {

// The picture of a 320 x 200 screen filled a 4:3 tube, whatever the mode's own proportions.
constexpr int ASPECT_X = 4, ASPECT_Y = 3;
constexpr const char* PROGRAM = "plovik"; // the window's title, before the program's own

class Window final : public machine::Backend {
  public:
    bool start(int width, std::string* error);
    void stop();
    // The end of the run stays on the screen until a key or the close button.
    void linger();

    void mode_changed() override;
    void poll() override;
    std::uint16_t wait_key(int timeout_ms) override;
    void title_changed(const std::string& title) override;

  private:
    // --- the SDL thread ---
    void run();
    bool open_window(std::string* error);
    void close_window();
    void show_title();
    void handle(const SDL_Event& event);
    void push(std::uint16_t word);
    void screenshot();
    void scan_out();
    bool upload();
    void present_rect(SDL_Rect* dest);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr; // the frame in RGB, one texel per pixel
    SDL_Texture* scaled_ = nullptr; // source blown up by whole factors, then smoothed to the window
    int source_w_ = 0, source_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
    bool targets_ = false;                // the renderer can draw into textures
    handover::Frame shown_;               // the last frame handed over
    bool uploaded_ = false;               // source_ holds shown_
    bool hint_shown_ = false;             // source_ has the hint of the program's end
    std::uint8_t last_scan_ = 0;          // scan code of the last key down, for the text it types
    bool text_allowed_ = true;            // Alt chords type nothing on the PC
    int windowed_w_ = 0, windowed_h_ = 0; // the window's size before full screen

    // --- shared ---
    std::thread thread_;
    int first_width_ = 0; // the mode's width when the thread starts: the window's first size
    std::atomic<bool> quit_{false};
    std::mutex keys_lock_;
    std::condition_variable keys_arrived_;
    std::deque<std::uint16_t> keys_;
    std::atomic<bool> have_keys_{false}; // keeps poll() lock-free while nothing was typed
    std::atomic<bool> closed_{false};    // the close button: the program is to end
    std::atomic<bool> ended_{false};     // the program has ended: the hint is shown
    std::mutex title_lock_;
    std::string title_;                      // the program's title for the window, under the lock
    std::atomic<bool> title_changed_{false}; // for the SDL thread to show

    // The start-up verdict of the SDL thread.
    std::mutex start_lock_;
    std::condition_variable started_;
    int start_state_ = 0; // 0 pending, 1 open, -1 failed
    std::string start_error_;

    bool running_ = false; // main thread only

  public:
    bool utf8_ = false; // the desktop's characters are UTF-8: set before the thread starts
};

Window* installed = nullptr;

void stop_at_exit() {
    if (!installed) return;
    installed->linger();
    installed->stop();
}

// The hint on the bottom row of the text screen once the program has ended.
constexpr const char* ENDED_HINT = " The program has ended: press a key or close the window.";
constexpr std::uint8_t HINT_ATTRIBUTE = 0x70; // black on light grey

// --- main thread ------------------------------------------------------------------------------

bool Window::start(int width, std::string* error) {
    quit_ = false;
    closed_ = false;
    ended_ = false;
    start_state_ = 0;
    first_width_ = width;
    thread_ = std::thread(&Window::run, this);
    std::unique_lock<std::mutex> wait(start_lock_);
    started_.wait(wait, [this] { return start_state_ != 0; });
    if (start_state_ < 0) {
        wait.unlock();
        thread_.join();
        if (error) *error = start_error_;
        return false;
    }
    running_ = true;
    return true;
}

void Window::stop() {
    if (!running_) return;
    quit_ = true;
    thread_.join();
    running_ = false;
    std::lock_guard<std::mutex> hold(keys_lock_);
    keys_.clear(); // keys typed into a closed window are not the text screen's
    have_keys_ = false;
}

void Window::linger() {
    const machine::Machine& m = machine::get();
    if (!running_ || closed_ || m.settings.scripted || m.mode != host::VideoMode::Text) return;
    std::fflush(stdout); // the program's last words on the screen
    handover::publish();
    {
        // Keys typed while the program was ending do not end the wait unseen.
        std::lock_guard<std::mutex> hold(keys_lock_);
        keys_.clear();
        have_keys_ = false;
    }
    ended_ = true;
    wait_key(-1);
}

void Window::mode_changed() {
    // The program ends in the text mode, and the window must be stopped before any exit handler
    // registered since it opened runs: the display's libraries make some of their state at its
    // first use (Mesa's LLVM, at the first shader) and free it at the exit, while the window's
    // thread could still be using it. Exit handlers run last registered first, so the window's
    // is registered again whenever the text mode is set.
    if (machine::get().mode == host::VideoMode::Text) std::atexit(stop_at_exit);
}

void Window::poll() {
    // Closed: the program is told to leave at every key test, as by a key of its own.
    if (closed_.load(std::memory_order_relaxed)) host::push_key(keycodes::word::ESC);
    if (!have_keys_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(keys_lock_);
    for (std::uint16_t word : keys_) host::push_key(word); // a full buffer drops the rest
    keys_.clear();
    have_keys_ = false;
}

std::uint16_t Window::wait_key(int timeout_ms) {
    std::unique_lock<std::mutex> wait(keys_lock_);
    auto ready = [this] { return !keys_.empty() || closed_ || !running_; };
    if (timeout_ms < 0)
        keys_arrived_.wait(wait, ready);
    else
        keys_arrived_.wait_for(wait, std::chrono::milliseconds(timeout_ms), ready);
    if (keys_.empty()) return closed_ ? keycodes::word::ESC : 0;
    std::uint16_t word = keys_.front();
    keys_.pop_front();
    have_keys_ = !keys_.empty();
    return word;
}

void Window::title_changed(const std::string& title) {
    std::lock_guard<std::mutex> hold(title_lock_);
    title_ = title;
    title_changed_ = true;
}

// --- SDL thread -------------------------------------------------------------------------------

void Window::push(std::uint16_t word) {
    {
        std::lock_guard<std::mutex> hold(keys_lock_);
        keys_.push_back(word);
        have_keys_ = true;
    }
    keys_arrived_.notify_one();
}

void Window::run() {
    std::string error;
    bool ok = open_window(&error);
    {
        std::lock_guard<std::mutex> hold(start_lock_);
        start_state_ = ok ? 1 : -1;
        start_error_ = error;
    }
    started_.notify_one();
    if (!ok) return;

    Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 last = SDL_GetPerformanceCounter();
    while (!quit_) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
        if (title_changed_.exchange(false)) show_title();
        // Some drivers hold a present to a window that is not shown until it is shown again;
        // stopping must never wait for that.
        if (!(SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))) {
            scan_out();
            SDL_RenderPresent(renderer_);
        }

        // With vsync the present waited for the retrace. Where it did not (no vsync, nothing
        // shown) wait here instead, so the scan-out never spins.
        SDL_DisplayMode display;
        int index = SDL_GetWindowDisplayIndex(window_);
        int hz = index >= 0 && SDL_GetCurrentDisplayMode(index, &display) == 0 &&
                         display.refresh_rate > 0
                     ? display.refresh_rate
                     : 60;
        Uint64 period = frequency / hz, now = SDL_GetPerformanceCounter();
        if (now - last < period / 2) {
            SDL_Delay(static_cast<Uint32>((period - (now - last)) * 1000 / frequency));
            now = SDL_GetPerformanceCounter();
        }
        last = now;
    }
    close_window();
}

bool Window::open_window(std::string* error) {
    // Only the kind of display the environment names: probing the others prints their
    // complaints, and a dead X display must fall back to headless without a word.
    std::vector<std::pair<const char*, const char*>> hints;
    if (!std::getenv("SDL_VIDEODRIVER")) {
        bool x = std::getenv("DISPLAY"), wayland = std::getenv("WAYLAND_DISPLAY");
        if (x != wayland) hints.emplace_back(SDL_HINT_VIDEODRIVER, x ? "x11" : "wayland");
    }
    if (!sdl::init(SDL_INIT_VIDEO, hints, error)) return false;
    // With no display SDL falls back on drivers that show nothing: a window nobody sees could
    // never be quit. Only when asked for by name are they taken.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        *error = std::string("no display to show on (SDL found only its ") + driver + " driver)";
        sdl::quit(SDL_INIT_VIDEO);
        return false;
    }
    // Three times a 320-column screen; never smaller than the mode itself.
    int width = std::max(960, first_width_), height;
    height = width * ASPECT_Y / ASPECT_X;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        int fit_w = usable.w * 9 / 10, fit_h = usable.h * 9 / 10;
        if (width > fit_w) {
            width = fit_w;
            height = width * ASPECT_Y / ASPECT_X;
        }
        if (height > fit_h) {
            height = fit_h;
            width = height * ASPECT_X / ASPECT_Y;
        }
    }
    window_ = SDL_CreateWindow(PROGRAM, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        *error = SDL_GetError();
        sdl::quit(SDL_INIT_VIDEO);
        return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        *error = SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        sdl::quit(SDL_INIT_VIDEO);
        return false;
    }
    targets_ = SDL_RenderTargetSupported(renderer_);
    // Nothing of an earlier mode: the first frame handed over is this mode's.
    shown_ = handover::Frame{};
    uploaded_ = false;
    hint_shown_ = false;
    show_title();
    SDL_StartTextInput();
    return true;
}

// The program's name, and after it the title the program gave, as "plovik — Phong" (with a
// hyphen where the desktop's characters are not UTF-8).
void Window::show_title() {
    std::string title = PROGRAM;
    {
        std::lock_guard<std::mutex> hold(title_lock_);
        if (!title_.empty()) title += (utf8_ ? " \u2014 " : " - ") + title_;
    }
    SDL_SetWindowTitle(window_, title.c_str());
}

void Window::close_window() {
    SDL_StopTextInput();
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (source_) SDL_DestroyTexture(source_);
    scaled_ = source_ = nullptr;
    source_w_ = source_h_ = scaled_w_ = scaled_h_ = 0;
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    sdl::quit(SDL_INIT_VIDEO);
}

void Window::handle(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT: {
        // Closing the window is leaving the program, wherever it is: at the prompt, in the frame
        // loop, or after its end. The window goes at once; the program follows at its next key
        // test.
        SDL_HideWindow(window_);
        {
            std::lock_guard<std::mutex> hold(keys_lock_);
            closed_ = true;
        }
        keys_arrived_.notify_one();
        push(keycodes::word::ESC);
        break;
    }
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        last_scan_ = pc_scan(key.scancode);
        text_allowed_ = !(key.mod & KMOD_LALT);
        if ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
            (key.mod & KMOD_ALT)) {
            if (!event.key.repeat) {
                bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                if (!full) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                // Without a window manager nobody else puts the old size back.
                if (full && windowed_w_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
                SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
            }
            break;
        }
        if (key.scancode == SDL_SCANCODE_F12) {
            if (!event.key.repeat) screenshot();
            break;
        }
        if (std::uint16_t word = key_word(key.scancode, key.mod)) push(word);
        break;
    }
    case SDL_TEXTINPUT:
        if (!text_allowed_) break;
        for (const char* c = event.text.text; *c; ++c)
            if (std::uint16_t word =
                    keytable::typed_word(last_scan_, static_cast<unsigned char>(*c)))
                push(word);
        break;
    case SDL_RENDER_DEVICE_RESET:
        // Every texture is lost; scan_out makes them again.
        source_ = scaled_ = nullptr;
        source_w_ = source_h_ = scaled_w_ = scaled_h_ = 0;
        uploaded_ = false;
        break;
    default: break;
    }
}

void Window::screenshot() {
    std::string name;
    for (int n = 1; n <= 9999; ++n) {
        char candidate[32];
        std::snprintf(candidate, sizeof candidate, "plovik-%04d.png", n);
        std::error_code ignored;
        if (!std::filesystem::exists(candidate, ignored)) {
            name = candidate;
            break;
        }
    }
    if (name.empty()) {
        std::fprintf(stderr, "screenshot: plovik-0001.png to plovik-9999.png all exist\n");
        return;
    }
    // What the machine shows: the last frame handed over, a text screen without the window's hint.
    bool ok =
        host::write_png(name, shown_.pixels.data(), shown_.width, shown_.height, shown_.dac.data());
    std::error_code ignored;
    const std::string path = std::filesystem::absolute(name, ignored).string();
    std::fprintf(stderr, ok ? "screenshot %s\n" : "screenshot: could not write %s\n", path.c_str());
}

// The largest 4:3 rectangle that fits the window, centred.
void Window::present_rect(SDL_Rect* dest) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    if (w * ASPECT_Y > h * ASPECT_X) {
        dest->h = h;
        dest->w = h * ASPECT_X / ASPECT_Y;
    } else {
        dest->w = w;
        dest->h = w * ASPECT_Y / ASPECT_X;
    }
    dest->x = (w - dest->w) / 2;
    dest->y = (h - dest->h) / 2;
}

// The frame handed over into the source texture, through its DAC. False when there is nothing
// to show.
bool Window::upload() {
    const int width = shown_.width, height = shown_.height;
    if (width <= 0 || height <= 0) return false;
    if (width != source_w_ || height != source_h_) {
        if (source_) SDL_DestroyTexture(source_);
        source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, width, height);
        source_w_ = source_ ? width : 0;
        source_h_ = source_ ? height : 0;
        if (!source_) return false;
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    }
    std::uint32_t rgb[256];
    for (int i = 0; i < 256; ++i) {
        auto widen = [](std::uint8_t v) { return std::uint32_t{machine::widen(v)}; };
        rgb[i] = 0xFF000000u | widen(shown_.dac[3 * i]) << 16 | widen(shown_.dac[3 * i + 1]) << 8 |
                 widen(shown_.dac[3 * i + 2]);
    }
    const std::uint8_t* pixels = shown_.pixels.data();
    std::vector<std::uint8_t> hinted;
    if (ended_ && shown_.text) {
        hinted = shown_.pixels;
        vga::draw_line(ENDED_HINT, HINT_ATTRIBUTE, vga::TEXT_ROWS - 1, hinted.data());
        pixels = hinted.data();
    }
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source_, nullptr, &texels, &pitch) != 0) return false;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                     static_cast<std::size_t>(y) * pitch);
        const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) row[x] = rgb[from[x]];
    }
    SDL_UnlockTexture(source_);
    return true;
}

void Window::scan_out() {
    // The frame published since the last refresh, in answer to the last ask; then the next ask,
    // which the main flow answers at its next key test.
    if (handover::take(&shown_)) uploaded_ = false;
    if (ended_ && !hint_shown_) {
        hint_shown_ = true;
        uploaded_ = false;
    }
    handover::ask();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!uploaded_) uploaded_ = upload();
    if (!uploaded_) return;
    const int width = shown_.width, height = shown_.height;

    SDL_Rect dest;
    present_rect(&dest);
    if (dest.w <= 0 || dest.h <= 0) return;
    // Pixels are not square and the scale is seldom whole: blow the frame up by whole factors
    // with sharp edges, then smooth only the last fraction, so rows stay even and crisp.
    int kx = (dest.w + width - 1) / width, ky = (dest.h + height - 1) / height;
    if (targets_ && (kx > 1 || ky > 1) && width * kx <= 8192 && height * ky <= 8192) {
        if (width * kx != scaled_w_ || height * ky != scaled_h_) {
            if (scaled_) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_TARGET, width * kx, height * ky);
            scaled_w_ = scaled_ ? width * kx : 0;
            scaled_h_ = scaled_ ? height * ky : 0;
            if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
        }
        if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
            SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
            return;
        }
    }
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
}

} // namespace

machine::Backend* open(bool required, std::string* error) {
    if (!required && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("SDL_VIDEODRIVER")) {
        // Nothing to show on: do not let SDL take over a console by itself.
        if (error) *error = "no display";
        return nullptr;
    }
    static Window* window = new Window; // one window per run
    // The window's title in the desktop's characters: the display's library converts it from the
    // process's character set, which is the C library's plain one until it is asked for the
    // desktop's. Set here, on the main flow, before any thread of the machine runs.
    if (!installed) {
        std::setlocale(LC_CTYPE, "");
        window->utf8_ = std::string(nl_langinfo(CODESET)) == "UTF-8";
    }
    if (!window->start(machine::get().width, error)) return nullptr;
    if (!installed) {
        installed = window;
        std::atexit(stop_at_exit);
    }
    return window;
}

// SDL's scancodes are the keys' USB usages, which the shared key table is keyed by.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_TAB == 43 && SDL_SCANCODE_UP == 82 &&
              SDL_SCANCODE_KP_PERIOD == 99 && SDL_SCANCODE_NONUSBACKSLASH == 100);

std::uint8_t pc_scan(int scancode) {
    return keytable::pc_scan(scancode);
}

std::uint16_t key_word(int scancode, int mod) {
    unsigned modifiers = 0;
    if (mod & KMOD_SHIFT) modifiers |= keytable::SHIFT;
    if (mod & KMOD_CTRL) modifiers |= keytable::CTRL;
    if (mod & KMOD_ALT) modifiers |= keytable::ALT;
    if (mod & KMOD_NUM) modifiers |= keytable::NUM_LOCK;
    return keytable::key_word(scancode, modifiers);
}

} // namespace window

machine::Backend* machine::open_window(bool required, std::string* error) {
    return window::open(required, error);
}

// SDL opens D-Bus and leaves libdbus's own allocations for a dbus_shutdown it never calls; the
// leak checker of a sanitizer build is not to count them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
