// The platform's own controls: for the tests, the tools and the hosts. The emulated PC and the
// services implement them (the frame dumps, dump_png, are the hosts'). The program itself never
// includes this header (cmake/check_layers.cmake keeps it so); it reaches the platform only
// through platform/dos/dos.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class VideoMode { Text, Vga13h, Driver };

// Puts the whole machine back as it is at power-on and reads the PLOVIK_ settings again:
// conventional memory cleared (but for the BIOS's vector table and data area), text mode, DAC
// black, keyboard empty, clock unstarted, the sound hardware powered on afresh.
void reset();

VideoMode video_mode();
int screen_width();  // 0 in text mode
int screen_height(); // 0 in text mode

// The 256 DAC registers, red, green, blue each, at 6-bit levels.
const std::uint8_t* dac();

// --- The text screen -----------------------------------------------------------------------------
// The text mode's video memory, where DOS's console puts what the program writes to its standard
// output (platform/pc/vga.h has its layout): 80 x 25 cells of a character (code page 437) and its
// attribute, row after row, at B800:0000 of conventional memory. In a graphics mode it holds what
// the console wrote since, unseen, until the next text mode clears it.
const std::uint8_t* text_cells();
// The cursor's column (0 to 79) and row (0 to 24).
void text_cursor(int* column, int* row);
// The text screen as the monitor shows it: 640 x 400 colour indices, row after row, and the DAC
// registers of its 16 colours (6-bit levels). What a display shows, and a screenshot saves, in
// the text mode.
void text_picture(std::vector<std::uint8_t>* pixels, std::array<std::uint8_t, 768>* colours);

// Direct view of conventional memory (1 MiB), for checks.
std::uint8_t* conventional_memory();

// Puts one key word (scan code << 8 | character) into the BIOS keyboard buffer, as the keyboard
// interrupt does; a full buffer (15 keys) drops it. Returns false when dropped.
bool push_key(std::uint16_t word);

// Turns a key name of a key script (one printable character, TAB, ESC, ENTER, SPACE, UP, DOWN,
// LEFT, RIGHT, or a key word in hexadecimal such as 0x3B00) into its key word; 0 when the name
// is not known.
std::uint16_t key_word(const std::string& name);
// The name a recorded run gives a key word: the character or the name of a key the program
// reads the same way, else the word in hexadecimal (0x3B00).
std::string key_name(std::uint16_t word);

// Replaces the key script (format of PLOVIK_KEYS, with its show marks) and the pass that gets ESC
// (0: never).
// Returns false with a message in error when the script cannot be read.
bool set_key_script(const std::string& script, std::string* error);
void set_quit_pass(int pass);

// Writes the frame buffer through the DAC as an indexed-colour PNG. Returns false on failure.
bool dump_png(const std::string& path);
// The same for any picture: width x height palette indices, row after row, through the 256 DAC
// registers given (6-bit levels, widened so that 63 becomes 255).
bool write_png(const std::string& path, const std::uint8_t* pixels, int width, int height,
               const std::uint8_t* dac);

// --- The sound hardware --------------------------------------------------------------------------
// The card, its DMA channel and the interrupt controller run on a clock of their own; reset() and
// the end of the process power them off. PLOVIK_CARD, PLOVIK_AUDIO and PLOVIK_TRACE are read again
// by reset().

// Stops the card where it is, closes the audio device, and completes the trace and audio
// capture files on disk. The machine is otherwise untouched; safe to call at any time. Until the
// next reset() the ports still answer, but the card plays nothing and raises no interrupt.
void power_off();

// The card's clock: scale > 0 runs it at scale times real time (1 is the machine's own speed);
// 0 stops it, so that only advance_card moves it.
void set_card_clock(double scale);
// With the clock stopped: moves the card's time on by the given microseconds, and returns once
// the card, and every interrupt handler it raised in that time, has caught up. The card moves
// event by event: a handler sees the card's time of its own interrupt, and what it starts plays
// from there. An interrupt held off (interrupts disabled, the line masked or waiting for the end
// of interrupt) does not hold advance_card up: it comes once the hold is lifted, and
// advance_card(0) then waits for its handler. Does nothing while the clock runs.
void advance_card(std::int64_t microseconds);

// Makes the program's flow count as inside a BIOS or DOS service, as while it waits in getch:
// an interrupt then arrives through the real-mode vector.
void set_in_bios(bool inside);

// What is hooked and held, for checks.
std::uint32_t real_mode_vector(int vector);      // segment << 16 | offset
std::uint64_t protected_mode_vector(int vector); // selector << 32 | offset
int callbacks_held();                            // real-mode callbacks
int wrappers_held();                             // protected-mode wrappers
int dos_blocks_held();                           // conventional-memory blocks

// Makes the next request of a service fail with the given error code, once.
enum class Fault { RealModeCallback, IretWrapper, FreeDosMemory };
void fail_next(Fault service, int code);

} // namespace host
