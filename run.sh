#!/usr/bin/env bash
# Installs what the build needs, builds the program, its tools and its sample assets, and starts
# the program on them: in a window where there is a display, headless otherwise.
#
#   ./run.sh web [--no-serve]   builds the page into build/web and serves it on 127.0.0.1
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = web ]; then
  ./install.sh g++ cmake make emscripten python3 console-setup-linux
  emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/web -j"$(nproc)" --target page
  [ "${2:-}" = --no-serve ] && { echo "The page is in build/web; serve it: python3 web/serve.py build/web [PORT]"; exit 0; }
  exec python3 web/serve.py build/web "${PLOVIK_PORT:-8000}"
fi

./install.sh g++ cmake make pkg-config libpng-dev libgif-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev libimagequant-dev console-setup-linux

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
