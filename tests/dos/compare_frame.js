#!/usr/bin/env node
// node compare_frame.js EXPECTED.png ACTUAL.png
//
// Compares two 640 x 480 screen pictures pixel by pixel, all of them. Exit
// code 0 when every pixel is equal, 1 otherwise, with the differences named.
// As a module: compareFrames(EXPECTED, ACTUAL) gives { ok, message }.
"use strict";

const fs = require("fs");
const { decodePng } = require("./png");

const WIDTH = 640;
const HEIGHT = 480;

const colour = (rgb, p) => `(${rgb[3 * p]}, ${rgb[3 * p + 1]}, ${rgb[3 * p + 2]})`;

function compareFrames(expectedFile, actualFile) {
  const pictures = [];
  for (const file of [expectedFile, actualFile]) {
    let picture;
    try {
      picture = decodePng(fs.readFileSync(file));
    } catch (e) {
      return { ok: false, message: `${file}: ${e.message}` };
    }
    if (picture.width !== WIDTH || picture.height !== HEIGHT) {
      return { ok: false, message: `${file}: ${picture.width} x ${picture.height}, not ${WIDTH} x ${HEIGHT}` };
    }
    pictures.push(picture.rgb);
  }
  const [expected, actual] = pictures;
  let differing = 0;
  const shown = [];
  const colours = new Set();
  for (let p = 0; p < WIDTH * HEIGHT; p++) {
    colours.add((expected[3 * p] << 16) | (expected[3 * p + 1] << 8) | expected[3 * p + 2]);
    if (expected[3 * p] === actual[3 * p] && expected[3 * p + 1] === actual[3 * p + 1] &&
        expected[3 * p + 2] === actual[3 * p + 2]) {
      continue;
    }
    ++differing;
    if (shown.length < 10) {
      shown.push(`  (${p % WIDTH}, ${Math.floor(p / WIDTH)}): expected ${colour(expected, p)}, got ${colour(actual, p)}`);
    }
  }
  if (differing > 0) {
    return {
      ok: false,
      message: `${actualFile}: ${differing} of ${WIDTH * HEIGHT} pixels differ from ${expectedFile}\n${shown.join("\n")}`,
    };
  }
  return { ok: true, message: `${actualFile}: all ${WIDTH * HEIGHT} pixels equal to ${expectedFile} (${colours.size} colours)` };
}

module.exports = { compareFrames };

if (require.main === module) {
  const [expectedFile, actualFile] = process.argv.slice(2);
  if (!expectedFile || !actualFile) {
    console.error("usage: compare_frame.js EXPECTED.png ACTUAL.png");
    process.exit(1);
  }
  const result = compareFrames(expectedFile, actualFile);
  (result.ok ? console.log : console.error)(result.message);
  process.exit(result.ok ? 0 : 1);
}
