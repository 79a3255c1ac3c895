// The platform's own controls: for the tests, the tools and the backends. The program itself never
// includes this header; it reaches the platform only through dos.h.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class VideoMode { Text, Vga13h, Driver };

// Puts the whole machine back as it is at power-on and reads the PLOVIK_ settings again:
// conventional memory cleared, text mode, DAC black, keyboard empty, clock unstarted.
void reset();

VideoMode video_mode();
int screen_width();  // 0 in text mode
int screen_height(); // 0 in text mode

// The 256 DAC registers, red, green, blue each, at 6-bit levels.
const std::uint8_t* dac();

// Direct view of conventional memory (1 MiB), for checks.
std::uint8_t* conventional_memory();

// Puts one key word (scan code << 8 | character) into the BIOS keyboard buffer, as the keyboard
// interrupt does; a full buffer (15 keys) drops it. Returns false when dropped.
bool push_key(std::uint16_t word);

// Turns a key name of a key script (one printable character, TAB, ESC, ENTER, SPACE, UP, DOWN,
// LEFT, RIGHT) into its key word; 0 when the name is not known.
std::uint16_t key_word(const std::string& name);

// Replaces the key script (format of PLOVIK_KEYS) and the pass that gets ESC (0: never).
// Returns false with a message in error when the script cannot be read.
bool set_key_script(const std::string& script, std::string* error);
void set_quit_pass(int pass);

// Writes the frame buffer through the DAC as an indexed-colour PNG. Returns false on failure.
bool dump_png(const std::string& path);

} // namespace host
