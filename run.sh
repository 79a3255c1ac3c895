#!/usr/bin/env bash
# Installs what the build needs, builds the program, its tools and its sample assets, and starts
# the program on them: in a window where there is a display, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")"

./install.sh g++ cmake make pkg-config libpng-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev libimagequant-dev

cmake -S . -B build/run -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/run -j"$(nproc)" --target plovik assets plovik-import plovik-gfx
cd build/run/assets
if [ -z "${PLOVIK_VIDEO:-}" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No display: a headless run that keeps its last picture.
  export PLOVIK_VIDEO=headless PLOVIK_DUMP="${PLOVIK_DUMP:-$PWD/plovik.png}"
  ../plovik "$@"
  echo "No display here: ran headless; the last frame is in $PLOVIK_DUMP"
else
  exec ../plovik "$@"
fi
