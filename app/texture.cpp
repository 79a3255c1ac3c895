// Bitmaps of the texture file, loaded one at a time into the one buffer.
#include <cstring>

#include "texture.h"

namespace app {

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
    using namespace texture_file;
    if (n < 0) return -1;
    const long long end = EntryAt(n + 1LL);
    std::uint8_t word[ENTRY_SIZE];
    long long offset = -1;
    for (long long k = 0; k <= n; ++k) {
        if (!ReadAt(EntryAt(k), word, ENTRY_SIZE)) return -1;
        offset = Word(word);
        if (offset < end) return -1;
    }
    return offset;
}

void Seek(std::int32_t n) {
    std::uint8_t record[render::BITMAP_SIZE];
    long long offset = RecordOffset(n);
    if (offset < 0) return;
    if (!ReadAt(offset, record, texture_file::RECORD_HEADER)) return;
    long long width = texture_file::Width(record), height = texture_file::Height(record);
    if (!texture_file::Loadable(width, height)) return;
    std::size_t size = static_cast<std::size_t>(texture_file::RecordSize(width, height));
    if (!ReadAt(offset, record, size)) return;
    std::memcpy(bitmap, record, size);
}

} // namespace app
