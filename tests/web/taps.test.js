// SPDX-License-Identifier: GPL-2.0-or-later
// Fast taps in the page, as a touchpad gives them: press and release with no time between, one
// tap right behind another. In record mode every one is a note of the saved file, downloaded as
// a user downloads it. The browser keeps its default autoplay policy: sound starts at the first
// tap, as for a user.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const s = require('./support');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const tapCount = 40;

let server, browser;
s.withChromium((started) => ({ server, browser } = started));

// The press and the release go out together, with nothing awaited between them: the page takes
// both before the program's next poll.
async function tap(page, x, y) {
  const p = await s.canvasPoint(page, x, y);
  await page.mouse.move(p.x, p.y);
  await Promise.all([page.mouse.down(), page.mouse.up()]);
}

// The notes of a melody file: each begins with its letter (the tempo phrase holds none).
function notes(text) {
  return (text.match(/[A-G]/g) || []).length;
}

// At the sound time the editor starts with (5 ms) each tap has sounded before the next comes; at
// Melo_Time 30 the next taps come while the key before still sounds, and the press and release of
// each are taken together.
for (const soundTime of [null, 30]) {
  test(`${tapCount} taps back to back in record mode are ${tapCount} notes of the saved file` +
       (soundTime ? `, at Melo_Time ${soundTime}` : ''), async () => {
    const context = await s.newContext(browser);
    const page = await s.openTonvera(context, server.url);
    await s.waitForText(page, 'Play_Mode');
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tonvera-taps-'));
    try {
      const cdp = await browser.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior',
                     { behavior: 'allow', downloadPath: downloads, browserContextId: context.id });
      if (soundTime) {
        await s.click(page, 64, 72);
        await sleep(300);
        await page.keyboard.type(String(soundTime));
        await page.keyboard.press('Enter');
        await sleep(300);
      }
      // Play_Mode: edit & record.
      await s.click(page, 64, 104);
      await sleep(400);
      for (let i = 0; i < tapCount; i++) await tap(page, 22 + 28 * (i % 20), 220);
      // ﾌｧｲﾙ_Save, held as a click is, once the taps have sounded.
      await sleep(soundTime ? soundTime * tapCount + 500 : 500);
      await s.click(page, 512, 72, 300);
      await page.waitForFunction(() => Module.tonveraFiles.names().includes('MeloFile.BGX') &&
                                       !Module.tonveraFiles.pending(), { timeout: 10000 });
      await page.click('button[aria-label="Download MeloFile.BGX"]');
      const file = path.join(downloads, 'MeloFile.BGX');
      for (let waited = 0; !fs.existsSync(file) && waited < 10000; waited += 100) await sleep(100);
      assert.ok(fs.existsSync(file), 'no download');
      const saved = fs.readFileSync(file, 'latin1');
      assert.strictEqual(notes(saved), tapCount, saved);
      assert.deepStrictEqual(page.errors, []);
    } finally {
      await s.closeSettled(context);
      fs.rmSync(downloads, { recursive: true, force: true });
    }
  });
}
