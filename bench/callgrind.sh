#!/usr/bin/env bash
# Instructions counted by callgrind inside Refresh (the walk, the spans, the restore, the
# projection) over FRAMES frames of each benchmark of the frame refresh (FILTER, by default
# ^Refresh/, picks some of them):
#   - per pixel of whole frames (pixels as the program counts them);
#   - per pixel in the span loops (the row functions the rasterizers call through span_loops,
#     and the flat fill);
#   - per face seen, everything but the span loops and the restore: the back-face tests of all
#     faces, the projection, the corners, the walk;
#   - per vertex projected, in the projection (the function Project, or ProjectVertex where a
#     build for counting has one; "-" where there is neither).
# The faces seen and the vertices projected come from `--census=1` of CENSUS (by default BENCH
# itself; a benchmark binary without it can borrow another's, the frames being the same).
#
#   bench/callgrind.sh BENCH_BINARY [FILTER] [FRAMES]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: bench/callgrind.sh BENCH_BINARY [FILTER] [FRAMES]" >&2; exit 2; }
bench=$1
# The loader's benchmarks draw no frame: nothing of theirs runs inside Refresh.
filter=${2:-^Refresh/}
frames=${3:-20}
census=${CENSUS:-$bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| benchmark | per pixel | per pixel in the spans | per face seen | per vertex projected |"
echo "|---|---|---|---|---|"
for name in $("$bench" --benchmark_list_tests --benchmark_filter="$filter"); do
    valgrind --tool=callgrind --callgrind-out-file="$work/out" --toggle-collect='render::Refresh*' \
        "$bench" --benchmark_filter="^$name(/|\$)" --frames="$frames" >/dev/null 2>"$work/err"
    "$census" --benchmark_filter="^$name(/|\$)" --frames="$frames" --census=1 \
        >/dev/null 2>"$work/census"
    pixels=$(sed -n 's/^drawn: .* frames, \([0-9]*\) pixels$/\1/p' "$work/err")
    read -r seen projected < <(sed -n 's/^census: \([0-9]*\) faces seen, \([0-9]*\) vertices projected$/\1 \2/p' "$work/census")
    callgrind_annotate --auto=no --threshold=100 "$work/out" 2>/dev/null | awk -v n="$name" \
        -v px="$pixels" -v seen="$seen" -v projected="$projected" '
        function count(s) { gsub(",", "", s); return s + 0 }
        /PROGRAM TOTALS/ { total = count($1); next }
        # Each function own instructions, a line for each source file it has code from (the
        # functions counted call nothing outside their group): the row functions and the flat
        # fill, the restore with its copies, the projection.
        / render::(GouraudRow|PhongRow|TextureRow|LitColour)\(/ || /(GouraudRowOf|PhongRowOf)</ ||
        /(TextureRowAvx2|Exact8)\(/ || /(LitColours|ColourSets|Colours)</ || /__memset/ {
            spans += count($1)
        }
        /render::hide\(\)/ || /__mem(cpy|move)/ { hide += count($1) }
        /Project<|ProjectVertex\(/ { projection += count($1); has_projection = 1 }
        END {
            vertex = has_projection ? sprintf("%.1f", projection / projected) : "-"
            printf "| %s | %.2f | %.2f | %.1f | %s |\n", n, total / px, spans / px,
                   (total - spans - hide) / seen, vertex
        }'
done
