// bench/compare.py against a stand-in for plovik_bench that answers at once with fixed figures,
// as the real one does: the frame refresh with frames/s and pixels/s, the loader with faces/s
// alone, and a benchmark whose frame ends the program with an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Lists the names that match --benchmark_filter, or writes the one named benchmark's result
// to --benchmark_out in Google Benchmark's JSON.
const char* const kStandIn = R"(#!/bin/bash
list=0 filter=. out=
for a in "$@"; do
  case $a in
    --benchmark_list_tests) list=1 ;;
    --benchmark_filter=*) filter=${a#*=} ;;
    --benchmark_out=*) out=${a#*=} ;;
  esac
done
names='Load/10000
Refresh/box/flat/320x200
Refresh/globe/flat/640x480'
if [ $list = 1 ]; then grep -E -- "$filter" <<<"$names"; exit 0; fi
case $filter in
  *Load*) r='"faces/s": 600000, "bytes": 822641' ;;
  *box*) r='"frames/s": 500000, "pixels/s": 2.5e9' ;;
  *) r='"error_occurred": true, "error_message": "the frame ends the program"' ;;
esac
echo "{\"benchmarks\": [{\"name\": \"x\", $r}]}" >"$out"
)";

std::string Compare(const std::string& filter, Outcome* r) {
    const fs::path dir = TestDir("compare");
    const fs::path bench = dir / "bench";
    std::ofstream(bench) << kStandIn;
    fs::permissions(bench, fs::perms::owner_all, fs::perm_options::add);
    *r = RunCommand("python3 " + Quote(std::string(PLOVIK_SOURCE) + "/bench/compare.py") + " " +
                        Quote(bench.string()) + " " + Quote(bench.string()) +
                        " --core 0 --rounds 2 --filter " + Quote(filter),
                    dir.string(), "compare");
    return r->out;
}

TEST(BenchCompare, EveryKindOfBenchmarkGetsItsRow) {
    if (std::system("command -v python3 >/dev/null && command -v taskset >/dev/null") != 0)
        GTEST_SKIP() << "python3 or taskset is not installed";
    Outcome r;
    const std::string out = Compare(".", &r);
    ASSERT_EQ(r.status, 0) << out << r.err;
    EXPECT_NE(out.find("| Load/10000 | faces | 600000 | 600000 | | | 1.00 (1.00-1.00) |"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("| Refresh/box/flat/320x200 | frames | 500000 | 500000 | 2.5e+09 | "
                       "2.5e+09 | 1.00 (1.00-1.00) |"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("| Refresh/globe/flat/640x480 | | stops | stops | | | |"), std::string::npos)
        << out;
}

TEST(BenchCompare, AFilterThatMatchesNothingFails) {
    if (std::system("command -v python3 >/dev/null && command -v taskset >/dev/null") != 0)
        GTEST_SKIP() << "python3 or taskset is not installed";
    Outcome r;
    Compare("teapot", &r);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no benchmark"), std::string::npos) << r.err;
}

} // namespace
