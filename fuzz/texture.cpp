// The texture file: any bytes as the file, bitmaps selected by indices of every kind, and the
// background painted from what was loaded.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "app/texture.h"
#include "common.h"
#include "display/display.h"
#include "harness.h"
#include "render/frame.h"

using namespace app;
using namespace render;
using namespace display;

namespace fuzz {

// What Seek may leave in the buffer: the record it held before, or a record of the file that
// the painters can use, copied whole.
static void CheckSelection(std::int32_t n, const std::vector<std::uint8_t>& before,
                           const std::uint8_t* data, std::size_t size) {
    if (std::memcmp(bitmap, before.data(), BITMAP_SIZE) == 0) return;
    const std::string what = "bitmap " + std::to_string(n);
    const std::int32_t width = texture_file::Width(bitmap), height = texture_file::Height(bitmap);
    FUZZ_CHECK(texture_file::Loadable(width, height),
               what + ": a record the painters cannot use was loaded");
    FUZZ_CHECK(n >= 0 && texture_file::EntryAt(n + 1LL) <= static_cast<long long>(size),
               what + ": loaded from outside the directory");
    const long long at = static_cast<std::int32_t>(Word(
        data, size, static_cast<std::size_t>(texture_file::EntryAt(n)), texture_file::ENTRY_SIZE));
    const auto length = static_cast<std::size_t>(texture_file::RecordSize(width, height));
    FUZZ_CHECK(at >= 0 && at + static_cast<long long>(length) <= static_cast<long long>(size),
               what + ": loaded from outside the file");
    FUZZ_CHECK(std::memcmp(bitmap, data + at, length) == 0, what + ": not the file's record");
    FUZZ_CHECK(std::memcmp(bitmap + length, before.data() + length, BITMAP_SIZE - length) == 0,
               what + ": bytes past the record changed");
}

int Texture(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint8_t> buffer(BITMAP_SIZE);
    Survive survive;
    FreshMachine(false);
    // Start from a 1 x 1 bitmap, as if one had been loaded before.
    std::memset(buffer.data(), 0, BITMAP_SIZE);
    buffer[0] = buffer[4] = 1;
    bitmap = buffer.data();
    f = Stream(data, size);
    const std::int32_t entries =
        size > texture_file::PALETTE_SIZE
            ? static_cast<std::int32_t>((size - texture_file::PALETTE_SIZE) /
                                        texture_file::ENTRY_SIZE)
            : 0;
    // The file's last word as one more index: the fuzzer's own choice.
    const auto chosen = static_cast<std::int32_t>(Word(data, size, size < 4 ? 0 : size - 4, 4));
    const std::int32_t indices[] = {
        chosen,  20,          34,      0,          1,     2,  3,       entries - 1,
        entries, entries + 1, 47,      48,         1000,  -1, INT_MIN, INT_MIN + 1,
        1 << 30, INT_MAX - 1, INT_MAX, 0x20000000, 65536, 20,
    };
    int painted = 0;
    try {
        for (std::int32_t n : indices) {
            std::vector<std::uint8_t> before(bitmap, bitmap + BITMAP_SIZE);
            Seek(n);
            CheckSelection(n, before, data, size);
            // The painter on what was loaded, twice at most: it is slow.
            const bool changed = std::memcmp(bitmap, before.data(), BITMAP_SIZE) != 0;
            if ((changed || painted == 0) && painted < 2) {
                SetBackGround(bitmap);
                ++painted;
                FUZZ_CHECK(std::memcmp(background, screen, std::size_t(MAXX) * MAXY) == 0,
                           "the background kept is not the one painted");
            }
        }
    } catch (const Ended&) {
    }
    std::fclose(f);
    f = nullptr;
    bitmap = nullptr; // the harness's own buffer
    Release();
    return 0;
}

} // namespace fuzz
