// The command line, the two files and the sound decision.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "../display/display.h"
#include "../formats/texture.h"
#include "../platform/dos/dos.h"
#include "../render/object.h"
#include "../sound/sb.h"
#include "../sound/wave.h"
#include "startup.h"
#include "texture.h"

namespace app {

std::uint8_t sb_ok;
Sample s;
bool sb_initialised;

// Copies a file name into a 20-character buffer; a longer one is refused, never cut short, so
// that the program never opens a file the user did not name.
static void TakeName(char* buffer, const char* name, const char* what) {
    if (std::strlen(name) > 19) {
        char message[96];
        std::snprintf(message, sizeof message, "%s name longer than 19 characters: %.19s...\n",
                      what, name);
        display::Abort(1, message);
    }
    std::strcpy(buffer, name);
}

// A file name as a shell takes it: quoted when it holds anything but the plain characters.
static std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._-+/=:,", c);
    });
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that makes a file the card can play out of the sound file, and the argument that
// then plays it: sox writes 8-bit mono PCM beside it, its name ending in "-8" and kept within
// the 15 characters a sound argument may have. A file not known to be plain PCM also needs the
// encoding named, or sox would keep an 8-bit encoding such as u-law, which is refused again.
static std::string Conversion(const char* name, const wave::WavFormat& format) {
    std::string stem = name;
    stem.resize(stem.size() - 4); // the name is always the argument and ".wav"
    if (stem.size() > 13) stem.resize(13);
    stem += "-8";
    std::string command = "sox " + ShellWord(name) + " -b 8 -c 1 ";
    if (format.tag != 1) command += "-e unsigned-integer ";
    return command + ShellWord(stem + ".wav") + ", then run with " + ShellWord("-" + stem);
}

// What the card makes of the sound file, on stderr beside the start-up's own lines, when that
// is not the sound in the file: the card plays every byte as an 8-bit mono sample at the file's
// rate, so a file of any other kind plays as noise, or too slow, or is not loaded at all.
static void AdviseOnSound(const char* name, const wave::WavFormat& format, bool loaded) {
    // A file that is not there: the start-up's own line names it, and no conversion helps.
    if (!format.opened) return;
    if (!loaded) {
        if (format.convertible)
            std::fprintf(stderr, "%s not loaded: %s. The card plays 8-bit mono; convert it: %s\n",
                         name, format.refused.c_str(), Conversion(name, format).c_str());
        else
            std::fprintf(stderr, "%s not loaded: %s\n", name, format.refused.c_str());
        return;
    }
    // A format chunk too short to give the sample size says nothing against 8 bits.
    const bool eight = format.bits == 8 || format.bits == 0;
    if (eight && format.channels == 1) return;
    std::string holds = format.bits ? std::to_string(format.bits) + "-bit " : "";
    holds += format.channels == 1 ? "mono" : "stereo";
    std::fprintf(stderr,
                 "%s holds %s at %u Hz; the card plays it as 8-bit mono at %u Hz, so it will "
                 "sound wrong. Convert it: %s\n",
                 name, holds.c_str(), static_cast<unsigned>(format.rate),
                 static_cast<unsigned>(format.rate), Conversion(name, format).c_str());
}

static void SoundDecision(char** argv) {
    if (!sb_ok) {
        std::printf("No sound :(\n");
        return;
    }
    if (dos::_go32_info_block.run_mode <= dos::RUN_RAW) {
        std::printf("Need at least HIMEM.SYS for sound -> no sound :(\n");
        sb_ok = 0;
        return;
    }
    sb_ok = static_cast<std::uint8_t>(sb::sb_init());
    if (!sb_ok) {
        std::printf("Sound Blaster failed to initialise -> no sound :(\n");
        return;
    }
    sb_initialised = true;
    display::AtFatalExit = [] { sb::sb_cleanup(); };
    std::printf("Sound Blaster:IRQ %x DMA %x ADDR %x\n", static_cast<unsigned>(sb::state.sb_irq),
                static_cast<unsigned>(sb::state.sb_dmachan),
                static_cast<unsigned>(sb::state.sb_ioaddr));
    std::snprintf(s.name, sizeof s.name, "%s.wav", argv[1] + 1);
    wave::WavFormat format;
    s.data = wave::get_wav_data(&s.len, &s.freq, s.name, &format);
    if (!s.data) {
        std::printf("Failed to load %s -> no sound :(\n", s.name);
        sb_ok = 0;
    }
    // After the start-up's line, so that the two read in order where both streams meet.
    std::fflush(stdout);
    AdviseOnSound(s.name, format, s.data != nullptr);
}

// Opens a file to read. A folder opens too on this system, unlike under DOS, and reads nothing
// but an error: taken as not opened, as DOS would have it, rather than read as an empty file.
// The byte read to tell is put back, so that a pipe loses nothing either.
static std::FILE* OpenToRead(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return nullptr;
    const int first = std::fgetc(file);
    if (first == EOF && std::ferror(file)) {
        std::fclose(file);
        return nullptr;
    }
    if (first == EOF)
        std::clearerr(file);
    else
        std::ungetc(first, file);
    return file;
}

void InitFiles(int argc, char** argv) {
    char objname[20] = "box", texname[20] = "texture.gfx";
    const int n = argc - 1;
    sb_ok = n >= 1 && argv[1][0] == '-';
    const int k = sb_ok;
    display::Abort(n > k + 2, "USAGE plovik [-Sfile.wav] [object_file [texture_file] ]\n");
    // The sound file's name is the first argument without its '-', and ".wav".
    if (sb_ok && std::strlen(argv[1] + 1) + 4 > 19) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "sound file name longer than 19 characters: %.15s....wav\n", argv[1] + 1);
        display::Abort(1, message);
    }
    if (n >= k + 1) TakeName(objname, argv[k + 1], "object_file");
    if (n == k + 2) TakeName(texname, argv[k + 2], "texture_file");

    std::FILE* obj = OpenToRead(objname);
    display::Abort(obj == nullptr, "object_file not found");
    std::FILE* tex = OpenToRead(texname);
    display::Abort(tex == nullptr, "texture_file not found");
    SoundDecision(argv);
    LoadFiles(obj, tex);
}

// The palette array is the texture file's palette, read whole.
static_assert(sizeof display::palette == ::texture_file::PALETTE_SIZE);

void LoadFiles(std::FILE* object_file, std::FILE* texture_file) {
    render::Init(object_file);
    std::fclose(object_file);
    f = texture_file;
    std::fseek(f, 0, SEEK_SET);
    // A short palette leaves the missing entries black.
    std::memset(display::palette, 0, sizeof display::palette);
    if (std::fread(display::palette, 1, sizeof display::palette, f) != sizeof display::palette)
        std::clearerr(f);
}

} // namespace app
