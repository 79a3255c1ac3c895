// The WAV loader: any bytes as the sound file. A loaded sample must be as long as it says, and
// a refused file must say why.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common.h"
#include "harness.h"
#include "sound/wave.h"

namespace fuzz {

int Wave(const std::uint8_t* data, std::size_t size) {
    // The loader opens a file by name: one per process, rewritten for every input, in memory
    // where the machine has a place for that.
    static const std::string name =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/plovik-fuzz-" +
        std::to_string(getpid()) + ".wav";
    std::FILE* file = std::fopen(name.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write " + name);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size, "cannot write " + name);
    std::fclose(file);
    Survive survive;
    std::int32_t length = -7;
    std::uint32_t rate = 7;
    std::uint8_t* sample = nullptr;
    wave::WavFormat format;
    try {
        sample = wave::get_wav_data(&length, &rate, name.c_str(), &format);
    } catch (const Ended&) {
    }
    // Every refusal gives the user its reason; a loaded file none.
    FUZZ_CHECK(format.opened, "the file written just now could not be opened");
    FUZZ_CHECK((sample == nullptr) == !format.refused.empty(),
               sample ? "a loaded file with a reason for refusing it"
                      : "a refusal without a reason");
    if (sample) {
        FUZZ_CHECK(length >= 0, "a sample of negative length");
        // The block holds every byte the length promises (the sanitizer's allocator answers with
        // the size asked for).
        FUZZ_CHECK(malloc_usable_size(sample) >= static_cast<std::size_t>(length),
                   "a sample block shorter than its length");
        std::free(sample);
    }
    std::remove(name.c_str());
    return 0;
}

} // namespace fuzz
