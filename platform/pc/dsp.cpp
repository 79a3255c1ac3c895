#include "dsp.h"

#include <algorithm>
#include <deque>

#include "bus.h"
#include "dma.h"
#include "pic.h"

namespace dsp {

namespace {

// Port offsets from the base port.
constexpr std::uint16_t RESET = 0x6, READ_DATA = 0xA, WRITE = 0xC, READ_STATUS = 0xE;

enum Command : std::uint8_t {
    DMA_OUTPUT = 0x14, // length - 1, low then high: 8-bit single-cycle output
    TIME_CONSTANT = 0x40,
    HIGH_SPEED_SIZE = 0x48, // length - 1, low then high
    HIGH_SPEED_OUTPUT = 0x91,
    HALT_DMA = 0xD0,
    SPEAKER_ON = 0xD1,
    SPEAKER_OFF = 0xD3,
    CONTINUE_DMA = 0xD4,
    SPEAKER_STATUS = 0xD8,
    VERSION = 0xE1,
};

constexpr std::uint8_t READY = 0xAA; // the data byte that ends a reset
constexpr std::uint8_t VERSION_MAJOR = 2, VERSION_MINOR = 1;
constexpr std::uint8_t BIT7 = 0x80, CLEAR = 0x00;
constexpr std::uint8_t SILENCE = 0x80; // the unsigned 8-bit level of no sound
// After a reset the 0xAA shows only on the third read of the status port, so that a driver's
// poll loop really turns; counted in reads, not in time, to keep every run alike.
constexpr int READY_AFTER = 2;

struct Output {
    bool active = false;
    bool high_speed = false; // takes no command until the block ends or a reset
    bool halted = false;
    int left = 0;              // bytes of the block still to play
    std::int64_t next_due = 0; // when the next byte is asked of the DMA channel
    std::int64_t halted_at = 0;
};

struct State {
    machine::Card card;
    bool powered = true;
    // The reset handshake.
    bool in_reset = false;
    int ready_in = 0;
    // The data port.
    std::deque<std::uint8_t> data;
    std::uint8_t last_data = 0;
    // The command port: busy for one read after each byte written.
    bool busy_next = false;
    std::uint8_t command = 0;
    int args_wanted = 0, args_got = 0;
    std::uint8_t args[2] = {0, 0};
    // What the commands set.
    std::uint8_t time_constant = 0;
    bool speaker = false;    // off after a reset, as on the card
    int high_speed_size = 1; // as if 0x48 0 0 had been sent
    Output out;
    bool line = false;
    std::int64_t now = 0; // the card's time at the last advance
    std::vector<Played> played;
};

State& state() {
    static State* s = new State;
    return *s;
}

void set_line(bool high) {
    State& s = state();
    s.line = high;
    pic::set_line(s.card.irq, high);
}

void play(std::uint8_t byte) {
    State& s = state();
    int period = period_of(s.time_constant);
    if (s.played.empty() || s.played.back().period != period) s.played.push_back({period, {}});
    s.played.back().bytes.push_back(byte);
}

// A block starts with its first byte due at once: t0 is the moment its last command byte came.
void start(bool high_speed, int length) {
    State& s = state();
    if (!s.powered) return;
    s.out = Output{true, high_speed, false, length, s.now, 0};
}

void stop() {
    State& s = state();
    s.out = Output{};
    set_line(false);
}

void execute(std::uint8_t command) {
    State& s = state();
    int length = (s.args[1] << 8 | s.args[0]) + 1;
    switch (command) {
    case TIME_CONSTANT: s.time_constant = s.args[0]; break;
    case DMA_OUTPUT: start(false, length); break;
    case HIGH_SPEED_SIZE: s.high_speed_size = length; break;
    case HIGH_SPEED_OUTPUT: start(true, s.high_speed_size); break;
    case HALT_DMA:
        if (s.out.active && !s.out.halted) {
            s.out.halted = true;
            s.out.halted_at = s.now;
        }
        break;
    case CONTINUE_DMA:
        if (s.out.halted) { // the block goes on where it stood: it ends later by the halt
            s.out.halted = false;
            s.out.next_due += s.now - s.out.halted_at;
        }
        break;
    case SPEAKER_ON: s.speaker = true; break;
    case SPEAKER_OFF: s.speaker = false; break;
    case SPEAKER_STATUS: s.data.push_back(s.speaker ? 0xFF : 0x00); break;
    case VERSION:
        s.data.push_back(VERSION_MAJOR);
        s.data.push_back(VERSION_MINOR);
        break;
    default: // commands this DSP does not know are ignored
        break;
    }
}

void write_command(std::uint8_t v) {
    State& s = state();
    s.busy_next = true;
    if (s.in_reset || (s.out.active && s.out.high_speed)) return;
    if (s.args_wanted) {
        s.args[s.args_got++] = v;
        if (s.args_got == s.args_wanted) {
            s.args_wanted = 0;
            execute(s.command);
        }
        return;
    }
    s.command = v;
    s.args_got = 0;
    switch (v) {
    case TIME_CONSTANT: s.args_wanted = 1; break;
    case DMA_OUTPUT:
    case HIGH_SPEED_SIZE: s.args_wanted = 2; break;
    default: execute(v);
    }
}

std::uint8_t read_busy() {
    State& s = state();
    if (s.out.active && s.out.high_speed) return BIT7;
    bool busy = s.busy_next;
    s.busy_next = false;
    return busy ? BIT7 : CLEAR;
}

// Writing 1 holds the DSP in reset: whatever it did stops. Writing 0 then lets it go, and it
// answers with 0xAA.
void write_reset(std::uint8_t v) {
    State& s = state();
    if (v & 1) {
        stop();
        s.in_reset = true;
        s.data.clear();
        s.args_wanted = 0;
        s.busy_next = false;
        s.speaker = false;
    } else if (s.in_reset) {
        s.in_reset = false;
        s.data.push_back(READY);
        s.ready_in = READY_AFTER;
    }
}

// The status port also acknowledges the card's 8-bit interrupt: the line goes low.
std::uint8_t read_status() {
    State& s = state();
    set_line(false);
    if (s.in_reset) return CLEAR;
    if (s.ready_in > 0) {
        --s.ready_in;
        return CLEAR;
    }
    return s.data.empty() ? CLEAR : BIT7;
}

// With nothing waiting the data port gives its last byte again.
std::uint8_t read_data() {
    State& s = state();
    if (s.ready_in == 0 && !s.data.empty()) {
        s.last_data = s.data.front();
        s.data.pop_front();
    }
    return s.last_data;
}

} // namespace

void power_on(const machine::Card& card) {
    State& s = state();
    s = State{};
    s.card = card;
    if (!card.present) return;
    auto port = [&](std::uint16_t offset) {
        return static_cast<std::uint16_t>(card.port + offset);
    };
    bus::attach(port(RESET), nullptr, write_reset);
    bus::attach(port(READ_DATA), read_data, nullptr);
    bus::attach(port(WRITE), read_busy, write_command);
    bus::attach(port(READ_STATUS), read_status, nullptr);
}

std::int64_t advance(std::int64_t t) {
    State& s = state();
    s.now = std::max(s.now, t);
    Output& o = s.out;
    while (o.active && !o.halted && o.next_due <= s.now) {
        if (o.left == 0) { // the block has played out: its last byte's time is over
            o = Output{};
            set_line(true);
            break;
        }
        int byte = dma::request(s.card.dma);
        if (byte < 0) {
            // The channel gives nothing: the card waits, and its time slips by the wait.
            o.next_due = s.now;
            return NEVER;
        }
        play(s.speaker ? static_cast<std::uint8_t>(byte) : SILENCE);
        --o.left;
        o.next_due += period_of(s.time_constant);
    }
    if (!o.active || o.halted) return NEVER;
    return o.next_due + std::int64_t{o.left} * period_of(s.time_constant);
}

bool playing() {
    return state().out.active;
}

void take_played(std::vector<Played>* into) {
    State& s = state();
    for (Played& p : s.played) into->push_back(std::move(p));
    s.played.clear();
}

void silence() {
    State& s = state();
    stop();
    s.powered = false;
}

} // namespace dsp
