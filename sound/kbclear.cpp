/*
 * Empties the BIOS keyboard buffer by copying head over tail; equal pointers mean no keys wait.
 */
#include "../platform/dos.h"
#include "sb.h"

void kbclear() {
    std::uint16_t head;
    dos::dosmemget(dos::BIOS_KEYBOARD_HEAD, 2, &head);
    dos::dosmemput(&head, 2, dos::BIOS_KEYBOARD_TAIL);
}
