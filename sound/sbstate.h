// What the set-up and the playback halves of the driver share beside their state (sb.h): the
// card's ports and commands, and the DSP write primitive.
#pragma once

#include <cstdint>

namespace sb {

// The DSP's ports, as offsets from sb_ioaddr.
constexpr int DSP_RESET = 0x6;   // write 1, wait, write 0
constexpr int DSP_DATA = 0xA;    // read: a data byte, 0xAA after a reset
constexpr int DSP_COMMAND = 0xC; // read: bit 7 busy; write: a command or argument byte
constexpr int DSP_STATUS = 0xE;  // read: bit 7 a data byte waits; also acknowledges the interrupt
constexpr std::uint8_t DSP_BUSY = 0x80, DSP_READY = 0x80, DSP_RESET_ANSWER = 0xAA;

// DSP commands.
constexpr std::uint8_t DSP_TIME_CONSTANT = 0x40; // + one byte
constexpr std::uint8_t DSP_SPEAKER_ON = 0xD1, DSP_SPEAKER_OFF = 0xD3;
constexpr std::uint8_t DSP_OUTPUT_8 = 0x14;      // + length - 1, normal speed, single cycle
constexpr std::uint8_t DSP_BLOCK_SIZE = 0x48;    // + length - 1, for a high-speed transfer
constexpr std::uint8_t DSP_HIGHSPEED_OUT = 0x91; // starts the high-speed single-cycle output

// The first 8237 and its page registers.
constexpr std::uint16_t DMA_MASK = 0x0A, DMA_MODE = 0x0B, DMA_FLIPFLOP = 0x0C;
constexpr std::uint8_t DMA_MASK_ON = 4;        // + channel
constexpr std::uint8_t DMA_SINGLE_READ = 0x48; // + channel: single, increment, memory to device
constexpr std::uint16_t DMA_PAGE[4] = {0x87, 0x83, 0x81, 0x82};

// The master 8259.
constexpr std::uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
constexpr std::uint8_t PIC_EOI = 0x20;

constexpr std::uint32_t PIECE = 16000; // bytes per DMA transfer
constexpr std::uint32_t DOSMEM_PARAGRAPHS = 0x3000;

// Sends one byte to the DSP once it takes one. The wait has no bound: a card that stops answering
// stops the program here. Shut-down sends no command, so quitting never waits on it.
void sb_write_dsp(std::uint8_t value);

} // namespace sb
