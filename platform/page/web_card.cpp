// The sound card in the page: the main flow's own platform calls move it on and take its
// interrupts (there are no threads to do it), and its sound goes to the page's Web Audio graph.
#include <mutex>

#include "platform/pc/backend.h"
#include "platform/pc/cpu.h"
#include "platform/pc/hardware.h"
#include "web.h"

// The page's side, in web.js.
extern "C" {
// The card played n bytes, unsigned 8-bit mono at rate Hz.
void plovik_page_audio(int rate, const std::uint8_t* bytes, int n);
// The card is off: what is queued plays out, nothing more comes.
void plovik_page_audio_close();
}

namespace web {

namespace {

std::int64_t wake = 0;          // when the card wants stepping again, host microseconds
std::uint64_t seen = ~0ull;     // the monitor's generation at the last step; a port write moves it
constexpr int MAX_IN_A_ROW = 4; // interrupts taken in one call before the program goes on

} // namespace

void step_card(std::int64_t now_us) {
    if (cpu::in_interrupt()) return;
    cpu::Monitor& m = cpu::monitor();
    std::unique_lock<std::mutex> hold(m.lock);
    if (m.generation == seen && now_us < wake) return;
    for (int taken = 0; taken < MAX_IN_A_ROW; ++taken) {
        seen = m.generation;
        hold.unlock();
        hardware::Step step = hardware::pump();
        hold.lock();
        wake = step.wake;
        if (!step.interrupt || m.main_if_off) return;
        // The handler's own port writes start the next block: step again at once after it.
        hardware::deliver(hold);
        wake = 0;
    }
}

// Without threads nothing else writes the generation: it is read without the lock.
bool card_changed() {
    return cpu::monitor().generation != seen;
}

std::int64_t card_wake() {
    return wake;
}

} // namespace web

namespace audio {

// The host's audio device is the page's: the bytes go to its worklet, which plays them at the
// card's rate once a person's click or key has let the page make sound.
bool device_play(std::uint32_t rate, const std::uint8_t* bytes, std::size_t n, std::string*) {
    plovik_page_audio(static_cast<int>(rate), bytes, static_cast<int>(n));
    return true;
}

void device_close() {
    plovik_page_audio_close();
}

// The page's audio graph keeps its latency and its queue to itself.
std::uint32_t device_latency_ms() {
    return 0;
}

std::size_t device_queued() {
    return 0;
}

void device_thread_done() {} // the page has no hardware thread, and keeps nothing per thread

} // namespace audio
