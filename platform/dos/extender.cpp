#include <sys/sysinfo.h>

#include "dos.h"
#include "platform/pc/machine.h"

namespace dos {

Go32InfoBlock _go32_info_block = {machine::get().settings.run_mode};

std::uint64_t _go32_dpmi_remaining_physical_memory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return std::uint64_t{info.freeram} * info.mem_unit;
}

std::uint64_t _go32_dpmi_remaining_virtual_memory() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return (std::uint64_t{info.freeram} + info.freeswap) * info.mem_unit;
}

} // namespace dos
