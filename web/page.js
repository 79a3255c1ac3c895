// The page around the program: which build of it to load, its command line and settings from
// the address, the controls, the status, the keys of a touch screen, and the program's text output.
//
// The address takes what a headless run takes from its environment, with the same syntax:
//   keys=5:TAB 9:q     PLOVIK_KEYS, a key script
//   frames=N           PLOVIK_FRAMES, ESC before pass N
//   runmode=N          PLOVIK_RUNMODE
//   go32=driver        GO32 (the 640 x 480 mode)
//   blaster=A220 I7 D1 BLASTER
//   dump=name.png      PLOVIK_DUMP, offered as a download when graphics mode ends
// and the command line: object=box|sphere|prism, sound=1 (plays drum.wav). A parameter the page
// does not know, or a value the program refuses, is said on the page.
"use strict";

(function () {
  var params = new URLSearchParams(location.search);
  var canvas = document.getElementById("screen");
  var text = document.getElementById("text");
  var status = document.getElementById("status");
  var notice = document.getElementById("notice");
  var objectChoice = document.getElementById("object");
  var soundSwitch = document.getElementById("sound");
  var driverSwitch = document.getElementById("driver");
  var shotButton = document.getElementById("shot");

  var settings = {
    keys: "PLOVIK_KEYS",
    frames: "PLOVIK_FRAMES",
    runmode: "PLOVIK_RUNMODE",
    go32: "GO32",
    blaster: "BLASTER",
    dump: "PLOVIK_DUMP",
  };
  var environment = {};
  for (var name in settings) if (params.has(name)) environment[settings[name]] = params.get(name);
  // The runtime copies a variable into the program's memory one byte per character, its low
  // byte: given its UTF-8 bytes, a value beyond ASCII (a key script's "1:é", a dump's name)
  // reaches the program as the native program gets it from its environment.
  function bytes(value) {
    var utf8 = new TextEncoder().encode(value);
    var out = "";
    for (var i = 0; i < utf8.length; i += 8192) out += String.fromCharCode.apply(null, utf8.subarray(i, i + 8192));
    return out;
  }

  var notices = [];
  function say(line) {
    notices.push(line);
    notice.textContent = notices.join(" ");
  }
  var told = {};
  params.forEach(function (value, key) {
    if (!(key in settings) && key !== "object" && key !== "sound")
      say(key + "= is no setting of the page's (it takes object, sound, " + Object.keys(settings).join(", ") + ").");
    else if (params.getAll(key).length > 1 && !told[key]) {
      // Given twice, a setting is taken the first time, as URLSearchParams reads it.
      told[key] = true;
      say(key + "= is given " + params.getAll(key).length + " times; the page takes the first, " + key + "=" + params.get(key) + ".");
    }
  });

  var objects = ["box", "sphere", "prism"];
  var object = params.get("object") || "box";
  if (objects.indexOf(object) < 0) {
    say("object=" + object + ": the page has only the box, the sphere and the prism; it shows the box.");
    object = "box"; // only the objects packed with the page
  }
  var sound = params.get("sound") === "1";
  if (params.has("sound") && !/^[01]?$/.test(params.get("sound")))
    say("sound=" + params.get("sound") + ": sound=1 plays the sound, sound=0 or none does not.");
  var args = [];
  if (sound) args.push("-drum");
  if (object !== "box" || sound) args.push(object);

  objectChoice.value = object;
  soundSwitch.checked = sound;
  driverSwitch.checked = (environment.GO32 || "").slice(0, 6) === "driver";

  // A choice starts the program again, with the address saying what was chosen.
  function restart() {
    var next = new URLSearchParams(location.search);
    next.set("object", objectChoice.value);
    if (soundSwitch.checked) next.set("sound", "1");
    else next.delete("sound");
    // A go32= of the address's own (another size) stays while the switch is on.
    if (!driverSwitch.checked) next.delete("go32");
    else if ((next.get("go32") || "").slice(0, 6) !== "driver") next.set("go32", "driver");
    location.search = next.toString();
  }
  objectChoice.addEventListener("change", restart);
  soundSwitch.addEventListener("change", restart);
  driverSwitch.addEventListener("change", restart);

  // What the program does, in the status line.
  var state = { waiting: false, method: null, ended: false };
  function show(line) {
    status.textContent = line;
    document.body.dataset.status = line;
  }
  var printed = [];
  function write(line) {
    printed.push(line);
    text.textContent += line + "\n";
  }
  // The program's own complaints go to the page's text; one about a setting names it as the
  // address does.
  var refused = null;
  function complain(line) {
    write(line);
    for (var key in settings) {
      var variable = settings[key];
      if (line.indexOf(variable) === 0)
        refused = key + "=" + params.get(key) + " is refused: " + line.slice(variable.length).replace(/^[: ]+/, "");
    }
  }

  function download(name, blob) {
    if (!blob) return;
    var link = document.createElement("a");
    link.download = name;
    link.href = URL.createObjectURL(blob);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(link.href);
    }, 10000);
  }

  var shots = 0;
  shotButton.addEventListener("click", function () {
    canvas.focus();
    if (!Module.plovik) return;
    var name = "plovik-" + String(++shots).padStart(4, "0") + ".png";
    Module.plovik.png().then(function (blob) {
      download(name, blob);
    });
  });

  // The program's keys go to it wherever the page has the focus; the canvas keeps it. A click or
  // a tap on the screen answers the prompt (and, as any gesture, lets the page play sound); the
  // other buttons are the browser's (its menu, to save the picture).
  canvas.addEventListener("pointerdown", function (e) {
    canvas.focus();
    if (e.button === 0 && state.waiting && Module.plovik) Module.plovik.press("Enter", "Enter");
  });
  canvas.focus();

  // A touch screen has no keyboard: buttons for the keys that matter.
  if ((window.matchMedia && matchMedia("(pointer: coarse)").matches) || navigator.maxTouchPoints > 0)
    document.body.classList.add("touch");
  Array.prototype.forEach.call(document.querySelectorAll("#touch button"), function (button) {
    button.addEventListener("pointerdown", function (e) {
      e.preventDefault(); // the canvas keeps the focus
      if (Module.plovik) Module.plovik.press(button.dataset.code, button.dataset.key);
    });
  });

  // A program that ends during start-up (a malformed setting) leaves by exit's own exception;
  // it is no error of the page's.
  window.addEventListener("error", function (e) {
    if (e.error && e.error.name === "ExitStatus") e.preventDefault();
  });

  window.Module = {
    arguments: args,
    canvas: canvas,
    print: write,
    printErr: complain,
    preRun: [
      function () {
        for (var key in environment) ENV[key] = bytes(environment[key]);
      },
    ],
    onRuntimeInitialized: function () {
      show("starting");
    },
    onWaiting: function (waiting) {
      state.waiting = waiting;
      if (waiting) show("waiting for a key: click or tap the screen, or press any key");
      else show(state.method ? "running: " + state.method : "starting");
    },
    onTitle: function (title) {
      state.method = title;
      if (!state.waiting && !state.ended) show("running: " + title);
    },
    onExit: function (code) {
      state.ended = true;
      state.waiting = false;
      var last = printed.length ? printed[printed.length - 1] : "";
      if (code === 0) show("ended: " + last);
      else show("stopped" + (last ? ": " + last : "") + " (status " + code + ")");
      if (refused) say(refused);
      document.body.dataset.ended = String(code);
    },
    onAbort: function (what) {
      // From a file the browser fetches neither the program nor its data, and says only that
      // the fetch failed ("[object ProgressEvent]").
      if (location.protocol === "file:")
        what = "the browser loads the program only from a web server, not from a file: ./run.sh web serves the page";
      show("stopped: " + what);
      document.body.dataset.ended = "abort";
    },
    onDump: function (name, picture) {
      Module.plovik.png(picture).then(function (blob) {
        download(name.replace(/^.*\//, ""), blob);
      });
    },
  };

  // The program comes in two builds: with WebAssembly's 128-bit vectors (SIMD128) where the
  // browser has them, else without. A browser has them if it accepts this module: one function
  // that turns a splat of i32.const 0 into doubles and back, with two conversions that the
  // standard numbered late (a browser with an early trial of the vectors rejects them).
  var probe = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: one, () -> v128
    0x03, 0x02, 0x01, 0x00, // functions: one, of type 0
    0x0a, 0x0e, 0x01, 0x0c, 0x00, // code: one body of 12 bytes, no locals
    0x41, 0x00, // i32.const 0
    0xfd, 0x11, // i32x4.splat
    0xfd, 0xfe, 0x01, // f64x2.convert_low_i32x4_s
    0xfd, 0xfc, 0x01, // i32x4.trunc_sat_f64x2_s_zero
    0x0b, // end
  ]);
  var vectors = typeof WebAssembly === "object" && WebAssembly.validate(probe);
  var build = vectors ? "plovik-simd" : "plovik";
  document.body.dataset.build = build;
  // The packed assets first, then the program: they run in this order, the assets' script
  // telling the program's to wait for them.
  ["plovik.data.js", build + ".js"].forEach(function (src) {
    var script = document.createElement("script");
    script.src = src;
    script.async = false;
    document.body.appendChild(script);
  });
})();
