// The Sound Blaster set-up: settings from BLASTER, the probe, the DSP primitives, the DMA buffers
// in conventional memory, the interrupt hooks, and their release.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../display/display.h"
#include "sb.h"
#include "sbstate.h"

namespace sb {

constinit State state;

static void Out(std::int32_t port, std::uint8_t value) {
    dos::outportb(static_cast<std::uint16_t>(port), value);
}
static std::uint8_t In(std::int32_t port) {
    return dos::inportb(static_cast<std::uint16_t>(port));
}

void sb_write_dsp(std::uint8_t value) {
    while (In(state.sb_ioaddr + DSP_COMMAND) & DSP_BUSY) {
    }
    Out(state.sb_ioaddr + DSP_COMMAND, value);
}

// Write 1 to the reset port, give the DSP a moment (four reads), write 0.
static void ResetPulse(std::int32_t port) {
    Out(port + DSP_RESET, 1);
    for (int i = 0; i < 4; ++i) In(port + DSP_RESET);
    Out(port + DSP_RESET, 0);
}

// The number that follows the letter of an I or D token, as atoi reads it. A token without
// digits names no setting at all: it is refused, not read as line or channel 0 (line 0 is the
// timer's), which is not what anyone who wrote a bare "I" or "D" meant.
static bool ReadSetting(const char* text, const char* what, long low, long high, std::int32_t* to) {
    char* end;
    const long v = std::strtol(text, &end, 10);
    if (end == text) {
        std::printf("Sound Blaster: %s not given\n", what);
        return false;
    }
    if (v < low || v > high) {
        // The vector sb_irq + 8, the mask and the end of interrupt serve the master 8259's lines
        // only, and the DMA ports the first 8237's channels only.
        std::printf("Sound Blaster: %s %ld not supported\n", what, v);
        return false;
    }
    *to = static_cast<std::int32_t>(v);
    return true;
}

void ResetState() {
    state = {};
}

void sb_getparams() {
    state.sb_ioaddr = 0x220;
    state.sb_irq = 7;
    state.sb_dmachan = 1;
    state.sb_params_ok = true;
    for (const std::string& token : dos::blaster_words()) {
        const char* rest = token.c_str() + 1;
        switch (token[0]) {
        case 'A':
        case 'a':
            // Read, but the probe decides the port.
            state.sb_ioaddr = static_cast<std::int32_t>(std::strtoul(rest, nullptr, 16) & 0xFFFF);
            break;
        case 'I':
        case 'i':
            if (!ReadSetting(rest, "IRQ", 0, 7, &state.sb_irq)) state.sb_params_ok = false;
            break;
        case 'D':
        case 'd':
            if (!ReadSetting(rest, "DMA", 0, 3, &state.sb_dmachan)) state.sb_params_ok = false;
            break;
        case 'T':
        case 't': break;
        default: std::printf("Unknown BLASTER option %c\n", token[0]);
        }
    }
}

std::int32_t sb_read_dac(std::int32_t port) {
    for (int i = 0; i < 10000; ++i)
        if (In(port + DSP_STATUS) & DSP_READY) break;
    return In(port + DSP_DATA);
}

std::int32_t sb_initcard() {
    static const std::int32_t candidates[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};
    for (std::int32_t port : candidates) {
        ResetPulse(port);
        for (int i = 0; i < 100; ++i)
            if (sb_read_dac(port) == DSP_RESET_ANSWER) return port;
    }
    return 0;
}

std::int32_t sb_reset() {
    ResetPulse(state.sb_ioaddr);
    std::int32_t last = 0;
    for (int i = 0; i < 100; ++i)
        if ((last = sb_read_dac(state.sb_ioaddr)) == DSP_RESET_ANSWER) break;
    return last;
}

void sb_voice(std::int32_t on) {
    sb_write_dsp(on ? DSP_SPEAKER_ON : DSP_SPEAKER_OFF);
}

void sb_set_sample_rate(std::uint32_t rate) {
    state.HIGHSPEED = rate > 37000;
    std::uint32_t t;
    if (state.HIGHSPEED) {
        t = (65536u - 256000000u / rate) >> 8;
        // Above 256 MHz the difference reaches 65536: hold it at the fastest constant.
        if (t > 255) t = 255;
    } else {
        // Below 3,906 Hz (and at 0) the difference would go negative and wrap to a fast rate:
        // such a sound plays at the card's slowest rate instead.
        const std::uint32_t period = rate ? 1000000u / rate : 256;
        t = period >= 256 ? 0 : 256 - period;
    }
    sb_write_dsp(DSP_TIME_CONSTANT);
    sb_write_dsp(static_cast<std::uint8_t>(t));
}

std::int32_t sb_init_buffers() {
    state.dosmem.size = DOSMEM_PARAGRAPHS;
    if (dos::_go32_dpmi_allocate_dos_memory(&state.dosmem) != 0) {
        std::printf("Unable to allocate dos memory - max size is %lu\n",
                    static_cast<unsigned long>(state.dosmem.size));
        state.dosmem_held = false;
        return 0;
    }
    state.dosmem_held = true;
    // The first 64 KB boundary at or above the block's start, and the one after it: no transfer
    // from either buffer crosses a boundary, which the 8237's 16-bit address counter cannot do.
    state.sb_buf[0] =
        (static_cast<std::uint32_t>(state.dosmem.rm_segment) * 16 + 0xFFFF) & ~0xFFFFu;
    state.sb_buf[1] = state.sb_buf[0] + 0x10000;
    return 1;
}

void sb_install_rm_interrupt(void (*handler)()) {
    state.rm_si.handler = handler;
    if (int code = dos::_go32_dpmi_allocate_real_mode_callback_iret(&state.rm_si, &state.rm_regs)) {
        char message[64];
        std::snprintf(message, sizeof message, "cannot allocate real mode callback, error=%04x\n",
                      static_cast<unsigned>(code));
        display::Abort(1, message);
    }
    state.rm_si_held = true;
    dos::disable();
    dos::_go32_dpmi_get_real_mode_interrupt_vector(state.sb_irq + 8, &state.oldirq_rm);
    dos::_go32_dpmi_set_real_mode_interrupt_vector(state.sb_irq + 8, &state.rm_si);
    dos::enable();
}

void sb_install_pm_interrupt(void (*handler)()) {
    dos::disable();
    state.pm_si.handler = handler;
    if (int code = dos::_go32_dpmi_allocate_iret_wrapper(&state.pm_si)) {
        char message[64];
        std::snprintf(message, sizeof message,
                      "cannot allocate protected mode wrapper, error=%04x\n",
                      static_cast<unsigned>(code));
        sb_cleanup_rm_interrupt(); // the real-mode hook goes back before the program ends
        display::Abort(1, message);
    }
    state.pm_si.pm_selector = dos::_go32_my_cs();
    state.pm_si_held = true;
    dos::_go32_dpmi_get_protected_mode_interrupt_vector(state.sb_irq + 8, &state.oldirq_pm);
    dos::_go32_dpmi_set_protected_mode_interrupt_vector(state.sb_irq + 8, &state.pm_si);
    dos::enable();
}

void sb_install_interrupts(void (*handler)()) {
    sb_install_rm_interrupt(handler);
    sb_install_pm_interrupt(handler);
}

void sb_cleanup_rm_interrupt() {
    dos::disable();
    dos::_go32_dpmi_set_real_mode_interrupt_vector(state.sb_irq + 8, &state.oldirq_rm);
    if (state.rm_si_held) dos::_go32_dpmi_free_real_mode_callback(&state.rm_si);
    state.rm_si_held = false;
    dos::enable();
}

void sb_cleanup_pm_interrupt() {
    dos::disable();
    if (state.pm_si_held) dos::_go32_dpmi_free_iret_wrapper(&state.pm_si);
    state.pm_si_held = false;
    dos::_go32_dpmi_set_protected_mode_interrupt_vector(state.sb_irq + 8, &state.oldirq_pm);
    dos::enable();
}

void sb_cleanup_ints() {
    sb_cleanup_rm_interrupt();
    sb_cleanup_pm_interrupt();
}

std::int32_t sb_init() {
    state.rm_regs = {};
    state.rm_si_held = state.pm_si_held = state.dosmem_held = false;
    sb_getparams();
    if (!state.sb_params_ok) {
        state.sb_ioaddr = 0;
        return 0;
    }
    state.sb_ioaddr = sb_initcard();
    if (state.sb_ioaddr == 0) return 0;
    if (!sb_init_buffers()) return 0;
    sb_install_interrupts(sb_intr_play);
    return state.sb_ioaddr;
}

std::int32_t sb_cleanup() {
    if (!state.dosmem_held) return 1;
    // The card may still be reading the block that is about to be given back: stop it first.
    // A handler still to come starts nothing more; the channel moves no more bytes; and the
    // DSP drops its transfer, for a reset is the one thing a high-speed transfer listens to.
    state.sb_doit = 0;
    dos::outportb(DMA_MASK, static_cast<std::uint8_t>(DMA_MASK_ON + state.sb_dmachan));
    sb_reset();
    state.sb_dma_active = 0;
    sb_cleanup_ints();
    if (dos::_go32_dpmi_free_dos_memory(&state.dosmem) != 0) {
        std::printf("Unable to free dos memory");
        return 0;
    }
    state.dosmem_held = false;
    return 1;
}

} // namespace sb
