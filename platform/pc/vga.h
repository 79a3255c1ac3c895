// The VGA's text mode: 80 x 25 character cells in video memory, drawn by the character
// generator in the colours of the cells' attributes, as the monitor shows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vga {

constexpr int TEXT_COLUMNS = 80, TEXT_ROWS = 25;
constexpr int GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16;
constexpr int TEXT_WIDTH = TEXT_COLUMNS * GLYPH_WIDTH; // 640
constexpr int TEXT_HEIGHT = TEXT_ROWS * GLYPH_HEIGHT;  // 400

// Text memory at B800:0000 in conventional memory: a cell is two bytes, the character (code page
// 437) and its attribute (bits 0 to 3 the foreground colour, 4 to 6 the background, 7 blinking).
constexpr std::uint32_t TEXT_MEMORY = 0xB8000;
constexpr std::size_t TEXT_BYTES = TEXT_COLUMNS * TEXT_ROWS * 2;
// What a mode set leaves in every cell: a blank, light grey on black.
constexpr std::uint8_t BLANK = ' ', NORMAL = 0x07;

// The character generator: 16 bytes per character, a byte per glyph row from the top, bit 7
// the leftmost pixel. Made at build time from a console font (tools/vgafont.cpp).
extern const std::uint8_t CHARACTER_ROM[256 * 16];

// The 16 colours of the attributes as DAC registers 0 to 15 at 6-bit levels, as the BIOS sets
// them for the text mode; the other registers black.
extern const std::array<std::uint8_t, 768> TEXT_COLOURS;

// The cells (TEXT_BYTES of text memory) drawn into pixels (TEXT_WIDTH x TEXT_HEIGHT, row after
// row), each pixel the index of its colour in TEXT_COLOURS. A blinking cell shows as lit.
void draw_text(const std::uint8_t* cells, std::uint8_t* pixels);
// One row of such a picture drawn over with text in the given attribute, blanks after it to the
// row's end: a display's own line, which text memory never holds.
void draw_line(const char* text, std::uint8_t attribute, int row, std::uint8_t* pixels);

} // namespace vga
