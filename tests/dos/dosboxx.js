#!/usr/bin/env node
// Runs DOS programs in DOSBox-X (the WebAssembly build of the "emulators"
// package), headless, as an S3 card whose mode 112h is 640 x 480 x 24 bits.
//
//   node dosboxx.js batch DIR
//     Copies the files of DIR to drive C:, runs C:\RUN.BAT and copies every
//     file that the run created or changed back into DIR.
//
//   node dosboxx.js keys DIR PLAN.png IMAGE.png
//     Same, but for a RUN.BAT whose program reads the keyboard: each time the
//     screen has stood still for a while, ENTER is pressed. The graphics
//     screen at the first and the second wait in 640 x 480 goes to PLAN.png
//     and IMAGE.png.
//
// Exit code 0 when the batch ran to its end, 2 on a time-out, 3 when the
// emulator itself failed. The verdict on the results is the caller's.
"use strict";

const fs = require("fs");
const path = require("path");
const zlib = require("zlib");

require("emulators");
const emulators = globalThis.emulators;
emulators.pathPrefix = path.dirname(require.resolve("emulators")) + "/";

const KEY_ENTER = 257;
const TIME_LIMIT_MS = Number(process.env.DOSBOXX_TIME_LIMIT_MS || 600000);
// The screen counts as waiting for ENTER once it has not changed for this
// long. The slowest steady drawing (a row of the traced image) changes the
// screen many times a second.
const STILL_MS = Number(process.env.DOSBOXX_STILL_MS || 4000);
const DONE_MARK = "DONE.TXT";

const conf = `[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cputype=386
cycles=max
[video]
vesa vbe 1.2 modes are 32bpp=false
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

process.on("uncaughtException", (e) => fail(3, `emulator failed: ${e && e.message}`));
process.on("unhandledRejection", (e) => fail(3, `emulator failed: ${e && e.message}`));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A PNG of 8-bit RGB rows, unfiltered.
function encodePng(width, height, rgb) {
  const crcTable = [];
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTable.push(c >>> 0);
  }
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    Buffer.from(rgb.buffer, rgb.byteOffset + y * width * 3, width * 3).copy(raw, y * (width * 3 + 1) + 1);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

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

async function main() {
  const [mode, dir, planPng, imagePng] = process.argv.slice(2);
  if (!(mode === "batch" || (mode === "keys" && planPng && imagePng)) || !dir) {
    fail(1, "usage: dosboxx.js batch DIR | keys DIR PLAN.png IMAGE.png");
  }
  const files = inputFiles(dir);
  const before = new Map(files.map((f) => [f.path, Buffer.from(f.contents)]));
  const started = Date.now();
  const ci = await emulators.dosboxXNode([conf, ...files]);

  // The screen: the last frame and when it last changed.
  let width = 0;
  let height = 0;
  let frame = null;
  let changedAt = Date.now();
  ci.events().onFrameSize((w, h) => {
    width = w;
    height = h;
    frame = null;
    changedAt = Date.now();
  });
  ci.events().onFrame((rgb) => {
    if (!rgb) return;
    if (frame && frame.length === rgb.length && Buffer.compare(frame, rgb) === 0) return;
    frame = Buffer.from(rgb);
    changedAt = Date.now();
  });

  const graphicsWaits = [planPng, imagePng];
  let enters = 0;
  for (;;) {
    await sleep(250);
    if (Date.now() - started > TIME_LIMIT_MS) fail(2, `no end of the run after ${TIME_LIMIT_MS} ms`);
    if (await finished(ci)) break;
    if (mode !== "keys" || !frame || Date.now() - changedAt < STILL_MS) continue;
    if ((await ci.getRunningProgram()).toUpperCase().indexOf("GLINTO") < 0) continue;
    // The program stands still at a wait for ENTER.
    if (width === 640 && height === 480 && graphicsWaits.length > 0) {
      const out = graphicsWaits.shift();
      fs.writeFileSync(out, encodePng(width, height, frame));
      console.log(`dosbox-x: screen at wait ${enters + 1} (${width} x ${height}) -> ${out}`);
    }
    ci.simulateKeyPress(KEY_ENTER);
    ++enters;
    changedAt = Date.now();
  }
  await copyBack(ci, dir, before);
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`dosbox-x: ${mode} run finished in ${seconds} s` + (mode === "keys" ? `, ${enters} ENTER` : ""));
  // The emulator's own shutdown is not waited for.
  process.exit(0);
}

main();
