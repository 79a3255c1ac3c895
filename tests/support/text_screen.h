// The text screen in the tests' hands: what text a picture of it shows, read back through the
// character generator's glyphs, and what text a console that puts bytes on the screen as DOS
// did would show after a program's output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/vga.h"

// The rows of text a picture of the text screen shows (640 x 400 colour indices), the blanks at
// the rows' ends left off: each cell is the first printable character whose glyph it shows,
// lit in any colour on colour 0; '?' for a cell that shows none.
inline std::vector<std::string> ReadTextPicture(const std::uint8_t* pixels, int width, int height) {
    std::vector<std::string> rows;
    if (width != vga::TEXT_WIDTH || height != vga::TEXT_HEIGHT) return rows;
    for (int r = 0; r < vga::TEXT_ROWS; ++r) {
        std::string row;
        for (int c = 0; c < vga::TEXT_COLUMNS; ++c) {
            char found = '?';
            for (int ch = ' '; ch < 127 && found == '?'; ++ch) {
                bool same = true;
                for (int y = 0; y < vga::GLYPH_HEIGHT && same; ++y)
                    for (int x = 0; x < vga::GLYPH_WIDTH && same; ++x) {
                        const bool lit =
                            vga::CHARACTER_ROM[ch * vga::GLYPH_HEIGHT + y] & (0x80 >> x);
                        const std::uint8_t p =
                            pixels[(r * vga::GLYPH_HEIGHT + y) * width + c * vga::GLYPH_WIDTH + x];
                        same = lit == (p != 0);
                    }
                if (same) found = static_cast<char>(ch);
            }
            row += found;
        }
        row.erase(row.find_last_not_of(' ') + 1);
        rows.push_back(row);
    }
    return rows;
}

// The rows a program's standard output leaves on a screen just cleared: a line feed starts the
// next row, a tab goes to the next column that is a multiple of 8, the 81st character of a row
// goes on the next, and past the 25th row the screen scrolls up.
inline std::vector<std::string> ScreenOf(const std::string& printed) {
    std::vector<std::string> rows(1);
    auto next_row = [&] {
        rows.emplace_back();
        if (rows.size() > static_cast<std::size_t>(vga::TEXT_ROWS)) rows.erase(rows.begin());
    };
    for (char c : printed) {
        if (c == '\n') {
            next_row();
            continue;
        }
        if (c == '\t') {
            do rows.back() += ' ';
            while (rows.back().size() % 8 != 0 && rows.back().size() < 80);
        } else {
            rows.back() += c;
        }
        if (rows.back().size() == static_cast<std::size_t>(vga::TEXT_COLUMNS)) next_row();
    }
    rows.resize(vga::TEXT_ROWS);
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}
