// The Sound Blaster driver and the keyboard-buffer helper that shares its module.
#pragma once

#include <atomic>
#include <cstdint>

namespace sb {

// The card as the driver uses it. sb_init sets all three: the line and channel from BLASTER
// (7 and 1 without it), the port from the probe (0 when no card answered).
extern std::int32_t sb_ioaddr;  // the DSP's base port
extern std::int32_t sb_irq;     // interrupt line on the master 8259, 0 to 7; vector sb_irq + 8
extern std::int32_t sb_dmachan; // 8-bit DMA channel of the first 8237, 0 to 3

// 1 from the moment a piece is started until the interrupt handler, asked to stop, starts none.
// Both flows read and write it whole.
extern std::atomic<std::int32_t> sb_dma_active;

} // namespace sb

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

// Empties the BIOS keyboard buffer: its head word is copied into its tail word.
void kbclear();
