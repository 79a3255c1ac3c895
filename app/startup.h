// Start-up and shut-down, step by step as main runs them: the program calls every step once and
// in order, the tests and the benchmark call the steps they need.
#pragma once

#include <cstdint>
#include <cstdio>

namespace app {

struct Sample {
    std::uint8_t* data;
    char name[20];
    std::int32_t len;
    std::uint32_t freq;
};
extern std::uint8_t sb_ok; // sound asked for; after the decision: a sample is ready to play
extern Sample s;
extern bool sb_initialised; // sb_init succeeded: every way out calls sb_cleanup first

// --help and --version as the first argument: the usage or the build printed, true. Anything
// else is the rules' command line, which InitFiles reads: false, and nothing printed.
bool AnswerOption(int argc, char** argv);

// The banner and the memory report (the program ends there under DPMI), the key summary, and
// the wait for one key, an extended key taken whole.
void Greet();
// The one bitmap buffer.
void AllocateBitmap();
// The command line, both files opened, the sound decision, then LoadFiles.
void InitFiles(int argc, char** argv);
// The object read from its file, which is then closed; the texture file kept in f and its
// palette read.
void LoadFiles(std::FILE* object_file, std::FILE* texture_file);
// The graphics mode, the sound started when a sample is ready, the span tables.
void StartGraphics();
// The file palette, the background and the texture bitmaps, FirstMethod, the clock started.
void FirstPicture();
// The method, base colour and eye distance the loop starts with.
void FirstMethod();
// After the loop: the sound driver released, text mode, the statistics.
void ShutDown();

// Every module's state as at load (app, render, display, sound), with what start-up took given
// back: the object, the span tables, the background, the sine table, the bitmap buffer, the
// texture file and the sample. For the tests and the benchmark; the program starts only once.
// A buffer or stream of a caller's own put into bitmap or f is the caller's to take back first.
// The fatal exit's last hook (display::EndAfterFatal) and the span loops chosen stay as they are.
void ResetProgram();
void ResetState(); // app's part of it

} // namespace app
