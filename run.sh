#!/usr/bin/env bash
# Installs what the build needs, builds the program and its sample assets, and starts it on
# them: in a window where there is a display, headless otherwise.
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake make pkg-config libpng-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev)
missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target plovik assets
cd build/release/assets
if [ -z "${PLOVIK_VIDEO:-}" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # No display: a headless run that keeps its last picture.
  export PLOVIK_VIDEO=headless PLOVIK_DUMP="${PLOVIK_DUMP:-$PWD/plovik.png}"
  ../plovik "$@"
  echo "No display here: ran headless; the last frame is in $PLOVIK_DUMP"
else
  exec ../plovik "$@"
fi
