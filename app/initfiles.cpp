// The command line, the two files and the sound decision.
#include <cstdio>
#include <cstring>

#include "../display/asm.h"
#include "../platform/dos.h"
#include "../render/vector.h"
#include "../sound/sb.h"
#include "../sound/wave.h"
#include "test.h"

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
        Abort(1, message);
    }
    std::strcpy(buffer, name);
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
    sb_ok = static_cast<std::uint8_t>(sb_init());
    if (!sb_ok) {
        std::printf("Sound Blaster failed to initialise -> no sound :(\n");
        return;
    }
    sb_initialised = true;
    AtFatalExit = [] { sb_cleanup(); };
    std::printf("Sound Blaster:IRQ %x DMA %x ADDR %x\n", static_cast<unsigned>(sb::sb_irq),
                static_cast<unsigned>(sb::sb_dmachan), static_cast<unsigned>(sb::sb_ioaddr));
    std::snprintf(s.name, sizeof s.name, "%s.wav", argv[1] + 1);
    s.data = get_wav_data(&s.len, &s.freq, s.name);
    if (!s.data) {
        std::printf("Failed to load %s -> no sound :(\n", s.name);
        sb_ok = 0;
    }
}

void InitFiles(int argc, char** argv) {
    char objname[20] = "box", texname[20] = "texture.gfx";
    const int n = argc - 1;
    sb_ok = n >= 1 && argv[1][0] == '-';
    const int k = sb_ok;
    Abort(n > k + 2, "USAGE plovik [-Sfile.wav] [object_file [texture_file] ]\n");
    // The sound file's name is the first argument without its '-', and ".wav".
    if (sb_ok && std::strlen(argv[1] + 1) + 4 > 19) {
        char message[96];
        std::snprintf(message, sizeof message,
                      "sound file name longer than 19 characters: %.15s....wav\n", argv[1] + 1);
        Abort(1, message);
    }
    if (n >= k + 1) TakeName(objname, argv[k + 1], "object_file");
    if (n == k + 2) TakeName(texname, argv[k + 2], "texture_file");

    std::FILE* obj = std::fopen(objname, "rb");
    Abort(obj == nullptr, "object_file not found");
    f = std::fopen(texname, "rb");
    Abort(f == nullptr, "texture_file not found");
    SoundDecision(argv);
    Init(obj);
    std::fclose(obj);
    std::fseek(f, 0, SEEK_SET);
    // A short palette leaves the missing entries black.
    std::memset(palette, 0, sizeof palette);
    if (std::fread(palette, 1, sizeof palette, f) != sizeof palette) std::clearerr(f);
}
