#include <cstdio>

#include "../platform/dos/dos.h"
#include "display.h"

namespace display {

void ShowMem() {
    // Both figures are read before anything is printed.
    long long physical = static_cast<long long>(dos::_go32_dpmi_remaining_physical_memory());
    long long virt = static_cast<long long>(dos::_go32_dpmi_remaining_virtual_memory());
    std::printf("Plovik (%s) a real-time renderer by the plovik developers\n", __DATE__);
    std::printf("Questions and reports: plovik@example.org\n");
    static const char* const kinds[] = {"", "RAW ", "XMS ", "VCPI ", "DPMI "};
    unsigned run = dos::_go32_info_block.run_mode;
    if (run < 5) std::printf("%s", kinds[run]);
    // Today's hosts have more than 2 GiB free, so the kilobyte figures are printed 64-bit.
    std::printf("%lldK Physical %lldK Virtual\n", physical / 1024, virt / 1024);
    GAbort(run == dos::RUN_DPMI, "Cant run under DPMI. Exit windows\n");
}

} // namespace display
