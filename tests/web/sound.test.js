// SPDX-License-Identifier: GPL-2.0-or-later
// The sound as it reaches the speakers, with the browser's default autoplay policy: every node
// the page connects to the destination also feeds an analyser, read by the test.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const s = require('./support');

test('the first click on a key is heard, at its note, as long as it was held', async () => {
  const server = await s.serve();
  const browser = await s.launch();
  try {
    const page = await s.loadTonvera(browser, server.url, { listen: true });
    // Until the press, the test only looks on: nothing it does counts as the user's.
    await s.waitQuietly(page, `window.tonveraPage && tonveraPage.frames > 0 && Module.calledRun &&
        tonveraPage.audio.context !== null &&
        Module.UTF8ToString(Module._tonveraTextScreen()).includes('Play_Mode')`);
    // No sound before the user has done anything: the browser would not allow it.
    assert.strictEqual(await s.quietly(page, 'navigator.userActivation.hasBeenActive'), false);
    assert.strictEqual(await s.quietly(page, 'tonveraPage.audio.context.state'), 'suspended');
    // White key 6 (A3, 220 Hz) held for 300 ms: the very first press on the page.
    const box = await s.quietly(page, `(() => { const r = document.getElementById('screen').getBoundingClientRect();
        return [r.left, r.top, r.width / 640]; })()`);
    await page.mouse.move(box[0] + (22 + 28 * 5 + 0.5) * box[2], box[1] + 220.5 * box[2]);
    await page.mouse.down();
    await new Promise((r) => setTimeout(r, 300));
    await page.mouse.up();
    // The browser may take a while to start its sound: the tones wait for it, and play.
    await s.heardTwoTones(page);
    const heard = s.analyse(await page.evaluate(() => window.heard));
    assert.ok(heard.seconds > 0, 'nothing was heard');
    const tone = await page.evaluate(() => tonveraPage.tones[0].frequency);
    assert.ok(Math.abs(heard.frequency - tone) < tone * 0.01, `heard ${heard.frequency} Hz, the key's tone ${tone} Hz`);
    // It sounds from when the sound has started, soon after the press, to about the release (the
    // first press also waits for the browser to start its sound).
    const [on, held] = await page.evaluate(() => [tonveraPage.tones[0].sample / 44100,
      (tonveraPage.tones[1].ms - tonveraPage.tones[0].ms) / 1000]);
    const press = await page.evaluate(() => tonveraPage.presses[0]);
    assert.ok(on - press < 0.3, `the tone started ${on - press} s after the press`);
    assert.ok(held > 0.25 && heard.seconds > held * 0.6 && heard.seconds < held + 0.1,
              `heard for ${heard.seconds} s, held ${held} s`);
    // After a while without sound the context rests; the next click wakes it, and its tone waits
    // for it and keeps its length.
    await page.waitForFunction(() => tonveraPage.audio.resting, { timeout: 10000 });
    await s.click(page, 22 + 28 * 2, 220, 300);
    await s.heardTwoTones(page, 2);
    const again = s.analyse(await page.evaluate(() => window.heard), heard.end + 0.5);
    const [heldAgain, toneAgain] = await page.evaluate(() => [(tonveraPage.tones[3].ms - tonveraPage.tones[2].ms) / 1000,
                                                               tonveraPage.tones[2].frequency]);
    assert.ok(Math.abs(again.frequency - toneAgain) < toneAgain * 0.01,
              `heard ${again.frequency} Hz after the rest, the key's tone ${toneAgain} Hz`);
    assert.ok(heldAgain > 0.25 && again.seconds > heldAgain * 0.6 && again.seconds < heldAgain + 0.1,
              `heard for ${again.seconds} s after the rest, held ${heldAgain} s`);
    assert.match(await page.$eval('#notice', (e) => e.textContent), /^$/);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
