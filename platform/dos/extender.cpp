#include "dos.h"
#include "platform/pc/machine.h"

namespace dos {

Go32InfoBlock _go32_info_block = {machine::get().settings.run_mode};

std::uint64_t _go32_dpmi_remaining_physical_memory() {
    machine::HostMemory memory;
    return machine::host_memory(&memory) ? memory.physical : 0;
}

std::uint64_t _go32_dpmi_remaining_virtual_memory() {
    machine::HostMemory memory;
    return machine::host_memory(&memory) ? memory.virtual_memory : 0;
}

} // namespace dos
