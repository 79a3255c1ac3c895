"""Reads the PNG files of the tests with the standard library alone: the platform's frame dumps
(8-bit indexed, with the DAC as the palette) and the browser's screenshots (8-bit RGB or RGBA),
neither interlaced."""
import struct
import zlib


class Picture:
    def __init__(self, width, height, channels, rows, palette=None):
        self.width = width
        self.height = height
        self.channels = channels  # 1 for indexed pictures
        self.rows = rows  # one bytes object per row, channels bytes per pixel
        self.palette = palette  # the PLTE chunk of an indexed picture: 3 bytes an entry

    def indices(self):
        """All pixels of an indexed picture, row after row."""
        return b"".join(self.rows)

    def rgb(self, x, y):
        row = self.rows[y]
        if self.channels == 1:
            i = row[x]
            return tuple(self.palette[3 * i : 3 * i + 3])
        return tuple(row[self.channels * x : self.channels * x + 3])


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at = 8
    header = None
    palette = b""
    compressed = b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError(
            "unsupported PNG: depth %d colour type %d interlace %d" % (depth, colour, interlace)
        )
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, corner)) & 255
            elif kind != 0:
                raise ValueError("unknown PNG filter %d" % kind)
        rows.append(bytes(line))
        previous = line
    return Picture(width, height, channels, rows, palette if colour == 3 else None)


def read(path):
    with open(path, "rb") as f:
        return decode(f.read())
