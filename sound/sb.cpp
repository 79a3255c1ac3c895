// The Sound Blaster driver. No card is reachable through the platform yet, so the probe finds
// none and the program runs silent.
#include "sb.h"

std::int32_t sb_ioaddr, sb_irq, sb_dmachan;

std::int32_t sb_init() {
    return 0;
}
std::int32_t sb_cleanup() {
    return 1;
}
void SoundPlay(std::uint32_t, const std::uint8_t*, std::int32_t) {}
