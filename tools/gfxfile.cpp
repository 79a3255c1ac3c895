#include "gfxfile.h"

#include <fstream>
#include <iterator>

#include "files.h"

namespace gfx {

namespace {

std::int32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     std::uint32_t{bytes[at + 3]} << 24);
}

void PutWord(std::vector<std::uint8_t>& bytes, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
}

} // namespace

bool Read(const std::string& path, TextureFile* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (bytes.size() < 768 + 4) {
        *error = path + " is no texture file: too short for a palette and one bitmap";
        return false;
    }
    TextureFile file;
    std::copy(bytes.begin(), bytes.begin() + 768, file.palette.begin());
    for (std::uint8_t level : file.palette)
        if (level > 63) {
            *error = path + " is no texture file: its palette has levels above 63";
            return false;
        }
    // Entries follow each other until the first record begins.
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t end = size;
    for (std::int64_t at = 768; at + 4 <= end; at += 4) {
        std::int64_t record = Word(bytes, static_cast<std::size_t>(at));
        Bitmap b;
        if (record < at + 4 || record + 8 > size) {
            b.unloadable = "its record at " + std::to_string(record) + " lies outside the file";
            file.bitmaps.push_back(b);
            continue;
        }
        end = std::min(end, record);
        b.width = Word(bytes, static_cast<std::size_t>(record));
        b.height = Word(bytes, static_cast<std::size_t>(record + 4));
        std::int64_t count = std::int64_t{b.width} * b.height;
        if (b.width < 1 || b.height < 1)
            b.unloadable = "it has no pixels";
        else if (count > kMaxPixels)
            b.unloadable = "more than " + std::to_string(kMaxPixels) + " pixels";
        if (b.width >= 1 && b.height >= 1) {
            if (record + 8 + count > size) {
                b.unloadable = "its pixels run past the end of the file";
            } else {
                auto from = bytes.begin() + record + 8;
                b.pixels.assign(from, from + count);
            }
        }
        file.bitmaps.push_back(b);
    }
    if (file.bitmaps.empty() || end == size) {
        *error = path + " is no texture file: no entry points to a bitmap in it";
        return false;
    }
    *out = std::move(file);
    return true;
}

bool Write(const std::string& path, const TextureFile& file, std::string* error) {
    std::vector<std::uint8_t> bytes(file.palette.begin(), file.palette.end());
    std::int64_t at = 768 + 4 * static_cast<std::int64_t>(file.bitmaps.size());
    for (const Bitmap& b : file.bitmaps) {
        if (at > INT32_MAX) {
            *error = "the bitmaps make " + path + " too large for 32-bit offsets";
            return false;
        }
        PutWord(bytes, static_cast<std::int32_t>(at));
        at += 8 + static_cast<std::int64_t>(b.pixels.size());
    }
    for (const Bitmap& b : file.bitmaps) {
        PutWord(bytes, b.width);
        PutWord(bytes, b.height);
        bytes.insert(bytes.end(), b.pixels.begin(), b.pixels.end());
    }
    return WriteAside(path, bytes.data(), bytes.size(), error);
}

} // namespace gfx
