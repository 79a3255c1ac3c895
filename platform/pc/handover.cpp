/*
 * Passes the newest picture from the main flow to the display's thread through a single slot under
 * a lock. A request only raises a flag; the next key test sees it and fills the slot, and a take
 * swaps the slot out. A publication not yet taken is overwritten by the next, so the display may
 * miss frames but gets the latest.
 */
#include "handover.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "machine.h"
#include "vga.h"

namespace handover {

namespace {

// Only a hint: the frame itself goes under the lock.
constinit std::atomic<bool> asked{false};

struct Shared {
    std::mutex lock;
    Frame frame;        // the last frame published, under the lock
    bool fresh = false; // published and not yet taken, under the lock
};

Shared& shared() {
    static Shared* s = new Shared; // outlives the exit handlers that stop the window
    return *s;
}

// The main flow's own.
constinit std::uint64_t count = 0;
constinit Hook hook = nullptr;

void counted(int pass) {
    ++count;
    if (hook) hook(pass);
}

} // namespace

void ask() {
    asked.store(true, std::memory_order_relaxed);
}

bool take(Frame* frame) {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.fresh) return false;
    // The pixel buffers change owners without a copy, which keeps the lock short.
    std::swap(*frame, s.frame);
    s.fresh = false;
    return true;
}

void at_key_test() {
    if (asked.load(std::memory_order_relaxed)) publish();
}

void publish() {
    const machine::Machine& m = machine::get();
    // Cleared before the copy: a request arriving during it stays set and brings another frame at
    // the next key test.
    asked.store(false, std::memory_order_relaxed);
    {
        Shared& s = shared();
        std::lock_guard<std::mutex> hold(s.lock);
        Frame& f = s.frame;
        f.text = m.mode == host::VideoMode::Text;
        if (f.text) {
            f.width = vga::TEXT_WIDTH;
            f.height = vga::TEXT_HEIGHT;
            f.pixels.resize(static_cast<std::size_t>(f.width) * f.height);
            vga::draw_text(m.conventional.data() + vga::TEXT_MEMORY, f.pixels.data());
            f.dac = vga::TEXT_COLOURS;
        } else {
            f.width = m.width;
            f.height = m.height;
            f.pixels.assign(m.frame.begin(), m.frame.end());
            f.dac = m.dac;
        }
        f.pass = m.pass;
        s.fresh = true;
    }
    // Outside the lock, so a slow hook does not block the display's take.
    counted(m.pass);
}

void set_hook(Hook h) {
    hook = h;
}

std::uint64_t published() {
    return count;
}

void shown_directly(int pass) {
    counted(pass);
}

void power_on() {
    asked.store(false, std::memory_order_relaxed);
    count = 0;
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    s.frame = Frame{};
    // Keeps take from handing out the emptied frame.
    s.fresh = false;
}

} // namespace handover
