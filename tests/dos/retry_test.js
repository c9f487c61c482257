// The retry of the DOSBox-X runs: only a run that ends with exit code 3 and
// the trap's own message is made again; any other result, right or wrong,
// is the run's result at once. Stand-in runs are real processes.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { run, runRetryingTraps, TRAP } = require("./runs");

// A process that prints TEXT to standard error and ends with CODE.
const fake = (code, text) => () =>
  run(process.execPath, ["-e", `process.stderr.write(${JSON.stringify(text)}); process.exit(${code})`]);

const cases = [
  { what: "exit code 3 without the trap's message", code: 3, text: "emulator failed: unreachable\n", runs: 1 },
  { what: "exit code 4 with the trap's message", code: 4, text: `emulator failed: ${TRAP}\n`, runs: 1 },
  { what: "exit code 2 (a time-out) with the trap's message", code: 2, text: `${TRAP}\n`, runs: 1 },
  { what: "exit code 0 with the trap's message", code: 0, text: `${TRAP}\n`, runs: 1 },
  { what: "exit code 3 with the trap's message", code: 3, text: `dosbox-x: emulator failed: ${TRAP}\n`, runs: 3 },
];
for (const c of cases) {
  test(`retry: ${c.what}: ${c.runs === 1 ? "not made again" : `made again, ${c.runs} runs in all`}`, async () => {
    let runs = 0;
    const retries = [];
    const result = await runRetryingTraps(
      () => {
        ++runs;
        return fake(c.code, c.text)();
      },
      3,
      (n) => retries.push(n),
    );
    assert.equal(runs, c.runs);
    assert.deepEqual(retries, c.runs === 1 ? [] : [1, 2]);
    assert.equal(result.code, c.code, "the last run's exit code is the result");
  });
}

test("retry: a trap, then a wrong result: the wrong result is the result", async () => {
  const results = [fake(3, TRAP), fake(1, "a wrong result\n")];
  let runs = 0;
  const result = await runRetryingTraps(() => results[runs++](), 3, () => {});
  assert.equal(runs, 2);
  assert.equal(result.code, 1);
  assert.match(result.output, /a wrong result/);
});

test("run: a process over its time limit is killed and said so", async () => {
  const result = await run(process.execPath, ["-e", "setInterval(() => {}, 1000)"], { limitMs: 300 });
  assert.equal(result.timedOut, true);
  assert.equal(result.signal, "SIGKILL");
});
