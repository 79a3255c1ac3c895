// plovik: one solid object, drawn in real time by the eye that circles it.
#include "app/loop.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    if (app::AnswerOption(argc, argv)) return 0; // before the machine: no window, no prompt
    app::Greet();
    app::AllocateBitmap();
    app::InitFiles(argc, argv);
    app::StartGraphics();
    app::FirstPicture();
    while (app::con) app::Pass();
    app::ShutDown();
    return 0;
}
