// How the tools end a run that cannot go on: their name and the message on stderr, exit 1.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace cli {

[[noreturn]] inline void Fail(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    std::exit(1);
}

// Words the tool does not take: the message, then the usage text.
[[noreturn]] inline void Usage(const char* tool, const std::string& message, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", tool, message.c_str(), usage);
    std::exit(1);
}

} // namespace cli
