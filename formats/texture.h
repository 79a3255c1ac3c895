// The texture file, the one place its layout is written down: for the program's reader
// (app/texture.cpp, app/initfiles.cpp), the tools that write and read it (tools/bitmaps.cpp,
// tools/gfxfile.cpp), the fuzzing harness and its seeds, and the tests.
//
//   0                    the palette: 256 entries of red, green and blue, 6-bit levels each
//   PALETTE_SIZE + 4 n   directory entry n: the offset of record n from the start of the file
//   an entry's offset    record n: its width and height, then width x height pixel bytes, row
//                        after row
//
// Words are little-endian signed 32-bit numbers. The file keeps no count of its bitmaps: the
// directory runs up to the first byte of a record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace texture_file {

constexpr int PALETTE_SIZE = 768;                      // 256 x red, green, blue
constexpr int ENTRY_SIZE = 4;                          // a directory entry: one word
constexpr int RECORD_HEADER = 8;                       // a record's width and height
constexpr int MAX_PIXELS = 4096;                       // the largest bitmap the program loads
constexpr int MAX_RECORD = RECORD_HEADER + MAX_PIXELS; // the largest record it loads, 4104 bytes

// Where directory entry n lies, in 64 bits: n may be the largest index.
constexpr std::int64_t EntryAt(std::int64_t n) {
    return PALETTE_SIZE + ENTRY_SIZE * n;
}

inline std::int32_t Word(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24);
}
inline void PutWord(std::uint8_t* p, std::int32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k));
}

// A record's header, at its start: the width, then the height.
inline std::int32_t Width(const std::uint8_t* record) {
    return Word(record);
}
inline std::int32_t Height(const std::uint8_t* record) {
    return Word(record + 4);
}
inline void PutSize(std::uint8_t* record, std::int32_t width, std::int32_t height) {
    PutWord(record, width);
    PutWord(record + 4, height);
}

// The bytes of a record of width x height pixels (both at least 1).
constexpr std::int64_t RecordSize(std::int64_t width, std::int64_t height) {
    return RECORD_HEADER + width * height;
}

// A bitmap the program loads and its painters can use: at least one pixel, at most MAX_PIXELS.
constexpr bool Loadable(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width * height <= MAX_PIXELS;
}

using Bytes = std::vector<std::uint8_t>;

// A record: the header, then the pixels as given (the width x height of a loadable one).
inline Bytes Record(std::int32_t width, std::int32_t height, const std::uint8_t* pixels,
                    std::size_t n) {
    Bytes r(RECORD_HEADER + n);
    PutSize(r.data(), width, height);
    std::copy(pixels, pixels + n, r.begin() + RECORD_HEADER);
    return r;
}

// A whole file into out: the palette (PALETTE_SIZE bytes), a directory of `entries` entries,
// entry n naming record n % records.size(), and the records one after another behind it. False,
// out untouched, when a record would lie beyond what an entry can name.
inline bool Layout(const std::uint8_t* palette, const std::vector<Bytes>& records,
                   std::size_t entries, Bytes* out) {
    std::vector<std::int64_t> offsets;
    std::int64_t at = EntryAt(static_cast<std::int64_t>(entries));
    for (const Bytes& r : records) {
        if (at > INT32_MAX) return false;
        offsets.push_back(at);
        at += static_cast<std::int64_t>(r.size());
    }
    Bytes file(palette, palette + PALETTE_SIZE);
    file.resize(static_cast<std::size_t>(EntryAt(static_cast<std::int64_t>(entries))));
    for (std::size_t n = 0; n < entries && !records.empty(); ++n)
        PutWord(file.data() + EntryAt(static_cast<std::int64_t>(n)),
                static_cast<std::int32_t>(offsets[n % records.size()]));
    for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
    *out = std::move(file);
    return true;
}

} // namespace texture_file
