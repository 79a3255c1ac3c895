// The two words a program of today answers before anything else, --help and --version.
#include <cstdio>
#include <cstring>

#include "../render/method.h"
#include "startup.h"

namespace app {

// Answers --help and --version with printed text and leaves every other command line alone.
// AnswerOption compares the first argument only, and its result tells main whether to end there,
// before any file is opened or graphics mode is set. Help takes the method titles from the method
// table, so a method added there shows up in the text by itself.
static void Help() {
    std::printf("USAGE plovik [-Sfile.wav] [object_file [texture_file] ]\n"
                "\n"
                "Draws one solid object in real time, as the eye and the light turn around it.\n"
                "A first argument that starts with '-' plays a sound over and over: -Sdrum plays\n"
                "Sdrum.wav, -drum plays drum.wav. The object file is box and the texture file\n"
                "texture.gfx unless named; file names hold at most 19 characters.\n"
                "\n"
                "Keys, once it runs:\n"
                "  cursor keys    turn the eye faster or slower\n"
                "  . ,            eye closer, farther\n"
                "  TAB            next drawing method:");
    // The methods as the method table names them, wrapped under the description.
    int column = 36;
    for (int m = 0; m < render::METHODS; ++m) {
        const char* title = render::METHOD_RULES[m].title;
        const int width = static_cast<int>(std::strlen(title)) + 2;
        // The width counts the leading space and the comma. At column 70 a title of 8 letters
        // makes 80, so it moves to a new line, where 16 spaces and its own leading space put it
        // under the descriptions.
        if (column + width > 79) {
            std::printf("\n                ");
            column = 16;
        }
        std::printf(" %s%s", title, m + 1 < render::METHODS ? "," : "");
        column += width;
    }
    // This text is printf's format string, so a percent sign added to it must be doubled.
    std::printf(
        "\n"
        "  i m j l        turn the light faster or slower\n"
        "  = -            next, previous texture bitmap\n"
        "  ' ;            next, previous background bitmap\n"
        "  [ ]            next base colour; step through the base colours 32, 64, 96\n"
        "  ESC q          quit; the pixel and frame rates are printed\n"
        "\n"
        "GO32=driver asks for 640 x 480, BLASTER for the card's interrupt and DMA channel;\n"
        "the PLOVIK_ settings of the README choose the window, key scripts, frame dumps\n"
        "and the emulated card.\n"
        "\n"
        "  --help         this text\n"
        "  --version      the program's build\n");
}

// The match is exact: -Sdrum, or --help with anything added, returns false and reaches InitFiles,
// which takes the leading '-' as a sound request.
bool AnswerOption(int argc, char** argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "--help") == 0) {
        Help();
        return true;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        // __DATE__ is the day this source was last compiled, so a build that recompiles only other
        // sources keeps the older date.
        std::printf("plovik, built %s\n", __DATE__);
        return true;
    }
    return false;
}

} // namespace app
