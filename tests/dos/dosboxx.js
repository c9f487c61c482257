#!/usr/bin/env node
// Runs DOS programs in DOSBox-X (the WebAssembly build of the "emulators"
// package), headless, as an S3 card whose mode 112h is 640 x 480 x 24 bits
// with a window routine.
//
//   node dosboxx.js batch DIR
//     Copies the files of DIR to drive C:, runs C:\RUN.BAT and copies every
//     file that the run created or changed back into DIR.
//
//   node dosboxx.js keys DIR PLAN.png IMAGE.png
//     Same, but for a RUN.BAT whose program reads the keyboard: each time the
//     screen has stood still for a while, ENTER is pressed. The first two
//     graphics screens that stand still are written, as the emulator shows
//     them (its frame size, 8-bit RGB), to PLAN.png and IMAGE.png.
//
//   node dosboxx.js script DIR STEP...
//     Same, with the keys given one by one: "enter", "ctrl-c" and
//     "ctrl-break" wait for the screen to stand still and press ENTER,
//     Ctrl-C or Ctrl-Break; "break@MS" waits MS milliseconds after the step
//     before and presses Ctrl-Break, the screen still or not. No key is
//     pressed after the last step.
//
// Every mode writes the size of the emulator's screen at the end of the
// batch to DIR/end-screen.txt ("720x400" in text mode 03h).
//
// Exit code 0 when the batch ran to its end (in keys mode: with both
// screens taken; in script mode: with every step made), 2 on a time-out or
// a missing screen or step, 3 when the emulator trapped as its Asyncify
// build does (see TRAP), 4 when it failed otherwise. The verdict on the
// results is the caller's.
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const { encodePng } = require("./png");

require("emulators");
const emulators = globalThis.emulators;
emulators.pathPrefix = path.dirname(require.resolve("emulators")) + "/";

// Key codes of the emulator's keyboard events.
const KEY_ENTER = 257;
const KEY_C = 67;
const KEY_PAUSE = 284;
const KEY_LEFT_CONTROL = 341;
const TIME_LIMIT_MS = Number(process.env.DOSBOXX_TIME_LIMIT_MS || 600000);
// The screen counts as waiting for ENTER once it has not changed for this
// long; the drawing of the plan view changes it many times a second.
const STILL_MS = Number(process.env.DOSBOXX_STILL_MS || 3000);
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

async function finished(ci) {
  const tree = await ci.fsTree();
  return (tree.nodes || []).some((n) => n.name === DONE_MARK);
}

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

// The steps of script mode: [{ keys, still, delayMs }].
function parseSteps(args) {
  return args.map((a) => {
    if (a === "enter") return { keys: [KEY_ENTER], still: true, delayMs: 0 };
    if (a === "ctrl-c") return { keys: [KEY_LEFT_CONTROL, KEY_C], still: true, delayMs: 0 };
    if (a === "ctrl-break") return { keys: [KEY_LEFT_CONTROL, KEY_PAUSE], still: true, delayMs: 0 };
    const m = /^break@(\d+)$/.exec(a);
    if (m) return { keys: [KEY_LEFT_CONTROL, KEY_PAUSE], still: false, delayMs: Number(m[1]) };
    fail(1, `unknown step ${a}`);
  });
}

async function press(ci, keys) {
  for (const k of keys) ci.sendKeyEvent(k, true);
  await sleep(100);
  for (const k of [...keys].reverse()) ci.sendKeyEvent(k, false);
}

async function main() {
  const [mode, dir, ...rest] = process.argv.slice(2);
  const [planPng, imagePng] = rest;
  const ok =
    mode === "batch" || (mode === "keys" && planPng && imagePng) || (mode === "script" && rest.length > 0);
  if (!ok || !dir) {
    fail(1, "usage: dosboxx.js batch DIR | keys DIR PLAN.png IMAGE.png | script DIR STEP...");
  }
  const steps = mode === "script" ? parseSteps(rest) : [];
  if (!fs.existsSync(dir) || !fs.statSync(dir).isDirectory()) fail(1, `${dir} is not a folder`);
  const files = inputFiles(dir);
  const before = new Map(files.map((f) => [f.path, Buffer.from(f.contents)]));
  const started = Date.now();
  // The page's build: JavaScript promise integration (WebAssembly.Suspending,
  // Node.js 24 and later) in place of Asyncify.
  if (typeof WebAssembly.Suspending !== "function") {
    fail(1, `Node.js ${process.version} lacks WebAssembly.Suspending: run tests/dos/node_modules/.bin/node`);
  }
  const ci = await emulators.dosboxXJspiDirect([conf, ...files]);
  ci.events().onMessage((type, ...args) => {
    if (type === "error") console.error(`dosbox-x: ${args.join(" ")}`);
  });

  // The screen: the last frame and when it last changed. The text cursor
  // blinks, so a frame equal to either of the last two different frames is
  // no change.
  let width = 0;
  let height = 0;
  let frame = null;
  let recent = [];
  let changedAt = Date.now();
  ci.events().onFrameSize((w, h) => {
    width = w;
    height = h;
    frame = null;
    recent = [];
    changedAt = Date.now();
  });
  ci.events().onFrame((rgb, rgba) => {
    if (!rgb && !rgba) return;
    frame = toRgb(rgb, rgba);
    const digest = crypto.createHash("sha1").update(frame).digest("hex");
    if (recent.includes(digest)) return;
    recent = [digest, ...recent].slice(0, 2);
    changedAt = Date.now();
  });

  const graphicsWaits = mode === "keys" ? [planPng, imagePng] : [];
  let enters = 0;
  let lastStepAt = Date.now();
  // The emulator's start-up screen is graphics: script steps wait for DOS's
  // text screen first.
  let seenText = false;
  for (;;) {
    await sleep(250);
    if (Date.now() - started > TIME_LIMIT_MS) fail(2, `no end of the run after ${TIME_LIMIT_MS} ms`);
    if (await finished(ci)) break;
    if (mode === "script") {
      if (width === 720 && height === 400) seenText = true;
      if (steps.length === 0 || !seenText) continue;
      const step = steps[0];
      if (step.still && (!frame || Date.now() - changedAt < STILL_MS)) continue;
      if (Date.now() - lastStepAt < step.delayMs) continue;
      console.log(`dosbox-x: ${rest[rest.length - steps.length]} at ${width} x ${height}`);
      steps.shift();
      await press(ci, step.keys);
      lastStepAt = changedAt = Date.now();
      continue;
    }
    if (mode !== "keys" || !frame || Date.now() - changedAt < STILL_MS) continue;
    if (frame.length !== width * height * 3) continue;
    // The program stands still at a wait for ENTER. Mode 03h is 720 x 400;
    // the emulator's start-up screen is graphics, so a graphics screen
    // counts only after the first ENTER.
    if (!(width === 720 && height === 400) && enters > 0 && graphicsWaits.length > 0) {
      const out = graphicsWaits.shift();
      fs.writeFileSync(out, encodePng(width, height, frame));
      console.log(`dosbox-x: screen at wait ${enters + 1} (${width} x ${height}) -> ${out}`);
    }
    ci.sendKeyEvent(KEY_ENTER, true);
    await sleep(100);
    ci.sendKeyEvent(KEY_ENTER, false);
    ++enters;
    changedAt = Date.now();
  }
  await copyBack(ci, dir, before);
  fs.writeFileSync(path.join(dir, "end-screen.txt"), `${width}x${height}\n`);
  if (graphicsWaits.length > 0) fail(2, `the run ended with ${graphicsWaits.length} graphics screen(s) not taken`);
  if (steps.length > 0) fail(2, `the run ended with ${steps.length} step(s) not made`);
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`dosbox-x: ${mode} run finished in ${seconds} s` + (mode === "keys" ? `, ${enters} ENTER` : ""));
  // The emulator's own shutdown is not waited for.
  process.exit(0);
}

main();
