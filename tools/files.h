// Writing a whole file so that a failure leaves nothing half-written behind.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// Writes n bytes to path by way of path.part, renamed once whole. False, with the reason in
// error and no .part left, when it cannot.
inline bool WriteAside(const std::string& path, const void* data, std::size_t n,
                       std::string* error) {
    const std::string temporary = path + ".part";
    {
        errno = 0;
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
        out.close();
        if (!out) {
            // The system's reason, from the open or the write that failed: a folder that is
            // not there, no permission, a full disk.
            const int why = errno;
            std::remove(temporary.c_str());
            *error = "cannot write " + path + (why ? std::string(": ") + std::strerror(why) : "");
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::remove(temporary.c_str());
        *error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}
