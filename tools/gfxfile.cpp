/*
 * Converts between a texture file and its palette and bitmaps in memory. Reading loads the whole
 * file, then walks the directory behind the palette; a bad entry stays in the list with its reason
 * in unloadable, so later bitmaps keep their numbers. Writing turns each bitmap into a record, has
 * Layout join them with the palette, and replaces the target only once the new file is whole.
 */
#include "gfxfile.h"

#include <fstream>
#include <iterator>

#include "files.h"

namespace gfx {

using namespace texture_file;

bool Read(const std::string& path, TextureFile* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (static_cast<std::int64_t>(bytes.size()) < EntryAt(1)) {
        *error = path + " is no texture file: too short for a palette and one bitmap";
        return false;
    }
    // Filled locally, so a failed read leaves *out untouched.
    TextureFile file;
    std::copy(bytes.begin(), bytes.begin() + PALETTE_SIZE, file.palette.begin());
    for (std::uint8_t level : file.palette)
        if (level > 63) {
            *error = path + " is no texture file: its palette has levels above 63";
            return false;
        }
    // Entries follow each other until the first record begins.
    const auto size = static_cast<std::int64_t>(bytes.size());
    // Drops to the lowest usable record offset met so far, which lets records lie in any order.
    std::int64_t end = size;
    for (std::int64_t at = EntryAt(0); at + ENTRY_SIZE <= end; at += ENTRY_SIZE) {
        std::int64_t record = Word(bytes.data() + at);
        Bitmap b;
        // Checked before the header is read; a rejected offset must not move end, or it could cut
        // the directory short.
        if (record < at + ENTRY_SIZE || record + RECORD_HEADER > size) {
            b.unloadable = "its record at " + std::to_string(record) + " lies outside the file";
            file.bitmaps.push_back(b);
            continue;
        }
        end = std::min(end, record);
        b.width = Width(bytes.data() + record);
        b.height = Height(bytes.data() + record);
        // Widened first, so the product cannot overflow an int.
        std::int64_t count = std::int64_t{b.width} * b.height;
        if (b.width < 1 || b.height < 1)
            b.unloadable = "it has no pixels";
        else if (count > MAX_PIXELS)
            b.unloadable = "more than " + std::to_string(MAX_PIXELS) + " pixels";
        // A bitmap over MAX_PIXELS still gets its pixels if the file holds them; otherwise the
        // overrun replaces that reason.
        if (b.width >= 1 && b.height >= 1) {
            if (record + RecordSize(b.width, b.height) > size) {
                b.unloadable = "its pixels run past the end of the file";
            } else {
                auto from = bytes.begin() + record + RECORD_HEADER;
                b.pixels.assign(from, from + count);
            }
        }
        file.bitmaps.push_back(b);
    }
    // An end still at size means every entry was rejected.
    if (file.bitmaps.empty() || end == size) {
        *error = path + " is no texture file: no entry points to a bitmap in it";
        return false;
    }
    *out = std::move(file);
    return true;
}

bool Write(const std::string& path, const TextureFile& file, std::string* error) {
    std::vector<Bytes> records;
    for (const Bitmap& b : file.bitmaps)
        records.push_back(Record(b.width, b.height, b.pixels.data(), b.pixels.size()));
    Bytes bytes;
    if (!Layout(file.palette.data(), records, records.size(), &bytes)) {
        *error = "the bitmaps make " + path + " too large for 32-bit offsets";
        return false;
    }
    return WriteAside(path, bytes.data(), bytes.size(), error);
}

} // namespace gfx
