// The Sound Blaster driver.
#pragma once

#include <atomic>
#include <cstdint>

#include "../platform/dos/dos.h"

namespace sb {

// A word that the main flow and the card's interrupt handler both read and write, always whole:
// atomic, and yet copied by value, so that the driver's state resets by assignment.
class Shared {
  public:
    constexpr Shared() = default;
    Shared(const Shared& other) : word_(other.load()) {}
    Shared& operator=(const Shared& other) { return *this = other.load(); }
    Shared& operator=(std::int32_t value) {
        word_.store(value);
        return *this;
    }
    operator std::int32_t() const { return load(); }
    std::int32_t load() const { return word_.load(); } // read from memory afresh every time

  private:
    std::atomic<std::int32_t> word_{0};
};

// The driver's state, all of it, under the names the driver has always used. It starts as at
// load, nothing held; ResetState puts it back there by value.
struct State {
    // --- The card as the driver uses it: sb_init sets all three, the line and channel from
    // BLASTER (7 and 1 without it), the port from the probe (0 when no card answered).
    std::int32_t sb_ioaddr = 0;  // the DSP's base port
    std::int32_t sb_irq = 0;     // interrupt line on the master 8259, 0 to 7; vector sb_irq + 8
    std::int32_t sb_dmachan = 0; // 8-bit DMA channel of the first 8237, 0 to 3

    // --- Set-up (sb.cpp)
    bool sb_params_ok = false;  // BLASTER named a line and channel the driver can program
    std::int32_t HIGHSPEED = 0; // the sample rate needs the DSP's high-speed mode
    dos::_go32_dpmi_seginfo dosmem{}, rm_si{}, pm_si{}, oldirq_rm{}, oldirq_pm{};
    dos::_go32_dpmi_registers rm_regs{};
    bool dosmem_held = false, rm_si_held = false, pm_si_held = false;
    std::uint32_t sb_buf[2] = {0, 0}; // linear addresses of the two DMA buffers, 64 KB-aligned

    // --- Playback (sbplay.cpp); from the first piece on only the handler changes it
    const std::uint8_t* sb_icurdata = nullptr;
    std::int32_t sb_icurlength = 0;
    const std::uint8_t* sb_curdata = nullptr;
    std::uint32_t sb_curlength = 0;
    std::int32_t sb_buflen[2] = {0, 0};
    std::int32_t sb_bufnum = 0;
    Shared sb_doit; // written by the main flow, read by the handler
    // 1 from the moment a piece is started until the interrupt handler, asked to stop, starts
    // none.
    Shared sb_dma_active;
};
extern State state;

// The driver's state as at load, nothing held (for the tests: the machine is reset beside it,
// so nothing the state named is still hooked or allocated).
void ResetState();

// --- Set-up and release ------------------------------------------------------------------------

// Reads BLASTER, finds the card, takes its two DMA buffers and hooks its interrupt for both
// real-mode and protected-mode delivery. The DSP's base port when sound is ready; 0 otherwise,
// with nothing held and no vector changed.
std::int32_t sb_init();
// Stops what plays, puts both vectors back and releases the hooks and the buffers. 1 when all
// was released or nothing was held; 0, with "Unable to free dos memory" printed, when the
// block could not be given back.
std::int32_t sb_cleanup();

void sb_getparams();                    // sb_irq, sb_dmachan (and a port) from BLASTER
std::int32_t sb_initcard();             // the first candidate port whose DSP answers, else 0
std::int32_t sb_read_dac(std::int32_t); // the DSP's data byte, once it says one waits (bounded)
std::int32_t sb_reset();                // resets the DSP at sb_ioaddr; the last byte read
void sb_voice(std::int32_t on);         // speaker on (non-zero) or off
void sb_set_sample_rate(std::uint32_t rate); // the time constant; high speed above 37,000 Hz
std::int32_t sb_init_buffers();              // 1 when the conventional-memory block was had
void sb_install_interrupts(void (*handler)());
void sb_install_rm_interrupt(void (*handler)());
void sb_install_pm_interrupt(void (*handler)());
void sb_cleanup_ints();
void sb_cleanup_rm_interrupt();
void sb_cleanup_pm_interrupt();

// --- Playback ----------------------------------------------------------------------------------

// Plays length bytes of 8-bit unsigned mono at rate, in the background, repeated without end.
// A sound already playing first plays its piece in progress to the end; the new one then starts
// from its first byte. A sound without bytes is refused: nothing changes.
void SoundPlay(std::uint32_t rate, const std::uint8_t* data, std::int32_t length);
void sb_play(const std::uint8_t* data, std::int32_t length);
void sb_fill_buffer(std::int32_t i); // the next piece of the sound into buffer i
void sb_play_buffer(std::int32_t i); // starts buffer i, unless a stop was asked for
void sb_intr_play();                 // the card's interrupt: swap buffers, refill the finished one
std::int32_t sb_read_counter();      // the DMA channel's current count

} // namespace sb
