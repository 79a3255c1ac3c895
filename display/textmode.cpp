/*
 * Sets BIOS text mode 3 and nulls the frame buffer pointer.
 */
#include "../platform/dos/dos.h"
#include "display.h"

namespace display {

void TextMode() {
    dos::_go32_dpmi_registers r{};
    r.ax = 0x0003;
    dos::int86(0x10, &r);
    screen = nullptr;
}

} // namespace display
