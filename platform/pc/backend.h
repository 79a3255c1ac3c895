// What a host gives the emulated PC: something that shows the machine to a person, a window for
// it, the console's keys, the host's memory and its audio device. The PC and the services call
// these; every host defines all of them: the native host (platform/native with platform/sdl, or
// without SDL2 platform/nosdl) or the page's (platform/page). A program links exactly one host:
// a second would define each of these twice and a missing one none, and either fails the link.
// The frame dumps, host::dump_png (platform/controls/host.h), are the hosts' too, and the movie
// writer below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

// Something that shows the machine to a person: a window, a browser page, or nothing at all.
struct Backend {
    virtual ~Backend() = default;
    virtual void mode_ending() {}  // the picture of a graphics mode is about to go
    virtual void mode_changed() {} // the video mode or its size changed
    virtual void poll() {}         // take pending host events (keys, window closed)
    // Blocks for a key at most timeout_ms milliseconds, without end when negative; 0 when none
    // came in that time, or when nobody can answer.
    virtual std::uint16_t wait_key(int /*timeout_ms*/) { return 0; }
    // The program named what it shows (dos::set_title): the title that follows its name.
    virtual void title_changed(const std::string& /*title*/) {}
};

// The backend that is there from power-on, before the services' own part of it: the page's.
// Null for the native host, whose window the services open with the text mode (open_window).
// Called by every power-on that finds no backend installed.
Backend* backend_at_power_on();

// Opens a window for the machine's screen and returns it as a backend, still to be installed as
// Machine::backend. Null with the reason in error when no display can be opened; when the
// display was not asked for explicitly (required false) and no display is named in the
// environment, nothing is tried at all.
Backend* open_window(bool required, std::string* error);

// The terminal the program runs in, for the text screen's prompt. console_present: a person may
// sit at one (the standard input is a terminal). console_key: a key from it, waited for at most
// timeout_ms milliseconds (without end when negative); 0 when none came, or when there is no
// terminal. From a call that found no key to console_done the terminal reads single keys without
// echo, so that nothing typed between two calls is lost or shown.
bool console_present();
std::uint16_t console_key(int timeout_ms);
void console_done();
// Whether the standard error goes to a terminal, where a person may watch a long run's progress.
bool errors_to_terminal();

// Connects the program's standard output to DOS's console device (machine::console_output,
// machine.h), so that what the program prints reaches the text screen as well as the host's own
// standard output, unchanged. Called first at every power-on; the first connects it for the
// process, and the native host first opens the host's standard streams that are missing.
void console_power_on();

// The host's free memory in bytes: physical, and physical with the swap space (virtual). False
// when the host cannot tell.
struct HostMemory {
    std::uint64_t physical = 0, virtual_memory = 0;
};
bool host_memory(HostMemory* memory);

} // namespace machine

namespace audio {

// The host's audio device. False when there is none, with the reason in error.
bool device_play(std::uint32_t rate, const std::uint8_t* bytes, std::size_t n, std::string* error);
void device_close();
// How far behind the card the device plays: what is queued and the device's own buffer, in ms.
std::uint32_t device_latency_ms();
// Bytes queued that the device has not taken yet.
std::size_t device_queued();
// The thread that played is ending: what the device keeps per thread goes with it.
void device_thread_done();

} // namespace audio

// An animated GIF of frames shown at given times: the writer of PLOVIK_MOVIE (platform/native;
// the page writes none). A 256-colour frame with its 6-bit DAC is what a GIF holds without loss:
// every frame decodes to its palette indices and to its DAC's colours, widened to 8 bits as the
// PNG dumps widen them.
namespace gif {

// Starts a movie into path (an existing file is replaced). Nothing more is written until the
// first frame comes. False when the file cannot be opened for writing.
bool open(const std::string& path);

// A frame (width x height palette indices, row after row, and 768 DAC levels) that was on the
// screen from time `microseconds` on. Times never go back; the first frame is the movie's start.
// A frame of another size than the first is not taken.
//
// Delays are whole hundredths of a second and never below 2, since browsers slow a faster GIF
// down. Each frame starts at its time rounded to the hundredth, so errors do not add up; one
// that comes too soon after the frame before starts up to a hundredth late, and one that would
// need to start later still takes the place of the frame before it, which is then never shown.
// A frame that is the one before it again only lengthens that one.
void frame(const std::uint8_t* pixels, int width, int height, const std::uint8_t* dac,
           std::int64_t microseconds);

// Ends the movie at time `microseconds`: the last frame lasts until then (2 hundredths at least),
// and the file is completed and closed. False when anything could not be written.
bool finish(std::int64_t microseconds);

// Frames in the file so far; the one waiting for its delay is not yet among them.
int frames_written();

} // namespace gif
