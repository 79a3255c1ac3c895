#include "pic.h"

#include "bus.h"

namespace pic {

namespace {

struct State {
    std::uint8_t imr = BIOS_MASK;
    std::uint8_t irr = 0, isr = 0;
    std::uint8_t lines = 0; // the level each line is driven at now
    bool read_isr = false;  // what a read of the command port gives (OCW3)
};

State& state() {
    static State* s = new State;
    return *s;
}

// The command port. ICW1 (bit 4) would start a new initialisation; the BIOS has done that once
// and the program never does it again, so it is ignored rather than half emulated.
void command(std::uint8_t value) {
    State& s = state();
    if (value & 0x10) return;
    if (value & 0x08) { // OCW3: which register a read gives
        if (value & 0x02) s.read_isr = value & 0x01;
        return;
    }
    switch (value & 0xE0) { // OCW2
    case 0x20:              // non-specific: the highest line in service is done
        for (int n = 0; n < 8; ++n)
            if (s.isr & (1u << n)) {
                s.isr = static_cast<std::uint8_t>(s.isr & ~(1u << n));
                break;
            }
        break;
    case 0x60: // specific: the line named in the low bits
        s.isr = static_cast<std::uint8_t>(s.isr & ~(1u << (value & 7)));
        break;
    default: // the rotations: not used on the PC
        break;
    }
}

} // namespace

void power_on() {
    state() = State{};
    bus::attach(
        COMMAND, [] { return state().read_isr ? state().isr : state().irr; }, command);
    bus::attach(
        MASK, [] { return state().imr; }, [](std::uint8_t v) { state().imr = v; });
}

void set_line(int line, bool high) {
    State& s = state();
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (line & 7));
    if (high && !(s.lines & bit)) s.irr |= bit;
    s.lines = high ? s.lines | bit : s.lines & ~bit;
}

int pending() {
    const State& s = state();
    std::uint8_t asked = s.irr & ~s.imr;
    for (int n = 0; n < 8; ++n) {
        if (s.isr & (1u << n)) return -1; // this line and every lower-priority one wait
        if (asked & (1u << n)) return n;
    }
    return -1;
}

int acknowledge() {
    int n = pending();
    if (n >= 0) {
        State& s = state();
        s.irr = static_cast<std::uint8_t>(s.irr & ~(1u << n));
        s.isr = static_cast<std::uint8_t>(s.isr | 1u << n);
    }
    return n;
}

std::uint8_t requests() {
    return state().irr;
}
std::uint8_t in_service() {
    return state().isr;
}
std::uint8_t mask() {
    return state().imr;
}

} // namespace pic
