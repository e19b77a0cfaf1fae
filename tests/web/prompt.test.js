// SPDX-License-Identifier: GPL-2.0-or-later
// What the program writes while it waits at a prompt is on the canvas within a frame: each digit
// typed at PlayTempo's prompt shows before Enter, pixel for pixel as the native build dumps it.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const s = require('./support');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let server, browser;
s.withChromium((started) => ({ server, browser } = started));

// Device pixels x0..x1, y0..y1 (exclusive) where the canvas differs from a dumped picture.
async function canvasDiffers(page, picture, x0, x1, y0, y1) {
  const shown = await page.evaluate((a, b, c, d) => Array.from(
      document.getElementById('screen').getContext('2d').getImageData(a, c, b - a, d - c).data),
  x0, x1, y0, y1);
  const out = [];
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1 && out.length < 8; x++) {
      const at = ((y - y0) * (x1 - x0) + (x - x0)) * 4, want = (y * picture.width + x) * 4;
      if ([0, 1, 2].some((c) => shown[at + c] !== picture.data[want + c])) out.push(`${x},${y}`);
    }
  }
  return out;
}

test('digits typed at a prompt show before Enter, as natively', async () => {
  const native = s.runHeadless('native', 'wait 100\n' + s.script.clickButton(1, 4) + 'wait 300\n' +
      s.script.clickButton(2, 2) + 'type 96\nwait 100\nsnapshot typed\nkey enter\nwait 100\n' +
      s.script.quit());
  assert.strictEqual(native.status, 0, native.stderr);
  const typed = PNG.sync.read(fs.readFileSync(path.join(native.dumps, 'typed.png')));
  fs.rmSync(native.work, { recursive: true });

  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, server.url);
  await s.waitForText(page, 'Play_Mode');
  await s.click(page, 64, 104);
  await sleep(300);
  await s.click(page, 256, 72);
  await sleep(300);
  // Text row 5 from column 40: "  120=>" and the digits.
  const x0 = 39 * 8, y0 = 4 * 16;
  await page.keyboard.type('9');
  await sleep(100);
  assert.deepStrictEqual(await canvasDiffers(page, typed, x0, x0 + 8 * 8, y0, y0 + 16), []);
  assert.notDeepStrictEqual(await canvasDiffers(page, typed, x0 + 8 * 8, x0 + 9 * 8, y0, y0 + 16), []);
  await page.keyboard.type('6');
  await sleep(100);
  assert.deepStrictEqual(await canvasDiffers(page, typed, x0, x0 + 9 * 8, y0, y0 + 16), []);
  await page.keyboard.press('Enter');
  assert.deepStrictEqual(page.errors, []);
  await s.closeSettled(context);
});
