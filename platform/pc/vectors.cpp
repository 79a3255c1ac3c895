/*
 * Keeps the interrupt vectors of both processor modes and tells where an interrupt ends up. The
 * real-mode table lives in the machine's conventional memory, while the protected-mode table and
 * the two hook tables sit in one shared state. Taking a hook yields an address, which has an
 * effect only once it is written into a vector; resolving turns the vector's address back into a
 * slot and from there into the handler. Power-on fills the tables and must come before the first
 * resolve. The host functions at the end take the bus lock themselves, where the rest expects it
 * held.
 */
#include "vectors.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "bus.h"
#include "cpu.h"
#include "machine.h"

namespace vectors {

namespace {

// Callbacks live in the extender's own real-mode code, below the memory that DOS hands out. A
// host offers at least 16.
constexpr std::uint16_t CALLBACK_SEGMENT = 0x0F80, CALLBACK_STRIDE = 0x10;
constexpr int CALLBACKS = 16;
// The callbacks fill 0xF800 up to 0xF900, so the DOS pool may start no lower than that.
static_assert((CALLBACK_SEGMENT << 4) + CALLBACKS * CALLBACK_STRIDE <= machine::DOS_POOL_START);
// Wrappers are code the extender's library builds in the program's own space.
constexpr std::uint32_t WRAPPER_BASE = 0x00400000, WRAPPER_STRIDE = 0x100;
constexpr int WRAPPERS = 64;
// The extender's default entry of each protected-mode vector.
constexpr std::uint32_t DEFAULT_BASE = 0x2000, DEFAULT_STRIDE = 8;

// The flag alone says whether a slot is taken; a null handler does not make it free.
struct Hook {
    bool held = false;
    void (*handler)() = nullptr;
};

struct State {
    std::array<Hook, CALLBACKS> callbacks;
    std::array<Hook, WRAPPERS> wrappers;
    std::array<PmVector, 256> pm;
};

// Never deleted, so it stays usable while static objects are destroyed at exit.
State& state() {
    static State* s = new State;
    return *s;
}

// The first free hook of a table, taken for handler; -1 when every one is held.
template <std::size_t N> int take_hook(std::array<Hook, N>& table, void (*handler)()) {
    // The lowest free slot goes first, so a released address is soon handed out again, and a
    // vector still holding it then reaches the new handler.
    for (std::size_t slot = 0; slot < N; ++slot) {
        if (table[slot].held) continue;
        table[slot] = {true, handler};
        return static_cast<int>(slot);
    }
    return -1;
}

// Gives the hook at slot back; false when slot names no hook that is held.
template <std::size_t N> bool release_hook(std::array<Hook, N>& table, int slot) {
    // Only the lower bound is tested: both lookups return -1 or a slot inside their table.
    if (slot < 0 || !table[slot].held) return false;
    table[slot] = {};
    return true;
}

std::uint16_t callback_offset(int slot) {
    return static_cast<std::uint16_t>(slot * CALLBACK_STRIDE);
}
std::uint32_t wrapper_entry(int slot) {
    return WRAPPER_BASE + static_cast<std::uint32_t>(slot) * WRAPPER_STRIDE;
}

// The slot a real-mode address or a wrapper entry belongs to, or -1.
int callback_at(std::uint16_t segment, std::uint16_t offset) {
    // The segment must match exactly and the offset must be an entry's first byte: 0F80:0020 is
    // slot 2, 0F80:0021 is none.
    if (segment != CALLBACK_SEGMENT || offset % CALLBACK_STRIDE) return -1;
    int slot = offset / CALLBACK_STRIDE;
    return slot < CALLBACKS ? slot : -1;
}
int wrapper_at(std::uint32_t offset) {
    // The lower bound comes first, since the unsigned subtraction would wrap. 0x00400300 gives
    // slot 3.
    if (offset < WRAPPER_BASE || (offset - WRAPPER_BASE) % WRAPPER_STRIDE) return -1;
    std::uint32_t slot = (offset - WRAPPER_BASE) / WRAPPER_STRIDE;
    return slot < WRAPPERS ? static_cast<int>(slot) : -1;
}

Target resolve_rm(int vector) {
    std::uint32_t v = read_rm(vector);
    auto segment = static_cast<std::uint16_t>(v >> 16), offset = static_cast<std::uint16_t>(v);
    int slot = callback_at(segment, offset);
    // A vector left pointing at a released callback fails this test and ends as Nowhere.
    if (slot >= 0 && state().callbacks[slot].held)
        return {Target::Kind::Handler, state().callbacks[slot].handler, {}};
    // Any offset in the BIOS segment counts; an empty Target has the kind Bios.
    if (segment == BIOS_SEGMENT) return {};
    char where[64];
    std::snprintf(where, sizeof where, "real-mode vector %04x:%04x", segment, offset);
    return {Target::Kind::Nowhere, nullptr, where};
}

} // namespace

std::uint32_t read_rm(int vector) {
    // Vector 8 has its offset at 0x20 and its segment at 0x22.
    auto at = static_cast<std::uint32_t>(vector) * 4;
    return std::uint32_t{machine::peek16(at + 2)} << 16 | machine::peek16(at);
}

void write_rm(int vector, std::uint16_t segment, std::uint16_t offset) {
    auto at = static_cast<std::uint32_t>(vector) * 4;
    machine::poke16(at, offset);
    machine::poke16(at + 2, segment);
}

bool take_callback(void (*handler)(), std::uint16_t* segment, std::uint16_t* offset) {
    const int slot = take_hook(state().callbacks, handler);
    if (slot < 0) return false;
    *segment = CALLBACK_SEGMENT;
    *offset = callback_offset(slot);
    return true;
}

bool release_callback(std::uint16_t segment, std::uint16_t offset) {
    return release_hook(state().callbacks, callback_at(segment, offset));
}

bool take_wrapper(void (*handler)(), std::uint32_t* entry) {
    const int slot = take_hook(state().wrappers, handler);
    if (slot < 0) return false;
    *entry = wrapper_entry(slot);
    return true;
}

bool release_wrapper(std::uint32_t entry) {
    return release_hook(state().wrappers, wrapper_at(entry));
}

PmVector read_pm(int vector) {
    return state().pm[vector];
}

void write_pm(int vector, PmVector target) {
    state().pm[vector] = target;
}

void power_on() {
    State& s = state();
    s = State{};
    for (int v = 0; v < 256; ++v) {
        write_rm(v, BIOS_SEGMENT, BIOS_UNEXPECTED);
        // Each vector gets a default entry of its own, vector 8 at 0x2040, so that resolve can
        // tell the number from the offset.
        s.pm[v] = {EXTENDER_CS, DEFAULT_BASE + static_cast<std::uint32_t>(v) * DEFAULT_STRIDE};
    }
}

Target resolve(int vector, bool real_mode) {
    if (real_mode) return resolve_rm(vector);
    const PmVector& pm = state().pm[vector & 0xFF];
    if (pm.selector == PROGRAM_CS) {
        int slot = wrapper_at(pm.offset);
        if (slot >= 0 && state().wrappers[slot].held)
            return {Target::Kind::Handler, state().wrappers[slot].handler, {}};
    }
    // The number comes from the entry, not from the vector asked about: if vector 9 holds 0x2040,
    // the real-mode vector 8 decides.
    if (pm.selector == EXTENDER_CS && pm.offset >= DEFAULT_BASE &&
        (pm.offset - DEFAULT_BASE) % DEFAULT_STRIDE == 0 &&
        (pm.offset - DEFAULT_BASE) / DEFAULT_STRIDE < 256) {
        // The extender's default passes the interrupt down to the real-mode vector it is for.
        return resolve_rm(static_cast<int>((pm.offset - DEFAULT_BASE) / DEFAULT_STRIDE));
    }
    char where[64];
    std::snprintf(where, sizeof where, "protected-mode vector %04x:%08x", pm.selector, pm.offset);
    return {Target::Kind::Nowhere, nullptr, where};
}

} // namespace vectors

namespace host {

using vectors::state;

std::uint32_t real_mode_vector(int vector) {
    machine::get();
    std::lock_guard<std::mutex> hold(bus::lock());
    return vectors::read_rm(vector & 0xFF);
}

// The selector goes above the 32 offset bits: 0010:00002040 comes back as 0x1000002040.
std::uint64_t protected_mode_vector(int vector) {
    machine::get();
    std::lock_guard<std::mutex> hold(bus::lock());
    const auto& pm = state().pm[vector & 0xFF];
    return std::uint64_t{pm.selector} << 32 | pm.offset;
}

// The caller must not hold the bus lock already, as a std::mutex cannot be locked twice by one
// thread.
int callbacks_held() {
    machine::get();
    std::lock_guard<std::mutex> hold(bus::lock());
    int n = 0;
    for (const auto& h : state().callbacks) n += h.held;
    return n;
}

int wrappers_held() {
    machine::get();
    std::lock_guard<std::mutex> hold(bus::lock());
    int n = 0;
    for (const auto& h : state().wrappers) n += h.held;
    return n;
}

// A second call for the same service replaces the code set before.
void fail_next(Fault service, int code) {
    machine::get().faults[service] = code;
}

} // namespace host
