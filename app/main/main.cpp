// plovik: one solid object, drawn in real time by the eye that circles it.
#include <cstdio>

#include "app/loop.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    // Before the machine: no window, no prompt. A text that could not be written out (a full
    // disk) is no success.
    if (app::AnswerOption(argc, argv))
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    app::Greet();
    app::AllocateBitmap();
    app::InitFiles(argc, argv);
    app::StartGraphics();
    app::FirstPicture();
    while (app::con) app::Pass();
    app::ShutDown();
    return 0;
}
