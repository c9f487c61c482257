// node --test tests/web/page.test.js, with WEB_BUILD=BUILD_DIR and
// WEB_WORK=WORK_DIR (scripts/web_test.sh sets both).
//
// Drives the web page of BUILD_DIR/web in headless Chromium (the one on PATH,
// or $CHROMIUM), served by scripts/serve.sh on a loopback port, as a person
// would, and checks it against the host build's run in WORK_DIR/host
// (wait-2.png, wait-3.png and GLINTO.BMP). One browser; its pages run side by
// side in three lanes, each a chain of named cases:
//
//   desktop: ENTER on the keyboard, 0.4 s after load, while DOS starts, and
//     ten within 100 ms at the report (the ten made in the page, so that a
//     busy machine cannot spread them out); held down from the plan view
//     through the trace, and from the picture past the end, as a late key
//     release on a busy machine holds it; the plan view and the picture pixel for pixel; GLINTO.BMP
//     byte for byte and the picture shown; the ENTER button's place in every
//     mode at 1280 x 900 and at 1920 x 1080;
//   phone: a 390 x 844 touch screen, the button tapped, and pressed ten
//     times within 100 ms at the plan view; the same exact checks; then
//     "Run again", a second exact picture in the same page;
//   failures: no WebAssembly, GLINTO.COM missing, a failed start made again,
//     traps of the emulator, the emulator's other build.
//
// A case whose lane failed before it fails too, naming the case that did.
// Every request must stay in the page's origin. Every wait is bounded.
"use strict";

const { test, after } = require("node:test");
const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");
const { decodePng, encodePng } = require("../dos/png");
const { showsPrompt } = require("./text_screen");

const root = path.resolve(__dirname, "../..");
const build = path.resolve(process.env.WEB_BUILD || "build/release");
const work = path.resolve(process.env.WEB_WORK || fs.mkdtempSync(path.join(require("os").tmpdir(), "glinto-web-")));
const host = path.join(work, "host");

// Bounds, in milliseconds. A whole run takes about 20 s on a free core; the
// bounds leave room for a 2-core machine busy with other tests.
const LOAD_MS = 180000; // page load to the prompt
const PLAN_MS = 120000; // ENTER to the plan view's wait
const PICTURE_MS = 480000; // ENTER to the picture's wait
const SAVE_MS = 180000; // ENTER to the end
const QUICK_MS = 30000; // a message of the page

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const seconds = (since) => ((Date.now() - since) / 1000).toFixed(1);
class Failure extends Error {}
const check = (condition, what) => {
  if (!condition) throw new Failure(what);
};

const STATUS = {
  report: /^The adapter report: .* waits\. Press ENTER\.$/,
  plan: /^The plan view: .*Press ENTER to trace the picture\.$/,
  tracing: /^Tracing the picture/,
  traced: /^The picture is traced, complete\. Press ENTER to save it as GLINTO\.BMP\.$/,
  writing: /^Writing GLINTO\.BMP/,
  ended: /^GLINTO\.COM has ended \(exit code 0\)\. Its picture, GLINTO\.BMP, is below, ready to download\.$/,
};

// --- The server and the browser ---------------------------------------------

function serve() {
  return new Promise((resolve, reject) => {
    const server = spawn("bash", [path.join(root, "scripts/serve.sh"), build, "0"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    const timer = setTimeout(() => reject(new Error("serve.sh named no port in 20 s")), 20000);
    server.stdout.on("data", (data) => {
      out += data;
      const port = /port (\d+)/.exec(out);
      if (port) {
        clearTimeout(timer);
        resolve({ server, origin: `http://127.0.0.1:${port[1]}` });
      }
    });
    server.stderr.on("data", () => {}); // one line per request
    server.on("exit", (code) => reject(new Error(`serve.sh ended with exit code ${code}`)));
  });
}

const started = (async () => {
  const { server, origin } = await serve();
  process.on("exit", () => server.kill());
  const executablePath = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  // Playwright gives Chromium a user-data-dir of its own under TMPDIR and
  // removes it on close.
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    timeout: QUICK_MS,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  return { server, origin, browser };
})();

// --- Lanes of cases -----------------------------------------------------------

const lanes = [];
const allResults = [];

// A chain of named cases sharing one page: `open` gives it, each case gets it;
// a case runs only when the ones before it passed. On a failure the page's
// screenshot and last console lines are kept.
function lane(name, open, cases) {
  const results = cases.map(([what]) => {
    let settle;
    const promise = new Promise((resolve) => (settle = resolve));
    const result = { name: `${name}: ${what}`, promise, settle };
    allResults.push(result);
    return result;
  });
  lanes.push(
    (async () => {
      let opened = null;
      let failed = null;
      try {
        opened = await open(await started);
      } catch (e) {
        failed = { name: `${name}: opening the page`, error: e };
      }
      for (let i = 0; i < cases.length; i++) {
        const result = results[i];
        if (failed !== null) {
          result.settle({ ok: false, error: new Failure(`not reached: "${failed.name}" failed: ${failed.error.message}`) });
          continue;
        }
        try {
          result.settle({ ok: true, detail: await cases[i][1](opened) });
        } catch (e) {
          failed = { name: result.name, error: e };
          result.settle({ ok: false, error: e });
          const file = path.join(work, `${name.replace(/\W+/g, "-")}-failed.png`);
          await opened.page.screenshot({ path: file }).catch(() => {});
          const says = await opened.page
            .evaluate(() => ["status", "message", "download-note"].map((id) => `${id}: ${document.getElementById(id).textContent}`).join("; "))
            .catch(() => "");
          console.error(`${result.name}: the page as it was: ${file}; ${says}; its last console lines:\n${opened.messages.slice(-20).join("\n")}`);
        }
      }
      if (opened !== null) await opened.context.close().catch(() => {});
    })(),
  );
}

// The statuses the page has shown, as the page's own script set them, and
// the ENTER presses that reached the emulator's worker.
function recordStatuses() {
  window.__statuses = [];
  window.__enters = 0;
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    const props = message && message.name === "wc-add-key" ? message.props : null;
    if (props && props.key === 257 && props.pressed) ++window.__enters;
    return post.call(this, message, ...rest);
  };
  document.addEventListener("DOMContentLoaded", () => {
    const status = document.getElementById("status");
    const note = () => window.__statuses.push(status.textContent);
    note();
    new MutationObserver(note).observe(status, { childList: true, characterData: true, subtree: true });
  });
}

// Opens the page in a new context; every request is kept, to be checked
// against the origin.
function opener(options, initScripts = [], setup = async () => {}) {
  return async ({ browser, origin }) => {
    const context = await browser.newContext(options);
    await setup(context);
    const requests = [];
    context.on("request", (request) => requests.push(request.url()));
    await context.addInitScript(recordStatuses);
    for (const script of initScripts) await context.addInitScript(script);
    const page = await context.newPage();
    const messages = [];
    page.on("console", (m) => messages.push(`${m.type()}: ${m.text()}`));
    page.on("pageerror", (e) => messages.push(`page error: ${e.message}`));
    let loads = 0;
    page.on("load", () => ++loads);
    await page.goto(`${origin}/`, { timeout: QUICK_MS });
    return { context, page, requests, messages, origin, loads: () => loads, positions: {} };
  };
}

function ownOrigin(opened) {
  const { origin, requests } = opened;
  const foreign = requests.filter(
    (url) => !(url.startsWith(`${origin}/`) || url.startsWith(`blob:${origin}/`) || url.startsWith("data:")),
  );
  check(foreign.length === 0, `requests outside the page's origin: ${foreign.join(", ")}`);
  return `${requests.length} requests, all to the page's own origin`;
}

// --- Looking at the page ----------------------------------------------------------

async function canvasPixels(page, id) {
  const url = await page.evaluate((which) => document.getElementById(which).toDataURL("image/png"), id);
  return decodePng(Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
}

const status = (page) => page.locator("#status").textContent();
const enters = (page) => page.evaluate(() => window.__enters);

async function waitForStatus(page, pattern, limitMs) {
  try {
    await page.waitForFunction((source) => new RegExp(source).test(document.getElementById("status").textContent), pattern.source, {
      timeout: limitMs,
      polling: 100,
    });
  } catch (e) {
    throw new Failure(`the status did not come to ${pattern} within ${limitMs / 1000} s; it says "${await status(page)}"`);
  }
}

// Waits for "Press ENTER" on the text screen below the report, as read by
// the tests' own reading of the screen.
async function waitForPrompt(page) {
  const deadline = Date.now() + LOAD_MS;
  let last = { why: "no screen yet" };
  while (Date.now() < deadline) {
    const shot = await canvasPixels(page, "screen");
    const stdout = await page.evaluate(() => document.getElementById("stdout").textContent);
    last = showsPrompt(shot, stdout);
    if (last.ok) return last.why;
    const message = await page.evaluate(() => document.getElementById("message").textContent);
    check(!message, `the page failed before the prompt: ${message}`);
    await sleep(250);
  }
  throw new Failure(`no prompt on the screen within ${LOAD_MS / 1000} s (last look: ${last.why})`);
}

// The screen at the report: the prompt on it, the page at its wait.
async function atReport(page) {
  const why = await waitForPrompt(page);
  await waitForStatus(page, STATUS.report, QUICK_MS);
  check(await page.locator("#enter").isEnabled(), "the ENTER button is disabled at the report");
  return why;
}

// Waits until the canvas shows the host's capture, then compares the two
// with the DOS tests' frame comparison, which names any difference.
async function expectFrame(page, expectedPng, limitMs, shotName) {
  const expected = decodePng(fs.readFileSync(expectedPng));
  await page.evaluate((b64) => {
    window.__expected = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  }, expected.rgb.toString("base64"));
  const since = Date.now();
  try {
    await page.waitForFunction(
      ([width, height]) => {
        const c = document.getElementById("screen");
        if (c.width !== width || c.height !== height) return false;
        const got = c.getContext("2d").getImageData(0, 0, width, height).data;
        const want = window.__expected;
        for (let p = 0, q = 0; p < want.length; p += 3, q += 4) {
          if (got[q] !== want[p] || got[q + 1] !== want[p + 1] || got[q + 2] !== want[p + 2]) return false;
        }
        return true;
      },
      [expected.width, expected.height],
      { polling: 250, timeout: limitMs },
    );
  } catch (e) {
    // The comparison below names the difference.
  }
  const shot = await canvasPixels(page, "screen");
  const actualPng = path.join(work, shotName);
  fs.writeFileSync(actualPng, encodePng(shot.width, shot.height, shot.rgb));
  try {
    execFileSync("node", [path.join(root, "tests/dos/compare_frame.js"), expectedPng, actualPng], { stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    throw new Failure(`after ${seconds(since)} s the screen is not the host's: ${e.stderr}`);
  }
  return `all ${shot.width} x ${shot.height} pixels equal to the host's capture, after ${seconds(since)} s`;
}

// The pixels of a 24-bit bottom-up bitmap file as top-down RGB.
function bitmapRgb(bytes) {
  const start = bytes.readUInt32LE(10);
  const width = bytes.readInt32LE(18);
  const height = bytes.readInt32LE(22);
  const stride = Math.ceil((width * 3) / 4) * 4;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    const from = start + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      const p = from + x * 3;
      const q = (y * width + x) * 3;
      rgb[q] = bytes[p + 2];
      rgb[q + 1] = bytes[p + 1];
      rgb[q + 2] = bytes[p];
    }
  }
  return { width, height, rgb };
}

const hostBitmap = () => fs.readFileSync(path.join(host, "GLINTO.BMP"));

async function download(page, tap, file) {
  const link = page.locator("#download");
  await link.waitFor({ state: "visible", timeout: SAVE_MS });
  const [got] = await Promise.all([page.waitForEvent("download", { timeout: QUICK_MS }), tap ? link.tap() : link.click()]);
  check(got.suggestedFilename() === "GLINTO.BMP", `the download is named ${got.suggestedFilename()}`);
  await got.saveAs(file);
  return fs.readFileSync(file);
}

function sameBytes(actual, expected) {
  if (!actual.equals(expected)) {
    let at = 0;
    while (at < actual.length && at < expected.length && actual[at] === expected[at]) ++at;
    throw new Failure(`${actual.length} bytes, differing from the host's ${expected.length} at byte ${at}`);
  }
  return `${actual.length} bytes, equal to the host's`;
}

// The end: the status, the file downloaded and the picture on the page.
async function theEnd(page, tap, name) {
  await waitForStatus(page, STATUS.ended, SAVE_MS);
  const bytes = await download(page, tap, path.join(work, `${name}-GLINTO.BMP`));
  return sameBytes(bytes, hostBitmap());
}

async function pictureShown(page) {
  check(await page.locator("#picture").isVisible(), "no picture on the page");
  const shown = await canvasPixels(page, "picture");
  const want = bitmapRgb(hostBitmap());
  check(shown.width === want.width && shown.height === want.height, `the picture is ${shown.width} x ${shown.height}`);
  let differ = 0;
  for (let i = 0; i < want.rgb.length; i++) if (shown.rgb[i] !== want.rgb[i]) ++differ;
  check(differ === 0, `${differ} bytes of the picture shown differ from the host's GLINTO.BMP`);
  check(await page.locator("#again").isVisible(), "no Run again");
  return `the picture shown is the host's GLINTO.BMP, all ${want.width} x ${want.height} pixels, beside its download and Run again`;
}

// The ENTER button's place, in CSS pixels, at each window size of the lane,
// kept under the mode's name.
async function placeButton(opened, mode, sizes) {
  const { page } = opened;
  const seen = [];
  for (const size of sizes) {
    if (sizes.length > 1) {
      await page.setViewportSize(size);
      // The page lays itself out again on the resize, before the next frame.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    }
    // In the page, so that a scroll (the download link brought into view)
    // does not count as a move.
    const box = await page.evaluate(() => {
      const r = document.getElementById("enter").getBoundingClientRect();
      return { x: r.x + window.scrollX, y: r.y + window.scrollY, width: r.width };
    });
    const key = `${size.width}x${size.height}`;
    (opened.positions[key] = opened.positions[key] || []).push({ mode, box });
    seen.push(`${key}: (${box.x}, ${box.y})`);
  }
  return seen.join(", ");
}

function buttonStays(opened, key, modes) {
  const places = opened.positions[key] || [];
  check(places.length === modes, `the button was placed in ${places.length} modes, not ${modes}`);
  const first = places[0].box;
  for (const { mode, box } of places) {
    check(box.x === first.x && box.y === first.y && box.width === first.width, `in ${mode} the button is at (${box.x}, ${box.y}), in ${places[0].mode} at (${first.x}, ${first.y})`);
  }
  return `at (${first.x}, ${first.y}) in all ${modes} modes: ${places.map((p) => p.mode).join(", ")}`;
}

// --- The cases --------------------------------------------------------------

const WIDE = { width: 1280, height: 900 };
const FULL_HD = { width: 1920, height: 1080 };
const DESKTOP_SIZES = [WIDE, FULL_HD];
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
const MODES = 6; // the report, the plan, tracing, traced, writing or not, the end

const statusesSince = async (page, from) => (await page.evaluate(() => window.__statuses)).slice(from);

lane("desktop", opener({ viewport: WIDE }), [
  [
    "ENTER 0.4 s after load and while DOS starts is ignored",
    async ({ page }) => {
      await sleep(400);
      await page.keyboard.press("Enter");
      await page.evaluate(() => document.getElementById("enter").click());
      // Once more while the emulator runs DOS: checked and pressed in one
      // step of the page, so that the press cannot land at the report.
      await waitForStatus(page, /^Starting DOS/, LOAD_MS);
      const pressed = await page.evaluate(() => {
        if (!/^Starting DOS/.test(document.getElementById("status").textContent)) return false;
        document.getElementById("enter").click();
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
        window.dispatchEvent(new KeyboardEvent("keyup", { key: "Enter" }));
        return true;
      });
      check(pressed, "DOS had started before ENTER could be pressed");
      check(await page.locator("#enter").isDisabled(), "the ENTER button is enabled while DOS starts");
      const why = await atReport(page);
      const statuses = await page.evaluate(() => window.__statuses);
      const before = statuses.slice(0, statuses.findIndex((s) => STATUS.report.test(s)));
      const ahead = before.filter((s) => !/^(Loading|Starting|GLINTO\.COM is reading)/.test(s));
      check(ahead.length === 0, `before the report the page said "${ahead[0]}"`);
      const sent = await enters(page);
      check(sent === 0, `${sent} ENTER reached the emulator before the report`);
      return `${why}; before it the page said only: ${[...new Set(before)].join(" / ")}`;
    },
  ],
  ["the ENTER button at the report", (opened) => placeButton(opened, "report", DESKTOP_SIZES)],
  [
    "ten ENTERs within 100 ms at the report send one",
    async (opened) => {
      const { page } = opened;
      const { took, before } = await tenEnters(page, "key");
      const seen = await expectFrame(page, path.join(host, "wait-2.png"), PLAN_MS, "desktop-plan.png");
      await waitForStatus(page, STATUS.plan, PLAN_MS);
      // Had a second ENTER reached the program, the plan view would be gone
      // by the time the page has watched it stand still.
      await expectFrame(page, path.join(host, "wait-2.png"), 1, "desktop-plan-still.png");
      const sent = (await enters(page)) - before;
      check(sent === 1, `${sent} of the ten ENTERs reached the emulator`);
      return `ten in ${took} ms; the plan view: ${seen}, and still there at the page's plan wait`;
    },
  ],
  ["the ENTER button at the plan view", (opened) => placeButton(opened, "plan", DESKTOP_SIZES)],
  [
    "ENTER held down at the plan view: tracing, the ENTER button while it traces",
    async (opened) => {
      const { page } = opened;
      // Held down until the picture's wait: the emulated keyboard repeats a
      // key held down, and a repeat would reach the program at that wait.
      await page.keyboard.down("Enter");
      await waitForStatus(page, STATUS.tracing, QUICK_MS);
      check(await page.locator("#enter").isDisabled(), "the ENTER button is enabled while tracing");
      return placeButton(opened, "tracing", DESKTOP_SIZES);
    },
  ],
  [
    "the picture, pixel for pixel, at the wait that says it is complete, ENTER still held",
    async ({ page }) => {
      const before = await enters(page);
      const since = Date.now();
      // A repeat of the held key would take the program past this wait: the
      // picture saved, the screen wiped as it is read, the program ended.
      await waitForStatus(page, /^(The picture is traced|Writing GLINTO\.BMP|GLINTO\.COM has ended)/, PICTURE_MS);
      const says = await status(page);
      check(STATUS.traced.test(says), `the program went past the picture's wait: the status says "${says}"`);
      const seen = await expectFrame(page, path.join(host, "wait-3.png"), 1, "desktop-picture.png");
      await page.keyboard.up("Enter");
      check((await enters(page)) === before, "the held ENTER reached the emulator again");
      await page.setViewportSize(WIDE);
      await page.screenshot({ path: path.join(work, "desktop-page.png") });
      return `the wait ${seconds(since)} s after the ENTER; the screen there: ${seen.replace(/, after .*/, "")}`;
    },
  ],
  ["the ENTER button at the picture", (opened) => placeButton(opened, "traced", DESKTOP_SIZES)],
  [
    "ENTER held down at the picture: the downloaded GLINTO.BMP, byte for byte",
    async (opened) => {
      // Held down past the end: a repeat would reach the DOS prompt (the
      // output panel's case below).
      await opened.page.keyboard.down("Enter");
      await waitForStatus(opened.page, /^(Writing GLINTO\.BMP|GLINTO\.COM has ended)/, QUICK_MS);
      await placeButton(opened, "writing", DESKTOP_SIZES);
      return theEnd(opened.page, false, "desktop");
    },
  ],
  ["the picture shown after the end", ({ page }) => pictureShown(page)],
  [
    "the output panel's last line on a line of its own",
    async ({ page }) => {
      const text = await page.locator("#stdout").textContent();
      check(/\nGLINTO\.COM has ended \(exit code 0\)\.\n?$/.test(text), `the panel ends with ${JSON.stringify(text.slice(-60))}`);
      check(/Press ENTER\n/.test(text), "no line break after the prompt");
      await page.keyboard.up("Enter");
      return "GLINTO.COM has ended (exit code 0). after a line break";
    },
  ],
  ["the ENTER button at the end", (opened) => placeButton(opened, "end", DESKTOP_SIZES)],
  ["the ENTER button at 1280 x 900 stays in one place", (opened) => buttonStays(opened, "1280x900", MODES)],
  ["the ENTER button at 1920 x 1080 stays in one place", (opened) => buttonStays(opened, "1920x1080", MODES)],
  [
    "the screen's box at 1920 x 1080 at a whole scale",
    async ({ page }) => {
      await page.setViewportSize(FULL_HD);
      const box = await page.locator("#screen-box").boundingBox();
      const scale = box.width / 720;
      check(Number.isInteger(scale) && scale >= 1 && box.height === 480 * scale, `the box is ${box.width} x ${box.height}`);
      check(box.y + box.height <= FULL_HD.height, "the box is taller than the window");
      return `${box.width} x ${box.height}, scale ${scale}`;
    },
  ],
  ["every request to the page's own origin", (opened) => ownOrigin(opened)],
]);

// Ten ENTERs within 100 ms, 5 ms apart, made in the page itself, so that a
// busy machine cannot spread them out: presses and releases of the key, or
// clicks of the button as taps give them. Gives the ENTER presses that had
// reached the emulator before, and the time the ten took.
async function tenEnters(page, how) {
  const before = await enters(page);
  const took = await page.evaluate((kind) => {
    const button = document.getElementById("enter");
    const start = performance.now();
    for (let i = 0; i < 10; i++) {
      while (performance.now() < start + 5 * i) {
        // 5 ms between two
      }
      if (kind === "button") {
        button.click();
      } else {
        const target = document.activeElement || document.body;
        target.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        target.dispatchEvent(new KeyboardEvent("keyup", { key: "Enter", bubbles: true }));
      }
    }
    return performance.now() - start;
  }, how);
  check(took < 100, `the ten ENTERs took ${took.toFixed(1)} ms`);
  return { took: took.toFixed(1), before };
}

const tap = (page) => page.locator("#enter").tap();
const PHONE_SIZE = [PHONE.viewport];

function phoneRun(round) {
  const name = round === 1 ? "" : " (run again)";
  return [
    [`the adapter report${name}`, async (opened) => {
      const why = await atReport(opened.page);
      await placeButton(opened, `report${name}`, PHONE_SIZE);
      return why;
    }],
    [`the plan view, pixel for pixel${name}`, async (opened) => {
      await tap(opened.page);
      const seen = await expectFrame(opened.page, path.join(host, "wait-2.png"), PLAN_MS, `phone-plan-${round}.png`);
      await waitForStatus(opened.page, STATUS.plan, PLAN_MS);
      await placeButton(opened, `plan${name}`, PHONE_SIZE);
      return seen;
    }],
    [`ten button presses within 100 ms at the plan view send one${name}`, async (opened) => {
      const { took, before } = await tenEnters(opened.page, "button");
      await waitForStatus(opened.page, STATUS.tracing, QUICK_MS);
      await placeButton(opened, `tracing${name}`, PHONE_SIZE);
      const seen = await expectFrame(opened.page, path.join(host, "wait-3.png"), PICTURE_MS, `phone-picture-${round}.png`);
      // A second ENTER would have saved the picture and wiped the screen.
      await waitForStatus(opened.page, STATUS.traced, PICTURE_MS);
      await expectFrame(opened.page, path.join(host, "wait-3.png"), 1, `phone-picture-still-${round}.png`);
      const sent = (await enters(opened.page)) - before;
      check(sent === 1, `${sent} of the ten reached the emulator`);
      await placeButton(opened, `traced${name}`, PHONE_SIZE);
      return `ten in ${took} ms; the picture: ${seen}, still there at the page's wait`;
    }],
    [`the downloaded GLINTO.BMP, byte for byte${name}`, async (opened) => {
      await tap(opened.page);
      const same = await theEnd(opened.page, true, `phone-${round}`);
      await placeButton(opened, `end${name}`, PHONE_SIZE);
      return same;
    }],
    [`the picture shown after the end${name}`, ({ page }) => pictureShown(page)],
  ];
}

lane("phone", opener(PHONE), [
  ...phoneRun(1),
  [
    "the screen's box fits the phone's width, the text screen centred in it",
    async ({ page }) => {
      const box = await page.locator("#screen-box").boundingBox();
      const canvas = await page.locator("#screen").boundingBox();
      check(box.width <= 390 && box.width >= 390 * 0.8, `the box is ${box.width} wide`);
      check(Math.abs(box.width / box.height - 720 / 480) < 0.01, `the box is ${box.width} x ${box.height}`);
      check(Math.abs(canvas.x + canvas.width / 2 - (box.x + box.width / 2)) < 0.5, "the screen is not centred");
      return `box ${box.width} x ${box.height}, the screen ${canvas.width} x ${canvas.height} in it`;
    },
  ],
  [
    "Run again starts a fresh emulator without a reload",
    async (opened) => {
      const { page } = opened;
      await page.evaluate(() => (window.__samePage = true));
      await page.locator("#again").tap();
      await waitForStatus(page, /^(Loading|Starting)/, QUICK_MS);
      check(await page.locator("#picture").isHidden(), "the old picture is still shown");
      return "the page is loading the emulator again";
    },
  ],
  ...phoneRun(2),
  [
    "the second run in the same page",
    async (opened) => {
      check(await opened.page.evaluate(() => window.__samePage === true), "the page was reloaded");
      check(opened.loads() === 1, `the page loaded ${opened.loads()} times`);
      return "one load of the page for both runs";
    },
  ],
  ["the ENTER button at 390 x 844 stays in one place", (opened) => buttonStays(opened, "390x844", 10)],
  ["every request to the page's own origin", (opened) => ownOrigin(opened)],
]);

// --- Failures ------------------------------------------------------------------

const DESKTOP = { viewport: WIDE };
const wasmLoaded = (opened) =>
  opened.requests.filter((url) => url.endsWith(".wasm")).map((url) => url.slice(url.lastIndexOf("/") + 1)).join();

async function worker(page) {
  const deadline = Date.now() + QUICK_MS;
  for (;;) {
    const found = page.workers().find((w) => w.url().startsWith("blob:"));
    if (found) return found;
    check(Date.now() < deadline, "the emulator's worker did not start");
    await sleep(100);
  }
}

// The emulator's own way of ending on a trap, as its worker does when the
// WebAssembly code fails.
async function trap(page) {
  await (await worker(page)).evaluate(() => {
    const module = self.Module;
    const error = new Error("trap made by the test");
    if (typeof module.uncaughtAsyncify === "function") module.uncaughtAsyncify(error);
    else module.uncaught(error);
  });
}

async function failureShown(page) {
  const message = page.locator("#message");
  await message.waitFor({ state: "visible", timeout: QUICK_MS });
  const text = await message.textContent();
  check(/The emulator failed: .*trap made by the test/.test(text), `the page says "${text}"`);
  check(await page.locator("#enter").isDisabled(), "the ENTER button still works");
  await page.waitForFunction(() => /written/.test(document.getElementById("download-note").textContent), null, { timeout: QUICK_MS });
  return page.locator("#download-note").textContent();
}

lane("no WebAssembly", opener(DESKTOP, [() => delete globalThis.WebAssembly]), [
  ["the page says that it cannot run", async (opened) => {
    const message = opened.page.locator("#message");
    await message.waitFor({ state: "visible", timeout: QUICK_MS });
    const text = await message.textContent();
    check(/cannot run WebAssembly/.test(text), `the page says "${text}"`);
    check(wasmLoaded(opened) === "", "the emulator was loaded all the same");
    return `"${text}"`;
  }],
  ["every request to the page's own origin", ownOrigin],
]);

lane("GLINTO.COM missing", opener(DESKTOP, [], (context) => context.route(/\/GLINTO\.COM$/, (route) => route.fulfill({ status: 404, body: "" }))), [
  ["the page says that GLINTO.COM is missing", async ({ page }) => {
    const message = page.locator("#message");
    await message.waitFor({ state: "visible", timeout: QUICK_MS });
    const text = await message.textContent();
    check(/^GLINTO\.COM is missing from the page's folder/.test(text), `the page says "${text}"`);
    check(!/emulator/i.test(text), `the page blames the emulator: "${text}"`);
    return `"${text}"`;
  }],
]);

// The emulator's worker fails as it starts, once the program is on its drive
// but before it runs: the page starts the emulator again, and the run goes on.
let fetches = 0;
const failure = `
self.addEventListener("message", (e) => {
  if (e.data && e.data.name === "wc-run") setTimeout(() => { throw new Error("failure made by the test"); });
});`;
const failingStart = (context) =>
  context.route(/\/emulators\/wdosbox-x(-jspi)?\.js$/, async (route) => {
    // The first fetch is the page's; the second is the script of the worker.
    if (++fetches !== 2) return route.continue();
    const response = await route.fetch();
    return route.fulfill({ response, body: (await response.text()) + failure });
  });

lane("failures", opener(DESKTOP, [], failingStart), [
  ["a failed start is made again", async ({ page }) => {
    await atReport(page);
    const statuses = await page.evaluate(() => window.__statuses);
    const again = statuses.find((s) => /failure made by the test.*Starting the emulator again \(2 of 3\)/.test(s));
    check(again, `the page did not say that it started the emulator again: ${statuses.join(" / ")}`);
    check(await page.locator("#message").isHidden(), "the page shows a failure");
    return `"${again}", then the program ran`;
  }],
  ["a trap at the first wait: no file offered", async ({ page }) => {
    await trap(page);
    const note = await failureShown(page);
    check(note === "No GLINTO.BMP was written.", `the note says "${note}"`);
    check(await page.locator("#download").isHidden(), "a download is offered");
    return `the note says "${note}"`;
  }],
  ["a trap after the file: GLINTO.BMP still offered", async ({ page }) => {
    await page.locator("#again").click();
    await atReport(page);
    const picture = hostBitmap();
    await (await worker(page)).evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      self.Module.FS.writeFile("/home/web_user/GLINTO.BMP", bytes);
    }, picture.toString("base64"));
    await page.locator("#download").waitFor({ state: "visible", timeout: QUICK_MS });
    await trap(page);
    const note = await failureShown(page);
    check(note === "GLINTO.BMP was written before the failure.", `the note says "${note}"`);
    return sameBytes(await download(page, false, path.join(work, "trap-GLINTO.BMP")), picture);
  }],
  ["every request to the page's own origin", ownOrigin],
]);

// A browser without stack switching for WebAssembly gets the other build of
// the emulator: the run as far as the plan view.
lane("without JSPI", opener(DESKTOP, [() => delete WebAssembly.Suspending]), [
  ["the plan view, pixel for pixel", async (opened) => {
    await atReport(opened.page);
    await opened.page.keyboard.press("Enter");
    const seen = await expectFrame(opened.page, path.join(host, "wait-2.png"), PLAN_MS, "nojspi-plan.png");
    check(wasmLoaded(opened) === "wdosbox-x.wasm", `the page loaded ${wasmLoaded(opened)}`);
    return `${seen}, with wdosbox-x.wasm`;
  }],
  ["every request to the page's own origin", ownOrigin],
]);

// --- The named cases, as the lanes settle them ----------------------------------

for (const result of allResults) {
  test(result.name, async (t) => {
    const { ok, detail, error } = await result.promise;
    if (!ok) throw error;
    if (detail) t.diagnostic(String(detail));
  });
}

after(async () => {
  await Promise.all(lanes);
  const { server, browser } = await started;
  await browser.close().catch(() => {});
  server.kill();
});
