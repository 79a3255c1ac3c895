// The processor as the two flows of the program meet on it: the main flow, and an interrupt
// handler that the card's interrupt runs on the hardware thread. A small monitor stands for the
// interrupt flag and for the fact that, on one processor, the main flow is frozen while a
// handler runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cpu {

struct Monitor {
    std::mutex lock; // taken before the bus lock, never after it
    std::condition_variable changed;
    bool main_if_off = false;     // the main flow has disabled interrupts
    bool handler_running = false; // a handler runs on the hardware thread
    std::uint64_t generation = 0; // moved on by every main-flow event the hardware thread awaits
};
Monitor& monitor();

// True on the thread running an interrupt handler, for the length of the handler.
bool in_interrupt();
void set_in_interrupt(bool inside);

// True while the main flow is inside a BIOS or DOS service: the processor is in real mode then.
bool in_real_mode();
void set_in_real_mode(bool inside);

// Held by each main-flow service that touches what a handler touches too (ports, conventional
// memory, vectors, callbacks): waits until no handler runs, and keeps one from starting until the
// access is done, as the processor would. Does nothing inside a handler.
class MainFlow {
  public:
    MainFlow();
    bool holds() const { return hold_.owns_lock(); }
    std::unique_lock<std::mutex>& hold() { return hold_; }

  private:
    std::unique_lock<std::mutex> hold_;
};

// The main flow inside a BIOS or DOS service for the guard's lifetime.
class RealMode {
  public:
    RealMode();
    ~RealMode();
    RealMode(const RealMode&) = delete;
    RealMode& operator=(const RealMode&) = delete;

  private:
    bool saved_;
};

// Puts the monitor back to power-on: interrupts enabled, no handler, not in real mode.
void power_on();

} // namespace cpu
