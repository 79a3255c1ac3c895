#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice: once optimised, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run; the
# sound tests (the suites named Sound..., and ProgramSound) a third time under ThreadSanitizer;
# and the page, built for the browser, against the optimised build in headless Chromium. Every
# build treats a compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")"

./install.sh g++ cmake make pkg-config libpng-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev assimp-testmodels libimagequant-dev xvfb xdotool x11-apps imagemagick sox emscripten chromium python3

jobs=$(nproc)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs")

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DPLOVIK_SANITIZE=ON -DPLOVIK_BENCH=OFF \
  -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/sanitize -j"$jobs"
(cd build/sanitize &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j"$jobs")

# The sound hardware runs a thread of its own: its tests (the suites Sound..., and the program's
# own sound runs, ProgramSound) once more under ThreadSanitizer.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DPLOVIK_TSAN=ON -DPLOVIK_BENCH=OFF \
  -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/tsan -j"$jobs"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j"$jobs" -R '^(Sound|ProgramSound)')

# The page: the browser build, checked in headless Chromium against the optimised native build.
emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release -DPLOVIK_WERROR=ON >/dev/null
cmake --build build/web -j"$jobs"
python3 tests/web/browser_test.py --page build/web --native build/release
