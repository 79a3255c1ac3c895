// The fatal exit: every stop of the program that is not a quit ends here.
#include <cstdio>
#include <cstdlib>

#include "display.h"

namespace display {

void (*AtFatalExit)();

static void ExitProcess(int status) {
    std::exit(status);
}
void (*EndAfterFatal)(int status) = ExitProcess;

void GAbort(int condition, const char* message) {
    if ((condition & 0xFF) == 0) return;
    if (AtFatalExit) {
        void (*release)() = AtFatalExit;
        AtFatalExit = nullptr; // once, even if the release itself fails fatally
        release();
    }
    TextMode();
    std::printf("%s", message);
    std::fflush(stdout);
    EndAfterFatal(1);
    std::exit(1); // nothing of the program runs on after a fatal error, whatever the hook did
}

void Abort(int condition, const char* message) {
    GAbort(condition, message);
}

} // namespace display
