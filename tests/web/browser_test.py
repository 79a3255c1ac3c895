#!/usr/bin/env python3
"""The program in a browser tab, checked against this machine's build of it.

    browser_test.py --page build/web --native build/release

Serves the page on 127.0.0.1, drives headless Chromium over the DevTools protocol and compares
what the page shows with what the native program, run headless on the same key script, leaves
in its frame dump: byte for byte, pixels and palette. It exits non-zero on any failure.

PLOVIK_CHROMIUM names the browser when it is not on PATH as chromium.
"""
import argparse
import base64
import hashlib
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "web"))

import cdp  # noqa: E402
import pngio  # noqa: E402
import serve  # noqa: E402
import textscreen  # noqa: E402

OBJECTS = ("box", "sphere", "prism")
VIEW_WIDTH, VIEW_HEIGHT = 1100, 1300
PAGE_BACKGROUND = (0x20, 0x20, 0x20)  # body background of index.html

# Key words as the BIOS stores them, and the names a key script gives them: the words that
# platform/keys/keycodes.h names. If they change there, change them here too.
WORD_NAMES = {
    0x1C0D: "ENTER",
    0x0F09: "TAB",
    0x011B: "ESC",
    0x3920: "SPACE",
    0x4800: "UP",
    0x5000: "DOWN",
    0x4B00: "LEFT",
    0x4D00: "RIGHT",
}
NAME_WORDS = {name: word for word, name in WORD_NAMES.items()}
# Keys as the test presses them: DOM key, DOM code, Windows key code, text typed.
KEYS = {
    "ENTER": ("Enter", "Enter", 13, "\r"),
    "TAB": ("Tab", "Tab", 9, None),
    "LEFT": ("ArrowLeft", "ArrowLeft", 37, None),
    "q": ("q", "KeyQ", 81, "q"),
}

# A picture of the page as plain data: the JavaScript returns it base64-encoded.
PICTURE_JS = """(function (p) {
  if (!p) return null;
  function b64(a) {
    var s = "";
    for (var i = 0; i < a.length; i += 8192) s += String.fromCharCode.apply(null, a.subarray(i, i + 8192));
    return btoa(s);
  }
  return {width: p.width, height: p.height, pass: p.pass, frame: b64(p.frame), dac: b64(p.dac)};
})(%s)"""

STATISTICS = re.compile(r"(^|\n)\d+K pixels/s \d+\.\d\d frames/s\n$")
# The figures of a run: the free memory at start, the rates at the end.
FIGURES = re.compile(r"-?\d+K (Physical|Virtual|pixels/s)|\d+\.\d\d frames/s")


class Failure(Exception):
    pass


def widen(level):
    return (level << 2) | (level >> 4)


def word_name(word):
    if word in WORD_NAMES:
        return WORD_NAMES[word]
    ch = word & 0xFF
    if 32 < ch < 127:
        return chr(ch)
    raise Failure("key word %04x has no name in a key script" % word)


class PagePicture:
    def __init__(self, value):
        self.width = value["width"]
        self.height = value["height"]
        self.pass_ = value["pass"]
        self.frame = base64.b64decode(value["frame"])
        self.dac = base64.b64decode(value["dac"])

    def rgb(self, index):
        return tuple(widen(self.dac[3 * index + k] & 63) for k in range(3))


def compare(page, dump, what):
    """Raises a Failure naming the first difference between the page's picture and a dump."""
    if (page.width, page.height) != (dump.width, dump.height):
        raise Failure(
            "%s: the page shows %dx%d, the native dump is %dx%d"
            % (what, page.width, page.height, dump.width, dump.height)
        )
    palette = bytes(widen(v & 63) for v in page.dac)
    if palette != dump.palette[:768]:
        entry = next(i for i in range(256) if palette[3 * i : 3 * i + 3] != dump.palette[3 * i : 3 * i + 3])
        raise Failure(
            "%s: DAC entry %d is %s in the page, %s in the native dump"
            % (what, entry, tuple(palette[3 * entry : 3 * entry + 3]), tuple(dump.palette[3 * entry : 3 * entry + 3]))
        )
    native = dump.indices()
    if page.frame != native:
        wrong = [i for i in range(len(native)) if page.frame[i] != native[i]]
        i = wrong[0]
        raise Failure(
            "%s: %d pixels differ, the first at (%d, %d): %d in the page, %d in the native dump"
            % (what, len(wrong), i % page.width, i // page.width, page.frame[i], native[i])
        )


# The two builds of the program, by the name of their script and wasm: the page loads the first
# where the browser has WebAssembly's 128-bit vectors, the second where it has not.
BUILDS = ("plovik-simd", "plovik")
# What a browser without the vectors answers when the page asks whether it has them.
NO_VECTORS_JS = "WebAssembly.validate = function () { return false; };"


class Bench:
    def __init__(self, page_dir, native_dir):
        self.page_dir = page_dir
        self.native_dir = native_dir
        self.assets = os.path.join(native_dir, "assets")
        self.scratch = tempfile.mkdtemp(prefix="plovik-web-")
        self.runs = 0
        self.server = None
        self.browser = None
        self.tab = None
        self.shots = self.scratch
        font = textscreen.font_of_build(native_dir)
        self.glyphs = textscreen.ascii_glyphs(font) if font else {}
        self.build = BUILDS[0]  # the build the page is to load
        self.disguise = None  # the script that hides the vectors from the page, while it does

    # --- the native program -----------------------------------------------------------------

    def native(self, keys="", frames=None, args=(), go32=None, display=None):
        """Runs the native program on a key script, headless or in a window on the given X
        display; its dump and standard output."""
        self.runs += 1
        dump = os.path.join(self.scratch, "native-%d.png" % self.runs)
        env = {k: v for k, v in os.environ.items() if not k.startswith("PLOVIK_") and k not in ("GO32", "BLASTER", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(PLOVIK_VIDEO="window" if display else "headless", PLOVIK_KEYS=keys, PLOVIK_DUMP=dump)
        if display:
            env.update(DISPLAY=display, PLOVIK_AUDIO="none")
        if frames is not None:
            env["PLOVIK_FRAMES"] = str(frames)
        if go32:
            env["GO32"] = go32
        run = subprocess.run(
            [os.path.join(self.native_dir, "plovik"), *args],
            cwd=self.assets,
            env=env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=120,
        )
        if run.returncode != 0 or not os.path.exists(dump):
            raise Failure("the native run of %r ended %d: %s" % (keys, run.returncode, run.stdout[-300:] + run.stderr))
        return pngio.read(dump), run.stdout

    # --- the page ---------------------------------------------------------------------------

    def start(self):
        chromium = cdp.find_chromium()
        if not chromium:
            raise Failure("no chromium on PATH (PLOVIK_CHROMIUM names another)")
        self.server = serve.start(self.page_dir)
        self.browser = cdp.Browser(chromium, VIEW_WIDTH, VIEW_HEIGHT)
        self.tab = self.browser.new_page(VIEW_WIDTH, VIEW_HEIGHT)

    def renderer_seconds(self):
        """The processor time of the browser's page renderers so far: of their main threads,
        where the program runs (Linux only; 0 elsewhere)."""
        parents, total = {}, 0
        for entry in os.listdir("/proc") if os.path.isdir("/proc") else ():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
        for pid in parents:
            up = pid
            while up in parents and up != self.browser.process.pid:
                up = parents[up]
            if up != self.browser.process.pid:
                continue
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if b"--type=renderer" not in f.read():
                        continue
                with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError):
                continue
        return total / 1e9

    def stop(self):
        if self.browser:
            self.browser.close()
        if self.server:
            self.server.shutdown()

    def url(self, server=None, **params):
        base = "http://127.0.0.1:%d/index.html" % (server or self.server).server_address[1]
        # A list gives its name once for each value.
        query = urllib.parse.urlencode({k: v for k, v in params.items() if v is not None}, doseq=True)
        return base + ("?" + query if query else "")

    def use_build(self, build):
        """The page's later loads come from a browser with the vectors (the first build) or
        without them (the second)."""
        if self.disguise is not None:
            self.tab.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": self.disguise})
            self.disguise = None
        if build != BUILDS[0]:
            self.disguise = self.tab.send("Page.addScriptToEvaluateOnNewDocument", {"source": NO_VECTORS_JS})["identifier"]
        self.build = build

    def load(self, server=None, **params):
        """Loads the page with the given address parameters; from another server (another page
        build, whose build is not checked) when one is given."""
        self.browser.events.clear()
        self.tab.navigate(self.url(server, **params))
        # The new document, not the last one: its status starts as "Loading".
        if not self.tab.wait_for("document.readyState === 'complete' && !!window.Module", 10):
            raise Failure("the page did not load: " + self.diagnosis())
        if server:
            return
        build = self.tab.evaluate("document.body.dataset.build")
        if build != self.build:
            raise Failure("the page loaded %s, not %s" % (build, self.build))

    def text(self):
        return self.tab.evaluate("document.getElementById('text').textContent") or ""

    def diagnosis(self):
        status = self.tab.evaluate("(document.getElementById('status') || {}).textContent")
        console = self.tab.console()
        return "status %r; console: %s" % (status, " | ".join(console[-5:]) if console else "nothing")

    def wait_end(self, timeout=30):
        if not self.tab.wait_for("document.body.dataset.ended !== undefined", timeout):
            raise Failure("the program did not end within %d s; %s" % (timeout, self.diagnosis()))
        return self.tab.evaluate("document.body.dataset.ended")

    def kept(self):
        value = self.tab.evaluate(PICTURE_JS % "Module.plovik.kept()")
        if not value:
            raise Failure("the page kept no picture; " + self.diagnosis())
        return PagePicture(value)

    def snapshot(self):
        value = self.tab.evaluate(PICTURE_JS % "Module.plovik.snapshot()")
        if not value:
            raise Failure("the page has no screen to show; " + self.diagnosis())
        return PagePicture(value)

    def key_log(self):
        return self.tab.evaluate("Module.plovik.keyLog()")

    def press(self, name):
        self.tab.key(*KEYS[name])

    def centre(self, selector):
        """The middle of the page's element that a CSS selector picks, in the viewport's pixels."""
        return self.tab.evaluate(
            "(function () { var r = document.querySelector(%r).getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % selector
        )

    def click_screen(self, button="left"):
        self.tab.click(*self.centre("#screen"), button)

    def status(self):
        return self.tab.evaluate("document.getElementById('status').textContent") or ""

    def screen_text(self):
        """The rows of text the page's screen shows; None when it shows no text screen."""
        picture = self.snapshot()
        return textscreen.read(self.glyphs, picture.frame, picture.width, picture.height)

    def check_errors(self):
        errors = [line for line in self.tab.console() if line.startswith("exception")]
        if errors:
            raise Failure("the page threw: " + " | ".join(errors))


def script(log, before=None):
    """The key script of the keys the page took, up to the given pass."""
    return " ".join("%d:%s" % (p, word_name(w)) for p, w in log if before is None or p < before)


# --- the checks ---------------------------------------------------------------------------------


def check_size(bench):
    """Each build with the assets under 1 MB, and the plain one without a vector instruction."""
    data = os.path.getsize(os.path.join(bench.page_dir, "plovik.data"))
    for build in BUILDS:
        wasm = os.path.getsize(os.path.join(bench.page_dir, build + ".wasm"))
        print("    %s: wasm %d bytes, data %d bytes, %d together" % (build, wasm, data, wasm + data))
        if wasm + data >= 1 << 20:
            raise Failure("%s.wasm and the data are %d bytes, not under 1 MB" % (build, wasm + data))
    # A browser without the vectors would refuse the whole module for one of them.
    if not shutil.which("wasm-opt"):
        raise Failure("no wasm-opt (binaryen) to look into the builds with")
    for build, vectors in zip(BUILDS, (True, False)):
        check = subprocess.run(
            ["wasm-opt", "--all-features", "--disable-simd", os.path.join(bench.page_dir, build + ".wasm"), "-o", os.devnull],
            capture_output=True,
            text=True,
        )
        if (check.returncode == 0) == vectors:
            raise Failure("%s.wasm %s vector instructions" % (build, "has no" if vectors else "has"))


def check_loader(bench):
    """The loader of every build leaves the same bits: vertices, normals, faces, sine table."""
    native = subprocess.run(
        [os.path.join(bench.native_dir, "model_dump"), *OBJECTS], cwd=bench.assets, capture_output=True, text=True
    )
    if native.returncode:
        raise Failure("the native model_dump failed: " + native.stderr)
    a = native.stdout.splitlines()
    if len(a) < 1024:
        raise Failure("the native model_dump printed only %d lines" % len(a))
    for program in ("model_dump.js", "model_dump-simd.js"):
        page = subprocess.run(
            ["node", os.path.join(bench.page_dir, program), *OBJECTS],
            cwd=bench.assets,
            capture_output=True,
            text=True,
        )
        if page.returncode:
            raise Failure("%s failed: %s" % (program, page.stderr))
        b = page.stdout.splitlines()
        for line_a, line_b in zip(a, b):
            if line_a != line_b:
                raise Failure("the loaders differ: native %r, %s %r" % (line_a, program, line_b))
        if len(a) != len(b):
            raise Failure("the loaders printed %d and %d lines (%s)" % (len(a), len(b), program))


def check_twins(bench):
    """The tests of the span loops and of the per-face work in the vector build, run by node:
    its SIMD128 twins against its plain versions, on random rows and faces, on rows through
    vanishing normals and w = 0, and on whole frames."""
    run = subprocess.run(
        ["node", os.path.join(bench.page_dir, "twins_test-simd.js")], cwd=bench.assets, capture_output=True, text=True, timeout=600
    )
    summary = [line for line in run.stdout.splitlines() if line.startswith(("[  PASSED", "[  FAILED", "[  SKIPPED"))]
    print("    " + "; ".join(summary))
    if run.returncode or "SKIPPED" in run.stdout:
        raise Failure("the twins' tests in the vector build: %s" % (run.stdout[-1500:] + run.stderr[-500:]))


def check_assets(bench):
    """The page packs the very files the native runs read."""
    bench.load(keys="1:ESC")
    bench.wait_end()
    for name in ("box", "sphere", "prism", "texture.gfx", "drum.wav"):
        with open(os.path.join(bench.assets, name), "rb") as f:
            want = hashlib.sha256(f.read()).hexdigest()
        got = bench.tab.evaluate(
            "crypto.subtle.digest('SHA-256', FS.readFile('/%s')).then(function (d) {"
            " return Array.from(new Uint8Array(d)).map(function (b) { return b.toString(16).padStart(2, '0'); }).join(''); })"
            % name,
            await_promise=True,
        )
        if got != want:
            raise Failure("the page's %s is not the native build's" % name)


def golden_cases():
    cases = []
    with open(os.path.join(SOURCE, "tests", "golden", "cases.txt")) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, args, go32, keys = (field.strip() for field in line.split("|"))
            cases.append((name, args, go32 or None, keys))
    return cases


def check_replays(bench, state, build):
    """Each scripted case of the golden frames, replayed in the page's given build, ends on the
    native frame."""
    bench.use_build(build)
    cases = golden_cases()
    # And one that ends by frame count alone, in the method it starts with.
    cases.append(("box-frames-320", "", None, ""))
    wrong = []
    natives = state.setdefault("natives", {})
    for name, args, go32, keys in cases:
        frames = 120 if not keys else None
        bench.load(keys=keys or None, frames=frames, object=args or None, go32=go32)
        status = bench.wait_end()
        if status != "0":
            raise Failure("%s: the page's program ended %s; %s" % (name, status, bench.diagnosis()))
        text = bench.text()
        if not STATISTICS.search(text):
            raise Failure("%s: no statistics line at the end of the page's text: %r" % (name, text[-200:]))
        if name not in natives:
            natives[name] = bench.native(keys, frames, [args] if args else [], go32)
            state.setdefault("replays", []).append((name, args, go32, keys, frames, natives[name][0]))
        dump, native_text = natives[name]
        try:
            compare(bench.kept(), dump, name)
            # Everything but the figures is what the native program printed.
            if FIGURES.sub("#", text) != FIGURES.sub("#", native_text):
                raise Failure("%s: the page printed %r, the native program %r" % (name, text, native_text))
        except Failure as e:
            wrong.append(str(e))
            continue
        print("    %s: %dx%d, byte-identical" % (name, dump.width, dump.height))
    bench.check_errors()
    if wrong:
        raise Failure("; ".join(wrong))


def check_window(bench, state):
    """The same key scripts in the native program's window, on a virtual X server, end on the
    headless frames too (and so on the page's)."""
    replays = state.get("replays")
    if not replays:
        raise Failure("no replays to repeat")
    if not shutil.which("Xvfb"):
        raise Failure("Xvfb is not installed")
    ready_r, ready_w = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(ready_w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(ready_w,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(ready_w)
    try:
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(ready_r, 16)
            if not chunk:
                break
            number += chunk
        if not number.strip():
            raise Failure("Xvfb did not start")
        display = ":" + number.decode().strip()
        for name, args, go32, keys, frames, headless in replays:
            if frames is not None:
                continue  # the window has no scripted end but the script's own keys
            dump, _ = bench.native(keys, None, [args] if args else [], go32, display)
            picture = PagePicture(
                {
                    "width": dump.width,
                    "height": dump.height,
                    "pass": 0,
                    "frame": base64.b64encode(dump.indices()).decode(),
                    "dac": base64.b64encode(bytes(v >> 2 for v in dump.palette[:768])).decode(),
                }
            )
            compare(picture, headless, name + " in the window")
            print("    %s: the window's frame is the headless one" % name)
    finally:
        os.close(ready_r)
        xvfb.terminate()
        xvfb.wait()


def check_keys(bench, state, build):
    """A person's keys in the page's given build: the prompt, TAB through all seven methods, an
    arrow, and q to quit."""
    bench.use_build(build)
    bench.load()
    if not bench.tab.wait_for("window.Module && Module.plovik && Module.plovik.waiting()", 10):
        raise Failure("the page is not waiting at the prompt; " + bench.diagnosis())
    if not bench.text().endswith("Press a Key\n"):
        raise Failure("the prompt is not the last thing printed: %r" % bench.text()[-100:])
    if bench.tab.evaluate("document.activeElement && document.activeElement.id") != "screen":
        raise Failure("the canvas does not have the focus")
    # The prompt on the canvas: the text screen, the very text printed, as the console lays it out.
    prompt = bench.screen_text()
    if prompt != textscreen.screen_of(bench.text()):
        raise Failure("the canvas shows %r at the prompt, not what was printed" % prompt)
    if not bench.status().startswith("waiting for a key"):
        raise Failure("the status at the prompt is %r" % bench.status())
    # A right click (the browser's menu) leaves it waiting; a click on the screen answers it.
    bench.click_screen("right")
    time.sleep(0.2)
    if not bench.tab.evaluate("Module.plovik.waiting()") or bench.key_log():
        raise Failure("a right click on the screen answered the prompt (%s)" % bench.key_log())
    bench.click_screen()
    if not bench.tab.wait_for("Module.plovik.frames() > 3", 10):
        raise Failure("no frames after the prompt was answered; " + bench.diagnosis())
    if bench.status() != "running: texture mapping":
        raise Failure("the status of the running program is %r" % bench.status())

    # The loop runs unthrottled behind the display: many passes to one shown frame.
    t0, shown0, pass0 = time.monotonic(), bench.tab.evaluate("Module.plovik.frames()"), bench.snapshot().pass_
    time.sleep(0.5)
    t1, shown1, pass1 = time.monotonic(), bench.tab.evaluate("Module.plovik.frames()"), bench.snapshot().pass_
    shown_rate, pass_rate = (shown1 - shown0) / (t1 - t0), (pass1 - pass0) / (t1 - t0)
    print("    %.0f display frames/s shown, %.0f passes/s behind them" % (shown_rate, pass_rate))
    if shown1 <= shown0 or pass1 - pass0 < 2 * (shown1 - shown0):
        raise Failure("the loop is not running ahead of the display: %d passes, %d frames" % (pass1 - pass0, shown1 - shown0))

    # The presses come in quick succession and the screen is kept after each; the native
    # replays follow, so that the run (and with it every replay) stays short.
    presses = ["TAB"] * 7 + ["LEFT"]
    log, pictures = bench.key_log(), []
    if [w for _, w in log] != [NAME_WORDS["ENTER"]]:
        raise Failure("the prompt took %s, not ENTER alone" % log)
    for number, name in enumerate(presses):
        before = len(log)
        bench.press(name)
        if not bench.tab.wait_for("Module.plovik.keyLog().length > %d" % before, 5):
            raise Failure("press %d (%s) never reached the keyboard buffer; %s" % (number + 1, name, bench.diagnosis()))
        log = bench.key_log()
        taken = log[-1][0]
        # A picture from a pass without a key of its own, so that a replay can end on it.
        if not bench.tab.wait_for("Module.plovik.snapshot().pass > %d" % (taken + 1), 5):
            raise Failure("the program stopped after press %d" % (number + 1))
        pictures.append(("after press %d (%s) at pass %d" % (number + 1, name, taken), bench.snapshot()))
        if bench.tab.evaluate("document.activeElement && document.activeElement.id") != "screen":
            raise Failure("the canvas lost the focus to %s" % name)
    bench.press("q")
    status = bench.wait_end()
    if status != "0":
        raise Failure("q ended the program with %s" % status)
    log = bench.key_log()
    words = [w for _, w in log]
    want = [NAME_WORDS["ENTER"]] + [NAME_WORDS["TAB"]] * 7 + [NAME_WORDS["LEFT"], 0x1000 | ord("q")]
    if words != want:
        raise Failure("the keys taken were %s, not %s" % (["%04x" % w for w in words], ["%04x" % w for w in want]))
    if log[0][0] != 0:
        raise Failure("the prompt's key was taken at pass %d" % log[0][0])
    statistics = STATISTICS.search(bench.text())
    if not statistics:
        raise Failure("no statistics line after q: %r" % bench.text()[-200:])
    # After the end the canvas shows the text screen with the statistics, and so does the status.
    line = statistics.group(0).strip()
    if not bench.tab.wait_for("Module.plovik.snapshot() && Module.plovik.snapshot().width === 640", 5):
        raise Failure("the canvas does not show the text screen after q")
    ended = bench.screen_text()
    if ended != textscreen.screen_of(line + "\n"):
        raise Failure("the canvas shows %r after q, not the statistics %r" % (ended[:2], line))
    if bench.status() != "ended: " + line:
        raise Failure("the status after q is %r" % bench.status())
    state["screen"] = bench.snapshot()
    # Once the program has ended nothing takes the keys: the browser has them back, and TAB
    # moves the focus on to the page's controls.
    bench.press("TAB")
    if bench.tab.evaluate("document.activeElement && document.activeElement.id") == "screen":
        raise Failure("TAB after the end left the focus on the canvas: the page still keeps the keys")
    for what, picture in pictures:
        dump, _ = bench.native(script(log, picture.pass_), picture.pass_ - 1)
        compare(picture, dump, what)
    picture = bench.kept()
    dump, _ = bench.native(script(log), log[-1][0] + 10)
    compare(picture, dump, "the last frame, after q at pass %d" % log[-1][0])
    print("    keys taken: %s" % script(log))
    bench.check_errors()


def check_screen(bench, state):
    """The canvas on the screen: a 4:3 box, each pixel of the screen it shows (the text screen
    the run ended on) a sharp block of its DAC colour."""
    picture = state.get("screen")
    if not picture:
        raise Failure("no screen kept by the key check")
    box = bench.tab.evaluate(
        "(function () { var r = document.getElementById('screen').getBoundingClientRect();"
        " return [r.left, r.top, r.width, r.height, window.scrollX, window.scrollY]; })()"
    )
    left, top, width, height = (round(v) for v in box[:4])
    if abs(width * 3 - height * 4) > 4:
        raise Failure("the canvas is %dx%d, not 4:3" % (width, height))
    margin = 4
    clip = {"x": left - margin, "y": top - margin, "width": width + 2 * margin, "height": height + 2 * margin, "scale": 1}
    data = bench.tab.send("Page.captureScreenshot", {"format": "png", "clip": clip})["data"]
    shot = pngio.decode(base64.b64decode(data))
    # The box as the screenshot shows it: where the page's background gives way.
    middle_y, middle_x = shot.height // 2, shot.width // 2
    row = [x for x in range(shot.width) if shot.rgb(x, middle_y) != PAGE_BACKGROUND]
    column = [y for y in range(shot.height) if shot.rgb(middle_x, y) != PAGE_BACKGROUND]
    seen_w, seen_h = row[-1] - row[0] + 1, column[-1] - column[0] + 1
    if (seen_w, seen_h) != (width, height) or (row[0], column[0]) != (margin, margin):
        raise Failure("the screenshot shows the canvas as %dx%d at (%d, %d), not %dx%d" % (seen_w, seen_h, row[0], column[0], width, height))
    # Nearest-neighbour scaling: a screen pixel shows the frame pixel under its centre. Exactly on
    # a block's edge a renderer may round either way; nowhere may it blend.
    colours = {picture.rgb(i) for i in range(256)}
    exact = blended = 0
    for y in range(height):
        fy = min(picture.height - 1, int((y + 0.5) * picture.height / height))
        for x in range(width):
            fx = min(picture.width - 1, int((x + 0.5) * picture.width / width))
            got = shot.rgb(margin + x, margin + y)
            if got == picture.rgb(picture.frame[fy * picture.width + fx]):
                exact += 1
            elif got not in colours:
                blended += 1
    total = width * height
    print("    canvas %dx%d at (%d, %d); %.2f%% of its pixels exact, %d blended" % (width, height, left, top, 100.0 * exact / total, blended))
    if blended or exact < 0.98 * total:
        raise Failure("the canvas is not the frame scaled sharply: %d of %d exact, %d blended" % (exact, total, blended))


def check_screenshot_button(bench, state):
    """The button saves the screen shown as a PNG through its colours (the text screen the run
    ended on), and a dump the last frame through the DAC."""
    picture = state.get("screen")
    if not picture:
        raise Failure("no screen kept by the key check")
    downloads = os.path.join(bench.scratch, "downloads")
    os.makedirs(downloads, exist_ok=True)
    bench.browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    bench.tab.click(*bench.centre("#shot"))
    path = os.path.join(downloads, "plovik-0001.png")
    deadline = time.monotonic() + 10
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)  # the browser renames the finished file into place
    if not os.path.exists(path):
        raise Failure("the screenshot button saved no plovik-0001.png (found %s)" % os.listdir(downloads))
    shot = pngio.read(path)
    if (shot.width, shot.height) != (picture.width, picture.height):
        raise Failure("the screenshot is %dx%d, the screen %dx%d" % (shot.width, shot.height, picture.width, picture.height))
    for i in range(picture.width * picture.height):
        x, y = i % picture.width, i // picture.width
        if shot.rgb(x, y) != picture.rgb(picture.frame[i]):
            raise Failure("the screenshot's pixel (%d, %d) is %s, the screen's %s" % (x, y, shot.rgb(x, y), picture.rgb(picture.frame[i])))
    if bench.tab.evaluate("document.activeElement && document.activeElement.id") != "screen":
        raise Failure("the button kept the focus")
    # dump= in the address: the last frame offered as a download of that name, as PLOVIK_DUMP.
    keys = "2:TAB 3:TAB 4:TAB"
    bench.load(keys=keys, frames=30, dump="last.png")
    bench.wait_end()
    path = os.path.join(downloads, "last.png")
    deadline = time.monotonic() + 10
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)
    if not os.path.exists(path):
        raise Failure("dump=last.png saved nothing (found %s)" % os.listdir(downloads))
    shot, (dump, _) = pngio.read(path), bench.native(keys, 30)
    for y in range(dump.height):
        for x in range(dump.width):
            if shot.rgb(x, y) != dump.rgb(x, y):
                raise Failure("the page's dump differs from the native one at (%d, %d)" % (x, y))


# What must be in view without scrolling, by its element: the table of the keys, or on a phone
# on its side the on-screen keys that stand for them (the table lies under the fold there).
IN_VIEW = ("h1", "about", "screen", "keys", "status")
ON_ITS_SIDE = ("h1", "about", "screen", "touch", "status")
# The sizes a visitor's window may have: two desktop ones, a narrow desktop one (the keys under
# the screen, beside the page's scroll bar) and a phone's, which has a touch screen, upright and
# on its side.
LAYOUTS = (
    (1280, 800, False, IN_VIEW),
    (1280, 1000, False, IN_VIEW),
    (800, 1000, False, IN_VIEW),
    (390, 844, True, IN_VIEW),
    (844, 390, True, ON_ITS_SIDE),
)


def check_layout(bench, state):
    """At each size the heading, the screen, the keys (on a phone on its side the on-screen
    ones) and the status are in view without scrolling, and nothing needs scrolling sideways; on the touch screen a tap on the screen
    starts the run, the on-screen TAB changes the method, and ESC shows the statistics."""
    os.makedirs(bench.shots, exist_ok=True)
    try:
        for width, height, touch, in_view in LAYOUTS:
            bench.tab.send(
                "Emulation.setDeviceMetricsOverride",
                {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch},
            )
            bench.tab.send("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})
            bench.load()
            if not bench.tab.wait_for("window.Module && Module.plovik && Module.plovik.waiting()", 10):
                raise Failure("%dx%d: not waiting at the prompt; %s" % (width, height, bench.diagnosis()))
            boxes = bench.tab.evaluate(
                "(function (ids) { var out = {}; ids.forEach(function (id) {"
                " var e = document.getElementById(id) || document.querySelector(id);"
                " var r = e.getBoundingClientRect(); out[id] = [r.left, r.top, r.right, r.bottom]; });"
                " return [out, document.documentElement.scrollWidth, document.documentElement.clientWidth,"
                " document.body.classList.contains('touch')]; })(%r)"
                % list(in_view)
            )
            # The view's width without the scroll bar a desktop browser puts beside the page.
            boxes, scroll_width, view_width, has_touch = boxes
            path = os.path.join(bench.shots, "page-%dx%d.png" % (width, height))
            with open(path, "wb") as f:
                f.write(bench.tab.screenshot())
            print("    %dx%d: %s" % (width, height, path))
            for name, (left, top, right, bottom) in boxes.items():
                if left < 0 or top < 0 or right > view_width + 0.5 or bottom > height + 0.5 or right <= left:
                    raise Failure("%dx%d: %s is at %s, not in view" % (width, height, name, (left, top, right, bottom)))
            if scroll_width > view_width:
                raise Failure("%dx%d: the page is %d px wide in a view of %d" % (width, height, scroll_width, view_width))
            if has_touch != touch:
                raise Failure("%dx%d: the on-screen keys are %s" % (width, height, "shown" if has_touch else "missing"))
            if touch:
                check_touch(bench, width, height)
    finally:
        bench.tab.send(
            "Emulation.setDeviceMetricsOverride",
            {"width": VIEW_WIDTH, "height": VIEW_HEIGHT, "deviceScaleFactor": 1, "mobile": False},
        )
        bench.tab.send("Emulation.setTouchEmulationEnabled", {"enabled": False})


def check_touch(bench, width, height):
    """Taps: the screen answers the prompt, the on-screen TAB steps the method, ESC ends the run
    on the statistics, which the screen and the status show in view."""
    bench.tab.tap(*bench.centre("#screen"))
    if not bench.tab.wait_for("document.getElementById('status').textContent === 'running: texture mapping'", 10):
        raise Failure("%dx%d: a tap on the screen did not start the run: %r" % (width, height, bench.status()))
    bench.tab.tap(*bench.centre("#touch [data-code=Tab]"))
    if not bench.tab.wait_for("document.getElementById('status').textContent === 'running: flat shading'", 10):
        raise Failure("%dx%d: the on-screen TAB left the status at %r" % (width, height, bench.status()))
    bench.tab.tap(*bench.centre("#touch [data-code=Escape]"))
    if bench.wait_end() != "0":
        raise Failure("%dx%d: the on-screen ESC did not end the run; %s" % (width, height, bench.diagnosis()))
    statistics = STATISTICS.search(bench.text())
    if not statistics or bench.status() != "ended: " + statistics.group(0).strip():
        raise Failure("%dx%d: the status at the end is %r" % (width, height, bench.status()))
    rows = bench.screen_text()
    if not rows or not STATISTICS.search(rows[0] + "\n"):
        raise Failure("%dx%d: the screen shows %r at the end" % (width, height, rows and rows[:2]))
    path = os.path.join(bench.shots, "page-%dx%d-ended.png" % (width, height))
    with open(path, "wb") as f:
        f.write(bench.tab.screenshot())
    print("    %dx%d, after TAB and ESC on the screen's keys: %s" % (width, height, path))


def check_parameters(bench):
    """A parameter the page has no use for is said on the page, and so is a setting the program
    refuses."""
    cases = (
        ({"object": "teapot"}, "object=teapot", True),
        ({"keys": "1:NOPE"}, "keys=1:NOPE", False),
        ({"frames": "0"}, "frames=0", False),
        ({"objet": "box"}, "objet=", True),
        ({"object": ["sphere", "prism"]}, "object= is given 2 times; the page takes the first, object=sphere.", True),
        # A value beyond ASCII reaches the program as its UTF-8 bytes, as the native program's
        # environment holds it: the program's message quotes it whole.
        ({"keys": "1:\u00e9"}, 'keys=1:\u00e9 is refused: key script item "1:\u00e9" names no known key', False),
    )
    for params, said, runs in cases:
        bench.load(**params)
        if runs:
            if not bench.tab.wait_for("window.Module && Module.plovik && Module.plovik.waiting()", 10):
                raise Failure("%s: the program does not run; %s" % (said, bench.diagnosis()))
        elif bench.wait_end() != "1":
            raise Failure("%s: the program did not refuse it" % said)
        notice = bench.tab.evaluate("document.getElementById('notice').textContent") or ""
        if said not in notice:
            raise Failure("%s: the page says %r" % (said, notice))
        print("    %s: %s" % (said, notice))
    # Opened as a file, not from a server, the page cannot fetch the program: it says so, and how.
    bench.browser.events.clear()
    bench.tab.navigate("file://" + os.path.join(bench.page_dir, "index.html"))
    if not bench.tab.wait_for("document.body && document.body.dataset.ended === 'abort'", 10):
        raise Failure("opened as a file the page did not stop; " + bench.diagnosis())
    if "./run.sh web" not in bench.status():
        raise Failure("opened as a file the page says %r" % bench.status())
    print("    file://: %s" % bench.status())


def check_choices(bench):
    """A choice under the screen starts the program again with the address's other settings as
    they were: another object keeps a mode of the address's own size."""
    go32 = "driver gw 800 gh 600"
    bench.load(go32=go32, keys="1:ESC")
    bench.wait_end()
    bench.tab.evaluate("(function (s) { s.value = 'sphere'; s.dispatchEvent(new Event('change')); })(document.getElementById('object'))")
    if not bench.tab.wait_for("location.search.indexOf('object=sphere') >= 0 && document.readyState === 'complete' && document.body.dataset.ended !== undefined", 10):
        raise Failure("the object choice did not start the program again; " + bench.diagnosis())
    search = urllib.parse.parse_qs(bench.tab.evaluate("location.search").lstrip("?"))
    if search.get("go32") != [go32] or search.get("keys") != ["1:ESC"]:
        raise Failure("after the object choice the address is %s, not go32=%s with keys=1:ESC" % (search, go32))
    if bench.kept().width != 800:
        raise Failure("after the object choice the mode is %d wide, not 800" % bench.kept().width)
    # Back in the history the page runs the box again, and its choice says so: the browser
    # does not put back the choice made on it when it was left.
    history = bench.tab.send("Page.getNavigationHistory")
    bench.tab.send("Page.navigateToHistoryEntry", {"entryId": history["entries"][history["currentIndex"] - 1]["id"]})
    if not bench.tab.wait_for("location.search.indexOf('object=') < 0 && document.readyState === 'complete' && document.body.dataset.ended !== undefined", 10):
        raise Failure("back in the history the page did not run again; " + bench.diagnosis())
    shown = bench.tab.evaluate("document.getElementById('object').value")
    if shown != "box":
        raise Failure("back in the history the page runs the box, and its choice says %r" % shown)


def check_sound(bench):
    """The card in the page: silent until a key, then its bytes through the audio graph, block
    after block as the interrupt starts each."""
    with wave.open(os.path.join(bench.assets, "drum.wav"), "rb") as w:
        sample = w.readframes(w.getnframes())
    bench.load(sound="1")
    if not bench.tab.wait_for("window.Module && Module.plovik && Module.plovik.waiting()", 10):
        raise Failure("the page is not waiting at the prompt; " + bench.diagnosis())
    before = bench.tab.evaluate("Module.plovik.audio().state")
    if before != "none":
        raise Failure("the page made an audio graph before a key was pressed (%s)" % before)
    bench.click_screen()  # answers the prompt and lets the page play
    # Two pieces of 16,000 bytes and the start of a third: the second and third were started by
    # the card's interrupt.
    want = 2 * 16000 + 1000
    if not bench.tab.wait_for("Module.plovik.audio().received > %d" % want, 10):
        raise Failure("the card played %s bytes; %s" % (bench.tab.evaluate("Module.plovik.audio().received"), bench.diagnosis()))
    first = bench.tab.evaluate("(function (a) { a.head = btoa(String.fromCharCode.apply(null, a.head.subarray(0, %d))); return a; })(Module.plovik.audio())" % want)
    time.sleep(0.3)
    later = bench.tab.evaluate("(function (a) { delete a.head; return a; })(Module.plovik.audio())")
    print(
        "    audio %s at %d Hz: the card played %d bytes, %d went to the graph, %d played, %d queued, dry %d times"
        % (later["state"], later["rate"], later["received"], later["sent"], later["report"]["played"], later["report"]["queued"], later["report"]["dry"])
        if later.get("report")
        else "    audio %s" % later
    )
    if later["state"] != "running":
        raise Failure("the audio graph is %s after the key" % later["state"])
    if not later.get("report") or not first.get("report") or later["report"]["played"] <= first["report"]["played"]:
        raise Failure("the worklet is not playing the card's bytes: %s then %s" % (first.get("report"), later.get("report")))
    head = base64.b64decode(first["head"])
    if head != sample[: len(head)]:
        at = next(i for i in range(len(head)) if head[i] != sample[i])
        raise Failure("the card's byte %d is %d, the sample's %d" % (at, head[at], sample[at]))
    if "Sound Blaster:IRQ 7 DMA 1 ADDR 220\n" not in bench.text():
        raise Failure("no card line in the text: %r" % bench.text()[-300:])
    bench.press("q")
    if bench.wait_end() != "0":
        raise Failure("q did not end the program with the card playing; " + bench.diagnosis())
    if not STATISTICS.search(bench.text()):
        raise Failure("no statistics line after q: %r" % bench.text()[-200:])
    bench.check_errors()


def check_load_time(bench):
    """How long a fresh load takes to its first frame (reported, not judged)."""
    bench.load(keys="1:TAB")
    if not bench.tab.wait_for("Module.plovik && Module.plovik.firstFrame() > 0", 10):
        raise Failure("no first frame; " + bench.diagnosis())
    first = bench.tab.evaluate("Module.plovik.firstFrame()")
    print("    first frame %.0f ms after the page began to load" % first)


# The drawing methods in TAB order; a run starts in texture mapping.
METHOD_NAMES = ("flat", "texture", "lit flat", "Gouraud", "Gouraud grey", "Phong", "Phong grey")
FIRST_METHOD = 1
RATE = re.compile(r"(\d+\.\d\d) frames/s")


def method_keys(method):
    """The key script that takes a run from its first method to the given one, a TAB a pass."""
    tabs = (method - FIRST_METHOD) % len(METHOD_NAMES)
    return " ".join("%d:TAB" % (k + 1) for k in range(tabs))


def page_rate(bench, keys, frames, server=None):
    """The page's frames/s on a key script, the frames per second of its renderer's processor
    time, and how late the program handed control back before the display frames (None from a
    page that does not say)."""
    bench.load(server, keys=keys or None, frames=frames)
    before = bench.renderer_seconds()
    bench.wait_end(120)
    used = bench.renderer_seconds() - before
    text = bench.text()
    found = STATISTICS.search(text)
    if not found:
        raise Failure("no statistics line after %d frames: %r" % (frames, text[-200:]))
    late = bench.tab.evaluate("Module.plovik.lateness ? Module.plovik.lateness() : null")
    return float(RATE.search(found.group(0)).group(1)), frames / used if used > 0 else 0.0, late


def native_rate(bench, keys, frames):
    """The native program's frames/s on a key script, and the frames per second of its
    processor time."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    _, text = bench.native(keys, frames)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return float(RATE.search(STATISTICS.search(text).group(0)).group(1)), frames / used if used > 0 else 0.0


def check_rates(bench, rounds, beside=None):
    """The box at 320 x 200 in every method: the frame rate of each build of the page (and of
    the page built in the directory beside, an older one to compare with) against the native
    one. Each frame count is about two seconds of the native program; a round runs every page
    and then the native program one after the other, so that all meet the same load, and with
    several rounds the medians are compared. Beside the ratio of the frames per second of the
    clock, in brackets that of processor time: what each frame costs, which other work on the
    machine disturbs less (the page's time includes the browser's work on the program's thread,
    and leaves out its waits for the display). Last, for each build, how late the program handed
    control back before the display frames: the median of the runs' means and the most of any,
    in milliseconds."""
    pages = [(build, None) for build in BUILDS]
    if beside:
        pages.append(("beside", serve.start(beside)))
    middle = lambda values: sorted(values)[len(values) // 2]
    print("    %-13s %9s %9s  %s  %s" % ("method", "frames", "native", "  ".join("%-14s" % name for name, _ in pages), "late ms: " + " ".join(BUILDS)))
    try:
        for method, name in enumerate(METHOD_NAMES):
            keys = method_keys(method)
            frames = max(20000, int(2 * native_rate(bench, keys, 20000)[0]))
            runs = [[] for _ in pages]
            native = []
            for _ in range(rounds):
                for (build, server), into in zip(pages, runs):
                    if not server:
                        bench.use_build(build)
                    into.append(page_rate(bench, keys, frames, server))
                native.append(native_rate(bench, keys, frames))
            wall, cpu = middle([n[0] for n in native]), middle([n[1] for n in native])
            ratios = ["%4.2f (%4.2f)   " % (middle([r[0] for r in run]) / wall, middle([r[1] for r in run]) / cpu if cpu else 0) for run in runs]
            late = ["%5.3f/%5.2f" % (middle([r[2]["mean"] for r in run]), max(r[2]["most"] for r in run)) for run in runs if run[0][2]]
            print("    %-13s %9d %9.0f  %s  %s" % (name, frames, wall, "  ".join(ratios), " ".join(late)), flush=True)
    finally:
        if beside:
            pages[-1][1].shutdown()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, help="the built page (build/web)")
    parser.add_argument("--native", required=True, help="the native build (build/release)")
    parser.add_argument("--rates", action="store_true", help="also measure the frame rates")
    parser.add_argument("--shots", help="where the page's screenshots at each size go (default: a scratch folder)")
    parser.add_argument("--rounds", type=int, default=1, help="rounds of the rate measurement")
    parser.add_argument("--beside", help="with --rates: an older page build to measure beside")
    parser.add_argument("--only", help="run only these checks (comma-separated names), and start")
    options = parser.parse_args()
    bench = Bench(os.path.abspath(options.page), os.path.abspath(options.native))
    if options.shots:
        bench.shots = os.path.abspath(options.shots)
    state = {}
    checks = [
        ("size", lambda: check_size(bench)),
        ("loader", lambda: check_loader(bench)),
        ("twins", lambda: check_twins(bench)),
        ("start", bench.start),
        ("assets", lambda: check_assets(bench)),
        ("replays", lambda: check_replays(bench, state, BUILDS[0])),
        ("replays without vectors", lambda: check_replays(bench, state, BUILDS[1])),
        ("window", lambda: check_window(bench, state)),
        ("keys without vectors", lambda: check_keys(bench, state, BUILDS[1])),
        ("keys", lambda: check_keys(bench, state, BUILDS[0])),
        ("screen", lambda: check_screen(bench, state)),
        ("screenshot button", lambda: check_screenshot_button(bench, state)),
        ("layout", lambda: check_layout(bench, state)),
        ("parameters", lambda: check_parameters(bench)),
        ("choices", lambda: check_choices(bench)),
        ("sound", lambda: check_sound(bench)),
        ("load time", lambda: check_load_time(bench)),
    ]
    if options.rates:
        beside = os.path.abspath(options.beside) if options.beside else None
        checks.append(("rates", lambda: check_rates(bench, options.rounds, beside)))
    if options.only:
        chosen = set(options.only.split(","))
        unknown = chosen - {name for name, _ in checks}
        if unknown:
            parser.error("no check named %s" % ", ".join(sorted(unknown)))
        checks = [(name, check) for name, check in checks if name in chosen or name == "start"]
    passed = failed = 0
    try:
        for name, check in checks:
            started = time.monotonic()
            try:
                check()
                if bench.build != BUILDS[0]:
                    bench.use_build(BUILDS[0])
            except (Failure, cdp.ProtocolError, OSError, subprocess.SubprocessError) as e:
                if bench.tab and bench.build != BUILDS[0]:
                    bench.use_build(BUILDS[0])
                failed += 1
                print("FAIL %s: %s" % (name, e), flush=True)
                if name == "start":
                    break
                continue
            passed += 1
            print("ok   %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
    finally:
        bench.stop()
    print("browser: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
