/*
 * Switches the screen into graphics and loads its 256 colours. GraphMode picks the mode, sets the
 * screen size and frame buffer, and reserves the low-memory buffer through which both palette
 * setters hand their table to the video BIOS, so it must run before them and before ClearScreen.
 */
#include <array>
#include <cstring>

#include "../platform/dos/dos.h"
#include "display.h"

namespace display {

std::int32_t MAXX, MAXY;
std::uint8_t* screen;
std::uint8_t palette[768];

static constexpr std::array<std::uint8_t, 768> build_grey() {
    // Entry 1 is white; each next entry is one step darker in one channel, red first. Entry 0 and
    // 190 to 255 stay black.
    std::array<std::uint8_t, 768> p{};
    // t runs from 189 down to 1: entry 1 gets 63, 63, 63, entry 2 gets 62, 63, 63, and entry 189
    // gets 0, 0, 1.
    for (int i = 1; i < 190; ++i) {
        int t = 190 - i;
        p[3 * i] = static_cast<std::uint8_t>(t / 3);
        p[3 * i + 1] = static_cast<std::uint8_t>((t + 1) / 3);
        p[3 * i + 2] = static_cast<std::uint8_t>((t + 2) / 3);
    }
    return p;
}
const std::array<std::uint8_t, 768> greypalette = build_grey();

// The palette transfer buffer in conventional memory.
static dos::_go32_dpmi_seginfo mem;
static dos::_go32_dpmi_registers r;

void GraphMode() {
    if (dos::go32_driver()) {
        dos::GrSetMode(5, 640, 480);
        MAXX = dos::GrMaxX() + 1;
        MAXY = dos::GrMaxY() + 1;
    } else {
        r = {};
        r.ax = 0x0013;
        dos::int86(0x10, &r);
        MAXX = 320;
        MAXY = 200;
    }
    screen = dos::video_memory();
    mem = {};
    // Counted in 16-byte paragraphs: 49 give 784 bytes, enough for the 768 of a palette.
    mem.size = 49;
    GAbort(dos::_go32_dpmi_allocate_dos_memory(&mem) != 0, "failed to allocate palette");
}

static void load(const std::uint8_t* table) {
    dos::dosmemput(table, 768, (std::uint32_t{mem.rm_segment} << 4) + mem.rm_offset);
    r = {};
    r.ax = 0x1012;
    r.bx = 0;
    r.cx = 256;
    r.es = mem.rm_segment;
    r.dx = mem.rm_offset;
    // A zero stack makes the DPMI host supply its own for the real-mode call.
    r.ss = 0;
    r.sp = 0;
    dos::_go32_dpmi_simulate_int(0x10, &r);
}

void SetPalette() {
    load(palette);
}
void SetGreyPalette() {
    load(greypalette.data());
}

void ResetState() {
    MAXX = MAXY = 0;
    screen = nullptr;
    std::memset(palette, 0, sizeof palette);
    mem = {};
    r = {};
    AtFatalExit = nullptr;
}

void ClearScreen() {
    std::memset(screen, 0, static_cast<std::size_t>(MAXX) * MAXY);
}

} // namespace display
