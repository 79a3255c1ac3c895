/*
 * Sets up the emulated machine before a fuzzed run and releases it afterwards, lets a harness read
 * its input as a stream or as words, and converts inputs to and from hex text. A failed check ends
 * in Finding, which aborts the process and so never returns to the harness.
 */
#include "common.h"
#include "render/frame.h"
#include "render/object.h"

#include <cstdlib>

#include "display/display.h"
#include "harness.h"
#include "platform/controls/host.h"
#include "tests/support/program.h"

using namespace render;
using namespace display;

namespace fuzz {

void FreshMachine(bool large) {
    setenv("PLOVIK_VIDEO", "headless", 1);
    // Settings inherited from the shell would otherwise carry over into the run.
    for (const char* name : {"PLOVIK_KEYS", "PLOVIK_DUMP", "PLOVIK_FRAMES", "PLOVIK_RUNMODE"})
        unsetenv(name);
    if (large)
        setenv("GO32", "driver", 1);
    else
        unsetenv("GO32");
    PowerOn();
    app::StartGraphics();
    unsetenv("GO32");
}

void Release() {
    StopProgram();
}

std::FILE* Stream(const std::uint8_t* data, std::size_t size) {
    static std::uint8_t none;
    // An empty input may come with a null pointer, so a static byte serves as the buffer.
    std::FILE* file = fmemopen(size ? const_cast<std::uint8_t*>(data) : &none, size, "rb");
    if (!file) Finding("fmemopen failed");
    return file;
}

std::uint32_t Word(const std::uint8_t* data, std::size_t size, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    // Goes from the highest byte down: with only 34 12 left, a 4-byte word gives 0x1234.
    for (int k = bytes - 1; k >= 0; --k) v = v << 8 | (at + k < size ? data[at + k] : 0u);
    return v;
}

void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

const std::vector<Named> harnesses = {
    {"loader", Loader}, {"texture", Texture}, {"wave", Wave}, {"frame", Frame},
#ifdef PLOVIK_FUZZ_DIFF
    {"diff", Diff},
#endif
};

bool FromHex(const std::string& text, std::vector<std::uint8_t>* out) {
    out->clear();
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A comment may start only between bytes; after a lone digit, # falls through and is
        // refused as no hex digit.
        if (c == '#' && high < 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (high >= 0) return false; // half a byte
            continue;
        }
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) return false;
        if (high < 0) {
            high = v;
        } else {
            out->push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without its partner fails, though out keeps the bytes decoded before it.
    return high < 0;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
        if (i % 32 == 31 || i + 1 == size) text += '\n';
    }
    return text;
}

} // namespace fuzz
