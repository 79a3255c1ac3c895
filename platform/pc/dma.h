// The first 8237 DMA controller: channels 0 to 3, 8-bit transfers between a device and the first
// 16 MiB, with the PC's page registers for address bits 16 to 23. Every function here is called
// with the bus lock held.
#pragma once

#include <cstdint>

namespace dma {

// All channels masked, as after the BIOS's set-up, and the controller's ports on the bus.
void power_on();

// A device asks its channel for the next byte of a transfer from memory (its request line, one
// byte each time). The byte, or -1 while the channel is masked; at terminal count a channel
// without auto-initialisation masks itself.
int request(int channel);

} // namespace dma
