// The processor's interrupt flag, and the extender's services around interrupts: real-mode
// callbacks, protected-mode wrappers and both vector tables (kept by platform/pc/vectors.cpp).
#include <mutex>

#include "dos.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"
#include "platform/pc/vectors.h"

namespace {

// Error codes: DPMI's where it has one.
constexpr int NO_CALLBACK = 0x8015, NO_MEMORY = 0x8012, INVALID_VALUE = 0x8021,
              INVALID_CALLBACK = 0x8024, INVALID_HANDLE = 0x8023;

} // namespace

namespace dos {

// Not nested: any number of disables are undone by one enable. Inside a handler the flag is the
// handler's own; since the card's line stays in service until the end of interrupt, nothing can
// interrupt the handler anyway, so there both do nothing.
void disable() {
    if (cpu::in_interrupt()) return;
    machine::get();
    cpu::Monitor& m = cpu::monitor();
    std::unique_lock<std::mutex> hold(m.lock);
    m.changed.wait(hold, [&] { return !m.handler_running; });
    m.main_if_off = true;
}

void enable() {
    if (cpu::in_interrupt()) return;
    machine::get();
    cpu::Monitor& m = cpu::monitor();
    {
        std::lock_guard<std::mutex> hold(m.lock);
        m.main_if_off = false;
        ++m.generation;
    }
    m.changed.notify_all();
}

int _go32_dpmi_allocate_real_mode_callback_iret(_go32_dpmi_seginfo* info,
                                                _go32_dpmi_registers* /*regs*/) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    int code = 0;
    if (machine::take_fault(host::Fault::RealModeCallback, &code)) return code;
    if (!info->handler) return INVALID_VALUE; // it would be called as code
    if (!vectors::take_callback(info->handler, &info->rm_segment, &info->rm_offset))
        return NO_CALLBACK;
    return 0;
}

int _go32_dpmi_free_real_mode_callback(_go32_dpmi_seginfo* info) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    return vectors::release_callback(info->rm_segment, info->rm_offset) ? 0 : INVALID_CALLBACK;
}

int _go32_dpmi_allocate_iret_wrapper(_go32_dpmi_seginfo* info) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    int code = 0;
    if (machine::take_fault(host::Fault::IretWrapper, &code)) return code;
    if (!info->handler) return INVALID_VALUE;
    if (!vectors::take_wrapper(info->handler, &info->pm_offset)) return NO_MEMORY;
    return 0;
}

int _go32_dpmi_free_iret_wrapper(_go32_dpmi_seginfo* info) {
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    return vectors::release_wrapper(info->pm_offset) ? 0 : INVALID_HANDLE;
}

// A vector number outside the table is refused rather than read or written outside it.
int _go32_dpmi_get_real_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info) {
    if (vector < 0 || vector > 255) return INVALID_VALUE;
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    std::uint32_t v = vectors::read_rm(vector);
    info->rm_segment = static_cast<std::uint16_t>(v >> 16);
    info->rm_offset = static_cast<std::uint16_t>(v);
    return 0;
}

int _go32_dpmi_set_real_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info) {
    if (vector < 0 || vector > 255) return INVALID_VALUE;
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    vectors::write_rm(vector, info->rm_segment, info->rm_offset);
    return 0;
}

int _go32_dpmi_get_protected_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info) {
    if (vector < 0 || vector > 255) return INVALID_VALUE;
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    const vectors::PmVector pm = vectors::read_pm(vector);
    info->pm_selector = pm.selector;
    info->pm_offset = pm.offset;
    return 0;
}

int _go32_dpmi_set_protected_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info) {
    if (vector < 0 || vector > 255) return INVALID_VALUE;
    cpu::MainFlow flow;
    std::lock_guard<std::mutex> hold(bus::lock());
    vectors::write_pm(vector, {info->pm_selector, info->pm_offset});
    return 0;
}

std::uint16_t _go32_my_cs() {
    return vectors::PROGRAM_CS;
}

} // namespace dos
