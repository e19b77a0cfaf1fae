// SPDX-License-Identifier: GPL-2.0-or-later
// The whole machine screen on the viewports users have: in the viewport without scrolling, each
// machine pixel the same number of device pixels, and reached by a click or a tap at either end.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { PNG } = require('pngjs');
const s = require('./support');

let server, browser;
s.withChromium((started) => ({ server, browser } = started));

async function open(viewport) {
  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, server.url, { viewport });
  await s.waitForText(page, 'Play_Mode');
  page.closeAll = () => s.closeSettled(context);
  return page;
}

const canvasBox = (page) => page.evaluate(() => {
  const r = document.getElementById('screen').getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
           viewWidth: document.documentElement.clientWidth, viewHeight: window.innerHeight,
           scrollY: window.scrollY, scale: tonveraPage.scale };
});

const viewports = [
  { name: 'a phone upright', width: 390, height: 844, hasTouch: true, isMobile: true },
  { name: 'a phone on its side', width: 844, height: 390, hasTouch: true, isMobile: true },
  { name: 'a small window', width: 800, height: 600 },
  { name: 'a 4K screen', width: 3840, height: 2160 },
];
for (const { name, ...viewport } of viewports) {
  test(`the whole screen on ${name} (${viewport.width}×${viewport.height}), both ends within reach`, async () => {
    const page = await open(viewport);
    const box = await canvasBox(page);
    assert.strictEqual(box.scrollY, 0);
    assert.ok(box.left >= 0 && box.top >= 0 && box.right <= box.viewWidth && box.bottom <= box.viewHeight,
              `the screen at ${JSON.stringify(box)}`);
    assert.ok(Math.abs(box.width / box.height - 640 / 400) < 0.01, `${box.width}×${box.height}`);
    // As large as fits: no whole-number scale would, and a fraction leaves no more than a pixel.
    if (box.scale < 1) {
      assert.ok(box.viewWidth - box.width < 12 || box.viewHeight - box.height < 12, JSON.stringify(box));
    } else {
      assert.ok(Number.isInteger(box.scale) && (box.viewHeight - 8) / 400 < box.scale + 1, JSON.stringify(box));
    }
    const press = async (x, y) => {
      const p = await s.canvasPoint(page, x, y);
      if (viewport.hasTouch) {
        await page.touchscreen.tap(p.x, p.y);
        await new Promise((r) => setTimeout(r, 150));
      } else {
        await s.click(page, x, y, 60);
      }
    };
    // The rightmost key, the C on the far right, sounds its note.
    await press(22 + 28 * 21, 220);
    await page.waitForFunction(() => tonveraPage.tones.length >= 2);
    assert.deepStrictEqual(await page.evaluate(() => tonveraPage.tones.slice(0, 2).map((t) => t.on)), [1, 0]);
    // The leftmost command, Base_Freq, asks for its value.
    await press(64, 56);
    await s.waitForText(page, '110=>');
    assert.deepStrictEqual(page.errors, []);
    await page.closeAll();
  });
}

// Windows' usual scalings: the screen in whole device pixels, each machine pixel a square of them.
for (const deviceScaleFactor of [1.25, 1.5]) {
  test(`even pixels at a device pixel ratio of ${deviceScaleFactor}`, async () => {
    const page = await open({ width: 1280, height: 800, deviceScaleFactor });
    const box = await canvasBox(page);
    const k = box.scale;
    assert.ok(Number.isInteger(k) && k >= 1, `scale ${k}`);
    const left = box.left * deviceScaleFactor, top = box.top * deviceScaleFactor;
    assert.ok(Number.isInteger(left) && Number.isInteger(top),
              `the screen starts at device pixel ${left},${top}`);
    assert.strictEqual(Math.round(box.width * deviceScaleFactor), 640 * k);
    const machine = await page.evaluate(() => {
      const m = tonveraPage.machineCanvas;
      return Array.from(m.getContext('2d').getImageData(0, 0, m.width, m.height).data);
    });
    // What the screen shows, in device pixels.
    const shot = PNG.sync.read(await page.screenshot({ type: 'png' }));
    const x0 = Math.round(left), y0 = Math.round(top);
    let wrong = 0, first = '';
    for (let y = 0; y < 400 * k; y++) {
      for (let x = 0; x < 640 * k; x++) {
        const at = ((y0 + y) * shot.width + x0 + x) * 4;
        const from = (Math.floor(y / k) * 640 + Math.floor(x / k)) * 4;
        if (shot.data[at] !== machine[from] || shot.data[at + 1] !== machine[from + 1] ||
            shot.data[at + 2] !== machine[from + 2]) {
          if (!wrong++) first = `${x},${y}`;
        }
      }
    }
    assert.strictEqual(wrong, 0, `${wrong} device pixels differ from their machine pixel, the first at ${first}`);
    await page.closeAll();
  });
}
