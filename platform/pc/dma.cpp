#include "dma.h"

#include <array>

#include "bus.h"
#include "machine.h"

namespace dma {

namespace {

// Controller ports; channel c's address is at 2c and its count at 2c + 1.
constexpr std::uint16_t STATUS = 0x08, SINGLE_MASK = 0x0A, MODE = 0x0B, CLEAR_FLIP_FLOP = 0x0C,
                        MASTER_CLEAR = 0x0D, CLEAR_MASKS = 0x0E, WRITE_MASKS = 0x0F;
// The PC's page register of each channel.
constexpr std::uint16_t PAGE_PORT[4] = {0x87, 0x83, 0x81, 0x82};

// Mode register fields.
constexpr std::uint8_t TRANSFER_TYPE = 0x0C, READ_MEMORY = 0x08, AUTO_INIT = 0x10, DECREMENT = 0x20;

struct Channel {
    std::uint16_t base_address = 0, base_count = 0;
    std::uint16_t address = 0, count = 0; // the current registers
    std::uint8_t page = 0, mode = 0;
    bool masked = true;
};

struct State {
    std::array<Channel, 4> channels;
    bool high_byte = false;  // the byte flip-flop: the next access is to the high byte
    std::uint8_t status = 0; // terminal count of each channel, cleared by a read
};

State& state() {
    static State* s = new State;
    return *s;
}

// The address and count registers are 16 bits reached a byte at a time, low byte first, as the
// flip-flop says; each access turns it over.
std::uint8_t read_word(const std::uint16_t& reg) {
    State& s = state();
    std::uint8_t v = static_cast<std::uint8_t>(s.high_byte ? reg >> 8 : reg);
    s.high_byte = !s.high_byte;
    return v;
}

// A write sets the base and the current register together.
void write_word(std::uint16_t& base, std::uint16_t& current, std::uint8_t v) {
    State& s = state();
    base = s.high_byte ? static_cast<std::uint16_t>((base & 0x00FF) | v << 8)
                       : static_cast<std::uint16_t>((base & 0xFF00) | v);
    current = base;
    s.high_byte = !s.high_byte;
}

} // namespace

void power_on() {
    state() = State{};
    for (int c = 0; c < 4; ++c) {
        auto at = static_cast<std::uint16_t>(2 * c);
        bus::attach(
            at, [c] { return read_word(state().channels[c].address); },
            [c](std::uint8_t v) {
                Channel& ch = state().channels[c];
                write_word(ch.base_address, ch.address, v);
            });
        bus::attach(
            static_cast<std::uint16_t>(at + 1),
            [c] { return read_word(state().channels[c].count); },
            [c](std::uint8_t v) {
                Channel& ch = state().channels[c];
                write_word(ch.base_count, ch.count, v);
            });
        bus::attach(
            PAGE_PORT[c], [c] { return state().channels[c].page; },
            [c](std::uint8_t v) { state().channels[c].page = v; });
    }
    bus::attach(
        STATUS,
        [] {
            std::uint8_t v = state().status;
            state().status = 0;
            return v;
        },
        nullptr);
    bus::attach(SINGLE_MASK, nullptr,
                [](std::uint8_t v) { state().channels[v & 3].masked = v & 4; });
    bus::attach(MODE, nullptr, [](std::uint8_t v) { state().channels[v & 3].mode = v; });
    bus::attach(CLEAR_FLIP_FLOP, nullptr, [](std::uint8_t) { state().high_byte = false; });
    bus::attach(MASTER_CLEAR, nullptr, [](std::uint8_t) {
        State& s = state();
        s.high_byte = false;
        s.status = 0;
        for (Channel& ch : s.channels) ch.masked = true;
    });
    bus::attach(CLEAR_MASKS, nullptr, [](std::uint8_t) {
        for (Channel& ch : state().channels) ch.masked = false;
    });
    bus::attach(WRITE_MASKS, nullptr, [](std::uint8_t v) {
        for (int c = 0; c < 4; ++c) state().channels[c].masked = v & (1u << c);
    });
}

int request(int channel) {
    State& s = state();
    Channel& ch = s.channels[channel & 3];
    if (ch.masked) return -1;
    // A channel not set to read memory hands the device nothing: the transfer counts on and the
    // card plays silence, so that a wrong mode is heard rather than read out of memory.
    int byte = 0x80;
    if ((ch.mode & TRANSFER_TYPE) == READ_MEMORY) {
        std::uint32_t linear = std::uint32_t{ch.page} << 16 | ch.address;
        byte = linear < machine::CONVENTIONAL_SIZE ? machine::get().conventional[linear] : 0xFF;
    }
    // The address counter has 16 bits: it wraps inside its 64 KiB page, never into the next.
    ch.address = static_cast<std::uint16_t>(ch.mode & DECREMENT ? ch.address - 1 : ch.address + 1);
    if (ch.count-- == 0) { // the count has passed 0: terminal count
        s.status = static_cast<std::uint8_t>(s.status | 1u << (channel & 3));
        if (ch.mode & AUTO_INIT) {
            ch.address = ch.base_address;
            ch.count = ch.base_count;
        } else {
            ch.masked = true;
        }
    }
    return byte;
}

} // namespace dma
