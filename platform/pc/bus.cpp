#include "bus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace bus {

namespace {

struct Port {
    Reader read;
    Writer write;
};

struct State {
    std::unordered_map<std::uint16_t, Port> ports;
    std::FILE* trace = nullptr;
    std::string trace_path;
};

// Lives until the process ends: the hardware thread may still be stopping in the exit handlers.
State& state() {
    static State* s = new State;
    return *s;
}

} // namespace

std::mutex& lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void attach(std::uint16_t port, Reader read, Writer write) {
    Port& p = state().ports[port];
    if (read) p.read = std::move(read);
    if (write) p.write = std::move(write);
}

void detach_all() {
    state().ports.clear();
}

std::uint8_t in(std::uint16_t port) {
    State& s = state();
    auto it = s.ports.find(port);
    std::uint8_t value = it != s.ports.end() && it->second.read ? it->second.read() : 0xFF;
    if (s.trace) std::fprintf(s.trace, "in 0x%02x 0x%02x\n", port, value);
    return value;
}

void out(std::uint16_t port, std::uint8_t value) {
    State& s = state();
    if (s.trace) std::fprintf(s.trace, "out 0x%02x 0x%02x\n", port, value);
    auto it = s.ports.find(port);
    if (it != s.ports.end() && it->second.write) it->second.write(value);
}

bool open_trace(const std::string& path, std::string* error) {
    close_trace();
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        *error = std::strerror(errno);
        return false;
    }
    // Line by line, so that a program that crashes leaves every access before the crash.
    std::setvbuf(f, nullptr, _IOLBF, 1 << 12);
    state().trace = f;
    state().trace_path = path;
    return true;
}

void trace(const char* line) {
    if (std::FILE* f = state().trace) std::fprintf(f, "%s\n", line);
}

void close_trace() {
    State& s = state();
    // A line that could not be written (a full disk) leaves the trace short: said at its end,
    // not at every access.
    if (s.trace) {
        const bool failed = std::ferror(s.trace) != 0;
        if (std::fclose(s.trace) != 0 || failed)
            std::fprintf(stderr, "PLOVIK_TRACE: could not write all of %s\n", s.trace_path.c_str());
    }
    s.trace = nullptr;
}

} // namespace bus
