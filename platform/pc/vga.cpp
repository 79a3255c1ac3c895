#include "vga.h"

namespace vga {

namespace {

// The colours of the attributes as the VGA's default registers hold them: each of red, green and
// blue at two thirds of full, the intensity bit adds a third to all three, and brown (colour 6)
// has its green at a third.
constexpr std::array<std::uint8_t, 768> MakeColours() {
    std::array<std::uint8_t, 768> dac{};
    for (int c = 0; c < 16; ++c) {
        const int bright = c & 8 ? 21 : 0;
        const int red = c & 4 ? 42 : 0, green = c & 2 ? 42 : 0, blue = c & 1 ? 42 : 0;
        dac[3 * c] = static_cast<std::uint8_t>(red + bright);
        dac[3 * c + 1] = static_cast<std::uint8_t>(c == 6 ? 21 : green + bright);
        dac[3 * c + 2] = static_cast<std::uint8_t>(blue + bright);
    }
    return dac;
}

} // namespace

constinit const std::array<std::uint8_t, 768> TEXT_COLOURS = MakeColours();

namespace {

void draw_cell(std::uint8_t character, std::uint8_t attribute, int column, int row,
               std::uint8_t* pixels) {
    const std::uint8_t* glyph = CHARACTER_ROM + character * GLYPH_HEIGHT;
    const std::uint8_t fore = attribute & 0x0F, back = (attribute >> 4) & 0x07;
    for (int y = 0; y < GLYPH_HEIGHT; ++y) {
        std::uint8_t* out = pixels + static_cast<std::size_t>(row * GLYPH_HEIGHT + y) * TEXT_WIDTH +
                            column * GLYPH_WIDTH;
        for (int x = 0; x < GLYPH_WIDTH; ++x) out[x] = glyph[y] & (0x80 >> x) ? fore : back;
    }
}

} // namespace

void draw_text(const std::uint8_t* cells, std::uint8_t* pixels) {
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int column = 0; column < TEXT_COLUMNS; ++column) {
            const std::uint8_t* cell = cells + 2 * (row * TEXT_COLUMNS + column);
            draw_cell(cell[0], cell[1], column, row, pixels);
        }
}

void draw_line(const char* text, std::uint8_t attribute, int row, std::uint8_t* pixels) {
    bool ended = false;
    for (int column = 0; column < TEXT_COLUMNS; ++column) {
        ended = ended || text[column] == '\0';
        draw_cell(ended ? BLANK : static_cast<std::uint8_t>(text[column]), attribute, column, row,
                  pixels);
    }
}

} // namespace vga
