// State of the emulated PC shared by the platform's own files.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backend.h"
#include "platform/controls/host.h"

namespace machine {

constexpr std::uint32_t CONVENTIONAL_SIZE = 1u << 20;
// Blocks are handed out from this range, as DOS would from the memory above itself.
constexpr std::uint32_t DOS_POOL_START = 0x10000;
constexpr std::uint32_t DOS_POOL_END = 0xA0000;
// The BIOS data area at 0040:0000, and in it the keyboard buffer: 16 words at 0040:001E, with
// head and tail offsets (dos::BIOS_KEYBOARD_HEAD and TAIL) relative to the area's start.
constexpr std::uint32_t BIOS_DATA = 0x400;
constexpr std::uint16_t KEYBOARD_START = 0x1E;
constexpr std::uint16_t KEYBOARD_END = 0x3E;

// The sound card's jumpers: its base port, its interrupt line on the master 8259 and its 8-bit DMA
// channel.
struct Card {
    bool present = true;
    std::uint16_t port = 0x220;
    int irq = 7;
    int dma = 1;
};

// A show mark of a recorded run: the frame of pass `pass` (the screen after that many passes) was
// on the screen from `microseconds` on, counted from the start of the record.
struct ShowMark {
    int pass = 0;
    std::int64_t microseconds = 0;
};

struct Settings {
    std::uint16_t run_mode = 2;
    enum class Video { Auto, Window, Headless } video = Video::Auto; // PLOVIK_VIDEO
    std::map<int, std::vector<std::uint16_t>> keys;                  // pass -> key words
    bool scripted = false; // PLOVIK_KEYS gave keys: a display waits for no person
    int quit_pass = 1000;  // headless: ESC before this pass (0: never)
    std::string dump;      // PNG written when graphics mode ends, or a %d pattern: every frame
    std::string record;    // PLOVIK_RECORD: the run's keys are written there as a key script
    std::vector<ShowMark> shown; // the key script's show marks, in order
    ShowMark ended{-1, 0};       // and its end mark: where the shown run left graphics mode
    std::string movie;           // PLOVIK_MOVIE: an animated GIF of the run
    int movie_every = 10;        // PLOVIK_MOVIE_EVERY: without show marks, every Nth pass
    Card card;                   // BLASTER's line and channel, or PLOVIK_CARD
    // PLOVIK_AUDIO: Auto is the audio device when the window backend runs, else nowhere.
    enum class Audio { Auto, Device, None, File } audio = Audio::Auto;
    std::string audio_file; // the WAV capture of Audio::File
    std::string trace;      // PLOVIK_TRACE: the port trace file
};

struct Machine {
    Settings settings;
    std::vector<std::uint8_t> conventional = std::vector<std::uint8_t>(CONVENTIONAL_SIZE);
    std::map<std::uint16_t, std::uint32_t> dos_blocks; // segment -> paragraphs
    host::VideoMode mode = host::VideoMode::Text;
    int width = 0, height = 0;
    std::vector<std::uint8_t> frame; // the frame buffer of a graphics mode
    std::array<std::uint8_t, 768> dac{};
    int pass = 0;          // key tests so far
    int pending_scan = -1; // second byte of an extended key
    bool started_clock = false;
    std::int64_t clock_origin = 0;
    Backend* backend = nullptr;
    bool window_failed = false;        // Auto found no display: stay headless
    std::map<host::Fault, int> faults; // the next request of a service fails with this code
};

// The one machine, powered on at its first use: the first service the program calls (dos.h), or
// the first control a test or tool takes (host.h). Never before main: nothing of the platform
// has a dynamic initialiser.
Machine& get();

// The services' own part of every power-on (platform/dos/power.cpp), once the settings are read:
// the BIOS's keyboard buffer empty, the extender's information block filled in, and the text
// mode on the screen (video_power_on, platform/dos/video.cpp), in a window where there is one.
void services_power_on(Machine& m);
void video_power_on(Machine& m);

// DOS's console device (platform/dos/console.cpp): the bytes the program writes to its standard
// output, as the C library of a DOS program hands them to DOS. They go on the text screen as
// DOS's console puts them there: the C library's line end as carriage return and line feed, a
// tab as blanks to the next column that is a multiple of 8, every other byte through the
// BIOS's teletype. A host connects the program's standard output to it (console_power_on,
// backend.h) and passes every byte on to the host's own standard output too.
void console_output(const char* bytes, std::size_t n);

// Reads every PLOVIK_ setting; a malformed one ends the program with a message on stderr.
Settings read_settings();
bool parse_key_script(const std::string& script, std::map<int, std::vector<std::uint16_t>>* keys,
                      std::string* error);
// The show marks of a key script (showmarks.cpp): its lines "#shown PASS MICROSECONDS" and its one
// "#ended PASS MICROSECONDS", which the key script's own reading passes over as comments.
bool parse_show_marks(const std::string& script, Settings* settings, std::string* error);

// True once, and takes it out, when host::fail_next asked for the next request of the service
// to fail; the code is left in *code.
bool take_fault(host::Fault service, int* code);

// Set while the window backend is installed; read by the sound card's sink on its own thread.
extern std::atomic<bool> window_running;

// Recorded runs and frame sequences (record.cpp).
bool check_dump_pattern(const std::string& pattern, std::string* error);
void recorder_power_on();                      // (re)opens the record file of the settings
void record_key(int pass, std::uint16_t word); // a key that the program will read, at its pass
// A show mark line ("#shown" or "#ended", showmarks.cpp), with its pass and time.
void record_show_mark(const char* kind, int pass, std::int64_t microseconds);
void dump_at_key_test();         // a %d pattern: the frame of the passes so far, before a key test
void dump_on_leaving_graphics(); // the last frame, as a pattern's frame or the one dump file
bool dumps_every_frame();        // the dump setting is a pattern
// The last pass a run can reach as far as its settings tell: the pass of the script's first ESC
// that the program reads, a headless run's quit pass, the end mark of a recorded run; -1 when
// nothing bounds it (a window run, or a headless one without a quit pass).
int last_pass_bound();
void count_last_pass(); // again, after a control changed the key script or the quit pass
// 6-bit DAC level to 8 bits, so that 63 becomes 255: the colour a frame file gives the level.
constexpr std::uint8_t widen(std::uint8_t level) {
    return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

// The movie of a run, PLOVIK_MOVIE (movie.cpp): which frames, at which times.
void movie_power_on();            // finishes a movie in progress and opens the settings' one
void movie_at_key_test();         // the frame of the passes so far, before a key test
void movie_on_leaving_graphics(); // the run's last frame; the movie is completed
int movie_frames();               // frames written to the movie so far

// Progress of a long headless run on a terminal (progress.cpp).
void progress_power_on();
void progress_at_key_test();
void progress_end(); // the run's last line, when any was printed

// Keyboard buffer words in conventional memory.
std::uint16_t peek16(std::uint32_t address);
void poke16(std::uint32_t address, std::uint16_t value);

} // namespace machine
