// Child processes of the DOS tests: each one tracked, so that none outlives
// the tests (killed when the tests end, fail or are interrupted), and the
// DOSBox-X runs made again only when the emulator itself trapped.
"use strict";

const { spawn } = require("child_process");
const fs = require("fs");

const children = new Set();

function killAll() {
  for (const child of children) {
    try {
      child.kill("SIGKILL");
    } catch {
      // gone already
    }
  }
  children.clear();
}

process.on("exit", killAll);
for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15], ["SIGHUP", 1]]) {
  process.on(signal, () => {
    killAll();
    process.exit(128 + number);
  });
}

// run(COMMAND, ARGS, { cwd, env, input, limitMs, log, stdoutFile }): gives
// { code, signal, timedOut, output } once the process has ended; output is
// its standard output and error, also appended to the file `log` when
// given; standard output goes to `stdoutFile` alone when that is given. A
// process still running after limitMs is killed.
function run(command, args, options = {}) {
  return new Promise((resolve) => {
    const out = options.stdoutFile ? fs.openSync(options.stdoutFile, "w") : "pipe";
    const child = spawn(command, args, {
      cwd: options.cwd,
      env: options.env || process.env,
      stdio: [options.input === undefined ? "ignore" : "pipe", out, "pipe"],
    });
    if (out !== "pipe") fs.closeSync(out);
    children.add(child);
    let output = "";
    const take = (data) => {
      output += data;
      if (options.log) fs.appendFileSync(options.log, data);
    };
    if (child.stdout) child.stdout.on("data", take);
    child.stderr.on("data", take);
    if (options.input !== undefined) {
      // A program may end without reading all of its input.
      child.stdin.on("error", () => {});
      child.stdin.end(options.input);
    }
    let timedOut = false;
    const timer = options.limitMs
      ? setTimeout(() => {
          timedOut = true;
          child.kill("SIGKILL");
        }, options.limitMs)
      : null;
    child.on("error", (e) => take(`${command}: ${e.message}\n`));
    child.on("close", (code, signal) => {
      if (timer) clearTimeout(timer);
      children.delete(child);
      resolve({ code, signal, timedOut, output });
    });
  });
}

// The trap of the emulator (see dosboxx.js): exit code 3 with the trap's own
// message. Nothing else is made again.
const TRAP = "null function or function signature mismatch";
const trapped = (result) => result.code === 3 && result.output.includes(TRAP);

// runRetryingTraps(RUN_ONCE, ATTEMPTS, ON_RETRY): calls RUN_ONCE() (a
// promise of a run's result) until a run has not trapped, ATTEMPTS runs at
// most; ON_RETRY(ATTEMPT) is called before each run made again. Gives the
// last result.
async function runRetryingTraps(runOnce, attempts, onRetry) {
  let result;
  for (let attempt = 1; attempt <= attempts; attempt++) {
    if (attempt > 1) onRetry(attempt - 1);
    result = await runOnce();
    if (!trapped(result)) return result;
  }
  return result;
}

module.exports = { run, runRetryingTraps, trapped, TRAP, killAll };
