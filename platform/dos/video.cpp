// The VGA and the video BIOS: mode set, the teletype on the text screen, the DAC and the linear
// frame buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "dos.h"
#include "platform/pc/cpu.h"
#include "platform/pc/handover.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga.h"

namespace {

// The BIOS data area's words on the screen: the mode, the columns of the text mode, and the
// cursor of page 0 (its column, then its row).
constexpr std::uint32_t BIOS_VIDEO_MODE = 0x449, BIOS_COLUMNS = 0x44A, BIOS_CURSOR = 0x450;

// Whether the machine gets a window is decided at power-on, in the text mode.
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

std::uint8_t* text_memory(machine::Machine& m) {
    return m.conventional.data() + vga::TEXT_MEMORY;
}

void blank_rows(std::uint8_t* cells, int first, int count) {
    for (int i = first * vga::TEXT_COLUMNS; i < (first + count) * vga::TEXT_COLUMNS; ++i) {
        cells[2 * i] = vga::BLANK;
        cells[2 * i + 1] = vga::NORMAL;
    }
}

// The text mode's screen as its mode set leaves it: every cell blank, the cursor at the top left.
void clear_text(machine::Machine& m) {
    blank_rows(text_memory(m), 0, vga::TEXT_ROWS);
    machine::poke16(BIOS_CURSOR, 0);
    machine::poke16(BIOS_COLUMNS, vga::TEXT_COLUMNS);
    m.conventional[BIOS_VIDEO_MODE] = 0x03;
}

// Function 0Eh, the teletype: a character at the cursor in the cell's own attribute, the cursor
// moved on, to the next row after the last column; the bell beeps, backspace steps back within
// the row, carriage return goes to the row's start, line feed to the next row, and past the last
// row the screen scrolls up by one, a blank row coming in at the bottom. In a graphics mode the
// characters go to text memory alone: the picture holds only what the program drew, and the
// next text mode clears them.
void teletype(std::uint8_t c) {
    machine::Machine& m = machine::get();
    std::uint8_t* cells = text_memory(m);
    int column = m.conventional[BIOS_CURSOR], row = m.conventional[BIOS_CURSOR + 1];
    if (column >= vga::TEXT_COLUMNS) column = vga::TEXT_COLUMNS - 1; // the program's own poke
    if (row >= vga::TEXT_ROWS) row = vga::TEXT_ROWS - 1;
    switch (c) {
    case '\a': return;
    case '\b':
        if (column > 0) --column;
        break;
    case '\n': ++row; break;
    case '\r': column = 0; break;
    default:
        cells[2 * (row * vga::TEXT_COLUMNS + column)] = c;
        if (++column == vga::TEXT_COLUMNS) {
            column = 0;
            ++row;
        }
    }
    if (row == vga::TEXT_ROWS) {
        constexpr std::size_t ROW_BYTES = 2 * vga::TEXT_COLUMNS;
        std::memmove(cells, cells + ROW_BYTES, vga::TEXT_BYTES - ROW_BYTES);
        blank_rows(cells, vga::TEXT_ROWS - 1, 1);
        row = vga::TEXT_ROWS - 1;
    }
    m.conventional[BIOS_CURSOR] = static_cast<std::uint8_t>(column);
    m.conventional[BIOS_CURSOR + 1] = static_cast<std::uint8_t>(row);
}

void set_mode(host::VideoMode mode, int width, int height) {
    machine::Machine& m = machine::get();
    // What the program has written to the console is on the screen before the screen changes.
    std::fflush(stdout);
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
    // last row shows up under the address sanitizer. The text mode's memory is cleared to blanks
    // with the cursor at the top left.
    m.frame.assign(static_cast<std::size_t>(width) * height, 0);
    if (mode == host::VideoMode::Text)
        clear_text(m);
    else
        m.conventional[BIOS_VIDEO_MODE] = 0x13;
    handover::publish(); // a display shows the new mode's blank screen, not the old picture
    if (m.backend) m.backend->mode_changed();
}

// The extender's settings, from the one place that reads them.
const char* go32_setting() {
    return std::getenv("GO32");
}

// The extender's refusal of a driver size, where the extender's messages went: on the console,
// the text screen still (which a window goes on showing after the end), and on stderr.
[[noreturn]] void refuse_driver_size(const std::string& message) {
    std::fflush(stdout); // what the program printed stands above it
    std::fprintf(stderr, "%s\n", message.c_str());
    const std::string line = message + "\n";
    machine::console_output(line.data(), line.size());
    std::exit(1);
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
        if (number.empty() || *end != '\0' || v < 16 || v > 4096)
            refuse_driver_size("GO32: " + word + " must be followed by a size from 16 to 4096");
        (word == "gw" ? *width : *height) = static_cast<int>(v);
    }
    if (*width % 16 != 0) {
        // The rasterizers group columns by 8 and 16 and rely on every row starting 16-aligned.
        refuse_driver_size("GO32: screen width " + std::to_string(*width) +
                           " is not a multiple of 16");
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
    if (ah == 0x0E) {
        teletype(al);
        return 0;
    }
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

namespace machine {

// The BIOS's start-up leaves the text mode set, and the monitor comes on with the machine.
void video_power_on(Machine& m) {
    clear_text(m);
    attach_window(m);
    window_running = m.backend != nullptr;
}

} // namespace machine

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

const std::uint8_t* text_cells() {
    return text_memory(machine::get());
}

void text_cursor(int* column, int* row) {
    const machine::Machine& m = machine::get();
    *column = m.conventional[BIOS_CURSOR];
    *row = m.conventional[BIOS_CURSOR + 1];
}

void text_picture(std::vector<std::uint8_t>* pixels, std::array<std::uint8_t, 768>* colours) {
    pixels->resize(static_cast<std::size_t>(vga::TEXT_WIDTH) * vga::TEXT_HEIGHT);
    vga::draw_text(text_memory(machine::get()), pixels->data());
    *colours = vga::TEXT_COLOURS;
}

} // namespace host
