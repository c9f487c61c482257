// The page's side of the emulated PC: loads the GLINTO.COM of the build and
// the emulator (DOSBox-X, the npm package "emulators", in a worker), shows the
// emulated screen on the canvas, sends ENTER from the keyboard or the button,
// and offers the GLINTO.BMP that the program writes on the emulated drive.
"use strict";

(() => {
  const PROGRAM = "GLINTO.COM";
  const BITMAP = "GLINTO.BMP";
  const KEY_ENTER = 257; // the emulator's key code of ENTER
  // Starts of the emulator, when it fails before the program runs.
  const ATTEMPTS = 3;
  // A start that has not got as far as the program in this time has failed.
  const START_MS = 90000;

  // The emulated PC: an S3 card whose mode 112h is 640 x 480 at 24 bits per
  // pixel (the VBE 1.2 modes not turned into 32-bit ones), a 386 with its
  // co-processor at full speed. The batch part runs the program on drive C:
  // (the emulator's folder of the files given) and tells its end, with the
  // exit code, on standard output.
  const CONF = `[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
[video]
vesa vbe 1.2 modes are 32bpp=false
[autoexec]
@echo off
mount c .
c:
cls
${PROGRAM}
IF ERRORLEVEL 255 GOTO E255
IF ERRORLEVEL 1 GOTO E1
ECHO ${PROGRAM} has ended (exit code 0).
GOTO END
:E255
ECHO ${PROGRAM} has ended (exit code 255).
GOTO END
:E1
ECHO ${PROGRAM} has ended (exit code 1 to 254).
:END
`;
  const ENDED = /GLINTO\.COM has ended \(exit code ([^)]*)\)\./;
  const CLEAR_SCREEN = "\x1b[2J";

  // What the user is looking at after this many ENTER.
  const HINTS = [
    "The adapter report: GLINTO.COM lists the graphics card and its VESA modes, and waits. Press ENTER.",
    "The plan view: the scene seen from above, with the paths of two sample rays. Press ENTER to trace the picture.",
    "Tracing the picture in four interlaced passes of rows. When it is complete, press ENTER to save it.",
    "Writing GLINTO.BMP on the emulated drive; the screen is wiped as it is read.",
  ];

  const byId = (id) => document.getElementById(id);
  const ui = {
    status: byId("status"),
    progress: byId("progress"),
    message: byId("message"),
    box: byId("screen-box"),
    canvas: byId("screen"),
    controls: byId("controls"),
    enter: byId("enter"),
    download: byId("download"),
    note: byId("download-note"),
    stdout: byId("stdout"),
  };
  const context = ui.canvas.getContext("2d");

  let program = null; // the bytes of GLINTO.COM
  let attempt = 0; // starts of the emulator so far
  let worker = null; // the emulator's worker of this start
  let ci = null; // the emulator's command interface, once it runs
  let started = false; // the batch part has cleared the screen for the program
  let enters = 0; // ENTER sent
  let ended = null; // the exit code's text, once the program has ended
  let failed = false;
  let bitmapUrl = null; // the GLINTO.BMP offered
  let bitmapSize = -1; // the size of GLINTO.BMP when it was last read

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const bounded = (promise, ms) =>
    Promise.race([promise, sleep(ms).then(() => Promise.reject(new Error("no answer")))]);
  const running = () => ci !== null && !failed && ended === null;

  function setStatus(text) {
    ui.status.textContent = text;
  }

  function showHint() {
    if (failed || ended !== null) return;
    setStatus(started ? HINTS[Math.min(enters, HINTS.length - 1)] : "Starting DOS in the emulated PC…");
  }

  // --- Failures -------------------------------------------------------------

  // The end of the page's run, with one message.
  function stop(text) {
    if (failed) return;
    failed = true;
    ui.message.textContent = text;
    ui.message.hidden = false;
    ui.enter.disabled = true;
    ui.progress.hidden = true;
    setStatus(worker !== null ? "The emulated PC has stopped." : "The emulated PC cannot run here.");
    if (worker !== null) salvageBitmap(worker);
  }

  // The emulator failed. Now and then it does while DOS starts, before the
  // program runs: then nothing is lost, and it is started again, a few times.
  function emulatorFailed(text) {
    if (failed) return;
    if (!started && attempt < ATTEMPTS) {
      if (worker !== null) worker.terminate();
      setStatus(`${text} Starting the emulator again (${attempt + 1} of ${ATTEMPTS})…`);
      startEmulator();
      return;
    }
    stop(text);
  }

  // After a failure: GLINTO.BMP, if the program got to write it. An emulator
  // that trapped may no longer answer, so the question is bounded; then the
  // worker is ended.
  async function salvageBitmap(failedWorker) {
    if (bitmapUrl === null && ci !== null) {
      ui.note.textContent = `Looking for ${BITMAP} on the emulated drive…`;
      try {
        await bounded(readBitmap(true), 3000);
      } catch (e) {
        // the drive can no longer be read
      }
    }
    failedWorker.terminate();
    ui.note.textContent =
      bitmapUrl !== null
        ? `${BITMAP} was written before the failure.`
        : `No ${BITMAP} was written.`;
  }

  function webAssemblyWorks() {
    try {
      return (
        typeof WebAssembly === "object" &&
        WebAssembly.validate(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]))
      );
    } catch (e) {
      return false;
    }
  }

  // The emulator starts its worker itself; the page keeps it, to end it,
  // and takes an error that the worker does not catch as the emulator's
  // failure.
  function watchWorkers() {
    const NativeWorker = window.Worker;
    window.Worker = class extends NativeWorker {
      constructor(...args) {
        super(...args);
        worker = this;
        this.addEventListener("error", (e) => {
          if (worker === this) {
            emulatorFailed(`The emulator failed: ${(e && e.message) || "an error in its worker"}.`);
          }
        });
      }
    };
  }

  // --- Loading ----------------------------------------------------------------

  // The emulator fetches its files itself; their progress is read off its
  // requests as they go.
  const downloads = new Map();
  function watchDownloads(prefix) {
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url, ...rest) {
      const key = String(url);
      if (key.startsWith(prefix)) {
        const entry = { loaded: 0, total: 0, done: false };
        downloads.set(key, entry);
        this.addEventListener("progress", (e) => {
          entry.loaded = e.loaded;
          entry.total = e.lengthComputable ? e.total : 0;
          showProgress();
        });
        this.addEventListener("loadend", () => {
          entry.done = true;
          entry.total = Math.max(entry.total, entry.loaded);
          showProgress();
        });
      }
      return open.call(this, method, url, ...rest);
    };
  }

  function showProgress() {
    if (failed || ci !== null) return;
    let loaded = 0;
    let total = 0;
    let done = true;
    for (const entry of downloads.values()) {
      loaded += entry.loaded;
      total += Math.max(entry.total, entry.loaded);
      done = done && entry.done;
    }
    const mb = (n) => (n / 1e6).toFixed(1);
    ui.progress.hidden = false;
    ui.progress.max = Math.max(total, 1);
    ui.progress.value = loaded;
    setStatus(
      done
        ? `Starting the emulator (${mb(total)} MB of WebAssembly and JavaScript)…`
        : `Loading the emulator: ${mb(loaded)} of ${mb(total)} MB`,
    );
  }

  // --- The screen -------------------------------------------------------------

  let image = null;
  let frame = null;
  let drawPending = false;

  function onFrameSize(width, height) {
    ui.canvas.width = width;
    ui.canvas.height = height;
    image = context.createImageData(width, height);
    image.data.fill(255);
    frame = null;
    layout();
  }

  function onFrame(rgb, rgba) {
    frame = rgb !== null ? { rgb } : rgba !== null ? { rgba } : null;
    if (frame !== null && !drawPending) {
      drawPending = true;
      requestAnimationFrame(draw);
    }
  }

  function draw() {
    drawPending = false;
    if (image === null || frame === null) return;
    const out = image.data;
    const pixels = image.width * image.height;
    if (frame.rgb) {
      const rgb = frame.rgb;
      if (rgb.length !== pixels * 3) return;
      for (let p = 0, q = 0; q < out.length; p += 3, q += 4) {
        out[q] = rgb[p];
        out[q + 1] = rgb[p + 1];
        out[q + 2] = rgb[p + 2];
      }
    } else {
      const rgba = frame.rgba;
      if (rgba.length !== pixels * 4) return;
      out.set(rgba);
      for (let q = 3; q < out.length; q += 4) out[q] = 255;
    }
    context.putImageData(image, 0, 0);
  }

  // The canvas keeps the emulated screen's own size. On the page it is drawn
  // at a whole number of device pixels per screen pixel, the largest that
  // fits, when the screen fits at full size; else scaled down to fit.
  function layout() {
    const width = ui.canvas.width;
    const height = ui.canvas.height;
    const ratio = window.devicePixelRatio || 1;
    const roomWidth = ui.box.clientWidth;
    const roomHeight = Math.max(
      window.innerHeight - ui.box.offsetTop - ui.controls.offsetHeight - 16,
      height / 4,
    );
    const fit = Math.min(roomWidth / width, roomHeight / height);
    const scale = fit >= 1 ? Math.floor(fit * ratio) / ratio : fit;
    ui.canvas.style.width = `${width * scale}px`;
    ui.canvas.style.height = `${height * scale}px`;
  }

  // --- Standard output ----------------------------------------------------------

  // Code page 437's pictures of the control characters.
  const CP437_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

  function onStdout(text) {
    const clear = text.lastIndexOf(CLEAR_SCREEN);
    if (clear >= 0) {
      ui.stdout.textContent = "";
      text = text.slice(clear + CLEAR_SCREEN.length);
      if (!started) {
        started = true;
        showHint();
      }
    }
    ui.stdout.textContent += text
      .replace(/\x1b\[[0-9;]*[A-Za-z]/g, "")
      .replace(/\r/g, "")
      .replace(/[\x01-\x09\x0b-\x1f]/g, (c) => CP437_LOW[c.charCodeAt(0)]);
    const end = ENDED.exec(text);
    if (end !== null) onEnded(end[1]);
  }

  // --- ENTER ------------------------------------------------------------------

  function sent() {
    ++enters;
    showHint();
  }

  function onKey(e, pressed) {
    if (e.key !== "Enter" || e.altKey || e.ctrlKey || e.metaKey) return;
    // ENTER on a link or a summary keeps its own meaning.
    const target = e.target;
    if (target instanceof Element && target.closest("a, summary, input, textarea, select")) return;
    // On the ENTER button the key would click it too.
    e.preventDefault();
    if (!pressed) {
      if (ci !== null) ci.sendKeyEvent(KEY_ENTER, false);
      return;
    }
    if (!running() || e.repeat) return;
    ci.sendKeyEvent(KEY_ENTER, true);
    sent();
  }

  function onButton() {
    if (!running()) return;
    ci.simulateKeyPress(KEY_ENTER);
    sent();
  }

  // --- GLINTO.BMP -------------------------------------------------------------

  // Reads GLINTO.BMP from the emulated drive when its size has changed, and
  // offers it once it holds all the bytes that its header gives (the program
  // writes it front to back), or as it is when `asItIs`.
  async function readBitmap(asItIs) {
    const tree = await ci.fsTree();
    const node = (tree.nodes || []).find(
      (n) => n.nodes === null && n.name.toUpperCase() === BITMAP,
    );
    if (!node || (node.size === bitmapSize && !asItIs)) return;
    const bytes = await ci.fsReadFile(node.name);
    bitmapSize = bytes.length;
    const whole =
      bytes.length >= 6 &&
      bytes[0] === 0x42 &&
      bytes[1] === 0x4d &&
      new DataView(bytes.buffer, bytes.byteOffset, 6).getUint32(2, true) === bytes.length;
    if (whole || asItIs) offer(bytes);
  }

  function offer(bytes) {
    if (bitmapUrl !== null) URL.revokeObjectURL(bitmapUrl);
    bitmapUrl = URL.createObjectURL(new Blob([bytes], { type: "image/bmp" }));
    ui.download.href = bitmapUrl;
    ui.download.hidden = false;
    ui.note.textContent = `${bytes.length.toLocaleString("en")} bytes`;
  }

  // The drive is looked at once a second while the program runs, so the file
  // is in hand even when the emulator fails right after writing it.
  async function watchBitmap(own) {
    while (ci === own && running() && bitmapUrl === null) {
      await sleep(1000);
      if (ci !== own || !running()) return;
      try {
        await readBitmap(false);
      } catch (e) {
        // asked again a second later
      }
    }
  }

  async function onEnded(code) {
    ended = code;
    ui.enter.disabled = true;
    try {
      await bounded(readBitmap(true), 10000);
    } catch (e) {
      // offered below only if it was read before
    }
    if (failed) return;
    setStatus(
      code === "0"
        ? `${PROGRAM} has ended. Its picture, ${BITMAP}, is ready to download.`
        : `${PROGRAM} has ended with exit code ${code}.`,
    );
    if (bitmapUrl === null) ui.note.textContent = `${PROGRAM} wrote no ${BITMAP}.`;
  }

  // --- Start ------------------------------------------------------------------

  // One start of the emulator with the program on its drive. The build with
  // the browser's own stack switching for WebAssembly (JSPI) is taken where
  // there is one; it starts more reliably than the other, which brings its own.
  async function boot() {
    const mine = ++attempt;
    worker = null;
    ci = null;
    started = false;
    enters = 0;
    ui.enter.disabled = true;
    ui.stdout.textContent = "";
    setTimeout(() => {
      if (attempt === mine && !started) {
        emulatorFailed(`The emulator did not get DOS to start the program in ${START_MS / 1000} s.`);
      }
    }, START_MS);
    const jspi = typeof WebAssembly.Suspending === "function";
    // The emulator takes the program's bytes away from the page: a copy.
    const emulator = await (jspi ? emulators.dosboxXJspiWorker : emulators.dosboxXWorker).call(
      emulators,
      [CONF, { path: PROGRAM, contents: program.slice() }],
    );
    // A start that failed meanwhile has been given up.
    if (failed || attempt !== mine || worker === null) return;
    const own = worker;
    ci = emulator;
    ui.progress.hidden = true;
    const ours = (handler) => (...args) => {
      if (worker === own) handler(...args);
    };
    const events = ci.events();
    events.onFrameSize(ours(onFrameSize));
    events.onFrame(ours(onFrame));
    events.onStdout(ours(onStdout));
    events.onMessage(
      ours((type, ...args) => {
        const text = args.join(" ");
        // Messages of the "panic" kind are the emulator's own failures;
        // its other errors are notes of its devices.
        if (type === "error" && text.startsWith("[panic]")) {
          emulatorFailed(`The emulator failed: ${text.slice("[panic]".length)}.`);
        }
      }),
    );
    events.onExit(
      ours(() => {
        if (ended === null) emulatorFailed("The emulator stopped before the program ended.");
      }),
    );
    ui.enter.disabled = false;
    showHint();
    watchBitmap(ci);
  }

  async function start() {
    if (location.protocol === "file:") {
      stop(
        "This page has to be served over http (for example by scripts/serve.sh): " +
          "browsers do not start the emulator from a page opened as a file.",
      );
      return;
    }
    if (!webAssemblyWorks()) {
      stop(
        "This browser cannot run WebAssembly, which the emulated PC needs. " +
          "A current browser with WebAssembly turned on runs it.",
      );
      return;
    }
    if (typeof emulators !== "object") {
      stop("The emulator (emulators/emulators.js) did not load.");
      return;
    }
    const prefix = new URL("emulators/", document.baseURI).href;
    emulators.pathPrefix = prefix;
    watchDownloads(prefix);
    watchWorkers();

    setStatus(`Loading ${PROGRAM}…`);
    const response = await fetch(PROGRAM);
    if (!response.ok) throw new Error(`${PROGRAM}: ${response.status} ${response.statusText}`);
    program = new Uint8Array(await response.arrayBuffer());

    setStatus("Loading the emulator…");
    startEmulator();
  }

  function startEmulator() {
    boot().catch((e) => emulatorFailed(`The emulator could not start: ${(e && e.message) || e}.`));
  }

  ui.enter.addEventListener("click", onButton);
  window.addEventListener("keydown", (e) => onKey(e, true));
  window.addEventListener("keyup", (e) => onKey(e, false));
  window.addEventListener("resize", layout);
  layout();
  start().catch((e) => stop(`The emulator could not start: ${(e && e.message) || e}.`));
})();
