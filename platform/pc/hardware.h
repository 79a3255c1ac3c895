// The sound hardware as a whole: the card on its clock, and the hardware thread that moves it on
// in real time, hands what it played to the sink and delivers its interrupts, running the
// installed handler itself, outside the main flow, as an interrupt does.
//
// The thread is a thin shell around pump() and deliver(): a build without threads can call the
// two from the main flow's own platform calls instead.
#pragma once

#include <cstdint>
#include <mutex>

#include "machine.h"

namespace hardware {

// Power-on of the card, its DMA controller, the interrupt controller, both vector tables, the
// trace and the sink, as the settings have them. The hardware thread is not running.
void power_on(machine::Machine& m);

// Bus lock held: brings the card up to its clock's present, so that what a port shows (the DMA
// count, the DSP's state) is what the card has done by now. Called before every port access.
void catch_up();

// After a main-flow port write, with the interrupt monitor held: the hardware thread looks at the
// card again, and is started when the card has begun to play.
void written(bool playing);

// One step of the hardware: the card up to now, what it played handed to the sink.
struct Step {
    bool interrupt = false;           // the interrupt controller holds a line for the processor
    bool stopped = false;             // the clock is stopped: only advance_card moves it
    std::int64_t now = 0, target = 0; // the card's time and, stopped, where it is to go
    std::int64_t next = 0;            // the card's next event, in its own time
    std::int64_t wake = 0;            // host microseconds at which to step again
};
Step pump();

// Runs the interrupt that the interrupt controller holds for the processor, through the vector
// of the mode the main flow is in. Called with the monitor held and the main flow's interrupts
// enabled; the monitor is released while the handler runs and held again on return.
void deliver(std::unique_lock<std::mutex>& monitor);

} // namespace hardware
