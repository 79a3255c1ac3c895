// State of the emulated PC shared by the platform's own files.
#pragma once

#include <array>
#include <atomic>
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

struct Settings {
    std::uint16_t run_mode = 2;
    enum class Video { Auto, Window, Headless } video = Video::Auto; // PLOVIK_VIDEO
    std::map<int, std::vector<std::uint16_t>> keys;                  // pass -> key words
    int quit_pass = 1000; // headless: ESC before this pass (0: never)
    std::string dump;     // PNG written when graphics mode ends, or a %d pattern: every frame
    std::string record;   // PLOVIK_RECORD: the run's keys are written there as a key script
    Card card;            // BLASTER's line and channel, or PLOVIK_CARD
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
// the BIOS's keyboard buffer empty and the extender's information block filled in.
void services_power_on(Machine& m);

// Reads every PLOVIK_ setting; a malformed one ends the program with a message on stderr.
Settings read_settings();
bool parse_key_script(const std::string& script, std::map<int, std::vector<std::uint16_t>>* keys,
                      std::string* error);

// True once, and takes it out, when host::fail_next asked for the next request of the service
// to fail; the code is left in *code.
bool take_fault(host::Fault service, int* code);

// Set while the window backend is installed; read by the sound card's sink on its own thread.
extern std::atomic<bool> window_running;

// Recorded runs and frame sequences (record.cpp).
bool check_dump_pattern(const std::string& pattern, std::string* error);
void recorder_power_on();                      // (re)opens the record file of the settings
void record_key(int pass, std::uint16_t word); // a key that the program will read, at its pass
void dump_at_key_test();         // a %d pattern: the frame of the passes so far, before a key test
void dump_on_leaving_graphics(); // the last frame, as a pattern's frame or the one dump file

// Keyboard buffer words in conventional memory.
std::uint16_t peek16(std::uint32_t address);
void poke16(std::uint32_t address, std::uint16_t value);

} // namespace machine
