#!/usr/bin/env node
// Runs DOS programs in DOSBox-X (the WebAssembly build of the "emulators"
// package), headless, as an S3 card whose mode 112h is 640 x 480 x 24 bits
// with a window routine.
//
//   node dosboxx.js batch DIR
//     Copies the files of DIR to drive C:, runs C:\RUN.BAT and copies every
//     file that the run created or changed back into DIR.
//
//   node dosboxx.js script DIR STEP...
//     Same, with keys pressed one by one, each at a state that the program
//     shows:
//       KEY@prompt      "Press ENTER" on the text screen, below the last
//                       lines of standard output (read as
//                       tests/web/text_screen.js reads them);
//       KEY@FILE.png[=SAVE.png]
//                       a frame equal, pixel for pixel, to FILE.png (the
//                       host's capture of that wait); the frame is written
//                       to SAVE.png (8-bit RGB at the emulator's size), and
//                       so is the last frame of the wait on a time-out, for
//                       the caller to name the differences;
//       KEY@C:\NAME     a file NAME in the root folder of drive C: (the
//                       folder DIR), looked for every POLL_MS: e.g. the
//                       temporary file of a save under way;
//       break@MS        Ctrl-Break MS milliseconds after the key before, in
//                       whatever state.
//     KEY is "enter", "ctrl-c" or "ctrl-break". A state counts only in a
//     frame that came after the key before. No key is pressed after the
//     last step.
//
// Every mode writes the size of the emulator's screen at the end of the
// batch to DIR/end-screen.txt ("720x400" in text mode 03h).
//
// Exit code 0 when the batch ran to its end (in script mode: with every
// step made), 2 on a time-out or a step not made, 3 when the emulator trapped as its Asyncify
// build does (see TRAP), 4 when it failed otherwise. The verdict on the
// results is the caller's.
"use strict";

const fs = require("fs");
const path = require("path");
const { encodePng, decodePng } = require("./png");
const { showsPrompt } = require("../web/text_screen");

require("emulators");
const emulators = globalThis.emulators;
emulators.pathPrefix = path.dirname(require.resolve("emulators")) + "/";

// Key codes of the emulator's keyboard events.
const KEY_ENTER = 257;
const KEY_C = 67;
const KEY_PAUSE = 284;
const KEY_LEFT_CONTROL = 341;
const TIME_LIMIT_MS = Number(process.env.DOSBOXX_TIME_LIMIT_MS || 600000);
// How often the screen and the drive are looked at.
const POLL_MS = 200;
const END_SCREEN_MS = 10000;
const DONE_MARK = "DONE.TXT";

const conf = `[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
fpu=${process.env.DOSBOXX_FPU || "true"}
[video]
vesa vbe 1.2 modes are 32bpp=false
${process.env.DOSBOXX_MODELIST_CAP ? `vesa modelist cap=${process.env.DOSBOXX_MODELIST_CAP}` : ""}
[autoexec]
mount c .
c:
CALL RUN.BAT
ECHO done> ${DONE_MARK}
`;

function fail(code, message) {
  console.error(`dosbox-x: ${message}`);
  process.exit(code);
}

// The trap of the emulator's Asyncify build: a sleep taken inside the nested
// CPU run by which LocalFile::Close dates a written file does not resume
// (its rewind calls a null function in DOS_CloseFile). The build used here,
// with JavaScript promise integration, suspends on the real stack and
// has no rewind; should that trap show all the same, it is told apart
// (exit code 3, the one failure that the caller makes again). Any other
// failure of the emulator is final (exit code 4).
const TRAP = "null function or function signature mismatch";
function emulatorFailed(e) {
  const text = String((e && (e.stack || e.message)) || e);
  fail(text.includes(TRAP) ? 3 : 4, `emulator failed: ${text}`);
}
process.on("uncaughtException", emulatorFailed);
process.on("unhandledRejection", emulatorFailed);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function inputFiles(dir) {
  return fs
    .readdirSync(dir)
    .filter((n) => fs.statSync(path.join(dir, n)).isFile())
    .map((n) => ({ path: n, contents: new Uint8Array(fs.readFileSync(path.join(dir, n))) }));
}

async function copyBack(ci, dir, before) {
  const tree = await ci.fsTree();
  for (const node of tree.nodes || []) {
    if (node.nodes !== null || node.name === DONE_MARK) continue;
    const data = Buffer.from(await ci.fsReadFile(node.name));
    const old = before.get(node.name);
    if (!old || !old.equals(data)) fs.writeFileSync(path.join(dir, node.name), data);
  }
}

// Whether a file of the name (in capitals) is in the root folder of drive C:.
async function hasFile(ci, name) {
  const tree = await ci.fsTree();
  return (tree.nodes || []).some((n) => n.nodes === null && n.name.toUpperCase() === name);
}
const finished = (ci) => hasFile(ci, DONE_MARK);

// The emulator's frame as 8-bit RGB rows.
function toRgb(rgb, rgba) {
  if (rgb) return Buffer.from(rgb);
  const out = Buffer.alloc((rgba.length / 4) * 3);
  for (let p = 0; p < rgba.length / 4; p++) {
    out[3 * p] = rgba[4 * p];
    out[3 * p + 1] = rgba[4 * p + 1];
    out[3 * p + 2] = rgba[4 * p + 2];
  }
  return out;
}

// The steps of script mode: [{ name, keys, wait, expected, save, file, delayMs }],
// wait being "prompt", "frame", "file" or "time".
function parseSteps(args) {
  const keysOf = { enter: [KEY_ENTER], "ctrl-c": [KEY_LEFT_CONTROL, KEY_C], "ctrl-break": [KEY_LEFT_CONTROL, KEY_PAUSE] };
  return args.map((a) => {
    const b = /^break@(\d+)$/.exec(a);
    if (b) return { name: a, keys: keysOf["ctrl-break"], wait: "time", delayMs: Number(b[1]) };
    const m = /^(enter|ctrl-c|ctrl-break)@(.+?)(?:=(.+))?$/.exec(a);
    if (!m) fail(1, `unknown step ${a}`);
    if (m[2] === "prompt" && !m[3]) return { name: a, keys: keysOf[m[1]], wait: "prompt" };
    const f = /^C:\\([^\\]+)$/i.exec(m[2]);
    if (f && !m[3]) return { name: a, keys: keysOf[m[1]], wait: "file", file: f[1].toUpperCase() };
    if (!m[2].endsWith(".png")) fail(1, `unknown state in step ${a}`);
    const expected = decodePng(fs.readFileSync(m[2]));
    return { name: a, keys: keysOf[m[1]], wait: "frame", expected, save: m[3] };
  });
}

async function press(ci, keys) {
  for (const k of keys) ci.sendKeyEvent(k, true);
  await sleep(100);
  for (const k of [...keys].reverse()) ci.sendKeyEvent(k, false);
}

// Standard output as the screen shows it: without the colours of the
// emulator's banner.
const plainText = (text) => text.replace(/\x1b\[[0-9;]*[A-Za-z]/g, "");

async function main() {
  const [mode, dir, ...rest] = process.argv.slice(2);
  if (!dir || !((mode === "batch" && rest.length === 0) || (mode === "script" && rest.length > 0))) {
    fail(1, "usage: dosboxx.js batch DIR | script DIR STEP...");
  }
  const steps = mode === "script" ? parseSteps(rest) : [];
  const stepCount = steps.length;
  if (!fs.existsSync(dir) || !fs.statSync(dir).isDirectory()) fail(1, `${dir} is not a folder`);
  const files = inputFiles(dir);
  const before = new Map(files.map((f) => [f.path, Buffer.from(f.contents)]));
  const started = Date.now();
  // The page's build: JavaScript promise integration (WebAssembly.Suspending,
  // Node.js 24 and later) in place of Asyncify.
  if (typeof WebAssembly.Suspending !== "function") {
    fail(1, `Node.js ${process.version} lacks WebAssembly.Suspending: run tests/dos/node_modules/.bin/node`);
  }
  // A run whose caller has gone ends at once.
  const parent = process.ppid;
  const ci = await emulators.dosboxXJspiDirect([conf, ...files]);
  ci.events().onMessage((type, ...args) => {
    if (type === "error") console.error(`dosbox-x: ${args.join(" ")}`);
  });
  let stdout = "";
  ci.events().onStdout((text) => {
    stdout += text;
  });

  // The screen: its size and its last frame, counted, copied only when
  // looked at.
  let width = 0;
  let height = 0;
  let latest = null;
  let frames = 0;
  ci.events().onFrameSize((w, h) => {
    width = w;
    height = h;
    latest = null;
  });
  ci.events().onFrame((rgb, rgba) => {
    if (!rgb && !rgba) return;
    latest = { rgb, rgba };
    ++frames;
  });
  const screen = () => {
    if (!latest) return null;
    const rgb = toRgb(latest.rgb, latest.rgba);
    return rgb.length === width * height * 3 ? { width, height, rgb } : null;
  };

  let lastStepAt = Date.now();
  let framesAtStep = frames;
  let looked = -1;
  let lastLook = "no frame yet";
  let lastFrame = null;
  for (;;) {
    await sleep(POLL_MS);
    if (process.ppid !== parent) fail(4, "the caller has gone");
    if (Date.now() - started > TIME_LIMIT_MS) {
      const step = steps[0];
      if (step && step.save && lastFrame) fs.writeFileSync(step.save, encodePng(lastFrame.width, lastFrame.height, lastFrame.rgb));
      // The screen as it stood, beside the folder, for the caller to look at.
      const shot = screen();
      if (shot) fs.writeFileSync(`${dir.replace(/\/+$/, "")}.timeout.png`, encodePng(shot.width, shot.height, shot.rgb));
      fail(2, `no end of the run after ${TIME_LIMIT_MS} ms` +
        (step ? `: step ${stepCount - steps.length + 1} (${step.name}) not made; last look: ${lastLook}` : ""));
    }
    if (await finished(ci)) break;
    if (steps.length === 0) continue;
    const step = steps[0];
    if (step.wait === "time") {
      if (Date.now() - lastStepAt < step.delayMs) continue;
    } else if (step.wait === "file") {
      if (!(await hasFile(ci, step.file))) {
        lastLook = `no ${step.file} on drive C:`;
        continue;
      }
    } else {
      // Each new frame after the key before is looked at once.
      if (frames === framesAtStep || frames === looked) continue;
      looked = frames;
      const shot = screen();
      if (!shot) continue;
      if (step.wait === "prompt") {
        const seen = showsPrompt(shot, plainText(stdout));
        lastLook = seen.why;
        if (!seen.ok) continue;
      } else {
        const e = step.expected;
        if (shot.width === e.width && shot.height === e.height) lastFrame = shot;
        if (!(shot.width === e.width && shot.height === e.height && shot.rgb.equals(e.rgb))) {
          lastLook = `a ${shot.width} x ${shot.height} frame unlike the expected ${e.width} x ${e.height} one`;
          continue;
        }
        if (step.save) fs.writeFileSync(step.save, encodePng(shot.width, shot.height, shot.rgb));
      }
    }
    console.log(`dosbox-x: step ${stepCount - steps.length + 1} ${step.name} at ${width} x ${height}`);
    steps.shift();
    // Counted before the key goes down: the next screen may be drawn while
    // it is held.
    framesAtStep = frames;
    await press(ci, step.keys);
    lastStepAt = Date.now();
    lastLook = "no frame since the key before";
    lastFrame = null;
  }
  await copyBack(ci, dir, before);
  // The emulator tells a new screen size with the next frame it draws, which
  // on a busy machine can come after the batch has ended: the size is taken
  // once it is text mode's, or after END_SCREEN_MS.
  for (const until = Date.now() + END_SCREEN_MS; !(width === 720 && height === 400) && Date.now() < until;) {
    await sleep(POLL_MS);
  }
  fs.writeFileSync(path.join(dir, "end-screen.txt"), `${width}x${height}\n`);
  if (steps.length > 0) fail(2, `the run ended with ${steps.length} step(s) not made, from ${steps[0].name}`);
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`dosbox-x: ${mode} run finished in ${seconds} s`);
  // The emulator's own shutdown is not waited for.
  process.exit(0);
}

main();
