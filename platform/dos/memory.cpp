// Conventional memory: the first MiB of the emulated PC and DOS's block allocator over it.
#include <algorithm>
#include <mutex>

#include "dos.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"

namespace dos {

int _go32_dpmi_allocate_dos_memory(_go32_dpmi_seginfo* info) {
    machine::Machine& m = machine::get();
    std::uint32_t want = info->size;
    // First fit over the gaps between the blocks held, in paragraphs.
    std::uint32_t at = machine::DOS_POOL_START >> 4, largest = 0;
    const std::uint32_t end = machine::DOS_POOL_END >> 4;
    for (auto it = m.dos_blocks.begin();; ++it) {
        std::uint32_t next = it == m.dos_blocks.end() ? end : it->first;
        std::uint32_t gap = next - at;
        if (want > 0 && gap >= want) {
            m.dos_blocks[static_cast<std::uint16_t>(at)] = want;
            info->rm_segment = static_cast<std::uint16_t>(at);
            info->rm_offset = 0;
            info->pm_selector = static_cast<std::uint16_t>(0x100 + m.dos_blocks.size() * 8);
            return 0;
        }
        largest = std::max(largest, gap);
        if (it == m.dos_blocks.end()) break;
        at = it->first + it->second;
    }
    info->size = largest;
    return 8; // DOS: insufficient memory
}

int _go32_dpmi_free_dos_memory(_go32_dpmi_seginfo* info) {
    machine::Machine& m = machine::get();
    int code = 0;
    if (machine::take_fault(host::Fault::FreeDosMemory, &code)) return code;
    auto it = m.dos_blocks.find(info->rm_segment);
    if (it == m.dos_blocks.end()) return 9; // DOS: invalid block
    m.dos_blocks.erase(it);
    return 0;
}

static std::size_t clip(std::uint32_t address, std::size_t length) {
    if (address >= machine::CONVENTIONAL_SIZE) return 0;
    return std::min<std::size_t>(length, machine::CONVENTIONAL_SIZE - address);
}

// The card's DMA channel reads conventional memory on the hardware thread, and a handler copies
// into it there: both flows meet the memory under the bus lock, the main flow also only while no
// handler runs.
void dosmemget(std::uint32_t address, std::size_t length, void* buffer) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    std::size_t n = clip(address, length);
    if (n)
        std::copy_n(machine::get().conventional.data() + address, n,
                    static_cast<std::uint8_t*>(buffer));
}

void dosmemput(const void* buffer, std::size_t length, std::uint32_t address) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    std::size_t n = clip(address, length);
    if (n)
        std::copy_n(static_cast<const std::uint8_t*>(buffer), n,
                    machine::get().conventional.data() + address);
}

} // namespace dos

namespace host {
std::uint8_t* conventional_memory() {
    return machine::get().conventional.data();
}

int dos_blocks_held() {
    return static_cast<int>(machine::get().dos_blocks.size());
}
} // namespace host
