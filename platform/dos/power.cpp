// What the BIOS and the extender set up when the machine powers on, before the program runs.
#include "dos.h"
#include "platform/pc/machine.h"

namespace machine {

void services_power_on(Machine& m) {
    poke16(dos::BIOS_KEYBOARD_HEAD, KEYBOARD_START);
    poke16(dos::BIOS_KEYBOARD_TAIL, KEYBOARD_START);
    dos::_go32_info_block.run_mode = m.settings.run_mode;
    video_power_on(m);
}

} // namespace machine
