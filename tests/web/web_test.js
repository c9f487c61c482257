#!/usr/bin/env node
// node web_test.js BUILD_DIR WORK_DIR
//
// Drives the web page of BUILD_DIR/web in headless Chromium (the one on PATH,
// or $CHROMIUM), served by scripts/serve.sh on a loopback port, as a person
// would, and checks it against the host build's run in WORK_DIR/host
// (wait-2.png, wait-3.png and GLINTO.BMP):
//
//   keyboard: a wide window; the prompt on the emulated text screen, ENTER on
//     the keyboard; the plan view and the picture pixel for pixel; GLINTO.BMP
//     byte for byte; the canvas at the screen's size, scaled by whole factors;
//   button: a narrow touch screen; the same with the ENTER button, the canvas
//     scaled down to fit;
//   failed start: the emulator's worker fails before the program runs: the
//     page starts the emulator again;
//   trap: the emulator fails at the first wait: the page says so and offers
//     no file;
//   trap after the file: GLINTO.BMP is on the emulated drive when the
//     emulator fails: the page still offers it, those bytes;
//   without JSPI: the emulator's other build, as far as the plan view;
//   no WebAssembly: the page says that it cannot run.
//
// Every request of every page must stay in the page's own origin. Every wait
// is bounded. Exit code 0 when all passed, 1 otherwise.
"use strict";

const { execFileSync, spawn } = require("child_process");
const fs = require("fs");
const path = require("path");
const { chromium } = require("playwright-core");
const { decodePng, encodePng } = require("../dos/png");
const { showsPrompt } = require("./text_screen");

const root = path.resolve(__dirname, "../..");
const [buildArg, workArg] = process.argv.slice(2);
if (!buildArg || !workArg) {
  console.error("usage: web_test.js BUILD_DIR WORK_DIR");
  process.exit(2);
}
const build = path.resolve(buildArg);
const work = path.resolve(workArg);
const host = path.join(work, "host");

// Bounds, in milliseconds. A whole run takes about 30 s here; the bounds
// leave room for a machine busy with other tests.
const LOAD_MS = 120000; // page load to the prompt
const PLAN_MS = 90000; // ENTER to the finished plan view
const PICTURE_MS = 360000; // ENTER to the finished picture
const SAVE_MS = 120000; // ENTER to the file offered
const QUICK_MS = 30000; // a message of the page
const WHOLE_MS = 1500000; // the whole test

let passed = 0;
const pass = (what) => {
  ++passed;
  console.log(`ok: ${what}`);
};
class Failure extends Error {}
const check = (condition, what) => {
  if (!condition) throw new Failure(what);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const seconds = (since) => ((Date.now() - since) / 1000).toFixed(1);

// --- The server -----------------------------------------------------------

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

// --- The page ---------------------------------------------------------------

// The statuses the page has shown, as the page's own script set them.
function recordStatuses() {
  window.__statuses = [];
  document.addEventListener("DOMContentLoaded", () => {
    const status = document.getElementById("status");
    const note = () => window.__statuses.push(status.textContent);
    note();
    new MutationObserver(note).observe(status, { childList: true, characterData: true, subtree: true });
  });
}

// Opens the page in a new context; every request is checked against the
// origin.
async function open(browser, origin, options, initScripts = [], setup = async () => {}) {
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
  await page.goto(`${origin}/`, { timeout: QUICK_MS });
  const foreign = () =>
    requests.filter(
      (url) => !(url.startsWith(`${origin}/`) || url.startsWith(`blob:${origin}/`) || url.startsWith("data:")),
    );
  return { context, page, requests, messages, foreign };
}

// The canvas as the user sees it: its own size and pixels, read back
// losslessly.
async function screen(page) {
  const url = await page.evaluate(() => document.getElementById("screen").toDataURL("image/png"));
  return decodePng(Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
}

async function canvasBox(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen");
    const r = c.getBoundingClientRect();
    return { width: c.width, height: c.height, shownWidth: r.width, shownHeight: r.height, ratio: window.devicePixelRatio, room: document.getElementById("screen-box").clientWidth };
  });
}

// Waits for "Press ENTER" on the text screen below the report.
async function waitForPrompt(page, what) {
  const deadline = Date.now() + LOAD_MS;
  let last = { why: "no screen yet" };
  while (Date.now() < deadline) {
    const shot = await screen(page);
    const stdout = await page.evaluate(() => document.getElementById("stdout").textContent);
    last = showsPrompt(shot, stdout);
    if (last.ok) {
      pass(`${what}: ${last.why}`);
      return;
    }
    const message = await page.evaluate(() => document.getElementById("message").textContent);
    check(!message, `${what}: the page failed before the prompt: ${message}`);
    await sleep(250);
  }
  throw new Failure(`${what}: no prompt on the screen within ${LOAD_MS / 1000} s (last look: ${last.why})`);
}

// Waits until the canvas shows the host's capture, then compares the two
// with the DOS tests' frame comparison, which names any difference.
async function expectFrame(page, expectedPng, limitMs, shotName, what) {
  const expected = decodePng(fs.readFileSync(expectedPng));
  await page.evaluate((b64) => {
    window.__expected = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  }, expected.rgb.toString("base64"));
  const started = Date.now();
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
  const shot = await screen(page);
  const actualPng = path.join(work, shotName);
  fs.writeFileSync(actualPng, encodePng(shot.width, shot.height, shot.rgb));
  try {
    execFileSync("node", [path.join(root, "tests/dos/compare_frame.js"), expectedPng, actualPng], {
      stdio: ["ignore", "pipe", "pipe"],
    });
  } catch (e) {
    throw new Failure(`${what}: after ${seconds(started)} s the screen is not the host's: ${e.stderr}`);
  }
  pass(`${what}: all ${shot.width} x ${shot.height} pixels equal to the host's capture, after ${seconds(started)} s`);
}

// The canvas at the screen's own size, drawn at `scale` device pixels per
// screen pixel: the largest whole number that the window has room for.
async function expectWholeScale(page, width, height, scale, what) {
  const box = await canvasBox(page);
  check(box.width === width && box.height === height, `${what}: the canvas is ${box.width} x ${box.height}, not ${width} x ${height}`);
  const shown = [box.shownWidth * box.ratio, box.shownHeight * box.ratio];
  check(
    shown[0] === scale * width && shown[1] === scale * height,
    `${what}: shown at ${shown[0]} x ${shown[1]} device pixels, not ${scale} x ${width} x ${height}`,
  );
  pass(`${what}: canvas ${width} x ${height}, shown ${scale} device pixels per pixel`);
}

// On a screen narrower than the emulated one: scaled down to fit, the shape
// kept.
async function expectFitted(page, width, height, scale, what) {
  const box = await canvasBox(page);
  const viewport = page.viewportSize();
  check(box.width === width && box.height === height, `${what}: the canvas is ${box.width} x ${box.height}, not ${width} x ${height}`);
  check(box.shownWidth <= viewport.width && box.shownWidth >= viewport.width * 0.8, `${what}: ${box.shownWidth} CSS pixels wide in a ${viewport.width} wide screen`);
  check(Math.abs(box.shownWidth / box.shownHeight - width / height) < 0.01, `${what}: shown ${box.shownWidth} x ${box.shownHeight}, not in the shape of ${width} x ${height}`);
  pass(`${what}: canvas ${width} x ${height}, shown ${box.shownWidth.toFixed(0)} x ${box.shownHeight.toFixed(0)} in a ${viewport.width} wide screen`);
}

async function download(page, tap, file) {
  const link = page.locator("#download");
  await link.waitFor({ state: "visible", timeout: SAVE_MS });
  const [got] = await Promise.all([
    page.waitForEvent("download", { timeout: QUICK_MS }),
    tap ? link.tap() : link.click(),
  ]);
  check(got.suggestedFilename() === "GLINTO.BMP", `the download is named ${got.suggestedFilename()}`);
  await got.saveAs(file);
  return fs.readFileSync(file);
}

function expectSameBytes(actual, expected, what) {
  if (!actual.equals(expected)) {
    let at = 0;
    while (at < actual.length && at < expected.length && actual[at] === expected[at]) ++at;
    throw new Failure(`${what}: ${actual.length} bytes, differing from the host's ${expected.length} at byte ${at}`);
  }
  pass(`${what}: ${actual.length} bytes, equal to the host's`);
}

function expectOwnOrigin(opened, what) {
  const foreign = opened.foreign();
  check(foreign.length === 0, `${what}: requests outside the page's origin: ${foreign.join(", ")}`);
  pass(`${what}: ${opened.requests.length} requests, all to the page's own origin`);
}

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

async function expectFailureShown(page, what) {
  const message = page.locator("#message");
  await message.waitFor({ state: "visible", timeout: QUICK_MS });
  const text = await message.textContent();
  check(/The emulator failed: .*trap made by the test/.test(text), `${what}: the page says "${text}"`);
  check(await page.locator("#enter").isDisabled(), `${what}: the ENTER button still works`);
  pass(`${what}: the page says "${text}"`);
  // Then it looks for the file, for a bounded time.
  await page.waitForFunction(() => /written/.test(document.getElementById("download-note").textContent), null, { timeout: QUICK_MS });
  return page.locator("#download-note").textContent();
}

// --- The cases --------------------------------------------------------------

const DESKTOP = { viewport: { width: 1400, height: 1150 } };
const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// One page in a context of its own: `body` gets it; on a failure the page's
// screenshot and last console lines are kept; at the end its requests are
// checked against the origin.
async function session(browser, origin, name, options, body, initScripts = [], setup = async () => {}) {
  const opened = await open(browser, origin, options, initScripts, setup);
  try {
    await body(opened);
    expectOwnOrigin(opened, name);
  } catch (e) {
    const file = path.join(work, `${name.replace(/\W+/g, "-")}-failed.png`);
    await opened.page.screenshot({ path: file }).catch(() => {});
    console.error(`${name}: the page as it was: ${file}; its last console lines:`);
    console.error(opened.messages.slice(-20).join("\n"));
    throw e;
  } finally {
    await opened.context.close();
  }
}

const wasmLoaded = (opened) =>
  opened.requests.filter((url) => url.endsWith(".wasm")).map((url) => url.slice(url.lastIndexOf("/") + 1)).join();

function wholeRun(browser, origin, name, options, byButton) {
  return session(browser, origin, name, options, async (opened) => {
    const started = Date.now();
    const { page } = opened;
    const enter = byButton ? () => page.locator("#enter").tap() : () => page.keyboard.press("Enter");
    // The desktop window has room for the text screen once and for mode
    // 112h twice over; the phone's is narrower than either.
    const screenSize = byButton ? expectFitted : expectWholeScale;

    await waitForPrompt(page, `${name}: the adapter report`);
    const statuses = await page.evaluate(() => window.__statuses);
    // The progress of the whole download, the WebAssembly's 7.7 MB with it.
    const progress = statuses.filter((s) => /^Loading the emulator: \d+\.\d of ([7-9]|\d\d)\.\d MB$/.test(s));
    check(progress.length > 0, `${name}: no loading progress shown: ${statuses.join(" / ")}`);
    pass(`${name}: loading progress shown ("${progress[0]}", ${progress.length} steps)`);
    await screenSize(page, 720, 400, 1, `${name}: text screen`);

    await enter();
    await expectFrame(page, path.join(host, "wait-2.png"), PLAN_MS, `${name}-plan.png`, `${name}: plan view`);
    await screenSize(page, 640, 480, 2, `${name}: mode 112h`);

    await enter();
    await expectFrame(page, path.join(host, "wait-3.png"), PICTURE_MS, `${name}-picture.png`, `${name}: picture`);
    await page.screenshot({ path: path.join(work, `${name}-page.png`) });

    await enter();
    const bytes = await download(page, byButton, path.join(work, `${name}-GLINTO.BMP`));
    expectSameBytes(bytes, fs.readFileSync(path.join(host, "GLINTO.BMP")), `${name}: the downloaded GLINTO.BMP`);
    await page.waitForFunction(() => /has ended/.test(document.getElementById("status").textContent), null, { timeout: QUICK_MS });
    const status = await page.locator("#status").textContent();
    check(/^GLINTO\.COM has ended\. /.test(status), `${name}: the page ends with "${status}"`);
    await screenSize(page, 720, 400, 1, `${name}: text screen at the end`);
    check(wasmLoaded(opened) === "wdosbox-x-jspi.wasm", `${name}: the page loaded ${wasmLoaded(opened)}`);
    console.log(`${name}: the whole run took ${seconds(started)} s`);
  });
}

async function trapRuns(browser, origin) {
  // At the first wait: nothing written, nothing offered.
  await session(browser, origin, "trap at the first wait", DESKTOP, async ({ page }) => {
    await waitForPrompt(page, "trap");
    await trap(page);
    const note = await expectFailureShown(page, "trap at the first wait");
    check(note === "No GLINTO.BMP was written.", `trap at the first wait: the note says "${note}"`);
    check(await page.locator("#download").isHidden(), "trap at the first wait: a download is offered");
    pass("trap at the first wait: no file offered");
  });

  // With a GLINTO.BMP on the drive: still offered after the failure.
  await session(browser, origin, "trap after the file", DESKTOP, async ({ page }) => {
    await waitForPrompt(page, "trap after the file");
    const picture = fs.readFileSync(path.join(host, "GLINTO.BMP"));
    await (await worker(page)).evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      self.Module.FS.writeFile("/home/web_user/GLINTO.BMP", bytes);
    }, picture.toString("base64"));
    await page.locator("#download").waitFor({ state: "visible", timeout: QUICK_MS });
    await trap(page);
    const note = await expectFailureShown(page, "trap after the file");
    check(note === "GLINTO.BMP was written before the failure.", `trap after the file: the note says "${note}"`);
    const bytes = await download(page, false, path.join(work, "trap-GLINTO.BMP"));
    expectSameBytes(bytes, picture, "trap after the file: GLINTO.BMP still offered");
  });
}

// The emulator's worker fails as it starts, once the program is on its drive
// but before it runs: the page starts the emulator again, and the run goes on.
function failedStart(browser, origin) {
  let fetches = 0;
  const failure = `
self.addEventListener("message", (e) => {
  if (e.data && e.data.name === "wc-run") setTimeout(() => { throw new Error("failure made by the test"); });
});`;
  const setup = (context) =>
    context.route(/\/emulators\/wdosbox-x(-jspi)?\.js$/, async (route) => {
      // The first fetch is the page's; the second is the script of the worker.
      if (++fetches !== 2) return route.continue();
      const response = await route.fetch();
      return route.fulfill({ response, body: (await response.text()) + failure });
    });
  return session(browser, origin, "failed start", DESKTOP, async ({ page }) => {
    await waitForPrompt(page, "failed start");
    const statuses = await page.evaluate(() => window.__statuses);
    const again = statuses.find((s) => /failure made by the test.*Starting the emulator again \(2 of 3\)/.test(s));
    check(again, `failed start: the page did not say that it started the emulator again: ${statuses.join(" / ")}`);
    check(await page.locator("#message").isHidden(), "failed start: the page shows a failure");
    pass(`failed start: "${again}", then the program ran`);
  }, [], setup);
}

// A browser without stack switching for WebAssembly gets the other build of
// the emulator: the run as far as the plan view.
function otherBuild(browser, origin) {
  return session(browser, origin, "without JSPI", DESKTOP, async (opened) => {
    await waitForPrompt(opened.page, "without JSPI");
    await opened.page.keyboard.press("Enter");
    await expectFrame(opened.page, path.join(host, "wait-2.png"), PLAN_MS, "nojspi-plan.png", "without JSPI: plan view");
    check(wasmLoaded(opened) === "wdosbox-x.wasm", `without JSPI: the page loaded ${wasmLoaded(opened)}`);
    pass("without JSPI: the page ran wdosbox-x.wasm");
  }, [() => delete WebAssembly.Suspending]);
}

function noWebAssembly(browser, origin) {
  return session(browser, origin, "no WebAssembly", DESKTOP, async (opened) => {
    const message = opened.page.locator("#message");
    await message.waitFor({ state: "visible", timeout: QUICK_MS });
    const text = await message.textContent();
    check(/cannot run WebAssembly/.test(text), `no WebAssembly: the page says "${text}"`);
    check(wasmLoaded(opened) === "", "no WebAssembly: the emulator was loaded all the same");
    pass(`no WebAssembly: the page says "${text}"`);
  }, [() => delete globalThis.WebAssembly]);
}

async function main() {
  const started = Date.now();
  const watchdog = setTimeout(() => {
    console.error(`web: FAILED: the whole test took over ${WHOLE_MS / 1000} s`);
    process.exit(1);
  }, WHOLE_MS);
  fs.mkdirSync(work, { recursive: true });
  const { server, origin } = await serve();
  const executablePath = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    timeout: QUICK_MS,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  let failed = 0;
  const cases = {
    "no-wasm": () => noWebAssembly(browser, origin),
    "failed-start": () => failedStart(browser, origin),
    "no-jspi": () => otherBuild(browser, origin),
    trap: () => trapRuns(browser, origin),
    keyboard: () => wholeRun(browser, origin, "keyboard", DESKTOP, false),
    button: () => wholeRun(browser, origin, "button", PHONE, true),
  };
  // WEB_TEST_ONLY=name,...: some of them, while working on one.
  const only = (process.env.WEB_TEST_ONLY || "").split(",").filter((name) => name);
  try {
    for (const [name, run] of Object.entries(cases)) {
      if (only.length === 0 || only.includes(name)) await run();
    }
  } catch (e) {
    failed = 1;
    console.error(`web: FAILED: ${e instanceof Failure ? e.message : e.stack}`);
  } finally {
    await browser.close().catch(() => {});
    server.kill();
    clearTimeout(watchdog);
  }
  console.log(`web: the browser test took ${seconds(started)} s`);
  console.log(`web: ${passed} passed, ${failed} failed`);
  process.exit(failed);
}

main();
