// The emulated PC's I/O-port bus: each device attaches to the ports it answers. A port that no
// device answers reads 0xFF and ignores what is written to it, as an open bus does.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace bus {

using Reader = std::function<std::uint8_t()>;
using Writer = std::function<void(std::uint8_t)>;

// One lock for every device on the bus and for the trace: held for each port access and while
// the devices' clock moves on. Taken after the processor's interrupt monitor, never before it.
std::mutex& lock();

// The devices: attach gives a port its handlers (either may be empty: the port then reads 0xFF or
// ignores writes); detach_all empties the bus. Bus lock held.
void attach(std::uint16_t port, Reader read, Writer write);
void detach_all();

// One access, written to the trace. Bus lock held.
std::uint8_t in(std::uint16_t port);
void out(std::uint16_t port, std::uint8_t value);

// The port trace: one line per access and per interrupt delivered, in the order they happened.
// open_trace replaces the file; false with the reason in error when it cannot be made.
bool open_trace(const std::string& path, std::string* error);
void trace(const char* line); // bus lock held; the line without its line end
void close_trace();

} // namespace bus
