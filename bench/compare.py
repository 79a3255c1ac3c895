#!/usr/bin/env python3
"""Frames per second of two builds of plovik_bench, measured in one interleaved run.

    bench/compare.py OLD_BENCH NEW_BENCH [--core N] [--rounds R] [--min-time S] [--filter RE]

Every benchmark is run by the old and the new binary in turn, pinned to one core with
taskset, and the whole sequence is repeated R times, so that a slow spell of the machine (other
builds, a frequency change) falls on both sides alike. Prints per benchmark the median rate of
each side (frames/s and pixels/s of the frame refresh, faces/s of the loader) and the ratio of
the medians, with the smallest and largest ratio of the single rounds beside it.
"""
import argparse
import json
import statistics
import subprocess
import sys
import tempfile


def names(binary, pattern):
    out = subprocess.run([binary, "--benchmark_list_tests", "--benchmark_filter=" + pattern],
                         check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def run(binary, name, core, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["taskset", "-c", str(core), binary,
                        "--benchmark_filter=^" + name + "$",
                        "--benchmark_min_time=" + str(min_time),
                        "--benchmark_out_format=json", "--benchmark_out=" + out.name],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        result = json.load(open(out.name))["benchmarks"][0]
        if result.get("error_occurred"):
            return None  # the frame ends the program
        # The frame refresh counts frames and pixels, the loader faces and no pixels.
        unit = "frames" if "frames/s" in result else "faces"
        return result[unit + "/s"], result.get("pixels/s"), unit


def main():
    p = argparse.ArgumentParser()
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--core", type=int, default=2)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--min-time", type=float, default=0.3)
    p.add_argument("--filter", default=".")
    a = p.parse_args()

    benches = names(a.new, a.filter)
    if not benches:
        sys.exit("compare.py: no benchmark of %s matches %s" % (a.new, a.filter))
    runs = {n: {"old": [], "new": []} for n in benches}
    for r in range(a.rounds):
        for n in benches:
            # Alternate which side goes first, so neither always follows the other.
            order = ("old", "new") if (r + benches.index(n)) % 2 == 0 else ("new", "old")
            for side in order:
                runs[n][side].append(run(getattr(a, side), n, a.core, a.min_time))
        print("round %d of %d done" % (r + 1, a.rounds), file=sys.stderr)

    print("| benchmark | per second | old | new | old pixels/s | new pixels/s | ratio "
          "(min-max of rounds) |")
    print("|---|---|---|---|---|---|---|")
    for n in benches:
        old, new = runs[n]["old"], runs[n]["new"]
        if None in old or None in new:
            print("| %s | | %s | %s | | | |" % (n, "stops" if None in old else "runs",
                                                  "stops" if None in new else "runs"))
            continue
        unit = old[0][2]
        of = statistics.median(r[0] for r in old)
        nf = statistics.median(r[0] for r in new)
        if old[0][1] is None or new[0][1] is None:
            pixels = "| | |"
        else:
            pixels = "| %.3g | %.3g |" % (statistics.median(r[1] for r in old),
                                          statistics.median(r[1] for r in new))
        ratios = [nn[0] / oo[0] for oo, nn in zip(old, new)]
        print("| %s | %s | %.0f | %.0f %s %.2f (%.2f-%.2f) |" %
              (n, unit, of, nf, pixels, nf / of, min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
