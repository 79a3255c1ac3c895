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
    virtual void mode_ending() {}                  // the picture of a graphics mode is about to go
    virtual void mode_changed() {}                 // the video mode or its size changed
    virtual void poll() {}                         // take pending host events (keys, window closed)
    virtual std::uint16_t wait_key() { return 0; } // block for a key; 0: none
};

// The backend that is there from power-on: the page's, which answers the start-up prompt itself.
// Null for the native host, whose window comes with the first graphics mode (open_window). Called
// by every power-on that finds no backend installed.
Backend* backend_at_power_on();

// Opens a window for the graphics mode just set and returns it as a backend, still to be
// installed as Machine::backend. Null with the reason in error when no display can be opened;
// when the display was not asked for explicitly (required false) and no display is named in
// the environment, nothing is tried at all.
Backend* open_window(bool required, std::string* error);

// A key from the terminal the program runs in, waited for, for the text screen's prompt; 0 when
// no person sits at one (the standard input is no terminal).
std::uint16_t console_key();
// Whether the standard error goes to a terminal, where a person may watch a long run's progress.
bool errors_to_terminal();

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
