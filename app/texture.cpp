// Bitmaps of the texture file, loaded one at a time into the one buffer.
#include <cstring>

#include "../render/vector.h"
#include "test.h"

std::FILE* f;
std::uint8_t* bitmap;

// Reads length bytes at offset into out; false when the file does not hold them all.
static bool ReadAt(long long offset, void* out, std::size_t length) {
    if (offset < 0 || offset > 0x7FFFFFFF) return false;
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(out, 1, length, f) == length;
}

// The offset of record n, or -1 when entry n is not part of the directory. The file keeps no
// count: the directory ends where the first of its records begins, so entry n is real only when
// every record named by entries 0 to n starts behind it (and so behind the palette).
static long long RecordOffset(std::int32_t n) {
    if (n < 0) return -1;
    const long long end = 768 + 4LL * n + 4; // in 64 bits: n may be the largest index
    std::uint8_t word[4];
    long long offset = -1;
    for (long long k = 0; k <= n; ++k) {
        if (!ReadAt(768 + 4LL * k, word, 4)) return -1;
        offset = BitmapWord(word);
        if (offset < end) return -1;
    }
    return offset;
}

void Seek(std::int32_t n) {
    static std::uint8_t record[BITMAP_SIZE];
    long long offset = RecordOffset(n);
    if (offset < 0) return;
    if (!ReadAt(offset, record, 8)) return;
    long long width = BitmapWord(record), height = BitmapWord(record + 4);
    if (!BitmapFits(width, height)) return;
    std::size_t size = static_cast<std::size_t>(width * height + 8);
    if (!ReadAt(offset, record, size)) return;
    std::memcpy(bitmap, record, size);
}
