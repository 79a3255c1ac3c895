#include "hardware.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio.h"
#include "bus.h"
#include "cpu.h"
#include "dma.h"
#include "dsp.h"
#include "pic.h"
#include "platform/controls/host.h"
#include "vectors.h"

namespace hardware {

namespace {

constexpr std::int64_t FEED_US = 10000; // how often a sink that plays along is handed bytes

std::int64_t host_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The card's clock, in microseconds. Running, it is the host's steady clock times the scale;
// stopped, it stands at `stepped`, which the hardware thread moves on toward `target`.
struct Clock {
    double scale = 1;
    std::int64_t card_base = 0, host_base = 0;
    std::int64_t stepped = 0, target = 0;
};

struct State {
    // Under the bus lock.
    Clock clock;
    bool off = false; // powered off: the card stands where it was until the next power-on
    // Under the interrupt monitor.
    std::thread thread;
    bool running = false;
    bool stop = false;
    bool caught_up = true;
};

State& state() {
    static State* s = new State; // lives on through the exit handlers
    return *s;
}

std::int64_t card_now() {
    const Clock& c = state().clock;
    if (c.scale <= 0) return c.stepped;
    return c.card_base + static_cast<std::int64_t>(std::floor((host_us() - c.host_base) * c.scale));
}

void run();

// Monitor held.
void start_thread() {
    State& s = state();
#ifdef PLOVIK_NO_THREADS
    // A build without threads starts none: the main flow's own platform calls step the card
    // instead (web_card.cpp).
    (void)s;
    (void)run;
#else
    s.stop = false;
    s.thread = std::thread(run);
    s.running = true;
#endif
}

// The BIOS's handler of a hardware interrupt it did not expect: it masks the line, as an AT BIOS
// does, so that a device nobody serves cannot hold the machine, and ends the interrupt.
void bios_unexpected(int line) {
    std::lock_guard<std::mutex> hold(bus::lock());
    std::uint8_t mask = bus::in(pic::MASK);
    bus::out(pic::MASK, static_cast<std::uint8_t>(mask | 1u << line));
    bus::out(pic::COMMAND, pic::EOI);
}

void run() {
    State& s = state();
    cpu::Monitor& m = cpu::monitor();
    std::unique_lock<std::mutex> hold(m.lock);
    while (!s.stop) {
        std::uint64_t seen = m.generation;
        hold.unlock();
        Step step = pump();
        hold.lock();
        if (s.stop) break;
        if (step.interrupt && !m.main_if_off) {
            deliver(hold);
            continue;
        }
        auto moved = [&] { return s.stop || m.generation != seen; };
        if (step.stopped) {
            if (step.now < step.target) {
                // Event by event, so that a handler sees the card's time of its interrupt.
                std::lock_guard<std::mutex> bus_hold(bus::lock());
                if (s.clock.scale <= 0)
                    s.clock.stepped = std::min(step.target, std::max(step.next, step.now));
                continue;
            }
            if (m.generation != seen) continue;
            s.caught_up = true;
            m.changed.notify_all();
            m.changed.wait(hold, moved);
        } else if (step.wake == dsp::NEVER) {
            m.changed.wait(hold, moved);
        } else {
            auto at = std::chrono::steady_clock::time_point(std::chrono::microseconds(step.wake));
            m.changed.wait_until(hold, at, moved);
        }
    }
    hold.unlock();
    audio::device_thread_done();
}

} // namespace

void power_on(machine::Machine& m) {
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit(host::power_off); // also after a fatal error's exit
    }
    cpu::power_on();
    // The files first: a failure ends the program, and the exit handlers take the bus lock.
    if (!m.settings.trace.empty()) {
        std::string error;
        bool ok;
        {
            std::lock_guard<std::mutex> hold(bus::lock());
            ok = bus::open_trace(m.settings.trace, &error);
        }
        if (!ok) {
            std::fprintf(stderr, "PLOVIK_TRACE: cannot write %s: %s\n", m.settings.trace.c_str(),
                         error.c_str());
            std::exit(1);
        }
    }
    audio::power_on(m.settings);
    {
        std::lock_guard<std::mutex> hold(bus::lock());
        State& s = state();
        s.off = false;
        s.clock = Clock{};
        s.clock.host_base = host_us();
        bus::detach_all();
        pic::power_on();
        dma::power_on();
        dsp::power_on(m.settings.card);
        vectors::power_on();
    }
    std::lock_guard<std::mutex> hold(cpu::monitor().lock);
    state().stop = false;
    state().caught_up = true;
}

void catch_up() {
    if (!state().off) dsp::advance(card_now());
}

void written(bool playing) {
    if (cpu::in_interrupt()) return; // the thread itself runs the handler and looks again after it
    State& s = state();
    cpu::Monitor& m = cpu::monitor();
    ++m.generation;
    if (playing && !s.running && !s.stop) start_thread();
    m.changed.notify_all();
}

Step pump() {
    State& s = state();
    Step step;
    std::vector<dsp::Played> played;
    bool playing;
    {
        std::lock_guard<std::mutex> hold(bus::lock());
        step.now = card_now();
        step.next = s.off ? dsp::NEVER : dsp::advance(step.now);
        dsp::take_played(&played);
        step.interrupt = !s.off && pic::pending() >= 0;
        step.stopped = s.clock.scale <= 0;
        step.target = s.clock.target;
        playing = !s.off && dsp::playing();
        step.wake = dsp::NEVER;
        if (!step.stopped && step.next != dsp::NEVER)
            step.wake = s.clock.host_base + static_cast<std::int64_t>(std::ceil(
                                                (step.next - s.clock.card_base) / s.clock.scale));
    }
    audio::play(played);
    if (playing && audio::wants_feeding()) step.wake = std::min(step.wake, host_us() + FEED_US);
    return step;
}

void deliver(std::unique_lock<std::mutex>& monitor) {
    cpu::Monitor& m = cpu::monitor();
    int line;
    vectors::Target target;
    {
        std::lock_guard<std::mutex> hold(bus::lock());
        line = pic::acknowledge();
        if (line < 0) return;
        bool real_mode = cpu::in_real_mode();
        target = vectors::resolve(line + pic::VECTOR_BASE, real_mode);
        char text[32];
        std::snprintf(text, sizeof text, "irq %d %s", line, real_mode ? "rm" : "pm");
        bus::trace(text);
    }
    m.handler_running = true;
    monitor.unlock();
    cpu::set_in_interrupt(true);
    if (target.kind == vectors::Target::Kind::Handler) {
        target.handler();
    } else {
        if (target.kind == vectors::Target::Kind::Nowhere)
            std::fprintf(stderr, "plovik: interrupt %d arrived at %s, which holds no code\n",
                         line + pic::VECTOR_BASE, target.where.c_str());
        bios_unexpected(line);
    }
    cpu::set_in_interrupt(false);
    monitor.lock();
    m.handler_running = false;
    m.changed.notify_all();
}

} // namespace hardware

namespace host {

void power_off() {
    using hardware::state;
    auto& s = state();
    cpu::Monitor& m = cpu::monitor();
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(m.lock);
        // A handler cannot power the machine off under itself; the process ends around it, and
        // the trace and capture are already complete on disk line by line.
        if (s.running && s.thread.get_id() == std::this_thread::get_id()) return;
        s.stop = true;
        ++m.generation;
        thread = std::move(s.thread);
        s.running = false;
    }
    m.changed.notify_all();
    if (thread.joinable()) thread.join();
    std::vector<dsp::Played> played;
    {
        std::lock_guard<std::mutex> hold(bus::lock());
        if (!s.off) dsp::advance(hardware::card_now());
        dsp::silence();
        dsp::take_played(&played);
        s.off = true;
    }
    audio::play(played);
    audio::close();
    std::lock_guard<std::mutex> hold(bus::lock());
    bus::close_trace();
}

void set_card_clock(double scale) {
    using hardware::state;
    auto& s = state();
    cpu::Monitor& m = cpu::monitor();
    {
        std::lock_guard<std::mutex> hold(m.lock);
        std::lock_guard<std::mutex> bus_hold(bus::lock());
        std::int64_t now = hardware::card_now();
        if (scale > 0) {
            s.clock.scale = scale;
            s.clock.card_base = now;
            s.clock.host_base = hardware::host_us();
        } else {
            s.clock.scale = 0;
            s.clock.stepped = s.clock.target = now;
        }
        ++m.generation;
    }
    m.changed.notify_all();
}

void advance_card(std::int64_t microseconds) {
    using hardware::state;
    if (cpu::in_interrupt()) return; // the handler runs on the very thread that would advance
    auto& s = state();
    cpu::Monitor& m = cpu::monitor();
    std::unique_lock<std::mutex> hold(m.lock);
    {
        std::lock_guard<std::mutex> bus_hold(bus::lock());
        // Running, the clock follows the host's; powered off, the card stands still.
        if (s.clock.scale > 0 || s.off) return;
        s.clock.target =
            std::max(s.clock.target, s.clock.stepped) + std::max<std::int64_t>(microseconds, 0);
    }
    s.caught_up = false;
    ++m.generation;
    if (!s.running && !s.stop) hardware::start_thread();
    m.changed.notify_all();
    m.changed.wait(hold, [&] { return s.caught_up || s.stop; });
}

} // namespace host
