// The native host's backend: none from power-on. The window, where there is one, comes with the
// first graphics mode (open_window).
#include "platform/pc/backend.h"

machine::Backend* machine::backend_at_power_on() {
    return nullptr;
}
