// What the set-up and the playback halves of the driver share: the card's ports and commands,
// and the driver's private state.
#pragma once

#include <atomic>
#include <cstdint>

#include "../platform/dos/dos.h"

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

// --- Set-up state (sb.cpp)
extern bool sb_params_ok; // BLASTER named a line and channel the driver can program
extern std::int32_t HIGHSPEED;
extern dos::_go32_dpmi_seginfo dosmem, rm_si, pm_si, oldirq_rm, oldirq_pm;
extern dos::_go32_dpmi_registers rm_regs;
extern bool dosmem_held, rm_si_held, pm_si_held;
extern std::uint32_t sb_buf[2]; // linear addresses of the two DMA buffers, 64 KB-aligned

// --- Playback state (sbplay.cpp); from the first piece on only the handler changes it
extern const std::uint8_t* sb_icurdata;
extern std::int32_t sb_icurlength;
extern const std::uint8_t* sb_curdata;
extern std::uint32_t sb_curlength;
extern std::int32_t sb_buflen[2];
extern std::int32_t sb_bufnum;
extern std::atomic<std::int32_t> sb_doit; // written by the main flow, read by the handler

// Sends one byte to the DSP once it takes one. The wait has no bound: a card that stops answering
// stops the program here. Shut-down sends no command, so quitting never waits on it.
void sb_write_dsp(std::uint8_t value);

} // namespace sb
