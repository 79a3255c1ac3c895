#include "cpu.h"

#include <atomic>

#include "machine.h"
#include "platform/controls/host.h"

namespace cpu {

namespace {

thread_local bool inside_handler = false;
std::atomic<bool> real_mode{false};

} // namespace

Monitor& monitor() {
    static Monitor* m = new Monitor; // outlives the exit handlers that stop the hardware thread
    return *m;
}

bool in_interrupt() {
    return inside_handler;
}
void set_in_interrupt(bool inside) {
    inside_handler = inside;
}

bool in_real_mode() {
    return real_mode.load();
}
void set_in_real_mode(bool inside) {
    real_mode.store(inside);
}

MainFlow::MainFlow() {
    if (inside_handler) return;
    machine::get(); // the first service powers on, before it takes any lock that power-on takes
    Monitor& m = monitor();
    hold_ = std::unique_lock<std::mutex>(m.lock);
    m.changed.wait(hold_, [&] { return !m.handler_running; });
}

RealMode::RealMode() : saved_(real_mode.exchange(true)) {}
RealMode::~RealMode() {
    real_mode.store(saved_);
}

void power_on() {
    Monitor& m = monitor();
    std::lock_guard<std::mutex> hold(m.lock);
    m.main_if_off = false;
    m.handler_running = false;
    real_mode.store(false);
}

} // namespace cpu

namespace host {

void set_in_bios(bool inside) {
    cpu::set_in_real_mode(inside);
}

} // namespace host
