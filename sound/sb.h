// The Sound Blaster driver and the keyboard-buffer helper that shares its module.
#pragma once

#include <cstdint>

extern std::int32_t sb_ioaddr, sb_irq, sb_dmachan;

// The DSP's base port when a card was found and set up, else 0 (nothing held).
std::int32_t sb_init();
// Releases what sb_init took; 1 when all was released or nothing was held.
std::int32_t sb_cleanup();
// Plays a sample in the background, repeated without end.
void SoundPlay(std::uint32_t rate, const std::uint8_t* data, std::int32_t length);

// Empties the BIOS keyboard buffer: its head word is copied into its tail word.
void kbclear();
