#!/usr/bin/env python3
"""A mutation campaign against plovik-import, the way a user's odd files reach it.

    fuzz/import/mutate.py TOOL SECONDS [MODELS...]

takes the model files under MODELS (by default the assimp-testmodels package's,
/usr/share/assimp/models) and the inputs kept in fuzz/import/regressions, and for SECONDS
runs TOOL (plovik-import, best the one built with -DPLOVIK_SANITIZE=ON) on mutants of them,
with the tool's default limits, PLOVIK_IMPORT_JOBS at a time (default 6). Each run must end
with exit 0 and the object file written, or with exit 1, one line on stderr and no file left
(nor a .part), within the time limit and a few seconds, and no sanitizer may report anything.
Anything else is a finding: the input
is printed as hexadecimal text ready to be kept in fuzz/import/regressions/NAME.EXT.hex (all of
them are written to PLOVIK_IMPORT_FINDINGS, a folder, if set), and the campaign fails. At the end it says how many mutants ran and what the refusals were.
"""
import collections
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = os.path.join(HERE, "regressions")
# The time limit the tool gives a file of a few hundred KB, and a little for the starting and
# the ending.
LIMIT = 30 + 5
# Files of other kinds that the models refer to, and large files that make slow runs.
SKIP = re.compile(r"\.(png|jpe?g|bmp|tga|dds|gif|tiff?|txt|md|pdf|html?|psd|mtl|bin|xml\.gz)$", re.I)
LARGEST = 600_000

NUMBERS = [b"0", b"-1", b"1", b"4294967295", b"2147483648", b"65536", b"1e30", b"-1e30",
           b"nan", b"inf", b"999999999999", b"1347917086", b"3", b"255", b"-2147483648"]


def seeds(roots):
    found = []
    for root in roots:
        for dirpath, _, names in os.walk(root):
            for name in names:
                path = os.path.join(dirpath, name)
                if SKIP.search(name) or os.path.getsize(path) > LARGEST:
                    continue
                with open(path, "rb") as f:
                    found.append((os.path.splitext(name)[1] or ".bin", f.read()))
    for name in sorted(os.listdir(KEPT)) if os.path.isdir(KEPT) else []:
        if name.endswith(".hex"):
            found.append((os.path.splitext(name[:-4])[1], unhex(open(os.path.join(KEPT, name)).read())))
    return found


def unhex(text):
    return bytes.fromhex("".join(line.split("#", 1)[0] for line in text.splitlines()))


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 3, 5, 8])):
        kind = rng.randrange(7)
        at = rng.randrange(len(data)) if data else 0
        if kind == 0 and data:  # a bit
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:  # a byte
            data[at] = rng.choice([0, 0xFF, 0x7F, 0x80, ord("9"), ord("\n"), ord(" "), rng.randrange(256)])
        elif kind == 2:  # a number in the text
            numbers = [m for m in re.finditer(rb"-?\d+(\.\d+)?", bytes(data))]
            if numbers:
                m = rng.choice(numbers)
                data[m.start():m.end()] = rng.choice(NUMBERS)
        elif kind == 3 and data:  # a piece cut out
            data[at:at + rng.randrange(1, 64)] = b""
        elif kind == 4 and data:  # a piece repeated
            piece = data[at:at + rng.randrange(1, 64)]
            data[at:at] = piece * rng.randrange(1, 4)
        elif kind == 5 and data:  # the file cut short
            del data[at:]
        elif kind == 6 and len(data) >= 4:  # a 32-bit word of a binary format
            at = rng.randrange(len(data) - 3)
            data[at:at + 4] = rng.choice([0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x10000000,
                                          rng.randrange(1 << 32)]).to_bytes(4, "little")
    return bytes(data)


def run(tool, work, number, ext, data):
    base = os.path.join(work, "m%06d" % number)
    model, out = base + ext, base + ".out"
    with open(model, "wb") as f:
        f.write(data)
    start = time.monotonic()
    try:
        p = subprocess.run([tool, model, out], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=LIMIT + 30)
        status, err = p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        status, err = "hang", ""
    took = time.monotonic() - start
    lines = err.splitlines()
    fault = None
    left = os.path.exists(out) or os.path.exists(out + ".part")
    if status == 0:
        if not os.path.exists(out) or os.path.exists(out + ".part"):
            fault = "exit 0 without its file"
        cause = "written"
    elif status == 1:
        if len(lines) != 1 or not lines[0].startswith("plovik-import: "):
            fault = "exit 1 with %d lines" % len(lines)
        if left:
            fault = "exit 1 with a file left"
        cause = classify(lines[0] if lines else "")
    else:
        fault = "exit %s" % status
        cause = None
    if re.search(r"==\d+==|runtime error:|SUMMARY: \w+Sanitizer", err):
        fault = "a sanitizer's report"
    if took > LIMIT:
        fault = "took %.1f s" % took
    for path in (model, out, out + ".part"):
        if os.path.exists(path):
            os.remove(path)
    return fault, cause, err, took


def classify(line):
    text = re.sub(r"^plovik-import: (cannot read \S+: )?", "", line)
    text = re.sub(r'"[^"]*"', '"..."', text)
    for key in ("out of memory", "out of time", "crashed with", "memory fault", "PLY header",
                "ended the reading"):
        if key in text:
            return text if key in ("crashed with", "memory fault") else key
    if "has no faces" in text:
        return "no faces"
    # The library's own words, without the numbers that vary.
    return "library: " + re.sub(r"\d+", "N", text)[:70]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    tool, seconds = os.path.abspath(sys.argv[1]), float(sys.argv[2])
    if not (os.path.isfile(tool) and os.access(tool, os.X_OK)):
        sys.exit("mutate.py: no program %s (build plovik-import first)" % sys.argv[1])
    pool_of_seeds = seeds(sys.argv[3:] or ["/usr/share/assimp/models"])
    jobs = int(os.environ.get("PLOVIK_IMPORT_JOBS", "6"))
    rng = random.Random(int(os.environ.get("PLOVIK_IMPORT_SEED", str(int(time.time())))))
    work = tempfile.mkdtemp(prefix="plovik-import-mutants-")
    causes = collections.Counter()
    findings = []
    slowest = 0.0
    count = 0
    end = time.monotonic() + seconds
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        running = {}
        while running or time.monotonic() < end:
            while len(running) < jobs and time.monotonic() < end:
                ext, data = rng.choice(pool_of_seeds)
                mutant = mutate(data, rng)
                count += 1
                running[pool.submit(run, tool, work, count, ext, mutant)] = (ext, mutant)
            done, _ = concurrent.futures.wait(running, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                ext, mutant = running.pop(future)
                fault, cause, err, took = future.result()
                slowest = max(slowest, took)
                if cause:
                    causes[cause] += 1
                if fault:
                    findings.append((fault, ext, mutant, err))
    shutil.rmtree(work, ignore_errors=True)
    kept = os.environ.get("PLOVIK_IMPORT_FINDINGS")
    if kept:
        os.makedirs(kept, exist_ok=True)
        for n, (fault, ext, mutant, err) in enumerate(findings):
            with open(os.path.join(kept, "finding-%04d%s.hex" % (n, ext)), "w") as f:
                f.write("".join("# " + line + "\n" for line in [fault] + err.splitlines()[-40:]))
                h = mutant.hex()
                f.write("\n".join(h[i:i + 64] for i in range(0, len(h), 64)) + "\n")
    print("plovik-import mutants: %d in %.0f s on %d workers, the slowest %.1f s" % (count, seconds, jobs, slowest))
    for cause, n in causes.most_common():
        print("  %6d  %s" % (n, cause))
    kinds = collections.Counter(re.sub(r"\d+", "N", f[0]) + ": " + (
        (re.findall(r"ERROR: \w+Sanitizer: [\w-]+|runtime error: [^:]{0,50}", f[3]) or [""])[0]) for f in findings)
    for kind, n in kinds.most_common():
        print("  finding %6d  %s" % (n, kind))
    for fault, ext, mutant, err in findings[:20]:
        print("---- finding: %s (a %s file of %d bytes); stderr:" % (fault, ext, len(mutant)))
        print(err[-3000:])
        print("---- to keep as fuzz/import/regressions/NAME%s.hex:" % ext)
        h = mutant.hex()
        print("\n".join(h[i:i + 64] for i in range(0, len(h), 64)))
    print("%d passed, %d failed" % (count - len(findings), len(findings)))
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
