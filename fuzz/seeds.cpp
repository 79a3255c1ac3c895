// fuzz_seeds ASSETS OUT: writes the seed corpus of every harness into OUT/NAME/, made from the
// generated assets: the solids as they are, small texture files cut from texture.gfx, short
// WAV files cut from drum.wav, and scenes of the solids for the frame harnesses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/texture.h"
#include "formats/wav.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", why.c_str());
    std::exit(1);
}

Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path.string());
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

void Write(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) Fail("cannot write " + path.string());
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    if (at + 4 > b.size()) Fail("a file of the assets is shorter than its layout");
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Record n of a texture file, header and pixels.
Bytes RecordOf(const Bytes& texture, int n) {
    const std::uint32_t at = Get32(texture, static_cast<std::size_t>(texture_file::EntryAt(n)));
    if (at + std::uint64_t{texture_file::RECORD_HEADER} > texture.size())
        Fail("texture.gfx: a record past the end");
    const std::int64_t size = texture_file::RecordSize(texture_file::Width(texture.data() + at),
                                                       texture_file::Height(texture.data() + at));
    if (at + size > static_cast<std::int64_t>(texture.size()))
        Fail("texture.gfx: a record past the end");
    return Bytes(texture.begin() + at, texture.begin() + at + size);
}

// A texture file of the palette and a directory of entries, each naming one of the records.
Bytes TextureFile(const Bytes& palette, const std::vector<Bytes>& records, int entries) {
    Bytes file;
    if (palette.size() < texture_file::PALETTE_SIZE ||
        !texture_file::Layout(palette.data(), records, static_cast<std::size_t>(entries), &file))
        Fail("cannot lay out a texture file");
    return file;
}

// A canonical WAV file of the first samples of another, with a format chunk of fmt bytes.
Bytes ShortWav(const Bytes& wav, std::uint32_t samples, std::uint32_t fmt, std::uint16_t channels) {
    using namespace wav_file;
    const std::uint32_t n = Get32(wav, FMT_SIZE_AT);
    const std::uint32_t data = TAG_AT + n + 8;               // behind the data chunk's tag and size
    Bytes out(wav.begin(), wav.begin() + TAG_AT + FMT_SIZE); // the header to the format fields
    out.resize(TAG_AT + fmt, 0);
    Put32(out, FMT_SIZE_AT, fmt);
    out[CHANNELS_AT] = static_cast<std::uint8_t>(channels);
    out.insert(out.end(), DATA, DATA + 4);
    out.insert(out.end(), 4, 0); // its size
    Put32(out, out.size() - 4, samples);
    out.insert(out.end(), wav.begin() + data, wav.begin() + data + samples);
    Put32(out, RIFF_SIZE_AT, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

// A scene header (see scene.h) followed by an object file.
Bytes Scene(const Bytes& object, bool large, int radius_kind, std::uint32_t radius) {
    Bytes s = {63, 63, 63, 63, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0x99, 1, 0, 0, 2};
    s[13] = static_cast<std::uint8_t>(radius_kind);
    Put32(s, 9, radius);
    if (large) s[20] = 0;
    s.insert(s.end(), object.begin(), object.end());
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds ASSETS OUT\n");
        return 2;
    }
    const fs::path assets = argv[1], out = argv[2];
    const Bytes box = Read(assets / "box"), sphere = Read(assets / "sphere"),
                prism = Read(assets / "prism"), texture = Read(assets / "texture.gfx"),
                wav = Read(assets / "drum.wav");

    Write(out / "loader" / "box", box);
    Write(out / "loader" / "sphere", sphere);
    Write(out / "loader" / "prism", prism);

    const std::vector<Bytes> four = {RecordOf(texture, 0), RecordOf(texture, 1),
                                     RecordOf(texture, 20), RecordOf(texture, 34)};
    Write(out / "texture" / "four", TextureFile(texture, four, 4));
    Write(out / "texture" / "forty", TextureFile(texture, {four[2], four[3]}, 40));

    Write(out / "wave" / "mono", ShortWav(wav, 256, 16, 1));
    Write(out / "wave" / "extension", ShortWav(wav, 64, 18, 1));
    Write(out / "wave" / "stereo", ShortWav(wav, 128, 40, 2));

    for (const char* harness : {"frame", "diff"}) {
        Write(out / harness / "box", Scene(box, false, 0, 0));
        Write(out / harness / "prism", Scene(prism, false, 1, 3));
        Write(out / harness / "sphere", Scene(sphere, false, 0, 0));
        Write(out / harness / "box-large-close", Scene(box, true, 1, 0));
        Write(out / harness / "box-far", Scene(box, false, 2, 0x7FFF0000));
    }
    return 0;
}
