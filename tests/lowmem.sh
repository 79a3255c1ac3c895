#!/usr/bin/env bash
# tests/lowmem.sh PROGRAM ASSETS: the program under an address-space limit of 256 MB. It runs the
# generated assets as usual, and refuses object files whose counts do not fit (in the file, or in
# the memory left) with its message and status 1, never a crash. The sanitizers cannot run under
# such a limit: this is for the optimised build.
set -uo pipefail
program=$1 assets=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$assets"/* "$dir"/
cd "$dir"
failed=0

# run NAME STATUS ENDING [ENV...] -- [ARGS...]: one headless run under the limit; its standard
# output must end with ENDING (a regular expression) and its status be STATUS.
run() {
  local name=$1 status=$2 ending=$3
  shift 3
  local env=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  (ulimit -v 262144
   exec env -u GO32 -u BLASTER -u PLOVIK_KEYS -u PLOVIK_DUMP -u PLOVIK_RUNMODE \
     PLOVIK_VIDEO=headless PLOVIK_FRAMES=300 "${env[@]}" "$program" "$@") </dev/null >out.txt 2>err.txt
  local got=$?
  if [ "$got" -ne "$status" ] || ! grep -Eq "$ending" <(tail -c 200 out.txt) || [ -s err.txt ]; then
    echo "FAIL $name: status $got (want $status)"
    echo "  stdout ends: $(tail -c 200 out.txt | tr '\n' '|')"
    echo "  stderr: $(head -c 400 err.txt)"
    failed=$((failed + 1))
  else
    echo "ok   $name"
  fi
}

stats='[0-9]+K pixels/s [0-9]+\.[0-9]{2} frames/s$'
run box 0 "$stats" --
run sphere 0 "$stats" -- sphere
run prism 0 "$stats" -- prism texture.gfx
run "sphere at 640 x 480" 0 "$stats" GO32=driver -- sphere
run "sound asked for" 0 "$stats" -- -drum prism

# Counts the rest of the file cannot hold: refused before anything is allocated.
printf '1 16000000\n0 0 0\n' >short
run "counts past the file" 1 'object file: 16000000 vertices are more than can be held$' -- short
# Past the most it takes of either, 2^24, however large the file.
printf '16777217 1\n' >cap
truncate -s 300M cap
run "counts past the cap" 1 'object file: 16777217 faces are more than can be held$' -- cap
# Counts that a file of this size could hold, but the memory left cannot: 8 million faces of
# 48 bytes. The file is sparse: it takes no room on the disk.
printf '8000000 1\n' >large
truncate -s 120M large
run "counts past the memory" 1 'polygon malloc failed$' -- large

echo "$failed failed"
[ "$failed" -eq 0 ]
