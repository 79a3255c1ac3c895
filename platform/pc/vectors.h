// Interrupt vectors of both modes, and the extender's real-mode callbacks and protected-mode
// wrappers that a program points them at. Every function here is called with the bus lock held.
#pragma once

#include <cstdint>
#include <string>

namespace vectors {

// The real-mode vector table lies at 0000:0000, four bytes a vector (offset, then segment). The
// BIOS points every vector into its own code; for a hardware line that nobody has claimed that
// is its handler of an unexpected interrupt.
constexpr std::uint16_t BIOS_SEGMENT = 0xF000, BIOS_UNEXPECTED = 0xFF53;

// The code selectors of the program and of the extender (whose defaults fill the protected-mode
// table and reflect an interrupt to real mode).
constexpr std::uint16_t PROGRAM_CS = 0x0137, EXTENDER_CS = 0x0010;

// Power-on: the real-mode table as the BIOS fills it, the protected-mode table as the extender
// does, no callback and no wrapper held. Conventional memory must exist.
void power_on();

// The real-mode table: vector as segment << 16 | offset.
std::uint32_t read_rm(int vector);
void write_rm(int vector, std::uint16_t segment, std::uint16_t offset);

// The protected-mode table.
struct PmVector {
    std::uint16_t selector;
    std::uint32_t offset;
};
PmVector read_pm(int vector);
void write_pm(int vector, PmVector target);

// The extender's real-mode callbacks: a free one taken for handler, with the real-mode address
// that reaches it; false when every one is held. Given back by that address; false when no held
// callback is there.
bool take_callback(void (*handler)(), std::uint16_t* segment, std::uint16_t* offset);
bool release_callback(std::uint16_t segment, std::uint16_t offset);
// The same for protected-mode wrappers, reached at their entry in the program's code selector.
bool take_wrapper(void (*handler)(), std::uint32_t* entry);
bool release_wrapper(std::uint32_t entry);

// Where interrupt `vector` goes with the processor in the given mode.
struct Target {
    enum class Kind {
        Handler, // a callback's or wrapper's handler
        Bios,    // the BIOS's handler of an unexpected hardware interrupt
        Nowhere, // a vector pointing at no code: described in `where`
    } kind = Kind::Bios;
    void (*handler)() = nullptr;
    std::string where;
};
Target resolve(int vector, bool real_mode);

} // namespace vectors
