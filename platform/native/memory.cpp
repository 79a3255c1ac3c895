// The host's free memory, as the kernel reports it now.
#include <sys/sysinfo.h>

#include "platform/pc/backend.h"

namespace machine {

bool host_memory(HostMemory* memory) {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return false;
    memory->physical = std::uint64_t{info.freeram} * info.mem_unit;
    memory->virtual_memory = (std::uint64_t{info.freeram} + info.freeswap) * info.mem_unit;
    return true;
}

} // namespace machine
