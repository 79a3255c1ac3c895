// The program's standard output, as a DOS program's reached the console: every byte it writes
// goes on the emulated text screen (machine::console_output) and, unchanged, to the host's own
// standard output. glibc lets stdout be replaced by a stream of one's own (fopencookie): at the
// first power-on the program's stdout becomes such a stream, in front of the host's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/pc/backend.h"
#include "platform/pc/machine.h"

namespace {

std::FILE* host_stdout = nullptr; // the C library's own stdout, behind the console's stream

ssize_t write_console(void*, const char* bytes, std::size_t n) {
    machine::console_output(bytes, n);
    const std::size_t done = std::fwrite(bytes, 1, n, host_stdout);
    // A flush of the program's stdout is a flush of the host's: a prompt printed before a wait
    // is out before the wait, for the scripts and the tests that read it.
    std::fflush(host_stdout);
    return done == n ? static_cast<ssize_t>(n) : -1;
}

// A program started without a standard stream (from a desktop, or with ">&-") would give that
// stream's number to the next file it opens, the display's connection or a PLOVIK_ file, and then
// print into it. Each one missing is opened on /dev/null first, in order, so that each open takes
// the lowest number free: the missing stream's own.
void open_missing_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

} // namespace

void machine::console_power_on() {
    if (host_stdout) return;
    open_missing_streams();
    cookie_io_functions_t io{};
    io.write = write_console;
    std::FILE* console = fopencookie(nullptr, "w", io);
    if (!console) return; // the text screen stays blank; the output is as it was
    std::fflush(stdout);
    host_stdout = stdout;
    // Buffered as the host's stdout was: by lines at a terminal, else in blocks.
    std::setvbuf(console, nullptr, isatty(fileno(host_stdout)) ? _IOLBF : _IOFBF, BUFSIZ);
    stdout = console;
}
