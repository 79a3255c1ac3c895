#include <chrono>

#include "dos.h"
#include "platform/pc/machine.h"

namespace dos {

// Microseconds of the host's steady clock since the first reading.
std::int64_t clock() {
    machine::Machine& m = machine::get();
    std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (!m.started_clock) {
        m.started_clock = true;
        m.clock_origin = now;
    }
    return now - m.clock_origin;
}

} // namespace dos
