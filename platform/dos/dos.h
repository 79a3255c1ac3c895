// The services this program takes from its DOS extender, the extender's runtime library and the
// PC BIOS: everything of the PC it uses (conventional memory, the BIOS, video memory, the clock,
// the keyboard, the ports, the interrupt flag and vectors) it reaches through here. Beside this
// header the program uses the C++ standard library, as it used the C library under DOS: files
// (the object, the texture file, the WAV file), the environment (BLASTER), memory, standard
// output and exit. Nothing else of the host: cmake/check_layers.cmake refuses any other header
// in the program.
//
// The machine powers on at the first call of any of them, inside main, never before: only then
// are the PLOVIK_ settings read (a malformed one ends the program there, with a message on
// stderr) and the trace and capture files opened, and only then is _go32_info_block filled in,
// as the extender's start-up code fills it before the program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../../formats/blaster.h"

namespace dos {

// --- Extender information -----------------------------------------------------------------------

enum RunMode : std::uint16_t { RUN_NONE = 0, RUN_RAW = 1, RUN_XMS = 2, RUN_VCPI = 3, RUN_DPMI = 4 };

struct Go32InfoBlock {
    std::uint16_t run_mode; // which memory manager the extender runs under
};
// Filled in at power-on; PLOVIK_RUNMODE chooses the run mode (default XMS).
extern Go32InfoBlock _go32_info_block;

// Free physical memory and free virtual memory in bytes, as the host reports them now.
std::uint64_t _go32_dpmi_remaining_physical_memory();
std::uint64_t _go32_dpmi_remaining_virtual_memory();

// --- Environment --------------------------------------------------------------------------------

// The words of the BLASTER variable, as formats/blaster.h cuts them. The sound driver and the
// emulated card both take BLASTER from there, so that they can never read it apart.
inline std::vector<std::string> blaster_words() {
    return blaster::Words();
}

// --- Conventional memory (the first MiB) -------------------------------------------------------

struct _go32_dpmi_seginfo {
    std::uint32_t size;        // in: paragraphs wanted; out on failure: largest free block
    std::uint32_t pm_offset;   // protected-mode offset (or the wrapper's entry once allocated)
    std::uint16_t pm_selector; // selector of the block, or the code selector of a wrapper
    std::uint16_t rm_offset;   // real-mode offset
    std::uint16_t rm_segment;  // real-mode segment
    void (*handler)();         // handler of a callback or wrapper
};

// 0 on success with rm_segment, rm_offset and pm_selector filled in; non-zero on failure with
// the largest free block, in paragraphs, left in size.
int _go32_dpmi_allocate_dos_memory(_go32_dpmi_seginfo* info);
// 0 on success, non-zero when the record names no allocated block.
int _go32_dpmi_free_dos_memory(_go32_dpmi_seginfo* info);

// Copies between the program's memory and conventional memory at a linear address below 1 MiB.
// A range that leaves the first MiB is cut off at its end.
void dosmemget(std::uint32_t address, std::size_t length, void* buffer);
void dosmemput(const void* buffer, std::size_t length, std::uint32_t address);

// --- Real-mode interrupts (the BIOS) ------------------------------------------------------------

struct _go32_dpmi_registers {
    std::uint16_t di, si, bp, sp, bx, dx, cx, ax, flags, es, ds, fs, gs, ss;
};

// Runs a real-mode interrupt. Only the video BIOS (10h) is provided: function 00h sets the mode
// in AL (03h text, 13h 320 x 200 x 256) and clears the screen; function 0Eh writes the character
// in AL at the cursor as a teletype (bell, backspace, carriage return and line feed act, the
// screen scrolls up past its last row); function 1012h loads CX DAC registers from BX on out of
// the table at ES:DX, three 6-bit levels each.
int int86(int interrupt, _go32_dpmi_registers* regs);
// The same, with the segment registers honoured; SS and SP 0 ask for an extender stack.
int _go32_dpmi_simulate_int(int interrupt, _go32_dpmi_registers* regs);

// --- The console -------------------------------------------------------------------------------
// The program's standard output is DOS's console: what it prints goes on the text screen, a
// teletype's way (platform/dos/console.cpp), and to the host's standard output unchanged.

// The title of the program's window, as a program named its window in a DOS box under Windows
// (int 2Fh, AX=168Eh): the host shows it after the program's name ("plovik — Phong"). Null or
// empty: the name alone.
void set_title(const char* title);

// --- Video --------------------------------------------------------------------------------------

// The frame buffer of the graphics mode in force: one linear block of width x height bytes,
// row after row. Null in text mode.
std::uint8_t* video_memory();

// The extender's graphics library: asks for a 256-colour mode of about width x height and
// returns non-zero when a mode was set. The size really granted comes from GrMaxX/GrMaxY.
// GO32 "driver ... gw W gh H" grants W x H; W must be a multiple of 16.
int GrSetMode(int mode, int width, int height);
// The extender's settings word GO32 starts with "driver": the program then asks for the
// graphics driver's mode instead of the BIOS's mode 13h. GO32 is read here and in GrSetMode only.
bool go32_driver();
int GrMaxX(); // largest column of the granted mode
int GrMaxY(); // largest row of the granted mode

// --- Clock and keyboard ------------------------------------------------------------------------

// Microseconds since the first call, 64-bit so that long runs do not wrap.
std::int64_t clock();

// Non-zero when a key waits in the BIOS keyboard buffer.
int kbhit();
// The next key byte without echo, waiting for one if need be; an extended key gives 0 and then
// its scan code on the next call.
int getch();

// The BIOS keyboard buffer's head and tail words in the BIOS data area.
constexpr std::uint32_t BIOS_KEYBOARD_HEAD = 0x41A;
constexpr std::uint32_t BIOS_KEYBOARD_TAIL = 0x41C;

// --- Ports and interrupts -----------------------------------------------------------------------
// The emulated PC's I/O ports: a port that no device answers reads 0xFF and ignores writes.
// Once a device's interrupt is hooked and the device started, the handler may run at any moment
// of the program's own flow, unless interrupts are disabled.

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);

// The processor's interrupt flag. Not nested: one enable undoes any number of disables. Inside
// an interrupt handler they apply to that handler only.
void disable();
void enable();

// A real-mode callback: in info->handler the function to run. On success (0) rm_segment and
// rm_offset hold a real-mode address that, reached as an interrupt in real mode, runs the
// handler in protected mode and returns as from an interrupt; regs is the register block the
// callback uses. Non-zero: an error code, nothing held.
int _go32_dpmi_allocate_real_mode_callback_iret(_go32_dpmi_seginfo* info,
                                                _go32_dpmi_registers* regs);
int _go32_dpmi_free_real_mode_callback(_go32_dpmi_seginfo* info);

// A protected-mode interrupt wrapper around info->handler: on success (0) pm_offset is replaced
// by the wrapper's entry, which saves the registers, runs the handler on a stack of its own and
// returns as from an interrupt. The caller puts its code selector (_go32_my_cs) into
// pm_selector before pointing a vector at it. Non-zero: an error code, nothing held.
int _go32_dpmi_allocate_iret_wrapper(_go32_dpmi_seginfo* info);
int _go32_dpmi_free_iret_wrapper(_go32_dpmi_seginfo* info);

// Interrupt vectors: real mode as rm_segment:rm_offset, protected mode as
// pm_selector:pm_offset. Get reads the vector into the record, set writes it from the record;
// both answer 0.
int _go32_dpmi_get_real_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info);
int _go32_dpmi_set_real_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info);
int _go32_dpmi_get_protected_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info);
int _go32_dpmi_set_protected_mode_interrupt_vector(int vector, _go32_dpmi_seginfo* info);

// The program's own code selector.
std::uint16_t _go32_my_cs();

} // namespace dos
