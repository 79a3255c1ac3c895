#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test four times: once optimised,
# once optimised with the vector code switched off, once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and once with ThreadSanitizer, where any report fails the run; and
# the page, built for the browser, against the optimised build in headless Chromium. Every build
# treats a compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")"

./install.sh g++ cmake make pkg-config libpng-dev libgif-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev assimp-testmodels libimagequant-dev console-setup-linux xvfb xdotool x11-apps x11-utils imagemagick sox emscripten chromium python3

jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs")

# The build of every machine without x86 vector units: the plain loops and the plain per-face
# work alone, every frame check run on them.
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVIK_VECTOR=OFF -DPLOVIK_BENCH=OFF \
  -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/plain -j"$jobs"
(cd build/plain && ctest --output-on-failure -j"$jobs")

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DPLOVIK_SANITIZE=ON -DPLOVIK_BENCH=OFF \
  -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
(cd build/sanitize &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

# The sound hardware and the window run threads of their own: the whole suite once more under
# ThreadSanitizer, the window tests on their virtual X server included (the program in a window
# with sound and keys among them). The programs they start inherit the options: a report ends
# one with status 66, which fails its test.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DPLOVIK_TSAN=ON -DPLOVIK_BENCH=OFF \
  -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/tsan -j"$jobs"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j"$jobs")

# The page: the browser build, checked in headless Chromium against the optimised native build.
emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/web -j"$jobs"
python3 tests/web/browser_test.py --page build/web --native build/release
