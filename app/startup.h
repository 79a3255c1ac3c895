// Start-up: the command line, the two files and the sound decision.
#pragma once

#include <cstdint>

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

void InitFiles(int argc, char** argv);

} // namespace app
