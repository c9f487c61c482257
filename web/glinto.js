// The page's side of the emulated PC: loads the GLINTO.COM of the build and
// the emulator (DOSBox-X, the npm package "emulators", in a worker), shows the
// emulated screen on the canvas, sends one ENTER at each of the program's
// waits, and shows and offers the GLINTO.BMP that the program writes on the
// emulated drive. The page follows what the program shows, not the keys.
"use strict";

(() => {
  const PROGRAM = "GLINTO.COM";
  const BITMAP = "GLINTO.BMP";
  const PROMPT = "Press ENTER";
  const KEY_ENTER = 257; // the emulator's key code of ENTER
  // Starts of the emulator, when it fails before the program runs.
  const ATTEMPTS = 3;
  // A start that has not got as far as the program in this time has failed.
  const START_MS = 90000;
  // A graphics screen is settled, and the program waits at it, once it has
  // stood still for this many emulator frames: a second of the emulated PC's
  // time at mode 112h's 60 Hz. The emulator sends only frames in which a line
  // changed, so the frames that changed nothing are counted on the emulated
  // PC's own clock, the sound it makes: its mixer makes a fixed number of
  // samples per emulated millisecond, silence too, whatever the speed of the
  // machine. While the program draws or traces it changes pixels in every
  // frame (the picture's background is grey, so even an empty row shows);
  // counting the emulator's frames rather than the page's time keeps that
  // true on a slow or busy machine, where the emulated PC runs slower.
  const SETTLED_FRAMES = 60;
  const FRAMES_PER_SECOND = 60;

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
  const TEXT_SCREEN = { width: 720, height: 400 };
  const GRAPHICS_SCREEN = { width: 640, height: 480 };

  // The phases of one run, in order, and what the status says in each. The
  // waits are the phases in which ENTER goes to the program.
  const PHASES = {
    loading: { say: () => "Loading the emulator…" },
    starting: { say: () => "Starting DOS in the emulated PC…" },
    running: { say: () => `${PROGRAM} is reading the graphics card's VESA BIOS…` },
    report: {
      wait: true,
      say: () =>
        `The adapter report: ${PROGRAM} has listed the graphics card and its VESA modes, and waits. Press ENTER.`,
    },
    drawing: { say: () => "Switching to mode 112h and drawing the plan view…" },
    plan: {
      wait: true,
      say: () =>
        "The plan view: the scene seen from above, with the paths of two sample rays. Press ENTER to trace the picture.",
    },
    tracing: { say: () => "Tracing the picture in four interlaced passes of rows…" },
    traced: {
      wait: true,
      say: () => `The picture is traced, complete. Press ENTER to save it as ${BITMAP}.`,
    },
    writing: { say: () => `Writing ${BITMAP} on the emulated drive; the screen is wiped as it is read.` },
    ended: {
      say: (run) => {
        const end = `${PROGRAM} has ended (exit code ${run.exitCode}).`;
        if (!run.read) return `${end} Reading ${BITMAP} from the emulated drive…`;
        return run.bitmap !== null ? `${end} Its picture, ${BITMAP}, is below, ready to download.` : end;
      },
    },
    failed: { say: (run) => (run.worker !== null ? "The emulated PC has stopped." : "The emulated PC cannot run here.") },
  };

  const byId = (id) => document.getElementById(id);
  const ui = {
    status: byId("status"),
    progress: byId("progress"),
    message: byId("message"),
    box: byId("screen-box"),
    canvas: byId("screen"),
    controls: byId("controls"),
    enter: byId("enter"),
    result: byId("result"),
    picture: byId("picture"),
    download: byId("download"),
    note: byId("download-note"),
    again: byId("again"),
    stdout: byId("stdout"),
  };
  const context = ui.canvas.getContext("2d");

  let program = null; // the bytes of GLINTO.COM, for every run
  let bitmapUrl = null; // the GLINTO.BMP offered

  // One run of the emulated PC: everything that one start of the emulator
  // changes, in one record. A run again starts from a fresh record.
  const freshRun = (runs) => ({
    number: runs, // runs of this page so far, this one counted
    attempt: 0, // starts of the emulator in this run
    phase: "loading",
    worker: null, // the emulator's worker of this start
    ci: null, // the emulator's command interface, once it runs
    stdout: "", // standard output since the batch cleared the screen
    screen: { width: 0, height: 0 },
    stillSamples: 0, // sound samples made since a line of the screen last changed
    changedSinceEnter: false, // the screen has changed since the last ENTER
    exitCode: null,
    bitmapSize: -1, // the size of GLINTO.BMP when it was last read
    bitmap: null, // its bytes, once offered
    read: false, // the drive has been read at the end
  });
  let run = freshRun(1);

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const bounded = (promise, ms) =>
    Promise.race([promise, sleep(ms).then(() => Promise.reject(new Error("no answer")))]);
  const isWait = () => PHASES[run.phase].wait === true;
  const over = () => run.phase === "ended" || run.phase === "failed";

  function enterPhase(phase) {
    run.phase = phase;
    run.stillSamples = 0;
    ui.enter.disabled = !isWait();
    ui.status.textContent = PHASES[phase].say(run);
  }

  // --- Failures -------------------------------------------------------------

  // The end of the page's run, with one message.
  function stop(text) {
    if (run.phase === "failed") return;
    ui.message.textContent = text;
    ui.message.hidden = false;
    ui.progress.hidden = true;
    enterPhase("failed");
    ui.again.hidden = program === null;
    ui.result.hidden = false;
    if (run.worker !== null) salvageBitmap(run, run.worker);
  }

  // The emulator failed. Now and then it does while DOS starts, before the
  // program runs: then nothing is lost, and it is started again, a few times.
  function emulatorFailed(text) {
    if (over()) return;
    if ((run.phase === "loading" || run.phase === "starting") && run.attempt < ATTEMPTS) {
      if (run.worker !== null) run.worker.terminate();
      ui.status.textContent = `${text} Starting the emulator again (${run.attempt + 1} of ${ATTEMPTS})…`;
      startEmulator();
      return;
    }
    stop(text);
  }

  // After a failure: GLINTO.BMP, if the program got to write it. An emulator
  // that trapped may no longer answer, so the question is bounded; then the
  // worker is ended.
  async function salvageBitmap(failedRun, failedWorker) {
    if (failedRun.bitmap === null && failedRun.ci !== null) {
      ui.note.textContent = `Looking for ${BITMAP} on the emulated drive…`;
      try {
        await bounded(readBitmap(failedRun, true), 3000);
      } catch (e) {
        // the drive can no longer be read
      }
    }
    failedWorker.terminate();
    if (failedRun !== run) return;
    ui.note.textContent =
      failedRun.bitmap !== null ? `${BITMAP} was written before the failure.` : `No ${BITMAP} was written.`;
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

  // --- What the page patches in the browser -----------------------------------

  // The emulator starts its worker itself; the page keeps it, to end it,
  // and takes an error that the worker does not catch as the emulator's
  // failure.
  function watchWorkers() {
    const NativeWorker = window.Worker;
    window.Worker = class extends NativeWorker {
      constructor(...args) {
        super(...args);
        const owner = run;
        owner.worker = this;
        this.addEventListener("error", (e) => {
          if (run === owner && owner.worker === this) {
            emulatorFailed(`The emulator failed: ${(e && e.message) || "an error in its worker"}.`);
          }
        });
      }
    };
  }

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
    if (run.phase !== "loading") return;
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
    ui.status.textContent = done
      ? `Starting the emulator (${mb(total)} MB of WebAssembly and JavaScript)…`
      : `Loading the emulator: ${mb(loaded)} of ${mb(total)} MB`;
  }

  // --- Following the program ----------------------------------------------------

  const isScreen = (size) => run.screen.width === size.width && run.screen.height === size.height;

  // The text screen of the report waits once its last line shows the prompt.
  // The prompt ends without a line break, and standard output passes on only
  // whole lines, so the prompt is read off the screen: mode 03h as the
  // emulator draws it, 80 x 25 cells of 9 x 16 pixels. The rows above it show
  // the last lines of standard output; they give the glyphs of the letters
  // that the prompt shares with them.
  const CELL = { width: 9, height: 16 };
  const COLUMNS = TEXT_SCREEN.width / CELL.width;
  const ROWS = TEXT_SCREEN.height / CELL.height;

  function cellOf(rgb, column, row) {
    let pixels = "";
    let blank = true;
    for (let y = 0; y < CELL.height; y++) {
      const start = ((row * CELL.height + y) * TEXT_SCREEN.width + column * CELL.width) * 3;
      for (let i = start; i < start + CELL.width * 3; i++) {
        pixels += String.fromCharCode(rgb[i]);
        blank = blank && rgb[i] === 0;
      }
    }
    return blank ? "" : pixels;
  }

  function showsPrompt(rgb) {
    if (rgb.length !== TEXT_SCREEN.width * TEXT_SCREEN.height * 3) return false;
    const cells = [];
    let last = -1;
    for (let row = 0; row < ROWS; row++) {
      cells.push([]);
      for (let column = 0; column < COLUMNS; column++) {
        cells[row].push(cellOf(rgb, column, row));
        if (cells[row][column] !== "") last = row;
      }
    }
    if (last < 0) return false;
    const shown = cells[last];
    // The prompt's ten glyphs, the blank between its words, the cursor
    // perhaps after it, and nothing else on the row.
    for (let column = 0; column < COLUMNS; column++) {
      if (column !== 11 && (shown[column] === "") === (column < PROMPT.length && PROMPT[column] !== " ")) return false;
    }
    if (shown[3] !== shown[4] || shown[6] !== shown[9]) return false;
    const lines = run.stdout.split("\n");
    lines.pop(); // the line not ended yet
    const glyphs = new Map();
    for (let i = 1; i <= Math.min(last, lines.length); i++) {
      const text = lines[lines.length - i];
      if (text.length > COLUMNS) break;
      const row = cells[last - i];
      for (let column = 0; column < COLUMNS; column++) {
        const ch = text[column] || " ";
        if ((ch === " ") !== (row[column] === "")) return false;
        if (ch !== " ") glyphs.set(ch, row[column]);
      }
    }
    for (let column = 0; column < PROMPT.length; column++) {
      const ch = PROMPT[column];
      if (ch !== " " && glyphs.has(ch) && glyphs.get(ch) !== shown[column]) return false;
    }
    return true;
  }

  function checkTextWait(rgb) {
    if (run.phase === "running" && isScreen(TEXT_SCREEN) && showsPrompt(rgb)) enterPhase("report");
  }

  // A frame in which a line changed.
  function onChange() {
    run.stillSamples = 0;
    run.changedSinceEnter = true;
  }

  // The emulated PC's clock: SAMPLES more of its sound. A graphics screen that
  // has changed since the last ENTER and has now settled is the next wait.
  function onSound(samples, frequency) {
    if (over()) return;
    run.stillSamples += samples;
    const settled = run.stillSamples * FRAMES_PER_SECOND >= SETTLED_FRAMES * frequency;
    if (!settled || frequency <= 0 || !run.changedSinceEnter || !isScreen(GRAPHICS_SCREEN)) return;
    if (run.phase === "drawing") enterPhase("plan");
    else if (run.phase === "tracing") enterPhase("traced");
  }

  // One ENTER per wait: the first one moves the page on, so the rest of a
  // quick burst finds no wait and is dropped. It reaches the emulated PC as
  // one whole press and release, however long the key is held on the page's
  // keyboard: its keyboard repeats a key held down, as a real one does (after
  // half a second, then about 30 times a second), and the repeats would wait
  // in DOS for the next wait or, after the last one, reach the DOS prompt. On
  // a busy machine the browser may deliver a key's release a second late.
  function sendEnter() {
    if (!isWait() || run.ci === null) return;
    run.ci.simulateKeyPress(KEY_ENTER);
    run.changedSinceEnter = false;
    const next = { report: "drawing", plan: "tracing", traced: "writing" };
    enterPhase(next[run.phase]);
  }

  // --- The screen -------------------------------------------------------------

  let image = null;
  let frame = null;
  let drawPending = false;

  function onFrameSize(width, height) {
    run.screen = { width, height };
    ui.canvas.width = width;
    ui.canvas.height = height;
    image = context.createImageData(width, height);
    image.data.fill(255);
    frame = null;
    layout();
  }

  function onFrame(rgb, rgba) {
    onChange();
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
    if (frame.rgb) checkTextWait(frame.rgb);
  }

  // One box for every mode, so that nothing under it moves when the mode
  // changes: the box has room for 720 pixels across (the text screen) and
  // 480 down (mode 112h) at the largest whole number of device pixels per
  // screen pixel at which both fit the window, and the screen of the moment
  // is drawn centred in it at that scale. A window too narrow for one device
  // pixel per pixel gets one smooth scale that fits its width.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const roomWidth = ui.box.parentElement.clientWidth;
    const roomHeight = window.innerHeight - ui.box.offsetTop - ui.controls.offsetHeight - 16;
    const across = TEXT_SCREEN.width;
    const down = GRAPHICS_SCREEN.height;
    const whole = Math.floor(Math.min((roomWidth * ratio) / across, (roomHeight * ratio) / down));
    const fitsWidth = across / ratio <= roomWidth;
    const scale = fitsWidth ? Math.max(whole, 1) / ratio : roomWidth / across;
    ui.box.style.width = `${across * scale}px`;
    ui.box.style.height = `${down * scale}px`;
    ui.canvas.style.width = `${ui.canvas.width * scale}px`;
    ui.canvas.style.height = `${ui.canvas.height * scale}px`;
  }

  // --- Standard output ----------------------------------------------------------

  // Code page 437's pictures of the control characters.
  const CP437_LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

  const readable = (text) =>
    text
      .replace(/\x1b\[[0-9;]*[A-Za-z]/g, "")
      .replace(/\r/g, "")
      .replace(/[\x01-\x09\x0b-\x1f]/g, (c) => CP437_LOW[c.charCodeAt(0)]);

  function onStdout(text) {
    const clear = text.lastIndexOf(CLEAR_SCREEN);
    if (clear >= 0) {
      text = text.slice(clear + CLEAR_SCREEN.length);
      run.stdout = "";
      ui.stdout.textContent = "";
      if (run.phase === "starting") enterPhase("running");
    }
    let shown = readable(text);
    // The batch's line after the program's own, which ends without a line
    // break at its last prompt, goes on a line of its own in the panel.
    const panel = ui.stdout.textContent;
    shown = shown.replace(/(^|[^\n])(GLINTO\.COM has ended)/, (all, before, line) =>
      before === "" && (panel === "" || panel.endsWith("\n")) ? all : `${before}\n${line}`,
    );
    ui.stdout.textContent += shown;
    run.stdout = readable(run.stdout + text);
    const end = ENDED.exec(run.stdout);
    if (end !== null && !over()) onEnded(end[1]);
  }

  // --- ENTER ------------------------------------------------------------------

  function onKey(e, pressed) {
    if (e.key !== "Enter" || e.altKey || e.ctrlKey || e.metaKey) return;
    // ENTER on a link, a summary or a button keeps its own meaning.
    const target = e.target;
    if (target instanceof Element && target.closest("a, summary, input, textarea, select, button:not(#enter)")) return;
    // On the ENTER button the key would click it too.
    e.preventDefault();
    // The press is the ENTER; its release and the browser's repeats while it
    // is held are not passed on (see sendEnter).
    if (pressed && !e.repeat) sendEnter();
  }

  // --- GLINTO.BMP -------------------------------------------------------------

  // Reads GLINTO.BMP from the emulated drive when its size has changed, and
  // offers it once it holds all the bytes that its header gives (the program
  // writes it front to back), or as it is when `asItIs`.
  async function readBitmap(owner, asItIs) {
    const tree = await owner.ci.fsTree();
    const node = (tree.nodes || []).find((n) => n.nodes === null && n.name.toUpperCase() === BITMAP);
    if (!node || (node.size === owner.bitmapSize && !asItIs)) return;
    const bytes = await owner.ci.fsReadFile(node.name);
    owner.bitmapSize = bytes.length;
    const whole =
      bytes.length >= 6 &&
      bytes[0] === 0x42 &&
      bytes[1] === 0x4d &&
      new DataView(bytes.buffer, bytes.byteOffset, 6).getUint32(2, true) === bytes.length;
    if ((whole || asItIs) && owner === run) offer(bytes);
  }

  function offer(bytes) {
    if (bitmapUrl !== null) URL.revokeObjectURL(bitmapUrl);
    run.bitmap = bytes;
    bitmapUrl = URL.createObjectURL(new Blob([bytes], { type: "image/bmp" }));
    ui.download.href = bitmapUrl;
    ui.download.hidden = false;
    ui.result.hidden = false;
    ui.note.textContent = `${bytes.length.toLocaleString("en")} bytes`;
  }

  // The picture of an uncompressed 24-bit bitmap file, drawn on the page's own
  // canvas; false when the bytes are not one.
  function showPicture(bytes) {
    if (bytes.length < 54 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return false;
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    const start = view.getUint32(10, true);
    const width = view.getInt32(18, true);
    const rows = view.getInt32(22, true);
    const height = Math.abs(rows);
    const stride = Math.ceil((width * 3) / 4) * 4;
    const plain = view.getUint16(28, true) === 24 && view.getUint32(30, true) === 0;
    if (!plain || width <= 0 || height === 0 || start + stride * height > bytes.length) return false;
    ui.picture.width = width;
    ui.picture.height = height;
    const pixels = new ImageData(width, height);
    for (let y = 0; y < height; y++) {
      // Rows run from the bottom up unless the height is negative.
      let p = start + (rows > 0 ? height - 1 - y : y) * stride;
      for (let x = 0, q = y * width * 4; x < width; x++, p += 3, q += 4) {
        pixels.data[q] = bytes[p + 2];
        pixels.data[q + 1] = bytes[p + 1];
        pixels.data[q + 2] = bytes[p];
        pixels.data[q + 3] = 255;
      }
    }
    ui.picture.getContext("2d").putImageData(pixels, 0, 0);
    ui.picture.hidden = false;
    return true;
  }

  // The drive is looked at once a second while the program runs, so the file
  // is in hand even when the emulator fails right after writing it.
  async function watchBitmap(owner) {
    while (run === owner && !over() && owner.bitmap === null) {
      await sleep(1000);
      if (run !== owner || over()) return;
      try {
        await readBitmap(owner, false);
      } catch (e) {
        // asked again a second later
      }
    }
  }

  // The program has ended: its picture is shown and offered, and the
  // emulated PC, which has nothing left to do, is switched off. The drive is
  // read again while it does not answer in time (on a busy machine), for a
  // minute at most.
  async function onEnded(code) {
    const owner = run;
    owner.exitCode = code;
    enterPhase("ended");
    for (let tries = 0; tries < 6 && owner.bitmap === null && run === owner; tries++) {
      try {
        await bounded(readBitmap(owner, true), 10000);
        break;
      } catch (e) {
        // asked again
      }
    }
    if (run !== owner) return;
    owner.read = true;
    ui.status.textContent = PHASES.ended.say(owner);
    ui.again.hidden = false;
    ui.result.hidden = false;
    if (owner.bitmap === null) {
      ui.note.textContent = `${PROGRAM} wrote no ${BITMAP}.`;
    } else if (!showPicture(owner.bitmap)) {
      ui.note.textContent += `; not a picture that this page can show`;
    }
    if (owner.worker !== null) owner.worker.terminate();
  }

  // --- Start ------------------------------------------------------------------

  // One start of the emulator with the program on its drive. The build with
  // the browser's own stack switching for WebAssembly (JSPI) is taken where
  // there is one; it starts more reliably than the other, which brings its own.
  async function boot() {
    const owner = run;
    const mine = ++owner.attempt;
    owner.worker = null;
    owner.ci = null;
    owner.phase = "loading";
    ui.enter.disabled = true;
    ui.stdout.textContent = "";
    setTimeout(() => {
      if (run === owner && owner.attempt === mine && (owner.phase === "loading" || owner.phase === "starting")) {
        emulatorFailed(`The emulator did not get DOS to start the program in ${START_MS / 1000} s.`);
      }
    }, START_MS);
    const jspi = typeof WebAssembly.Suspending === "function";
    // The emulator takes the program's bytes away from the page: a copy.
    const emulator = await (jspi ? emulators.dosboxXJspiWorker : emulators.dosboxXWorker).call(emulators, [
      CONF,
      { path: PROGRAM, contents: program.slice() },
    ]);
    // A start that failed meanwhile has been given up.
    if (run !== owner || over() || owner.attempt !== mine || owner.worker === null) return;
    const own = owner.worker;
    owner.ci = emulator;
    ui.progress.hidden = true;
    const ours = (handler) => (...args) => {
      if (run === owner && owner.worker === own) handler(...args);
    };
    const events = emulator.events();
    events.onFrameSize(ours(onFrameSize));
    events.onFrame(ours(onFrame));
    events.onSoundPush(ours((samples) => onSound(samples.length, emulator.soundFrequency())));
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
        if (!over()) emulatorFailed("The emulator stopped before the program ended.");
      }),
    );
    enterPhase("starting");
    watchBitmap(owner);
  }

  function startEmulator() {
    boot().catch((e) => emulatorFailed(`The emulator could not start: ${(e && e.message) || e}.`));
  }

  // A fresh emulated PC for another run, in the same page.
  function runAgain() {
    if (!over() || program === null) return;
    if (run.worker !== null) run.worker.terminate();
    run = freshRun(run.number + 1);
    ui.message.hidden = true;
    ui.message.textContent = "";
    ui.result.hidden = true;
    ui.picture.hidden = true;
    ui.download.hidden = true;
    ui.again.hidden = true;
    ui.note.textContent = "";
    enterPhase("loading");
    startEmulator();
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

    ui.status.textContent = `Loading ${PROGRAM}…`;
    let response;
    try {
      response = await fetch(PROGRAM);
    } catch (e) {
      stop(`${PROGRAM} could not be loaded from the page's folder: ${(e && e.message) || e}.`);
      return;
    }
    if (!response.ok) {
      stop(
        response.status === 404
          ? `${PROGRAM} is missing from the page's folder (the server answered 404 Not Found).`
          : `${PROGRAM} could not be loaded from the page's folder: ${response.status} ${response.statusText}.`,
      );
      return;
    }
    program = new Uint8Array(await response.arrayBuffer());
    enterPhase("loading");
    startEmulator();
  }

  ui.enter.addEventListener("click", sendEnter);
  ui.again.addEventListener("click", runAgain);
  window.addEventListener("keydown", (e) => onKey(e, true));
  window.addEventListener("keyup", (e) => onKey(e, false));
  window.addEventListener("resize", layout);
  layout();
  start().catch((e) => stop(`The page failed: ${(e && e.message) || e}.`));
})();
