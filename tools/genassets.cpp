// genassets OUTDIR: writes the sample assets (box, sphere, prism, texture.gfx, drum.wav).
// genassets --dense OUTDIR: writes the benchmarks' dense solid, globe.
//
// Everything is computed from fixed seeds with our own arithmetic, so the files come out
// byte for byte the same on every build. Each solid is checked before it is written: a
// face wound the wrong way would silently vanish in the renderer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "solids.h"
#include "wav.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "genassets: %s\n", message.c_str());
    std::exit(1);
}

void WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) Fail("cannot write " + path.string());
}

// Checks a solid and writes its object file.
void WriteSolid(const std::filesystem::path& dir, const Solid& s) {
    std::string problem = CheckSolid(s);
    if (!problem.empty()) Fail(problem);
    std::string text = FormatSolid(s);
    WriteFile(dir / s.name, text.data(), text.size());
    std::printf("%-8s %3zu faces %3zu vertices, winding checked\n", s.name.c_str(), s.faces.size(),
                s.verts.size());
}

} // namespace

int main(int argc, char** argv) {
    // --dense writes the dense solid of the benchmarks alone: 129,654 faces, too many for the
    // samples that every build makes.
    const bool dense = argc == 3 && std::string(argv[1]) == "--dense";
    if (argc != 2 && !dense) {
        std::fprintf(stderr, "usage: genassets [--dense] OUTDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[argc - 1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) Fail("cannot create " + dir.string() + ": " + ec.message());
    if (dense) {
        WriteSolid(dir, MakeSphere("globe", 147, 0.8));
        return 0;
    }

    for (const Solid& s : {MakeBox(), MakeSphere("sphere", 6, 0.8), MakePrism(0.7, 0.4)})
        WriteSolid(dir, s);

    Palette palette = MakePalette();
    std::string problem = CheckPalette(palette);
    if (!problem.empty()) Fail(problem);
    std::vector<Bitmap> bitmaps = MakeBitmaps();
    if (bitmaps.size() < 35) Fail("the default start needs bitmaps 20 and 34");
    std::vector<uint8_t> texture = FormatTextureFile(palette, bitmaps);
    WriteFile(dir / "texture.gfx", texture.data(), texture.size());
    std::printf("texture.gfx %zu bitmaps, %zu bytes\n", bitmaps.size(), texture.size());

    std::vector<uint8_t> wav = FormatWav(MakeDrumLoop(), kDrumRate);
    WriteFile(dir / "drum.wav", wav.data(), wav.size());
    std::printf("drum.wav %zu bytes at %d Hz\n", wav.size(), kDrumRate);
    return 0;
}
