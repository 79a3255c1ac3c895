#!/usr/bin/env bash
# Instructions per pixel of whole frames, counted by callgrind: every instruction executed inside
# Refresh (the walk, the spans, the restore, the projection) over all benchmark runs of one
# benchmark, divided by the pixels those runs drew.
#
#   bench/callgrind.sh BENCH_BINARY [FILTER] [MIN_TIME]
#
# MIN_TIME (seconds of the slowed-down run, default 0.2) sets how many frames are drawn; the eye
# keeps circling, so more frames average over more views.
set -euo pipefail
bench=$1
filter=${2:-.}
min_time=${3:-0.2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| benchmark | instructions per pixel |"
echo "|---|---|"
for name in $("$bench" --benchmark_list_tests --benchmark_filter="$filter"); do
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='render::Refresh*' \
        "$bench" --benchmark_filter="^$name\$" --benchmark_min_time="$min_time" \
        >/dev/null 2>"$work/err"
    pixels=$(sed -n 's/^drawn: .* frames, \([0-9]*\) pixels$/\1/p' "$work/err")
    ir=$(sed -n 's/^summary: \([0-9]*\)$/\1/p' "$work/out")
    awk -v n="$name" -v ir="$ir" -v px="$pixels" 'BEGIN { printf "| %s | %.2f |\n", n, ir / px }'
done
