// The Sound Blaster's DSP at its base port (a 2.01 DSP, the first with high-speed output): the
// reset handshake, the command bytes, and 8-bit output by DMA. Every function here is called with
// the bus lock held.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "machine.h"

namespace dsp {

constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();

// Bytes the card played, in order, at one rate: a byte every period microseconds.
struct Played {
    int period = 0;
    std::vector<std::uint8_t> bytes;
};

// The card as its jumpers set it, its ports on the bus (none when the card is not present),
// silent, its line low.
void power_on(const machine::Card& card);

// Brings the card up to time t (microseconds of the card's clock): every byte due by then is
// asked of its DMA channel and played, and at the end of a block the card raises its line.
// Returns when the block in progress ends if nothing holds it up, else NEVER.
std::int64_t advance(std::int64_t t);

// True while a transfer is under way (also while it waits for its DMA channel).
bool playing();

// Hands over what was played since the last call.
void take_played(std::vector<Played>* into);

// Stops any transfer, lowers the line and starts no other: the card without power.
void silence();

// The byte period that a time constant gives, at both speeds: 256 - T microseconds.
constexpr int period_of(std::uint8_t time_constant) {
    return 256 - time_constant;
}

} // namespace dsp
