// The page around the program: which build of it to load, its command line and settings from
// the address, the controls, and the program's text output.
//
// The address takes what a headless run takes from its environment, with the same syntax:
//   keys=5:TAB 9:q     PLOVIK_KEYS, a key script
//   frames=N           PLOVIK_FRAMES, ESC before pass N
//   runmode=N          PLOVIK_RUNMODE
//   go32=driver        GO32 (the 640 x 480 mode)
//   blaster=A220 I7 D1 BLASTER
//   dump=name.png      PLOVIK_DUMP, offered as a download when graphics mode ends
// and the command line: object=box|sphere|prism, sound=1 (plays drum.wav).
"use strict";

(function () {
  var params = new URLSearchParams(location.search);
  var canvas = document.getElementById("screen");
  var text = document.getElementById("text");
  var status = document.getElementById("status");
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

  var objects = ["box", "sphere", "prism"];
  var object = params.get("object") || "box";
  if (objects.indexOf(object) < 0) object = "box"; // only the objects packed with the page
  var sound = params.get("sound") === "1";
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
    if (driverSwitch.checked) next.set("go32", "driver");
    else next.delete("go32");
    location.search = next.toString();
  }
  objectChoice.addEventListener("change", restart);
  soundSwitch.addEventListener("change", restart);
  driverSwitch.addEventListener("change", restart);

  function write(line) {
    text.textContent += line + "\n";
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

  // The program's keys go to it wherever the page has the focus; the canvas keeps it.
  canvas.addEventListener("pointerdown", function () {
    canvas.focus();
  });
  canvas.focus();

  // A program that ends during start-up (a malformed setting) leaves by exit's own exception;
  // it is no error of the page's.
  window.addEventListener("error", function (e) {
    if (e.error && e.error.name === "ExitStatus") e.preventDefault();
  });

  window.Module = {
    arguments: args,
    canvas: canvas,
    print: write,
    printErr: write,
    preRun: [
      function () {
        for (var key in environment) ENV[key] = environment[key];
      },
    ],
    onRuntimeInitialized: function () {
      status.textContent = "Running";
    },
    onExit: function (code) {
      status.textContent = "Ended" + (code ? " with status " + code : "");
      document.body.dataset.ended = String(code);
    },
    onAbort: function (what) {
      status.textContent = "Stopped: " + what;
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
