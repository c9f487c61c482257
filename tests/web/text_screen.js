// Reading the emulated text screen (mode 03h as the emulator shows it:
// 720 x 400 pixels, 80 x 25 cells of 9 x 16) without a font of its own: the
// glyphs are learnt from the rows whose text is known from standard output.
"use strict";

const WIDTH = 720;
const HEIGHT = 400;
const COLUMNS = 80;
const CELL_WIDTH = 9;
const CELL_HEIGHT = 16;
const ROWS = HEIGHT / CELL_HEIGHT;

// The pixels of one cell, as a string that compares by value.
function cell(screen, column, row) {
  let bytes = "";
  for (let y = 0; y < CELL_HEIGHT; y++) {
    const start = ((row * CELL_HEIGHT + y) * WIDTH + column * CELL_WIDTH) * 3;
    bytes += screen.rgb.toString("latin1", start, start + CELL_WIDTH * 3);
  }
  return bytes;
}

const blank = (pixels) => /^\0*$/.test(pixels);

// Whether the screen shows the prompt "Press ENTER" (with no line end) on the
// line after the text of `stdoutText`, the standard output so far, whose last
// lines stand in the rows above it. Gives { ok, why }.
function showsPrompt(screen, stdoutText) {
  if (screen.width !== WIDTH || screen.height !== HEIGHT) {
    return { ok: false, why: `a ${screen.width} x ${screen.height} screen, not text` };
  }
  const cells = [];
  let last = -1;
  for (let row = 0; row < ROWS; row++) {
    cells.push([]);
    for (let column = 0; column < COLUMNS; column++) {
      const pixels = cell(screen, column, row);
      cells[row].push(pixels);
      if (!blank(pixels)) last = row;
    }
  }
  if (last < 0) return { ok: false, why: "an empty screen" };
  const prompt = cells[last];
  // "Press ENTER": ten glyphs and a blank; the cursor may stand after them.
  for (let column = 0; column < COLUMNS; column++) {
    if (column === 11) continue;
    const wanted = column < 11 && column !== 5;
    if (blank(prompt[column]) === wanted) return { ok: false, why: `row ${last} is not 11 characters long` };
  }
  if (prompt[3] !== prompt[4] || prompt[6] !== prompt[9]) {
    return { ok: false, why: `row ${last} does not repeat its letters as "Press ENTER" does` };
  }
  const letters = [0, 1, 2, 3, 6, 7, 8, 10].map((c) => prompt[c]);
  if (new Set(letters).size !== letters.length) return { ok: false, why: `row ${last} has too few different letters` };

  // The rows above hold the last lines of standard output: they teach the
  // glyphs, and every one of them must agree with its text.
  const lines = stdoutText.replace(/\r/g, "").split("\n");
  lines.pop(); // the line being written, not ended yet
  const shown = Math.min(last, lines.length);
  if (shown === 0) return { ok: false, why: "no standard output above the prompt" };
  const glyphs = new Map();
  for (let i = 0; i < shown; i++) {
    const row = last - shown + i;
    const text = lines[lines.length - shown + i].padEnd(COLUMNS).slice(0, COLUMNS);
    for (let column = 0; column < COLUMNS; column++) {
      const ch = text[column];
      const pixels = cells[row][column];
      if ((ch === " ") !== blank(pixels)) {
        return { ok: false, why: `row ${row}, column ${column} does not show the standard output's "${ch}"` };
      }
      if (ch === " ") continue;
      if (glyphs.has(ch) && glyphs.get(ch) !== pixels) {
        return { ok: false, why: `"${ch}" is drawn in two ways in the rows above the prompt` };
      }
      glyphs.set(ch, pixels);
    }
  }
  const expected = "Press ENTER";
  for (let column = 0; column < expected.length; column++) {
    const ch = expected[column];
    if (ch === " ") continue;
    for (const [known, pixels] of glyphs) {
      if ((known === ch) !== (pixels === prompt[column])) {
        return { ok: false, why: `column ${column} of the prompt row is not "${ch}" as the rows above draw it` };
      }
    }
  }
  for (const ch of "res") {
    if (!glyphs.has(ch)) return { ok: false, why: `no "${ch}" above the prompt to check it by` };
  }
  return { ok: true, why: `"Press ENTER" in row ${last}, below ${shown} lines of standard output` };
}

module.exports = { showsPrompt };
