// Small helpers shared by the tests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "platform/controls/host.h"

// Runs a statement whose standard output should be checked by a death test: the program's
// messages go to stdout, death tests read stderr.
#define STDOUT_TO_STDERR(statement)                                                                \
    do {                                                                                           \
        std::fflush(stdout);                                                                       \
        dup2(2, 1);                                                                                \
        statement;                                                                                 \
    } while (0)

// A stream over the given bytes, as the program's files are.
inline std::FILE* StreamOf(const std::string& text) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return file;
}

// The statistics line a run ends on, with its two figures: the thousands of pixels per second,
// a whole number that is never negative, and the frames per second with two decimals.
inline const std::regex kStatistics("(^|\n)([0-9]+)K pixels/s ([0-9]+\\.[0-9][0-9]) frames/s\n$");

inline std::string Asset(const std::string& name) {
    return std::string(PLOVIK_ASSETS) + "/" + name;
}
