// The page's side of the page backend (web.cpp, web_card.cpp): the canvas, the keyboard, the
// sound, and the hand-over of control between the program and the browser. Linked into the
// program with --js-library.
//
// Module.canvas is the canvas to draw on. What the page and its tests may use is Module.plovik
// (made here): the kept last picture, a snapshot of the screen, the keys taken, a key pressed
// for the page's own buttons, a PNG of a picture, the display-frame counts, whether the program
// waits for a key, and the sound. The page hears of the program through Module.onVideoMode(width,
// height), Module.onTitle(title) (the method in use) and Module.onWaiting(waiting) (for a
// person's key, or no more).

mergeInto(LibraryManager.library, {
  $PlovikPage: {
    // Only plain values here: the library is copied into the program's script as text.
    usages: null, // KeyboardEvent.code -> USB usage, from the shared key table
    events: [], // key events not yet taken by the program
    keyWaiter: null, // resumes the program waiting in getch
    frameWaiter: null, // resumes the program waiting for the next display frame
    screen: null, // {frame, width, height, dac, pass}: the screen as the program last left it
    text: null, // the text screen last drawn, copied out of the program's memory
    textDue: false, // the console wrote since: the text screen is to be drawn again
    kept: null, // the last picture of a graphics mode, copied out of the program's memory
    keyLog: [], // [pass, word] of every key that entered the keyboard buffer
    frames: 0, // display frames shown
    ticks: 0, // animation frames seen
    firstFrame: 0, // performance.now() when the first frame was shown
    period: 1000 / 60, // milliseconds between display frames, as measured
    lastTick: 0,
    handBackAt: 0, // performance.now() by which the program is to hand control back
    late: { count: 0, total: 0, most: 0 }, // how long after that it did, in milliseconds
    image: null,
    started: false,
    watching: false,
    channel: null,
    later: [],
    // The sound: silent until a person's click or key lets the page play.
    audioContext: null,
    audioNode: null,
    audioReceived: 0, // bytes the card played
    audioSent: 0, // of them, bytes handed to the worklet
    audioHead: null, // the first bytes the card played, for checks
    audioReport: null, // the worklet's last report: played, queued, dry

    // Runs f as a task of its own right after the current one, without the delay a timer has.
    soon: function (f) {
      if (!PlovikPage.channel) {
        PlovikPage.channel = new MessageChannel();
        PlovikPage.channel.port1.onmessage = function () {
          PlovikPage.later.shift()();
        };
      }
      PlovikPage.later.push(f);
      PlovikPage.channel.port2.postMessage(0);
    },

    start: function () {
      if (PlovikPage.started) return;
      PlovikPage.started = true;
      PlovikPage.usages = new Map();
      // Outside a page (node runs the loader's check) there is nothing to listen to.
      if (typeof window === "undefined") return;
      addEventListener("keydown", PlovikPage.keydown);
      addEventListener("pointerdown", PlovikPage.unlockAudio);
      requestAnimationFrame(PlovikPage.tick);
      PlovikPage.audioHead = new Uint8Array(65536);
      Module["plovik"] = {
        kept: function () {
          return PlovikPage.kept;
        },
        // The screen as shown: the frame buffer in a graphics mode, the text screen in the text
        // mode.
        snapshot: function () {
          return PlovikPage.screen ? PlovikPage.copy(PlovikPage.screen) : PlovikPage.text;
        },
        // A key as the keyboard would give it (KeyboardEvent code and key), for the page's own
        // buttons and its click on the screen.
        press: function (code, key) {
          PlovikPage.keydown({ code: code, key: key, target: null, preventDefault: function () {} });
        },
        keyLog: function () {
          return PlovikPage.keyLog.slice();
        },
        // Display frames shown, animation frames seen, and when the first frame was shown (ms
        // since the page began to load).
        frames: function () {
          return PlovikPage.frames;
        },
        ticks: function () {
          return PlovikPage.ticks;
        },
        firstFrame: function () {
          return PlovikPage.firstFrame;
        },
        waiting: function () {
          return PlovikPage.keyWaiter !== null;
        },
        // How late the program handed control back before the display frames: the number of
        // hand-backs, the mean and the most, in milliseconds after the time it was given.
        lateness: function () {
          var late = PlovikPage.late;
          return { count: late.count, mean: late.count ? late.total / late.count : 0, most: late.most };
        },
        // The sound as far as the page has it: the audio graph's state, the bytes the card
        // played and how many of them went to the graph, the worklet's last report, and the first
        // bytes played.
        audio: function () {
          var context = PlovikPage.audioContext;
          var n = Math.min(PlovikPage.audioReceived, PlovikPage.audioHead.length);
          return {
            state: context ? context.state : "none",
            rate: context ? context.sampleRate : 0,
            received: PlovikPage.audioReceived,
            sent: PlovikPage.audioSent,
            report: PlovikPage.audioReport,
            head: PlovikPage.audioHead.subarray(0, n),
          };
        },
        // A picture as a PNG Blob: by default the screen as shown.
        png: function (picture) {
          if (!picture)
            picture = PlovikPage.screen ? PlovikPage.copy(PlovikPage.screen) : PlovikPage.text;
          return PlovikPage.toPng(picture);
        },
      };
    },

    // The program's frame buffer and DAC copied out: indices and 6-bit levels, as the machine
    // holds them.
    copy: function (s) {
      return {
        width: s.width,
        height: s.height,
        pass: s.pass,
        frame: HEAPU8.slice(s.frame, s.frame + s.width * s.height),
        dac: HEAPU8.slice(s.dac, s.dac + 768),
      };
    },

    // Each index through the DAC: 6-bit levels widened to 8 bits, as a frame dump does.
    draw: function (frame, width, height, dac, into) {
      var canvas = Module["canvas"];
      if (!canvas || width <= 0 || height <= 0) return;
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      var context = canvas.getContext("2d", { alpha: false });
      if (!into || into.width !== width || into.height !== height)
        into = context.createImageData(width, height);
      var colours = new Uint32Array(256);
      for (var i = 0; i < 256; ++i) {
        var r = dac[3 * i] & 63,
          g = dac[3 * i + 1] & 63,
          b = dac[3 * i + 2] & 63;
        r = (r << 2) | (r >> 4);
        g = (g << 2) | (g >> 4);
        b = (b << 2) | (b >> 4);
        colours[i] = (0xff000000 | (b << 16) | (g << 8) | r) >>> 0; // RGBA in memory order
      }
      var pixels = new Uint32Array(into.data.buffer);
      var n = width * height;
      for (var j = 0; j < n; ++j) pixels[j] = colours[frame[j]];
      context.putImageData(into, 0, 0);
      return into;
    },

    show: function (s) {
      PlovikPage.image = PlovikPage.draw(
        HEAPU8.subarray(s.frame, s.frame + s.width * s.height),
        s.width,
        s.height,
        HEAPU8.subarray(s.dac, s.dac + 768),
        PlovikPage.image
      );
    },

    // One display frame: show what the program has drawn, then let it go on until the next.
    tick: function (time) {
      requestAnimationFrame(PlovikPage.tick);
      PlovikPage.ticks++;
      if (PlovikPage.lastTick > 0) {
        var d = time - PlovikPage.lastTick;
        // A slowly following mean of the period; gaps (a hidden tab) are not periods.
        if (d > 2 && d < 100) PlovikPage.period += (d - PlovikPage.period) / 16;
      }
      PlovikPage.lastTick = time;
      var waiting = PlovikPage.frameWaiter;
      if (!waiting) return;
      PlovikPage.frameWaiter = null;
      PlovikPage.show(PlovikPage.screen);
      if (PlovikPage.frames++ === 0) PlovikPage.firstFrame = performance.now();
      // The program runs again once this frame has gone to the display, and stops when the
      // next one is due: its callback comes a little after that time (0.7 to 2.2 ms after, in
      // headless Chromium), so the browser meets it with nothing in the way, and every
      // millisecond the program stopped before it was a millisecond of nobody's work. The time
      // is the frame's own, not when its callback ran: a callback held up by a late hand-back
      // cannot move the next one later.
      var next = time + PlovikPage.period;
      PlovikPage.handBackAt = next;
      PlovikPage.soon(function () {
        waiting(Math.max(0, Math.round((next - performance.now()) * 1000)));
      });
    },

    keydown: function (e) {
      // Once the program has ended (or stopped) nothing takes keys: the browser has them back,
      // TAB for the controls, the arrows and the space bar to scroll to what it printed.
      if (ABORT) return;
      PlovikPage.unlockAudio();
      var target = e.target;
      if (target && /^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName)) return;
      var usage = PlovikPage.usages.get(e.code) || 0;
      if (!usage) return;
      var altGraph = e.getModifierState && e.getModifierState("AltGraph");
      var modifiers = 0;
      if (e.shiftKey) modifiers |= 1;
      if (e.ctrlKey && !altGraph) modifiers |= 2;
      if (e.altKey && !altGraph) modifiers |= 4;
      if (e.getModifierState && e.getModifierState("NumLock")) modifiers |= 8;
      // Text as the PC would type it: none under Ctrl, Alt or Meta (AltGr types).
      var ch = 0;
      if (e.key.length === 1 && (altGraph || !(e.ctrlKey || e.altKey || e.metaKey))) {
        var code = e.key.charCodeAt(0);
        if (code < 256) ch = code;
      }
      // The page keeps the keys the program uses: TAB would move the focus, the arrows and the
      // space bar would scroll. The browser keeps its own: Ctrl and Meta chords, the F keys.
      if (!(e.ctrlKey || e.metaKey) && !/^F[0-9]+$/.test(e.code)) e.preventDefault();
      // Keys that nobody takes (the program has ended) are not kept without end.
      if (PlovikPage.events.length < 64) PlovikPage.events.push(usage | (modifiers << 8) | (ch << 16));
      var waiting = PlovikPage.keyWaiter;
      if (waiting) {
        PlovikPage.keyWaiter = null;
        PlovikPage.soon(waiting);
      }
    },

    // Once main has been unwound into the browser, its return ends nowhere: the runtime is told
    // when the rewound main at last returns, and exits with its status as after a main that
    // never waited.
    sleeping: function () {
      if (PlovikPage.watching) return;
      PlovikPage.watching = true;
      Asyncify.whenDone().then(
        function (status) {
          try {
            Module["_exit"](status);
          } catch (e) {
            if (!(e instanceof ExitStatus)) throw e; // the way exit ends the runtime
          }
        },
        function (e) {
          if (!(e instanceof ExitStatus)) throw e; // exit() from inside: the runtime has ended
        }
      );
    },

    // Browsers let a page make sound only after a person's gesture: the first click or key makes
    // the audio graph, later ones wake it if the browser suspended it.
    unlockAudio: function () {
      var context = PlovikPage.audioContext;
      if (context) {
        if (context.state === "suspended") context.resume();
        return;
      }
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context || !("audioWorklet" in Context.prototype)) return; // no worklets: silent
      context = PlovikPage.audioContext = new Context();
      context.resume();
      var url = Module["locateFile"] ? Module["locateFile"]("web_worklet.js", "") : "web_worklet.js";
      context.audioWorklet.addModule(url).then(
        function () {
          var node = new AudioWorkletNode(context, "plovik-card", {
            numberOfInputs: 0,
            outputChannelCount: [1],
          });
          node.port.onmessage = function (e) {
            PlovikPage.audioReport = e.data;
          };
          node.connect(context.destination);
          PlovikPage.audioNode = node;
        },
        function (e) {
          err("plovik: no sound: " + e);
        }
      );
    },

    // A picture as a PNG Blob, each index through the DAC.
    toPng: function (picture) {
      if (!picture) return Promise.resolve(null);
      var canvas = document.createElement("canvas");
      var saved = Module["canvas"];
      Module["canvas"] = canvas;
      PlovikPage.draw(picture.frame, picture.width, picture.height, picture.dac, null);
      Module["canvas"] = saved;
      return new Promise(function (resolve) {
        canvas.toBlob(resolve, "image/png");
      });
    },
  },

  plovik_page_add_key__deps: ["$PlovikPage"],
  plovik_page_add_key: function (code, usage) {
    PlovikPage.start();
    var name = UTF8ToString(code);
    if (!PlovikPage.usages.has(name)) PlovikPage.usages.set(name, usage);
  },

  plovik_page_mode__deps: ["$PlovikPage"],
  plovik_page_mode: function (width, height) {
    PlovikPage.start();
    if (width === 0) PlovikPage.screen = null; // text mode: the canvas shows the text screen
    if (Module["onVideoMode"]) Module["onVideoMode"](width, height);
  },

  // The runtime's terminal for the standard output: each byte also goes to the program's console
  // (web.cpp), and once the program has handed control back to the browser the text screen is
  // drawn once for all that was written.
  plovik_page_console_connect__deps: ["$PlovikPage", "$TTY"],
  plovik_page_console_connect: function () {
    var ops = TTY.default_tty_ops;
    var put = ops.put_char;
    ops.put_char = function (tty, val) {
      if (val !== null) Module["_plovik_page_console"](val);
      if (!PlovikPage.textDue) {
        PlovikPage.textDue = true;
        PlovikPage.soon(function () {
          PlovikPage.textDue = false;
          Module["_plovik_page_console_shown"]();
        });
      }
      put(tty, val);
    };
  },

  plovik_page_text__deps: ["$PlovikPage"],
  plovik_page_text: function (pixels, width, height, colours, pass) {
    var text = PlovikPage.copy({ frame: pixels, width: width, height: height, dac: colours, pass: pass });
    PlovikPage.text = text;
    PlovikPage.draw(text.frame, width, height, text.dac, null);
  },

  plovik_page_title__deps: ["$PlovikPage"],
  plovik_page_title: function (title) {
    if (Module["onTitle"]) Module["onTitle"](UTF8ToString(title));
  },

  plovik_page_waiting__deps: ["$PlovikPage"],
  plovik_page_waiting: function (waiting) {
    if (Module["onWaiting"]) Module["onWaiting"](!!waiting);
  },

  plovik_page_frame__deps: ["$PlovikPage", "$Asyncify"],
  plovik_page_frame: function (frame, width, height, dac, pass) {
    PlovikPage.start();
    if (PlovikPage.handBackAt > 0) {
      var late = Math.max(0, performance.now() - PlovikPage.handBackAt);
      PlovikPage.late.count++;
      PlovikPage.late.total += late;
      PlovikPage.late.most = Math.max(PlovikPage.late.most, late);
      PlovikPage.handBackAt = 0;
    }
    PlovikPage.screen = { frame: frame, width: width, height: height, dac: dac, pass: pass };
    return Asyncify.handleSleep(function (wakeUp) {
      PlovikPage.sleeping();
      PlovikPage.frameWaiter = wakeUp;
    });
  },

  plovik_page_wait_key__deps: ["$PlovikPage", "$Asyncify"],
  plovik_page_wait_key: function () {
    PlovikPage.start();
    return Asyncify.handleSleep(function (wakeUp) {
      PlovikPage.sleeping();
      if (PlovikPage.events.length) PlovikPage.soon(wakeUp);
      else PlovikPage.keyWaiter = wakeUp;
    });
  },

  plovik_page_next_key__deps: ["$PlovikPage"],
  plovik_page_next_key: function () {
    return PlovikPage.events.length ? PlovikPage.events.shift() : -1;
  },

  plovik_page_key_taken__deps: ["$PlovikPage"],
  plovik_page_key_taken: function (pass, word) {
    PlovikPage.keyLog.push([pass, word]);
  },

  plovik_page_audio__deps: ["$PlovikPage"],
  plovik_page_audio: function (rate, bytes, n) {
    var head = PlovikPage.audioHead;
    var room = head ? head.length - PlovikPage.audioReceived : 0;
    if (room > 0) head.set(HEAPU8.subarray(bytes, bytes + Math.min(n, room)), PlovikPage.audioReceived);
    PlovikPage.audioReceived += n;
    // Before a person has let the page play, the card plays to nobody.
    var node = PlovikPage.audioNode;
    if (!node || PlovikPage.audioContext.state !== "running") return;
    var chunk = HEAPU8.slice(bytes, bytes + n);
    node.port.postMessage({ rate: rate, bytes: chunk }, [chunk.buffer]);
    PlovikPage.audioSent += n;
  },

  plovik_page_audio_close__deps: ["$PlovikPage"],
  plovik_page_audio_close: function () {
    if (PlovikPage.audioNode) PlovikPage.audioNode.port.postMessage({ stop: true });
  },

  plovik_page_keep__deps: ["$PlovikPage"],
  plovik_page_keep: function (frame, width, height, dac, pass, file) {
    var picture = PlovikPage.copy({ frame: frame, width: width, height: height, dac: dac, pass: pass });
    PlovikPage.kept = picture;
    PlovikPage.draw(picture.frame, width, height, picture.dac, null);
    if (file && Module["onDump"]) Module["onDump"](UTF8ToString(file), picture);
  },
});
