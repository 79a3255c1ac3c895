// DOS's console device: what the program writes to its standard output, on the text screen; and
// the title of the window the console is shown in.
#include <string>

#include "dos.h"
#include "platform/pc/cpu.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint32_t BIOS_CURSOR_COLUMN = 0x450;
constexpr int TAB_STOP = 8;

void teletype(char c) {
    dos::_go32_dpmi_registers r{};
    r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c));
    r.bx = 0x0007; // page 0; the colour a graphics mode would draw in
    dos::int86(0x10, &r);
}

} // namespace

namespace machine {

void console_output(const char* bytes, std::size_t n) {
    Machine& m = get();
    cpu::RealMode dos; // DOS writes: an interrupt meanwhile arrives in real mode
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            // The C library's text mode: a line ends in carriage return and line feed.
            teletype('\r');
            teletype('\n');
        } else if (c == '\t') {
            do teletype(' ');
            while (m.conventional[BIOS_CURSOR_COLUMN] % TAB_STOP != 0);
        } else {
            teletype(c);
        }
    }
}

} // namespace machine

namespace dos {

void set_title(const char* title) {
    machine::Machine& m = machine::get();
    // As the title call took it: a line of at most 79 characters.
    std::string text = title ? title : "";
    if (text.size() > 79) text.resize(79);
    if (m.backend) m.backend->title_changed(text);
}

} // namespace dos
