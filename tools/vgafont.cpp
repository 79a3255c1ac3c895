// vgafont FONT.psf OUT.cpp [NAME]: the VGA's character generator for the emulated PC, out of a
// console font of 8 x 16 glyphs (PSF version 1 or 2, with its table of Unicode characters); NAME
// is the font as the generated file names it.
//
// The PC's text mode shows the 256 characters of code page 437. A console font of today orders
// its glyphs its own way and says which Unicode characters each one draws, so every byte of the
// code page is looked up by its Unicode character; a character the font has no glyph for takes
// the font's replacement glyph (U+FFFD), or else its question mark. OUT.cpp defines
// vga::CHARACTER_ROM, 16 bytes per character, one per glyph row from the top, bit 7 leftmost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "files.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    cli::Fail("vgafont", message);
}

// Code page 437: the Unicode character of every byte. The control bytes have glyphs of their own
// on the PC's screen.
constexpr char32_t CP437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr int ROWS = 16; // an 8 x 16 glyph is 16 bytes

struct Font {
    std::vector<std::uint8_t> glyphs; // count x ROWS bytes
    std::map<char32_t, int> glyph_of; // the first glyph that draws a character
};

std::uint32_t Word32(const std::string& d, std::size_t at) {
    return static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8 |
           static_cast<std::uint8_t>(d[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d[at + 3])) << 24;
}

// One UTF-8 character at d[*at], moved past; false at a byte that starts none.
bool Utf8(const std::string& d, std::size_t* at, char32_t* c) {
    const auto lead = static_cast<std::uint8_t>(d[*at]);
    const int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0 || *at + more >= d.size()) return false;
    *c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) *c = *c << 6 | (static_cast<std::uint8_t>(d[*at + k]) & 0x3F);
    *at += 1 + more;
    return true;
}

Font Read(const std::string& d) {
    Font font;
    std::size_t count = 0, height = 0, size = 0, at = 0;
    bool v2 = false, table = false;
    if (d.size() >= 4 && d[0] == '\x36' && d[1] == '\x04') {
        const auto mode = static_cast<std::uint8_t>(d[2]);
        count = mode & 1 ? 512 : 256;
        height = size = static_cast<std::uint8_t>(d[3]);
        table = mode & 6;
        at = 4;
    } else if (d.size() >= 32 && Word32(d, 0) == 0x864AB572) {
        v2 = true;
        at = Word32(d, 8);
        table = Word32(d, 12) & 1;
        count = Word32(d, 16);
        size = Word32(d, 20);
        height = Word32(d, 24);
        if (Word32(d, 28) != 8) Fail("the font's glyphs are not 8 pixels wide");
    } else {
        Fail("not a PSF console font");
    }
    if (height != ROWS || size != ROWS) Fail("the font's glyphs are not 16 rows high");
    if (!table) Fail("the font has no table of its characters");
    if (at + count * size > d.size()) Fail("the font ends inside its glyphs");
    font.glyphs.assign(d.begin() + at, d.begin() + at + count * size);
    at += count * size;
    // The table: for each glyph its characters, then sequences of combining characters (which
    // the PC's single bytes never are), then the glyph's terminator.
    for (std::size_t g = 0; g < count; ++g) {
        bool sequence = false;
        for (;;) {
            if (at >= d.size()) Fail("the font's table of characters ends early");
            char32_t c = 0;
            if (v2) {
                const auto b = static_cast<std::uint8_t>(d[at]);
                if (b == 0xFF) {
                    ++at;
                    break;
                }
                if (b == 0xFE) {
                    ++at;
                    sequence = true;
                    continue;
                }
                if (!Utf8(d, &at, &c)) Fail("the font's table holds a byte that is no UTF-8");
            } else {
                if (at + 1 >= d.size()) Fail("the font's table of characters ends early");
                c = static_cast<std::uint8_t>(d[at]) | static_cast<std::uint8_t>(d[at + 1]) << 8;
                at += 2;
                if (c == 0xFFFF) break;
                if (c == 0xFFFE) {
                    sequence = true;
                    continue;
                }
            }
            if (!sequence) font.glyph_of.emplace(c, static_cast<int>(g));
        }
    }
    return font;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: vgafont FONT.psf OUT.cpp [NAME]\n");
        return 2;
    }
    const char* name = argc == 4 ? argv[3] : argv[1]; // the font as the generated file names it
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) Fail(std::string("cannot read ") + argv[1]);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Font font = Read(data);
    auto glyph = [&](char32_t c) {
        auto it = font.glyph_of.find(c);
        return it == font.glyph_of.end() ? -1 : it->second;
    };
    int fallback = glyph(0xFFFD);
    if (fallback < 0) fallback = glyph(U'?');
    if (fallback < 0) Fail("the font has neither U+FFFD nor a question mark");

    std::ostringstream out;
    out << "// Generated by tools/vgafont.cpp from " << name << "; do not edit.\n"
        << "#include \"platform/pc/vga.h\"\n\n"
        << "namespace vga {\n\n"
        << "const std::uint8_t CHARACTER_ROM[256 * 16] = {\n";
    int missing = 0;
    for (int b = 0; b < 256; ++b) {
        // Byte 0 shows as a blank, as the PC's ROM has it.
        int g = b == 0 ? glyph(U' ') : glyph(CP437[b]);
        if (g < 0) {
            g = fallback;
            ++missing;
        }
        out << "   ";
        for (int row = 0; row < ROWS; ++row)
            out << " 0x"
                << "0123456789abcdef"[font.glyphs[g * ROWS + row] >> 4]
                << "0123456789abcdef"[font.glyphs[g * ROWS + row] & 15] << ",";
        out << " // " << b << "\n";
    }
    out << "};\n\n} // namespace vga\n";
    const std::string text = out.str();
    std::string error;
    if (!WriteAside(argv[2], text.data(), text.size(), &error)) Fail(error);
    std::printf("vgafont: %s: %d of the 256 characters drawn by the replacement glyph\n", name,
                missing);
    return 0;
}
