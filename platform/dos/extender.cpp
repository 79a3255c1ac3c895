#include "dos.h"
#include "platform/pc/machine.h"

namespace dos {

// Zero until power-on fills it in; the program reads it only after its first service call.
constinit Go32InfoBlock _go32_info_block = {};

std::uint64_t _go32_dpmi_remaining_physical_memory() {
    machine::get();
    machine::HostMemory memory;
    return machine::host_memory(&memory) ? memory.physical : 0;
}

std::uint64_t _go32_dpmi_remaining_virtual_memory() {
    machine::get();
    machine::HostMemory memory;
    return machine::host_memory(&memory) ? memory.virtual_memory : 0;
}

} // namespace dos
