// SPDX-License-Identifier: GPL-2.0-or-later
// The sound as it reaches the speakers, with the browser's default autoplay policy: every node
// the page connects to the destination also feeds an analyser, read by the test.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const s = require('./support');

// Collects, for each context, the samples that reach its destination (those not silent).
function listen() {
  const connect = AudioNode.prototype.connect;
  window.heard = { samples: [], sampleRate: 0 };
  AudioNode.prototype.connect = function(target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode) {
      const context = target.context;
      const tap = context.createScriptProcessor(1024, 1, 1);
      window.heard.sampleRate = context.sampleRate;
      tap.onaudioprocess = (e) => {
        const block = e.inputBuffer.getChannelData(0);
        if (block.some((v) => v !== 0)) window.heard.samples.push(...block);
      };
      connect.call(this, tap);
      // A script processor runs only while it leads to the destination; its output is silence.
      connect.call(tap, target);
    }
    return result;
  };
}

// The frequency of a square wave from its rising edges (through a band round zero, which the
// band-limited edges' ripple does not cross back).
function frequency(samples, sampleRate) {
  const rising = [];
  let low = false;
  for (let i = 0; i < samples.length; i++) {
    if (samples[i] < -0.05) low = true;
    if (low && samples[i] > 0.05) {
      rising.push(i);
      low = false;
    }
  }
  if (rising.length < 3) return 0;
  return (rising.length - 1) * sampleRate / (rising[rising.length - 1] - rising[0]);
}

test('the first click on a key is heard, at its note, until its release', async () => {
  const server = await s.serve();
  const browser = await s.launch();
  try {
    const page = await browser.newPage();
    page.errors = [];
    page.on('pageerror', (e) => page.errors.push(e));
    page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
    await page.evaluateOnNewDocument(listen);
    await page.setViewport({ width: 1000, height: 700 });
    await page.goto(server.url);
    await s.programStarted(page);
    await s.waitForText(page, 'Play_Mode');
    // No sound before the user has done anything: the browser would not allow it.
    assert.strictEqual(await page.evaluate(() => tonveraPage.audio.context), null);
    // White key 6 (A3, 220 Hz) held for 300 ms: the very first press on the page.
    await s.click(page, 22 + 28 * 5, 220, 300);
    await page.waitForFunction(() => tonveraPage.tones.length >= 2);
    await new Promise((r) => setTimeout(r, 600));
    const { samples, sampleRate } = await page.evaluate(() => window.heard);
    const loud = samples.filter((v) => Math.abs(v) > 0.05).length;
    assert.ok(loud > 0, 'nothing was heard');
    const tone = await page.evaluate(() => tonveraPage.tones[0].frequency);
    const heard = frequency(samples, sampleRate);
    assert.ok(Math.abs(heard - tone) < tone * 0.02, `heard ${heard} Hz, the key's tone ${tone} Hz`);
    // It sounds from when the sound has started, within a few hundred milliseconds of the press,
    // to the release, as the tones were placed on the context's clock.
    const [on, off] = await page.evaluate(() => tonveraPage.tones.slice(0, 2).map((t) => t.sample / 44100));
    const press = await page.evaluate(() => tonveraPage.presses[0]);
    assert.ok(on - press < 0.3, `the tone started ${on - press} s after the press`);
    const first = samples.findIndex((v) => v !== 0);
    const last = samples.length - [...samples].reverse().findIndex((v) => v !== 0);
    const seconds = (last - first) / sampleRate;
    assert.ok(seconds > 0.15 && Math.abs(seconds - (off - on)) < 0.01,
              `heard for ${seconds} s, placed for ${off - on} s`);
    assert.match(await page.$eval('#notice', (e) => e.textContent), /^$/);
    assert.deepStrictEqual(page.errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
