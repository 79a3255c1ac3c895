// The master 8259 interrupt controller, as the BIOS leaves it: lines 0 to 7 on vectors 8 to 15,
// edge-triggered, fully nested. Port 0x20 takes the end of interrupt, port 0x21 is the mask.
// Every function here is called with the bus lock held.
#pragma once

#include <cstdint>

namespace pic {

constexpr std::uint16_t COMMAND = 0x20, MASK = 0x21;
constexpr std::uint8_t EOI = 0x20; // non-specific end of interrupt
// The mask as the BIOS hands the machine over: the timer, keyboard, cascade and line 6 open.
constexpr std::uint8_t BIOS_MASK = 0xB8;
constexpr int VECTOR_BASE = 8; // line n arrives as interrupt n + 8

// Back to the state after the BIOS's set-up, and the two ports on the bus.
void power_on();

// A device drives its line: a rise is latched as a request, whatever the mask says.
void set_line(int line, bool high);

// The line that would reach the processor now (requested, not masked, and no line of equal or
// higher priority in service), or -1.
int pending();
// The processor takes the interrupt: the line's request becomes in service. Its line, or -1 when
// none was pending.
int acknowledge();

// The registers, for checks.
std::uint8_t requests();   // IRR
std::uint8_t in_service(); // ISR
std::uint8_t mask();       // IMR

} // namespace pic
