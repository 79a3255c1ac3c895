#!/usr/bin/env bash
# fuzz/run.sh BUILD SECONDS [NAME...]: runs each harness (all of them when none is named) for
# SECONDS on every core (PLOVIK_FUZZ_JOBS to use fewer), starting from its seed corpus and every
# input kept under fuzz/regressions/NAME, with a corpus of its own in BUILD/corpus/NAME.
#
# BUILD is a build made with -DPLOVIK_FUZZ=ON. A crash, a hang of more than 10 s, a leak, running
# out of memory or any sanitizer report fails the run: the report and the input, as hexadecimal
# text ready to be kept under fuzz/regressions/NAME/, are printed.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage="usage: fuzz/run.sh BUILD SECONDS [NAME...] (NAME: loader texture wave frame diff)"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
[ -d "$1" ] || { echo "fuzz: no build directory $1" >&2; exit 2; }
# libFuzzer takes a time of 0, or of anything not a number, as no limit at all.
[[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: SECONDS is a whole number above 0, not \"$2\"" >&2; exit 2; }
build="$(cd "$1" && pwd)"
seconds=$2
shift 2
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(loader texture wave frame diff)
jobs=${PLOVIK_FUZZ_JOBS:-$(nproc)}

hex() { perl -e 'local $/; my $h = unpack("H*", <>); $h =~ s/(.{64})/$1\n/g; print $h, "\n"'; }
unhex() { perl -ne 's/#.*//; s/\s+//g; print pack("H*", $_)'; }

failed=0 passed=0
for name in "${names[@]}"; do
  program="$build/fuzz/fuzz_$name"
  [ -x "$program" ] || { echo "fuzz: no $program"; failed=$((failed + 1)); continue; }
  corpus="$build/corpus/$name" kept="$build/kept/$name" artifacts="$build/artifacts/$name"
  rm -rf "$kept" "$artifacts"
  mkdir -p "$corpus" "$kept" "$artifacts"
  for f in "$here/regressions/$name"/*.hex; do
    [ -e "$f" ] && unhex <"$f" >"$kept/$(basename "$f" .hex)"
  done
  log="$build/fuzz-$name.log"
  # No input of a few kilobytes needs a block of more than 256 MB: the readers must check what
  # the file can hold before they take memory for it.
  limit=(-malloc_limit_mb=256)
  # Fork mode would pass over hangs and running out of memory unless told otherwise.
  (cd "$artifacts" && ASAN_OPTIONS=detect_leaks=1 "$program" -fork="$jobs" -max_total_time="$seconds" \
     -timeout=10 -rss_limit_mb=2048 "${limit[@]}" -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 \
     -artifact_prefix="$artifacts/" "$corpus" "$build/seeds/$name" "$kept") >"$log" 2>&1
  status=$?
  last=$(grep -E '^#[0-9]+: ' "$log" | tail -1)
  runs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
  runs=${runs:-0}
  echo "fuzz $name: $runs inputs in $seconds s on $jobs workers ($((runs / seconds)) a second), exit $status"
  shopt -s nullglob
  found=("$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*)
  shopt -u nullglob
  if [ "$status" -ne 0 ] || [ ${#found[@]} -gt 0 ]; then
    failed=$((failed + 1))
    echo "---- fuzz $name failed; the end of its log ($log):"
    grep -vE '^#[0-9]+: |^INFO: ' "$log" | tail -60
    for f in "${found[@]}"; do
      echo "---- input $(basename "$f") ($(stat -c %s "$f") bytes), to keep as fuzz/regressions/$name/NAME.hex:"
      hex <"$f"
    done
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
