// The DOS programs of GLINTO_BUILD/dos in two emulated PCs whose VESA BIOS
// is not ours, against the host build GLINTO_BUILD/glinto replaying the
// adapter that VBEREC.COM recorded in the same emulator (see
// scripts/dos_test.sh, which installs what is needed and runs these cases
// with node --test). Every check is a case of its own; the DOSBox-X runs
// start together and each case waits for the run it looks at.
//
// Everything goes to a folder under TMPDIR, removed when every case has
// passed and named otherwise. A DOSBox-X run that trapped (exit code 3 of
// dosboxx.js with the trap's message) is made again, up to three runs, and
// counted; any other result is final.
"use strict";

const { test, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { run, runRetryingTraps } = require("./runs");
const { compareFrames } = require("./compare_frame");
const { encodePng } = require("./png");

const build = process.env.GLINTO_BUILD;
if (!build) throw new Error("GLINTO_BUILD names the build folder");
const host = path.join(build, "glinto");
const recorder = path.join(build, "vberec");
const dos = path.join(build, "dos");
const stackReserve = Number(/ stack (\d+) bytes/.exec(fs.readFileSync(path.join(dos, "GLINTOSK.size"), "utf8"))[1]);
const work = fs.mkdtempSync(path.join(os.tmpdir(), "dos-test-"));
const dosboxxJs = path.join(__dirname, "dosboxx.js");

// --- Cases, and what is left when one fails ----------------------------------
let failed = 0;
function check(name, body) {
  test(name, async (t) => {
    try {
      await body(t);
    } catch (e) {
      ++failed;
      throw e;
    }
  });
}

const retried = [];
after(() => {
  console.log(`DOSBox-X runs made once more after the emulator trapped: ${retried.length}` +
    (retried.length ? ` (${retried.join(", ")})` : ""));
});
// The runner sets the exit code once a case has failed, however it failed.
process.on("exit", (code) => {
  if (code === 0 && !process.exitCode && failed === 0) fs.rmSync(work, { recursive: true, force: true });
  else process.stdout.write(`dos: a case failed; the runs are kept in ${work}\n`);
});

// --- Files ---------------------------------------------------------------------
const read = (file) => fs.readFileSync(file);
const text = (file) => fs.readFileSync(file, "latin1");
function same(file, expectedFile) {
  assert.ok(fs.existsSync(file), `${file} is missing`);
  assert.ok(fs.existsSync(expectedFile), `${expectedFile} is missing`);
  const a = read(file);
  const b = read(expectedFile);
  if (a.equals(b)) return;
  let at = 0;
  while (at < a.length && at < b.length && a[at] === b[at]) ++at;
  const around = (buf) => JSON.stringify(buf.toString("latin1", Math.max(0, at - 20), at + 40));
  assert.fail(`${file} (${a.length} bytes) differs from ${expectedFile} (${b.length} bytes) from byte ${at}:\n` +
    `  expected ${around(b)}\n  got      ${around(a)}`);
}
// The code that a batch file wrote to DIR/FILE: 0, 1, 130, 255 or "other".
function exitCode(dir, file = "EXIT.TXT") {
  try {
    return text(path.join(dir, file)).replace(/[\r\n ]/g, "");
  } catch {
    return "none";
  }
}
const expectCode = (dir, code, file) => assert.equal(exitCode(dir, file), String(code), `exit code in ${file || "EXIT.TXT"}`);
// DIR holds no file but these: a temporary file, or an older picture under
// a name made up for it, would show here.
function onlyFiles(dir, names) {
  const extra = fs.readdirSync(dir).filter((n) => fs.statSync(path.join(dir, n)).isFile() && !names.includes(n));
  assert.deepEqual(extra, [], `files left behind in ${dir}`);
}
// The emulator's screen at the end of the batch is text mode 03h.
function textModeAtEnd(dir) {
  let size = "unknown";
  try {
    size = text(path.join(dir, "end-screen.txt")).trim();
  } catch {}
  assert.equal(size, "720x400", "the screen at the end is not text mode");
}
const lines = (file) => text(file).replace(/\r/g, "").split("\n").filter((l) => l !== "");

// --- Batch files -----------------------------------------------------------------
// The batch lines that write the exit code of the program run just before
// them to FILE. TAG keeps the labels of several such blocks apart.
function exitTo(file, tag) {
  const t = `E${tag}`;
  return [`IF ERRORLEVEL 255 GOTO ${t}FF`, `IF ERRORLEVEL 131 GOTO ${t}X`, `IF ERRORLEVEL 130 GOTO ${t}82`,
    `IF ERRORLEVEL 2 GOTO ${t}X`, `IF ERRORLEVEL 1 GOTO ${t}1`, `ECHO 0> ${file}`, `GOTO ${t}E`, `:${t}FF`,
    `ECHO 255> ${file}`, `GOTO ${t}E`, `:${t}82`, `ECHO 130> ${file}`, `GOTO ${t}E`, `:${t}X`,
    `ECHO other> ${file}`, `GOTO ${t}E`, `:${t}1`, `ECHO 1> ${file}`, `:${t}E`];
}
const bat = (dir, batchLines) => fs.writeFileSync(path.join(dir, "RUN.BAT"), batchLines.map((l) => `${l}\r\n`).join(""));
// The lines that run PROGRAM... and write the last one's exit code to EXIT.TXT.
const runBat = (...programs) => [...programs, ...exitTo("EXIT.TXT", "Z")];

// A fresh folder with the named programs and three lines of input.
function stage(name, ...programs) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir, { recursive: true });
  for (const p of programs) fs.copyFileSync(path.join(dos, p), path.join(dir, p));
  fs.writeFileSync(path.join(dir, "IN.TXT"), "\r\n\r\n\r\n");
  return dir;
}
// An older picture, to be replaced by a good save and kept by a failed one.
const olderPicture = (file) => fs.writeFileSync(file, "an older GLINTO.BMP, kept byte for byte\r\n");

// --- The host --------------------------------------------------------------------
// The host build with three ENTER in DIR (replaying RECORDING when given):
// out.txt, the captures wait-2.png and wait-3.png, GLINTO.BMP. Gives its
// exit code.
async function hostRun(dir, recording) {
  fs.mkdirSync(dir, { recursive: true });
  const env = { ...process.env, GLINTO_DISPLAY: "none", GLINTO_CAPTURE: "." };
  if (recording) env.GLINTO_ADAPTER = recording;
  else delete env.GLINTO_ADAPTER;
  const r = await run(host, [], { cwd: dir, env, input: "\n\n\n", limitMs: 120000, stdoutFile: path.join(dir, "out.txt") });
  return r.code;
}
const hostReplay = (recording, dir) => hostRun(dir, recording);
// The host's VBEREC replays RECORDING and records it again in DIR.
async function rerecord(recording, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const env = { ...process.env, GLINTO_DISPLAY: "none", GLINTO_ADAPTER: recording };
  const r = await run(recorder, [], { cwd: dir, env, limitMs: 120000 });
  assert.equal(r.code, 0, `the host's VBEREC replaying ${recording}:\n${r.output}`);
  same(path.join(dir, "ADAPTER.VBE"), recording);
}
// Memoised: several cases look at one replay.
const once = (f) => {
  let p = null;
  return () => (p ||= f());
};

// --- The emulators -----------------------------------------------------------
// DOSBox-X: dosboxx.js MODE DIR ARGS... on this very Node.js, its output to
// DIR.log; gives its result ({ code, output, ... }). Its limits are bounds for a
// hang, with room for two cores that other work keeps busy: there every run
// starts at once and a whole run takes about five minutes.
function dosboxx(dir, limitS, args, env = {}) {
  const log = `${dir}.log`;
  const name = path.basename(dir);
  const runOnce = () =>
    run(process.execPath, [dosboxxJs, ...args], {
      env: { ...process.env, DOSBOXX_TIME_LIMIT_MS: String(limitS * 1000), ...env },
      limitMs: (limitS + 60) * 1000,
      log,
    });
  return runRetryingTraps(runOnce, 3, (n) => {
    retried.push(name);
    const note = `dos: DOSBox-X itself failed (attempt ${n} of 3): ${name}\n`;
    fs.appendFileSync(log, note);
    process.stderr.write(note);
  });
}
// The run ended by itself with exit code 0.
async function ran(runPromise, t) {
  const r = await runPromise;
  assert.equal(r.code, 0, `dosboxx.js: exit code ${r.code}${r.timedOut ? " (killed over its time limit)" : ""}:\n${r.output}`);
  const m = /finished in [0-9.]+ s/.exec(r.output);
  if (m) t.diagnostic(m[0]);
}

// DOSBox 0.74 runs DIR/RUN.BAT on drive C: = DIR.
async function dosbox074(machine, dir) {
  const conf = `${dir}.conf`;
  fs.writeFileSync(conf, `[sdl]\noutput=surface\n[dosbox]\nmachine=${machine}\nmemsize=16\n` +
    "[cpu]\ncore=normal\ncputype=386\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n" +
    `[autoexec]\nmount c "${dir}"\nc:\nCALL RUN.BAT\nexit\n`);
  const env = { ...process.env, SDL_VIDEODRIVER: "dummy", SDL_AUDIODRIVER: "dummy", HOME: work };
  const r = await run("dosbox", ["-conf", conf], { env, limitMs: 120000, log: `${dir}.log` });
  assert.ok(!r.timedOut && r.code === 0, `DOSBox 0.74 (${machine}) did not end by itself:\n${r.output}`);
}

// --- The host's own run: the screens the emulated ones must show ---------------
const captures = path.join(work, "host");
const hostCaptures = hostRun(captures).then((code) => {
  if (code !== 0) throw new Error(`the host build's run: exit code ${code}`);
  const black = path.join(work, "black.png");
  fs.writeFileSync(black, encodePng(640, 480, Buffer.alloc(640 * 480 * 3)));
  return { plan: path.join(captures, "wait-2.png"), image: path.join(captures, "wait-3.png"), black,
    picture: path.join(captures, "GLINTO.BMP") };
});
hostCaptures.catch(() => {});
const afterCaptures = (start) => hostCaptures.then(start, (e) => ({ code: -1, output: String(e) }));

// --- The whole DOSBox-X runs take longest: they start first ------------------
const xFull = stage("x-full", "GLINTO.COM", "VBEREC.COM");
olderPicture(path.join(xFull, "GLINTO.BMP"));
bat(xFull, runBat("VBEREC.COM", "GLINTO.COM < IN.TXT > OUT.TXT"));
const fullRun = dosboxx(xFull, 900, ["batch", xFull]);

// The keyboard run: no redirection; ENTER at the prompt and at each
// graphics wait once the screen equals the host's capture.
const xKeys = stage("x-keys", "GLINTO.COM", "VBEREC.COM");
olderPicture(path.join(xKeys, "GLINTO.BMP"));
bat(xKeys, runBat("VBEREC.COM", "GLINTO.COM"));
const keysRun = afterCaptures((c) =>
  dosboxx(xKeys, 900, ["script", xKeys, "enter@prompt", `enter@${c.plan}=${path.join(xKeys, "plan.png")}`,
    `enter@${c.image}=${path.join(xKeys, "image.png")}`]));

// The stack gauge, in a run whose bitmap cannot be created: a folder holds
// the name GLINTO.BMP.
const xStack = stage("x-stack", "GLINTOSK.COM", "VBEREC.COM");
bat(xStack, runBat("VBEREC.COM", "MD GLINTO.BMP", "GLINTOSK.COM < IN.TXT > OUT.TXT"));
const stackRun = dosboxx(xStack, 900, ["batch", xStack]);

// Saves that cannot complete, each over an older GLINTO.BMP, by GLINTOSV.COM
// (no trace, so a run takes seconds). DOSBox-X's mounted host folders ignore
// the read-only attribute; on its FAT images DOS's own rules apply. After
// each run: the exit code, the text screen (standard error cannot be
// redirected), the files on the drive, the picture and the vectors that the
// run found at its start, which the run before it must have put back.
const saveChecks = (n, drive) => [...exitTo(`C:\\EXIT${n}.TXT`, n), "C:", "SCREENTX.COM",
  `REN SCREEN.TXT SCREEN${n}.TXT`, `COPY VECTORS.TXT V${n}.TXT`, drive, `DIR /B > C:\\LIST${n}.TXT`,
  `COPY GLINTO.BMP C:\\AFTER${n}.BMP`, "C:"];
const xSave = stage("x-save", "GLINTOSV.COM", "SCREENTX.COM");
olderPicture(path.join(xSave, "OLDER.BMP"));
fs.copyFileSync(path.join(xSave, "OLDER.BMP"), path.join(xSave, "GLINTO.BMP"));
bat(xSave, ["@ECHO OFF", "GLINTOSV.COM < IN.TXT", ...saveChecks(0, "C:"),
  "IMGMAKE FD720.IMG -t fd_720", "IMGMOUNT A FD720.IMG", "COPY OLDER.BMP A:\\GLINTO.BMP", "A:",
  "C:\\GLINTOSV.COM < C:\\IN.TXT", ...saveChecks(1, "A:"),
  "ATTRIB +R A:\\GLINTO.BMP", "A:", "C:\\GLINTOSV.COM < C:\\IN.TXT", ...saveChecks(2, "A:"),
  "MD RO", "COPY OLDER.BMP RO\\GLINTO.BMP", "MOUNT D RO -ro", "D:", "C:\\GLINTOSV.COM < C:\\IN.TXT",
  ...saveChecks(3, "D:"),
  "IMGMAKE FD1440.IMG -t fd_1440", "IMGMOUNT B FD1440.IMG", "COPY OLDER.BMP B:\\GLINTO.BMP", "B:",
  "C:\\GLINTOSV.COM < C:\\IN.TXT", ...saveChecks(4, "B:"),
  "B:", "C:\\GLINTOSV.COM < C:\\IN.TXT", ...saveChecks(5, "B:"),
  "IMGMOUNT -U A", "IMGMOUNT -U B", "DEL FD720.IMG", "DEL FD1440.IMG"]);
const saveRun = dosboxx(xSave, 900, ["batch", xSave]);

// Saves on FAT images made by tests/dos/fat_images.sh, each IMGMOUNT-ed as
// A: and saved on from there: ROOT1.IMG and ROOT2.IMG have one free entry
// in the root folder (where DOSBox-X's rename reports success and loses the
// file), ROOT2.IMG with an older GLINTO.BMP; FD1440.IMG, a 1.44 MB floppy
// that holds the host's picture, with no room for a second copy, is saved
// on twice. The images come back to the host and are looked at with mtools.
const xFat = path.join(work, "x-fat");
const fatRun = afterCaptures(async (c) => {
  stage("x-fat", "GLINTOSV.COM", "SCREENTX.COM");
  const made = await run("bash", [path.join(__dirname, "fat_images.sh"), xFat, c.picture], { limitMs: 60000 });
  if (made.code !== 0) return { code: -1, output: `fat_images.sh: exit code ${made.code}:\n${made.output}` };
  const save = ["A:", "C:\\GLINTOSV.COM < C:\\IN.TXT"];
  bat(xFat, ["@ECHO OFF",
    "IMGMOUNT A ROOT1.IMG", ...save, ...saveChecks(1, "A:"), "IMGMOUNT -U A",
    "IMGMOUNT A ROOT2.IMG", ...save, ...saveChecks(2, "A:"), "IMGMOUNT -U A",
    "IMGMOUNT A FD1440.IMG", ...save, ...saveChecks(3, "A:"), ...save, ...saveChecks(4, "A:"), "IMGMOUNT -U A"]);
  return dosboxx(xFat, 900, ["batch", xFat]);
});

// Breaks from the keyboard, each over the same older GLINTO.BMP: Ctrl-Break
// 3 s into the trace, Ctrl-C and Ctrl-Break at the plan view's wait,
// Ctrl-Break during the save, once its temporary file GLINTO.$$$ is on the
// drive (GLINTOSV.COM paces its writes by the BIOS timer, so the save
// lasts about two seconds after that file appears). Then, in a folder of
// its own, a run from IN.TXT takes the vectors.
const xBreak = stage("x-break", "GLINTO.COM", "GLINTOSV.COM");
olderPicture(path.join(xBreak, "GLINTO.BMP"));
bat(xBreak, ["@ECHO OFF", "GLINTO.COM", ...exitTo("EXIT1.TXT", 1), "GLINTO.COM", ...exitTo("EXIT2.TXT", 2),
  "GLINTO.COM", ...exitTo("EXIT3.TXT", 3), "GLINTOSV.COM", ...exitTo("EXIT4.TXT", 4),
  "MD V", "CD V", "..\\GLINTOSV.COM < ..\\IN.TXT", ...exitTo("..\\EXIT5.TXT", 5), "CD .."]);
const breakRun = afterCaptures((c) =>
  dosboxx(xBreak, 900, ["script", xBreak,
    "enter@prompt", `enter@${c.plan}`, "break@3000",
    "enter@prompt", `ctrl-c@${c.plan}`,
    "enter@prompt", `ctrl-break@${c.plan}`,
    "enter@prompt", `enter@${c.plan}`, `enter@${c.black}`, "ctrl-break@C:\\GLINTO.$$$"]));

// --- DOSBox 0.74 -------------------------------------------------------------------
for (const machine of ["svga_s3", "svga_et4000"]) {
  const dir = path.join(work, machine);
  const prepared = once(async () => {
    stage(machine, "GLINTO.COM", "VBEREC.COM");
    bat(dir, runBat("VBEREC.COM", "GLINTO.COM < IN.TXT > OUT.TXT"));
    await dosbox074(machine, dir);
  });
  const replay = once(() => hostReplay(path.join(dir, "ADAPTER.VBE"), path.join(dir, "host")));
  check(`DOSBox 0.74 ${machine} GLINTO.COM: exit code 1`, async () => {
    await prepared();
    expectCode(dir, 1);
  });
  check(`DOSBox 0.74 ${machine}: output equal to the host replaying its recording (exit code 1 there too)`, async () => {
    await prepared();
    assert.equal(await replay(), 1, "the host's replay: exit code");
    same(path.join(dir, "OUT.TXT"), path.join(dir, "host", "out.txt"));
  });
  check(`DOSBox 0.74 ${machine}: the host's VBEREC replaying the recording records it unchanged`, async () => {
    await prepared();
    await rerecord(path.join(dir, "ADAPTER.VBE"), path.join(dir, "rerecord"));
  });
}
check("DOSBox 0.74 S3: report with mode 112h at 32 bits per pixel, then the mode is refused", () => {
  const out = path.join(work, "svga_s3", "OUT.TXT");
  assert.equal(lines(out).at(-1), "Press ENTERMode 112h isn't a 16M color mode");
  assert.match(text(out), /^ mode 112h at .*Graphic 640x480x4294967296\r$/m);
});
check('DOSBox 0.74 ET4000: "Not a VESA card" alone', () => {
  assert.equal(text(path.join(work, "svga_et4000", "OUT.TXT")), "Not a VESA card\r\n");
});

// --- DOSBox-X without a co-processor, and with a short mode list -----------------
const xNofpu = path.join(work, "x-nofpu");
const nofpuRun = once(() => {
  stage("x-nofpu", "GLINTO.COM");
  bat(xNofpu, runBat("GLINTO.COM < IN.TXT > OUT.TXT"));
  return dosboxx(xNofpu, 600, ["batch", xNofpu], { DOSBOXX_FPU: "false" });
});
check("DOSBox-X without a co-processor: the run ends", (t) => ran(nofpuRun(), t));
check("DOSBox-X without a co-processor: exit code 255", async () => {
  await nofpuRun();
  expectCode(xNofpu, 255);
});
check("DOSBox-X without a co-processor: the one message", async () => {
  await nofpuRun();
  assert.equal(text(path.join(xNofpu, "OUT.TXT")), "Numeric co-processor required\r\n");
});
check("DOSBox-X without a co-processor: text mode at the end", async () => {
  await nofpuRun();
  textModeAtEnd(xNofpu);
});

// A BIOS whose mode list is cut short (five modes, 112h not among them)
// still answers 4F01h for 112h: VBEREC records that answer as well, and the
// host's replay prints what the DOS program prints.
const xCap = path.join(work, "x-cap");
const capRun = once(() => {
  stage("x-cap", "GLINTOSV.COM", "VBEREC.COM");
  bat(xCap, runBat("VBEREC.COM", "GLINTOSV.COM < IN.TXT > OUT.TXT"));
  return dosboxx(xCap, 600, ["batch", xCap], { DOSBOXX_MODELIST_CAP: "5" });
});
const capReplay = once(() => hostReplay(path.join(xCap, "ADAPTER.VBE"), path.join(xCap, "host")));
check("DOSBox-X with a mode list of five modes: the run ends", (t) => ran(capRun(), t));
check("DOSBox-X with a mode list of five modes: exit code 0, 112h not in the list", async () => {
  await capRun();
  expectCode(xCap, 0);
  assert.doesNotMatch(text(path.join(xCap, "OUT.TXT")), /^ mode 112h /m);
});
check("DOSBox-X with 112h missing from the list: OUT.TXT equal to the host replaying its recording (exit code 0)", async () => {
  await capRun();
  assert.equal(await capReplay(), 0, "the host's replay: exit code");
  same(path.join(xCap, "OUT.TXT"), path.join(xCap, "host", "out.txt"));
});
check("DOSBox-X five-mode recording: the host's VBEREC records it unchanged", async () => {
  await capRun();
  await rerecord(path.join(xCap, "ADAPTER.VBE"), path.join(xCap, "rerecord"));
});

// --- The whole run ---------------------------------------------------------------
const fullReplay = once(() => hostReplay(path.join(xFull, "ADAPTER.VBE"), path.join(xFull, "host")));
check("DOSBox-X whole run: the run ends", (t) => ran(fullRun, t));
check("DOSBox-X whole run: exit code 0", async () => {
  await fullRun;
  expectCode(xFull, 0);
});
check("DOSBox-X whole run: the host's VBEREC replaying the recording records it unchanged", async () => {
  await fullRun;
  await rerecord(path.join(xFull, "ADAPTER.VBE"), path.join(xFull, "rerecord"));
});
check("DOSBox-X whole run: OUT.TXT equal to the host replaying its recording (exit code 0)", async () => {
  await fullRun;
  assert.equal(await fullReplay(), 0, "the host's replay: exit code");
  same(path.join(xFull, "OUT.TXT"), path.join(xFull, "host", "out.txt"));
});
check("DOSBox-X whole run: VBEREC found the window routine sound", async () => {
  await fullRun;
  // The recording's parts (platform/adapter_recording.h): the controller, the list's entries up to
  // FFFFh, 64 OEM bytes, the entry of an unlisted 112h, then what the recorder found.
  const b = fs.readFileSync(path.join(xFull, "ADAPTER.VBE"));
  let at = 258;
  while (b.readUInt16LE(at) !== 0xFFFF) at += 260;
  at += 2 + 64;
  if (b.readUInt16LE(at) === 0x112) at += 260;
  assert.equal(b.readUInt16LE(at), 1, "the routine's word: 1, came back from its far call");
  assert.equal(b.length, at + 4 + b.readUInt16LE(at + 2), "the OEM bytes beyond 64 end the file");
});
check("DOSBox-X whole run: the report lists mode 112h at 24 bits per pixel", async () => {
  await fullRun;
  assert.match(text(path.join(xFull, "OUT.TXT")), /^ mode 112h at .*Graphic 640x480x16777216\r$/m);
});
check("DOSBox-X whole run: GLINTO.BMP, over an older one, equal to the host's", async () => {
  await fullRun;
  await fullReplay();
  same(path.join(xFull, "GLINTO.BMP"), path.join(xFull, "host", "GLINTO.BMP"));
});
check("DOSBox-X whole run: no other file left behind", async () => {
  await fullRun;
  onlyFiles(xFull, ["GLINTO.COM", "VBEREC.COM", "IN.TXT", "RUN.BAT", "EXIT.TXT", "OUT.TXT", "ADAPTER.VBE",
    "GLINTO.BMP", "end-screen.txt"]);
});
check("DOSBox-X whole run: text mode at the end", async () => {
  await fullRun;
  textModeAtEnd(xFull);
});

// --- The keyboard run ------------------------------------------------------------
const keysReplay = once(() => hostReplay(path.join(xKeys, "ADAPTER.VBE"), path.join(xKeys, "host")));
check("DOSBox-X keyboard run: the run ends, every key pressed at its state", (t) => ran(keysRun, t));
check("DOSBox-X keyboard run: exit code 0", async () => {
  await keysRun;
  expectCode(xKeys, 0);
});
for (const [shot, wait] of [["plan", "wait-2"], ["image", "wait-3"]]) {
  check(`DOSBox-X: the ${shot} on the emulated screen equal to the host's replay of its recording, pixel for pixel`, async () => {
    await keysRun;
    await keysReplay();
    const result = compareFrames(path.join(xKeys, "host", `${wait}.png`), path.join(xKeys, `${shot}.png`));
    assert.ok(result.ok, result.message);
  });
}
check("DOSBox-X keyboard run: GLINTO.BMP, over an older one, equal to the host's", async () => {
  await keysRun;
  await keysReplay();
  same(path.join(xKeys, "GLINTO.BMP"), path.join(xKeys, "host", "GLINTO.BMP"));
});
check("DOSBox-X keyboard run: no other file left behind", async () => {
  await keysRun;
  onlyFiles(xKeys, ["GLINTO.COM", "VBEREC.COM", "IN.TXT", "RUN.BAT", "EXIT.TXT", "ADAPTER.VBE", "GLINTO.BMP",
    "plan.png", "image.png", "end-screen.txt"]);
});
check("DOSBox-X keyboard run: text mode at the end", async () => {
  await keysRun;
  textModeAtEnd(xKeys);
});

// --- The stack gauge ---------------------------------------------------------------
check("DOSBox-X GLINTOSK.COM: the run ends", (t) => ran(stackRun, t));
check("DOSBox-X GLINTOSK.COM, GLINTO.BMP not to be created: exit code 1", async () => {
  await stackRun;
  expectCode(xStack, 1);
});
check("DOSBox-X GLINTOSK.COM: standard output as in a good run", async () => {
  await stackRun;
  await hostReplay(path.join(xStack, "ADAPTER.VBE"), path.join(xStack, "host"));
  same(path.join(xStack, "OUT.TXT"), path.join(xStack, "host", "out.txt"));
});
check("DOSBox-X GLINTOSK.COM: the deepest stack use leaves at least 4 KB of the reserve", async (t) => {
  await stackRun;
  const used = Number(text(path.join(xStack, "STACK.TXT")).replace(/[\r\n ]/g, ""));
  assert.ok(used > 0, "GLINTOSK.COM wrote no stack use");
  assert.ok(used + 4096 <= stackReserve, `the deepest stack use, ${used} bytes, leaves less than 4 KB of the ${stackReserve} reserved`);
  t.diagnostic(`deepest stack use ${used} of ${stackReserve} bytes reserved`);
});
check("DOSBox-X GLINTOSK.COM: text mode at the end", async () => {
  await stackRun;
  textModeAtEnd(xStack);
});

// --- Saves that cannot complete ------------------------------------------------------
// GLINTOSV.COM saves the cleared screen: the header of the host's picture,
// then black.
const blackBmp = path.join(xSave, "black.bmp");
const saved = once(async () => {
  await saveRun;
  await fullRun;
  await fullReplay();
  fs.writeFileSync(blackBmp, Buffer.concat([read(path.join(xFull, "host", "GLINTO.BMP")).subarray(0, 54), Buffer.alloc(921600)]));
});
const onScreen = (n, dir = xSave) => /^Cannot write GLINTO\.BMP$/m.test(text(path.join(dir, `SCREEN${n}.TXT`)).replace(/\r/g, ""));
const listed = (n, dir = xSave) => lines(path.join(dir, `LIST${n}.TXT`));
check("DOSBox-X saves: the run ends", (t) => ran(saveRun, t));
check("DOSBox-X GLINTOSV.COM over an older GLINTO.BMP in a mounted folder: exit code 0", async () => {
  await saved();
  expectCode(xSave, 0, "EXIT0.TXT");
});
check("DOSBox-X GLINTOSV.COM: the older GLINTO.BMP replaced by the black screen, no message", async () => {
  await saved();
  same(path.join(xSave, "GLINTO.BMP"), blackBmp);
  assert.ok(!onScreen(0), '"Cannot write GLINTO.BMP" after a good save');
});
for (const [n, where] of [[1, "a full 720 KB FAT drive"], [2, "a read-only GLINTO.BMP on a FAT drive"],
  [3, "a read-only drive"]]) {
  const what = `DOSBox-X save on ${where}`;
  check(`${what}: exit code 1`, async () => {
    await saved();
    expectCode(xSave, 1, `EXIT${n}.TXT`);
  });
  check(`${what}: "Cannot write GLINTO.BMP" on the screen`, async () => {
    await saved();
    assert.ok(onScreen(n), 'no "Cannot write GLINTO.BMP" on the screen');
  });
  check(`${what}: GLINTO.BMP alone on the drive`, async () => {
    await saved();
    assert.deepEqual(listed(n), ["GLINTO.BMP"]);
  });
  check(`${what}: the older GLINTO.BMP kept byte for byte`, async () => {
    await saved();
    same(path.join(xSave, `AFTER${n}.BMP`), path.join(xSave, "OLDER.BMP"));
  });
}
// Run 5 finds the whole picture of run 4 on the 1.44 MB drive, with no room
// for a second copy: the picture is written over it in place.
for (const [n, where] of [[4, "over an older GLINTO.BMP on a 1.44 MB FAT drive"],
  [5, "on a 1.44 MB FAT drive that holds a whole picture already"]]) {
  const what = `DOSBox-X save ${where}`;
  check(`${what}: exit code 0, no message`, async () => {
    await saved();
    expectCode(xSave, 0, `EXIT${n}.TXT`);
    assert.ok(!onScreen(n), '"Cannot write GLINTO.BMP" after a good save');
  });
  check(`${what}: GLINTO.BMP is the black screen`, async () => {
    await saved();
    same(path.join(xSave, `AFTER${n}.BMP`), blackBmp);
  });
  check(`${what}: GLINTO.BMP alone on the drive`, async () => {
    await saved();
    assert.deepEqual(listed(n), ["GLINTO.BMP"]);
  });
}
for (const n of [1, 2, 3, 4, 5]) {
  check(`DOSBox-X: vectors 1Bh, 23h, 24h back as they were after save run ${n - 1}`, async () => {
    await saved();
    same(path.join(xSave, `V${n}.TXT`), path.join(xSave, "V0.TXT"));
  });
}
check("DOSBox-X GLINTOSV.COM: no other file left behind in the mounted folder", async () => {
  await saved();
  const names = ["GLINTOSV.COM", "SCREENTX.COM", "IN.TXT", "RUN.BAT", "OLDER.BMP", "GLINTO.BMP", "VECTORS.TXT",
    "black.bmp", "end-screen.txt"];
  for (let n = 0; n <= 5; n++) names.push(`EXIT${n}.TXT`, `SCREEN${n}.TXT`, `V${n}.TXT`, `LIST${n}.TXT`, `AFTER${n}.BMP`);
  onlyFiles(xSave, names);
});
check("DOSBox-X saves that cannot complete: text mode at the end", async () => {
  await saveRun;
  textModeAtEnd(xSave);
});

// --- Saves on FAT images -------------------------------------------------------------
// What the image holds after the run, read on the host with mtools:
// the names in its root folder, and FILE copied out to DIR/host.
const mtoolsEnv = { ...process.env, MTOOLS_SKIP_CHECK: "1", MTOOLS_NO_VFAT: "1" };
async function imageNames(image) {
  const listing = `${image}.names`;
  const r = await run("mdir", ["-i", image, "-b", "::"], { env: mtoolsEnv, limitMs: 30000, stdoutFile: listing });
  // mdir fails on an empty folder; the listing is what counts.
  const names = fs.existsSync(listing) ? lines(listing).map((l) => l.replace(/^::\//, "")) : [];
  fs.rmSync(listing, { force: true });
  if (names.length === 0) assert.fail(`mdir ${image}: exit code ${r.code}, no names:\n${r.output}`);
  return names.sort();
}
async function imageFile(image, name) {
  const dir = path.join(path.dirname(image), "host");
  fs.mkdirSync(dir, { recursive: true });
  const out = path.join(dir, `${path.basename(image, ".IMG")}.${name}`);
  const r = await run("mcopy", ["-n", "-i", image, `::${name}`, out], { env: mtoolsEnv, limitMs: 30000 });
  assert.equal(r.code, 0, `mcopy ${name} out of ${image}:\n${r.output}`);
  return out;
}
const fillers = (n) => Array.from({ length: n }, (_, i) => `FILL${String(i + 1).padStart(2, "0")}.TXT`);
// GLINTOSV.COM's picture: the host's header, then the wiped screen.
const fatBlack = path.join(xFat, "host", "black.bmp");
const fatDone = once(async () => {
  const c = await hostCaptures;
  await fatRun;
  fs.mkdirSync(path.dirname(fatBlack), { recursive: true });
  fs.writeFileSync(fatBlack, Buffer.concat([read(c.picture).subarray(0, 54), Buffer.alloc(921600)]));
});
const fatOlder = path.join(work, "fat-older.bmp");
olderPicture(fatOlder);
check("DOSBox-X saves on FAT images: the run ends", (t) => ran(fatRun, t));
for (const [n, image, what, left] of [
  [1, "ROOT1.IMG", "a root folder with one free entry, no older picture", fillers(15)],
  [2, "ROOT2.IMG", "a root folder with one free entry, over an older GLINTO.BMP", [...fillers(14), "GLINTO.BMP"].sort()]]) {
  const name = `DOSBox-X save on ${what}`;
  check(`${name}: exit code 1, "Cannot write GLINTO.BMP" on the screen`, async () => {
    await fatDone();
    expectCode(xFat, 1, `EXIT${n}.TXT`);
    assert.ok(onScreen(n, xFat), 'no "Cannot write GLINTO.BMP" on the screen');
  });
  check(`${name}: the root folder holds what it held, in DOS and on the host`, async () => {
    await fatDone();
    assert.deepEqual([...listed(n, xFat)].sort(), left, "DIR /B after the run");
    assert.deepEqual(await imageNames(path.join(xFat, image)), left, "mdir of the image after the run");
  });
  if (n === 2) {
    check(`${name}: the older GLINTO.BMP kept byte for byte`, async () => {
      await fatDone();
      same(path.join(xFat, `AFTER${n}.BMP`), fatOlder);
      same(await imageFile(path.join(xFat, image), "GLINTO.BMP"), fatOlder);
    });
  }
}
for (const n of [3, 4]) {
  const name = `DOSBox-X save ${n - 2} on a 1.44 MB floppy image that holds a whole picture`;
  check(`${name}: exit code 0, no message`, async () => {
    await fatDone();
    expectCode(xFat, 0, `EXIT${n}.TXT`);
    assert.ok(!onScreen(n, xFat), '"Cannot write GLINTO.BMP" after a good save');
  });
  check(`${name}: GLINTO.BMP is the black screen, alone on the floppy`, async () => {
    await fatDone();
    same(path.join(xFat, `AFTER${n}.BMP`), fatBlack);
    assert.deepEqual(listed(n, xFat), ["GLINTO.BMP"]);
  });
}
check("DOSBox-X saves on the 1.44 MB floppy image: on the host, GLINTO.BMP alone and the black screen", async () => {
  await fatDone();
  const image = path.join(xFat, "FD1440.IMG");
  assert.deepEqual(await imageNames(image), ["GLINTO.BMP"]);
  same(await imageFile(image, "GLINTO.BMP"), fatBlack);
});
check("DOSBox-X saves on FAT images: vectors 1Bh, 23h, 24h the same at the start of every run", async () => {
  await fatDone();
  await saveRun;
  for (const n of [1, 2, 3, 4]) same(path.join(xFat, `V${n}.TXT`), path.join(xSave, "V0.TXT"));
});
check("DOSBox-X saves on FAT images: no other file left behind in the mounted folder", async () => {
  await fatDone();
  const names = ["GLINTOSV.COM", "SCREENTX.COM", "IN.TXT", "RUN.BAT", "ROOT1.IMG", "ROOT2.IMG", "FD1440.IMG",
    "VECTORS.TXT", "end-screen.txt"];
  for (let n = 1; n <= 4; n++) names.push(`EXIT${n}.TXT`, `SCREEN${n}.TXT`, `V${n}.TXT`, `LIST${n}.TXT`, `AFTER${n}.BMP`);
  onlyFiles(xFat, names);
});
check("DOSBox-X saves on FAT images: text mode at the end", async () => {
  await fatRun;
  textModeAtEnd(xFat);
});

// --- Breaks from the keyboard -------------------------------------------------------------
check("DOSBox-X breaks: the run ends, every key pressed at its state", (t) => ran(breakRun, t));
for (const [n, what] of [[1, "Ctrl-Break during the trace"], [2, "Ctrl-C at the plan view"],
  [3, "Ctrl-Break at the plan view"], [4, "Ctrl-Break during the save"]]) {
  check(`DOSBox-X ${what}: exit code 130`, async () => {
    await breakRun;
    expectCode(xBreak, 130, `EXIT${n}.TXT`);
  });
}
check("DOSBox-X breaks: the older GLINTO.BMP kept byte for byte", async () => {
  await breakRun;
  const older = path.join(work, "older.bmp");
  olderPicture(older);
  same(path.join(xBreak, "GLINTO.BMP"), older);
});
check("DOSBox-X breaks: no other file left behind", async () => {
  await breakRun;
  onlyFiles(xBreak, ["GLINTO.COM", "GLINTOSV.COM", "IN.TXT", "RUN.BAT", "GLINTO.BMP", "VECTORS.TXT", "end-screen.txt",
    "EXIT1.TXT", "EXIT2.TXT", "EXIT3.TXT", "EXIT4.TXT", "EXIT5.TXT"]);
});
check("DOSBox-X GLINTOSV.COM after the breaks: exit code 0", async () => {
  await breakRun;
  expectCode(xBreak, 0, "EXIT5.TXT");
});
check("DOSBox-X breaks: vectors 1Bh, 23h, 24h back as they were", async () => {
  await breakRun;
  await saveRun;
  same(path.join(xBreak, "VECTORS.TXT"), path.join(xSave, "V0.TXT"));
});
check("DOSBox-X breaks: text mode at the end", async () => {
  await breakRun;
  textModeAtEnd(xBreak);
});
