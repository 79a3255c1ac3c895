"""The text screen in the browser test's hands: the text a picture of it shows, read back through
the glyphs of the console font the build took, and the text a DOS console leaves on a cleared
screen after a program's output."""
import gzip
import os
import re
import struct

COLUMNS, ROWS, GLYPH_WIDTH, GLYPH_HEIGHT = 80, 25, 8, 16


def font_of_build(native_dir):
    """The console font a build took: the path its cache names."""
    with open(os.path.join(native_dir, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"PLOVIK_CONSOLE_FONT:[A-Z]+=(.*)", line.strip())
            if m:
                return m.group(1)
    return None


def ascii_glyphs(path):
    """The glyph of every printable ASCII character in a PSF version 1 font with its table of
    characters: {character: 16 bytes}."""
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04" or data[3] != 16:
        raise ValueError("%s is no PSF version 1 font of 16 rows" % path)
    count = 512 if data[2] & 1 else 256
    at = 4 + count * 16
    glyphs = {}
    for g in range(count):
        sequence = False
        while True:
            (u,) = struct.unpack_from("<H", data, at)
            at += 2
            if u == 0xFFFF:
                break
            if u == 0xFFFE:
                sequence = True
            if not sequence and 32 <= u < 127 and chr(u) not in glyphs:
                glyphs[chr(u)] = data[4 + g * 16 : 4 + g * 16 + 16]
    return glyphs


def read(glyphs, pixels, width, height):
    """The rows of text a picture of the text screen shows (colour indices, 0 the background),
    the blanks at the rows' ends left off; '?' for a cell that shows no printable character."""
    if (width, height) != (COLUMNS * GLYPH_WIDTH, ROWS * GLYPH_HEIGHT):
        return None
    by_bits = {}
    for ch, glyph in sorted(glyphs.items()):
        by_bits.setdefault(bytes(glyph), ch)
    rows = []
    for r in range(ROWS):
        row = ""
        for c in range(COLUMNS):
            bits = bytearray(GLYPH_HEIGHT)
            for y in range(GLYPH_HEIGHT):
                start = (r * GLYPH_HEIGHT + y) * width + c * GLYPH_WIDTH
                for x in range(GLYPH_WIDTH):
                    if pixels[start + x]:
                        bits[y] |= 0x80 >> x
            row += by_bits.get(bytes(bits), "?")
        rows.append(row.rstrip(" "))
    return rows


def screen_of(printed):
    """The rows a program's output leaves on a cleared screen: line feeds, tabs to every eighth
    column, rows of 80 characters, scrolling past the 25th row."""
    rows = [""]

    def next_row():
        rows.append("")
        if len(rows) > ROWS:
            del rows[0]

    for ch in printed:
        if ch == "\n":
            next_row()
            continue
        if ch == "\t":
            rows[-1] += " "
            while len(rows[-1]) % 8 and len(rows[-1]) < COLUMNS:
                rows[-1] += " "
        else:
            rows[-1] += ch
        if len(rows[-1]) == COLUMNS:
            next_row()
    rows += [""] * (ROWS - len(rows))
    return [row.rstrip(" ") for row in rows]
