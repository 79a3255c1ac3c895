// What the page backend's files share.
#pragma once

#include <cstdint>

namespace web {

// The sound card, which no thread moves on here: brings it up to now (host microseconds, the
// steady clock's) when it is due or a port write changed it, hands the page what it played, and
// runs the interrupt it raised, as the processor would between two instructions. Called from the
// main flow's platform calls. Inside a handler it does nothing; with interrupts disabled it moves
// the card on but runs no handler.
void step_card(std::int64_t now_us);

// Whether a port write changed the card since it was last stepped: then it is stepped at once,
// whenever the clock was last read.
bool card_changed();

// When the card wants stepping next, host microseconds; dsp::NEVER while it waits for nothing.
std::int64_t card_wake();

} // namespace web
