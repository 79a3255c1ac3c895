// The processor's port instructions, from either flow.
#include <mutex>

#include "dos.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/dsp.h"
#include "platform/pc/hardware.h"

namespace dos {

std::uint8_t inportb(std::uint16_t port) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    // Catching up comes before the read and under the same lock, so no other flow holding it gets
    // in between.
    hardware::catch_up();
    return bus::in(port);
}

void outportb(std::uint16_t port, std::uint8_t value) {
    cpu::MainFlow flow;
    bool playing;
    {
        std::lock_guard<std::mutex> hold(bus::lock());
        hardware::catch_up();
        bus::out(port, value);
        // Sampled after the write, still under the lock; the copy outlives the block, so written()
        // runs with the bus released.
        playing = dsp::playing();
    }
    if (flow.holds()) hardware::written(playing);
}

} // namespace dos
