// One libFuzzer program per harness: PLOVIK_FUZZ_HARNESS names the function.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The program's own messages (a refusal prints one) would drown the fuzzer's report.
    if (!std::getenv("PLOVIK_FUZZ_VERBOSE")) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::PLOVIK_FUZZ_HARNESS(data, size);
}
