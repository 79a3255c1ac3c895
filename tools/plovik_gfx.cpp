// plovik-gfx: texture files from PNG pictures, and their bitmaps out again.
//
//   plovik-gfx -o OUT.gfx [--base FILE.gfx] [--crop] [--keep-palette] [N=]PICTURE.png ...
//   plovik-gfx --extract FILE.gfx DIR
//   plovik-gfx --list FILE.gfx
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "gfxfile.h"
#include "picture.h"
#include "quantise.h"

namespace {

// Turns a command line into one of three jobs: building a texture file from PNG pictures, writing
// its bitmaps out as PNGs, or listing them. main picks the job, and each job starts from a
// gfx::TextureFile read whole into memory by Load. A build settles which picture goes to which
// bitmap, fits the pictures, has quantise choose a shared palette and pixels for them, moves the
// remaining base bitmaps to that palette and writes the result last. Any failure ends the run
// through Fail or Usage, so a build that is refused stops before the output is written.
const char* const kUsage =
    "usage: plovik-gfx -o OUT.gfx [--base FILE.gfx] [--crop] [--keep-palette] "
    "[N=]PICTURE.png ...\n"
    "       plovik-gfx --extract FILE.gfx DIR\n"
    "       plovik-gfx --list FILE.gfx\n";

// The numbers 20, 34 and 64 are written out here by hand; they have to follow the defaults in
// Build and picture::kSide if those change.
const char* const kHelp =
    "plovik-gfx: texture files for plovik from PNG pictures, and their bitmaps out again.\n"
    "\n"
    "  plovik-gfx -o OUT.gfx [--base FILE.gfx] [--crop] [--keep-palette] [N=]PICTURE.png ...\n"
    "\n"
    "Puts each picture into bitmap N of a copy of the base file; without N the first picture\n"
    "goes to 20, the bitmap the program maps onto the object first, and the second to 34, its\n"
    "first background, so that `plovik box OUT.gfx` shows both. The other bitmaps and the\n"
    "palette come from the base file: by default the generated texture.gfx in the assets\n"
    "folder beside this tool. A picture becomes a 64 x 64 bitmap, scaled whole between black\n"
    "bars, or with --crop scaled to fill the square and cut evenly on both sides; each pixel is\n"
    "the mean of the picture over its area. Its colours are chosen from the palette with\n"
    "dithering: palette entries 0 and 16 to 191 (black, the shading bands around 32, 64 and\n"
    "96, the flat colours) keep their colours for the other drawing methods, and entries 1 to\n"
    "15 and 192 to 255 are given colours chosen for the pictures; bitmaps of the base file that\n"
    "used them move to the nearest colour left. With --keep-palette no entry changes.\n"
    "\n"
    "  plovik-gfx --extract FILE.gfx DIR   every bitmap as DIR/NN.png through the palette\n"
    "  plovik-gfx --list FILE.gfx          one line per bitmap: number, width, height\n"
    "  plovik-gfx --help                   this text\n"
    "\n"
    "Exit status 0 on success, 1 with a message otherwise.\n";

// As it does not return, code after a failed check may rely on the check having passed: Load hands
// back a file only after a successful read.
[[noreturn]] void Fail(const std::string& message) {
    cli::Fail("plovik-gfx", message);
}
// For faults in the arguments, including those that show only once the base file is known, such as
// a gap in the bitmap numbers.
[[noreturn]] void Usage(const std::string& message) {
    cli::Usage("plovik-gfx", message, kUsage);
}

gfx::TextureFile Load(const std::string& path) {
    gfx::TextureFile file;
    std::string error;
    if (!gfx::Read(path, &file, &error)) Fail(error);
    return file;
}

// At least two digits, so that names sort in bitmap order up to 99: 7 gives 07.png, 120 gives
// 120.png.
std::string Name(std::size_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "%02zu.png", n);
    return name;
}

int List(const std::string& path) {
    gfx::TextureFile file = Load(path);
    for (std::size_t n = 0; n < file.bitmaps.size(); ++n) {
        const gfx::Bitmap& b = file.bitmaps[n];
        std::printf("%zu %d %d", n, b.width, b.height);
        if (!b.unloadable.empty()) std::printf(" (the program skips it: %s)", b.unloadable.c_str());
        std::printf("\n");
    }
    return 0;
}

// Bitmaps without pixels are reported and passed over, and the rest are still written, but the
// exit status is then 1. A PNG that cannot be written ends the run at once, leaving the earlier
// ones in place.
int Extract(const std::string& path, const std::string& dir) {
    gfx::TextureFile file = Load(path);
    std::error_code ec;
    // A folder that is already there is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) Fail("cannot make " + dir + ": " + ec.message());
    int written = 0, skipped = 0;
    for (std::size_t n = 0; n < file.bitmaps.size(); ++n) {
        const gfx::Bitmap& b = file.bitmaps[n];
        if (b.pixels.empty()) {
            std::fprintf(stderr, "plovik-gfx: bitmap %zu not written: %s\n", n,
                         b.unloadable.c_str());
            ++skipped;
            continue;
        }
        std::string error;
        if (!picture::WritePng(dir + "/" + Name(n), b, file.palette, &error)) Fail(error);
        ++written;
    }
    std::printf("%s: %d bitmaps written to %s\n", path.c_str(), written, dir.c_str());
    return skipped ? 1 : 0;
}

// The texture file beside the tool: the build puts the generated one into assets/.
std::string DefaultBase(const char* argv0) {
    std::error_code ec;
    // The link names the running program itself, so assets is found even when the tool was started
    // through PATH and argv0 holds no folder.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    std::filesystem::path base = self.parent_path() / "assets" / "texture.gfx";
    if (!std::filesystem::exists(base))
        Fail("no base file: " + base.string() + " is not there; name one with --base FILE.gfx");
    return base.string();
}

// Kept in a list in command-line order first, since a map alone would silently lose a second
// picture for the same bitmap.
struct Placed {
    int entry;
    std::string path;
};

int Build(const std::string& out, std::string base_path, bool crop, bool keep_palette,
          const std::vector<std::string>& args, const char* argv0) {
    // Entries: N=PICTURE, or the next of 20 and 34.
    std::vector<Placed> placed;
    const int defaults[2] = {20, 34};
    // Counts only pictures without a number: "7=a.png b.png c.png" places them at 7, 20 and 34.
    int unnumbered = 0;
    for (const std::string& a : args) {
        std::size_t digits = 0;
        while (digits < a.size() && a[digits] >= '0' && a[digits] <= '9') ++digits;
        // Both digits and the equals sign are needed, so 2024.png is a plain path. A file really
        // named 3=x.png can be given as ./3=x.png.
        if (digits > 0 && digits < a.size() && a[digits] == '=') {
            // Six digits at most keep the number, up to 999999, well inside an int for atoi.
            if (digits > 6) Usage("entry number " + a.substr(0, digits) + " is too large");
            placed.push_back({std::atoi(a.substr(0, digits).c_str()), a.substr(digits + 1)});
            continue;
        }
        if (unnumbered == 2)
            Usage("only two pictures go without a number (to bitmaps 20 and 34); give " + a +
                  " one, as N=" + a);
        placed.push_back({defaults[unnumbered++], a});
    }
    if (placed.empty()) Usage("no pictures");
    // Sorted by bitmap number. The gap check, and the pairing of pictures with their quantised
    // pixels further down, both depend on this order.
    std::map<int, std::string> by_entry;
    // A default place can clash too: "20=a.png b.png" is refused, because b.png also goes to 20.
    for (const Placed& p : placed)
        if (!by_entry.emplace(p.entry, p.path).second)
            Usage("two pictures for bitmap " + std::to_string(p.entry) + ": " + by_entry[p.entry] +
                  " and " + p.path);

    if (base_path.empty()) base_path = DefaultBase(argv0);
    gfx::TextureFile file = Load(base_path);
    // New entries may extend the directory, but leave no gap in it.
    std::size_t count = file.bitmaps.size();
    // The number a new bitmap must have. With 35 bitmaps in the base (0 to 34), 35 and 36 together
    // pass and next ends at 37, while 36 alone is refused.
    int next = static_cast<int>(count);
    for (const auto& [entry, path] : by_entry) {
        if (entry < static_cast<int>(count)) continue;
        if (entry != next)
            Usage("bitmap " + std::to_string(entry) + " would leave a gap: " + base_path +
                  " has bitmaps 0 to " + std::to_string(count - 1) + ", so the next is " +
                  std::to_string(next));
        ++next;
    }
    file.bitmaps.resize(static_cast<std::size_t>(next));
    // Only base bitmaps need this check: the gap rule has made sure that each one added by the
    // resize has a picture.
    for (std::size_t n = 0; n < count; ++n)
        if (file.bitmaps[n].pixels.empty() && !by_entry.count(static_cast<int>(n)))
            Fail(base_path + ": bitmap " + std::to_string(n) + " cannot be copied (" +
                 file.bitmaps[n].unloadable + "); give it a picture, or choose another base");

    std::vector<picture::Rgb> pictures;
    for (const auto& [entry, path] : by_entry) {
        picture::Rgb square;
        std::string error;
        if (!picture::FitPng(path, crop, &square, &error)) Fail(error);
        pictures.push_back(square);
    }

    // Entries that the bitmaps staying from the base file use.
    std::array<int, 256> busy{};
    // Counts pixels per palette entry. Bitmaps about to be replaced are left out, so their old
    // colours do not count as used.
    for (std::size_t n = 0; n < count; ++n)
        if (!by_entry.count(static_cast<int>(n)))
            for (std::uint8_t v : file.bitmaps[n].pixels) ++busy[v];
    quantise::Result q;
    std::string error;
    if (!quantise::Quantise(pictures, file.palette, keep_palette, busy, &q, &error)) Fail(error);

    int moved_bitmaps = 0, moved_pixels = 0;
    for (std::size_t n = 0; n < count; ++n) {
        if (by_entry.count(static_cast<int>(n))) continue;
        // Needs the old palette to know what colour each pixel had, so this loop must run before
        // file.palette is replaced.
        int moved = quantise::Remap(&file.bitmaps[n], file.palette, q);
        moved_bitmaps += moved > 0;
        moved_pixels += moved;
    }
    file.palette = q.palette;
    // Walks q.pixels in step with by_entry, the order in which the pictures were handed to
    // Quantise.
    std::size_t k = 0;
    std::string placed_text;
    for (const auto& [entry, path] : by_entry) {
        gfx::Bitmap& b = file.bitmaps[static_cast<std::size_t>(entry)];
        b.width = b.height = picture::kSide;
        b.pixels = q.pixels[k++];
        // The bitmap replaced may have been one the program skips; that reason went with its old
        // pixels.
        b.unloadable.clear();
        placed_text += (placed_text.empty() ? "" : ", ") + std::to_string(entry) + " " + path;
    }
    if (!gfx::Write(out, file, &error)) Fail(error);
    int changed = 0;
    for (bool c : q.changed) changed += c;
    std::printf("%s: %zu bitmaps from %s; new: %s; %d palette entries given new colours, %d "
                "bitmaps of the base moved to them (%d pixels)\n",
                out.c_str(), file.bitmaps.size(), base_path.c_str(), placed_text.c_str(), changed,
                moved_bitmaps, moved_pixels);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    if (args.empty()) Usage("nothing to do");
    // The two other jobs are known only as the first argument; after an option such as --crop they
    // end as unknown options.
    if (args[0] == "--list") {
        if (args.size() != 2) Usage("--list takes one texture file");
        return List(args[1]);
    }
    if (args[0] == "--extract") {
        if (args.size() != 3) Usage("--extract takes a texture file and a folder");
        return Extract(args[1], args[2]);
    }
    std::string out, base;
    bool crop = false, keep_palette = false;
    std::vector<std::string> pictures;
    // Turned off by "--", after which every argument is a picture, even one that starts with a
    // dash.
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && (a == "-o" || a == "--base")) {
            // The next argument is taken as the file whatever it looks like, and a repeated option
            // replaces the earlier value.
            if (i + 1 == args.size()) Usage(a + " needs a file");
            (a == "-o" ? out : base) = args[++i];
        } else if (options && a == "--crop") {
            crop = true;
        } else if (options && a == "--keep-palette") {
            keep_palette = true;
        } else if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            Usage("unknown option " + a);
        } else {
            pictures.push_back(a);
        }
    }
    if (out.empty()) Usage("-o OUT.gfx is needed");
    return Build(out, base, crop, keep_palette, pictures, argv[0]);
}
