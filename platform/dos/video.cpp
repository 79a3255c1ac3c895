// The VGA and the video BIOS: mode set, the DAC and the linear frame buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "dos.h"
#include "platform/pc/cpu.h"
#include "platform/pc/handover.h"
#include "platform/pc/machine.h"

namespace {

// The first graphics mode decides whether the machine gets a window.
void attach_window(machine::Machine& m) {
    using Video = machine::Settings::Video;
    if (m.backend || m.window_failed || m.settings.video == Video::Headless) return;
    bool required = m.settings.video == Video::Window;
    std::string error;
    m.backend = machine::open_window(required, &error);
    if (m.backend) return;
    if (required) {
        std::fprintf(stderr, "PLOVIK_VIDEO=window: cannot open a window: %s\n", error.c_str());
        std::exit(1);
    }
    m.window_failed = true; // Auto: stay headless, silently
}

void set_mode(host::VideoMode mode, int width, int height) {
    machine::Machine& m = machine::get();
    if (m.mode != host::VideoMode::Text) {
        handover::publish(); // the last picture of the mode, whole
        if (m.backend) m.backend->mode_ending();
    }
    // Leaving graphics: keep the last picture when a dump was asked for.
    machine::dump_on_leaving_graphics();
    machine::movie_on_leaving_graphics();
    machine::progress_end();
    m.mode = mode;
    m.width = width;
    m.height = height;
    // A mode set clears video memory; the vector is sized exactly so that a stray write past the
    // last row shows up under the address sanitizer.
    m.frame.assign(static_cast<std::size_t>(width) * height, 0);
    handover::publish(); // a display shows the new mode's blank screen, not the old picture
    if (mode != host::VideoMode::Text) attach_window(m);
    if (m.backend) m.backend->mode_changed();
    machine::window_running = m.backend != nullptr;
}

// The extender's settings, from the one place that reads them.
const char* go32_setting() {
    return std::getenv("GO32");
}

// "driver ... gw 800 gh 600": the size that the graphics driver grants instead of 640 x 480.
void read_driver_size(int* width, int* height) {
    const char* go32 = go32_setting();
    if (!go32) return;
    std::istringstream in(go32);
    std::string word;
    while (in >> word) {
        if (word != "gw" && word != "gh") continue;
        std::string number;
        in >> number;
        char* end = nullptr;
        long v = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || v < 16 || v > 4096) {
            std::fprintf(stderr, "GO32: %s must be followed by a size from 16 to 4096\n",
                         word.c_str());
            std::exit(1);
        }
        (word == "gw" ? *width : *height) = static_cast<int>(v);
    }
    if (*width % 16 != 0) {
        // The rasterizers group columns by 8 and 16 and rely on every row starting 16-aligned.
        std::fprintf(stderr, "GO32: screen width %d is not a multiple of 16\n", *width);
        std::exit(1);
    }
}

void load_dac(std::uint32_t first, std::uint32_t count, std::uint32_t table) {
    machine::Machine& m = machine::get();
    for (std::uint32_t i = 0; i < count && first + i < 256; ++i)
        for (int k = 0; k < 3; ++k) {
            std::uint32_t at = table + 3 * i + k;
            m.dac[3 * (first + i) + k] =
                at < machine::CONVENTIONAL_SIZE ? (m.conventional[at] & 63) : 0;
        }
}

int video_bios(dos::_go32_dpmi_registers* r, bool segments) {
    std::uint8_t ah = r->ax >> 8, al = r->ax & 0xFF;
    if (ah == 0x00) {
        if (al == 0x03)
            set_mode(host::VideoMode::Text, 0, 0);
        else if (al == 0x13)
            set_mode(host::VideoMode::Vga13h, 320, 200);
        return 0;
    }
    if (r->ax == 0x1012) {
        // Through int86 ES is not passed on; only the simulated call reaches a table.
        std::uint32_t table = segments ? (std::uint32_t{r->es} << 4) + r->dx : r->dx;
        load_dac(r->bx, r->cx, table);
    }
    return 0;
}

} // namespace

namespace dos {

// The BIOS runs in real mode: an interrupt meanwhile arrives through the real-mode vector.
int int86(int interrupt, _go32_dpmi_registers* regs) {
    machine::get(); // power-on puts the processor back into protected mode: before the BIOS
    cpu::RealMode bios;
    return interrupt == 0x10 ? video_bios(regs, false) : 0;
}

int _go32_dpmi_simulate_int(int interrupt, _go32_dpmi_registers* regs) {
    machine::get();
    cpu::RealMode bios;
    return interrupt == 0x10 ? video_bios(regs, true) : 0;
}

std::uint8_t* video_memory() {
    machine::Machine& m = machine::get();
    return m.mode == host::VideoMode::Text ? nullptr : m.frame.data();
}

bool go32_driver() {
    const char* go32 = go32_setting();
    return go32 && std::strncmp(go32, "driver", 6) == 0;
}

int GrSetMode(int /*mode*/, int width, int height) {
    read_driver_size(&width, &height);
    set_mode(host::VideoMode::Driver, width, height);
    return 1;
}

int GrMaxX() {
    return machine::get().width - 1;
}
int GrMaxY() {
    return machine::get().height - 1;
}

} // namespace dos

namespace host {

VideoMode video_mode() {
    return machine::get().mode;
}
int screen_width() {
    return machine::get().width;
}
int screen_height() {
    return machine::get().height;
}
const std::uint8_t* dac() {
    return machine::get().dac.data();
}

} // namespace host
