// SPDX-License-Identifier: GPL-2.0-or-later
// The page in Debian's chromium, headless: what the user sees and hears, and the files that stay,
// against the native build's goldens and runs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const s = require('./support');

const goldens = {
  start: path.join(s.root, 'tests/scenarios/editor/goldens/start.png'),
  afterShell: path.join(s.root, 'tests/scenarios/commands/goldens/after_shell.png'),
  panel: path.join(s.root, 'tests/scenarios/editor/goldens/panel.png'),
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let server, browser;
s.withChromium((started) => ({ server, browser } = started));

// Each case in a browser profile of its own: an empty IndexedDB.
async function freshPage() {
  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, server.url);
  page.closeAll = () => s.closeSettled(context);
  return page;
}

// The machine's picture, after checking that the canvas shows it whole, each machine pixel a
// square of the page's scale in device pixels.
async function canvasPixels(page) {
  const shown = await page.evaluate(() => {
    const pixels = (c) => Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    const c = document.getElementById('screen'), m = tonveraPage.machineCanvas;
    return { width: m.width, height: m.height, rgba: pixels(m), scale: tonveraPage.scale,
             canvas: { width: c.width, height: c.height, rgba: pixels(c) } };
  });
  assert.ok(Number.isInteger(shown.scale) && shown.scale >= 1, `scale ${shown.scale}`);
  assert.deepStrictEqual([shown.canvas.width, shown.canvas.height],
                         [shown.width * shown.scale, shown.height * shown.scale]);
  for (let y = 0; y < shown.canvas.height; y++) {
    for (let x = 0; x < shown.canvas.width; x++) {
      const at = (y * shown.canvas.width + x) * 4;
      const from = (Math.floor(y / shown.scale) * shown.width + Math.floor(x / shown.scale)) * 4;
      for (let c = 0; c < 3; c++) {
        if (shown.canvas.rgba[at + c] !== shown.rgba[from + c]) {
          assert.fail(`canvas pixel ${x},${y} is not machine pixel ${from / 4 % shown.width},${Math.floor(from / 4 / shown.width)}`);
        }
      }
    }
  }
  return shown;
}

// Where the canvas differs from a golden picture, as "x,y" of the first few pixels.
function differences(shown, goldenFile) {
  const golden = PNG.sync.read(fs.readFileSync(goldenFile));
  assert.deepStrictEqual([shown.width, shown.height], [golden.width, golden.height]);
  const out = [];
  for (let i = 0; i < golden.width * golden.height && out.length < 10; i++) {
    for (let c = 0; c < 3; c++) {
      if (shown.rgba[i * 4 + c] !== golden.data[i * 4 + c]) {
        out.push(`${i % golden.width},${Math.floor(i / golden.width)}`);
        break;
      }
    }
  }
  return out;
}

async function screenRows(page, first, last) {
  const rows = (await s.textScreen(page)).split('\n');
  return rows.slice(first - 1, last);
}

// Waits until the screen has been the same for a while: the program has answered.
async function settle(page, ms = 300) {
  let before = await s.textScreen(page);
  for (;;) {
    await sleep(ms);
    const now = await s.textScreen(page);
    if (now === before) return now;
    before = now;
  }
}

const deviceButton = (group, button) => [[0, 64, 256, 512][group], 40 + 16 * button];
const whiteKey = (key) => [22 + 28 * (key - 1), 220];

async function enterRecordMode(page) {
  await s.click(page, ...deviceButton(1, 4));
  await sleep(400);
}

async function moveMouse(page, x, y) {
  const p = await page.evaluate((dx, dy) => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return { x: r.left + (dx + 0.5) * r.width / c.width, y: r.top + (dy + 0.5) * r.height / c.height };
  }, x, y);
  await page.mouse.move(p.x, p.y);
}

test('the start screen is the native golden, pixel for pixel', async () => {
  const page = await freshPage();
  await s.waitForText(page, 'Play_Mode');
  await settle(page);
  assert.deepStrictEqual(differences(await canvasPixels(page), goldens.start), []);
  // Nothing changes at the idle editor, so nothing is drawn.
  const frames = await page.evaluate(() => tonveraPage.frames);
  await sleep(1500);
  assert.strictEqual(await page.evaluate(() => tonveraPage.frames), frames);
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
});

test('python3 -m http.server serves the page as well', async () => {
  const { spawn } = require('node:child_process');
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', s.pageDir]);
  try {
    const port = await new Promise((resolve, reject) => {
      server.stdout.on('data', (d) => {
        const m = /port (\d+)/.exec(d.toString());
        if (m) resolve(m[1]);
      });
      server.on('exit', () => reject(new Error('the server ended')));
    });
    const context = await s.newContext(browser);
    const page = await s.openTonvera(context, `http://127.0.0.1:${port}/`);
    await s.waitForText(page, 'Play_Mode');
    assert.deepStrictEqual(page.errors, []);
    await s.closeSettled(context);
  } finally {
    server.kill();
  }
});

test('clicks on keys give the native tone sequence', async () => {
  const holds = [[22, 220, 100], [250, 220, 300], [36, 160, 150]];
  const native = s.runHeadless('native', 'wait 50\n' + holds.map(([x, y, ms]) => `click ${x} ${y} ${ms}\nwait 200\n`).join('') + s.script.quit());
  assert.strictEqual(native.status, 0, native.stderr);
  const expected = s.parseToneLog(fs.readFileSync(path.join(native.dumps, 'tones.log'), 'latin1'));
  assert.strictEqual(expected.length, 6);

  const page = await freshPage();
  for (const [x, y, ms] of holds) {
    await s.click(page, x, y, ms);
    await sleep(200);
  }
  await page.waitForFunction((n) => tonveraPage.tones.length >= n, {}, expected.length);
  await sleep(300);
  const placed = await page.evaluate(() => tonveraPage.tones);
  const sequence = (tones) => tones.map((t) => (t.on ? `on ${t.frequency}` : 'off'));
  assert.deepStrictEqual(sequence(placed), sequence(expected));
  // A press sounds as long as it was held, give or take what a loaded machine delays.
  for (let i = 0; i < 3; i++) {
    const held = (placed[2 * i + 1].sample - placed[2 * i].sample) / 44.1;
    assert.ok(held >= holds[i][2] - 5 && held < holds[i][2] + 150, `tone ${i} held ${held} ms`);
  }
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
  fs.rmSync(native.work, { recursive: true });
});

test('on a larger touch screen the canvas scales by whole steps, and a tap is a click', async () => {
  const context = await s.newContext(browser);
  const page = await context.newPage();
  await page.setViewport({ width: 1700, height: 1000, hasTouch: true, isMobile: false });
  await page.goto(server.url);
  await s.programStarted(page);
  const size = await page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
  assert.deepStrictEqual(size, [1280, 800]);
  const p = await page.evaluate(() => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.left + 250.5 * 2, y: r.top + 220.5 * 2 };
  });
  await page.touchscreen.tap(p.x, p.y);
  await page.waitForFunction(() => tonveraPage.tones.length >= 2);
  const tones = await page.evaluate(() => tonveraPage.tones.map((t) => (t.on ? `on ${t.frequency}` : 'off')));
  assert.deepStrictEqual(tones.slice(0, 2), ['on 294', 'off']);
  await s.closeSettled(context);
});

test('the worklet renders the native samples of a tone sequence, within 1 LSB', async () => {
  const native = s.runHeadless('native', 'wait 50\nclick 22 220 100\nwait 30\nclick 250 220 300\nclick 36 160 150\nwait 100\n' + s.script.quit());
  assert.strictEqual(native.status, 0, native.stderr);
  const tones = s.parseToneLog(fs.readFileSync(path.join(native.dumps, 'tones.log'), 'latin1'));
  const expected = s.wavSamples(path.join(native.dumps, 'audio.wav'));
  assert.ok(tones.length >= 6 && expected.some((v) => v !== 0));
  const changes = tones.map((t) => ({
    sample: Math.floor((Math.round(t.ms * 1000) * 44100 + 500000) / 1000000), on: t.on ? 1 : 0,
    frequency: t.frequency,
  }));

  const page = await freshPage();
  const rendered = await page.evaluate(async (list, length) => {
    const offline = new OfflineAudioContext(1, length, 44100);
    await offline.audioWorklet.addModule(tonveraPage.files['tone-worklet.js']);
    const wasm = await (await fetch(tonveraPage.files['tone.wasm'])).arrayBuffer();
    const node = new AudioWorkletNode(offline, 'tonvera-tone', {
      numberOfInputs: 0, outputChannelCount: [1], processorOptions: { wasm, changes: list },
    });
    node.connect(offline.destination);
    const buffer = await offline.startRendering();
    return Array.from(buffer.getChannelData(0), (v) => Math.round(v * 32768));
  }, changes, expected.length);
  let worst = 0;
  for (let i = 0; i < expected.length; i++) worst = Math.max(worst, Math.abs(rendered[i] - expected[i]));
  assert.ok(worst <= 1, `largest difference ${worst}`);
  await page.closeAll();
  fs.rmSync(native.work, { recursive: true });
});

test('record, save, reload the page, load: the same grid', async () => {
  const context = await s.newContext(browser);
  let page = await s.openTonvera(context, server.url);
  await enterRecordMode(page);
  await s.click(page, ...whiteKey(1));
  await s.click(page, 610, 140);
  await s.click(page, ...whiteKey(2));
  await s.click(page, ...deviceButton(3, 2), 400);
  await page.waitForFunction(() => Module.tonveraFiles.names().includes('MeloFile.BGX') &&
                                   !Module.tonveraFiles.pending());
  const recorded = await screenRows(page, 17, 22);
  assert.strictEqual(recorded[0].slice(2, 8), 'O4  O4');
  const saved = await page.evaluate(() => Array.from(Module.tonveraFiles.read('MeloFile.BGX')));

  // Leaving the page asks nothing: everything saved is already in IndexedDB.
  const dialogs = [];
  page.on('dialog', (d) => { dialogs.push(d.type()); d.dismiss(); });
  await page.reload();
  await s.programStarted(page);
  assert.deepStrictEqual(dialogs, []);
  assert.deepStrictEqual(await page.evaluate(() => Array.from(Module.tonveraFiles.read('MeloFile.BGX'))), saved);
  await s.waitForText(page, 'Play_Mode');
  await enterRecordMode(page);
  await s.click(page, ...deviceButton(3, 1));
  await sleep(500);
  await moveMouse(page, 400, 300);
  await settle(page);
  assert.deepStrictEqual(await screenRows(page, 17, 22), recorded);
  await s.closeSettled(context);
});

test('an uploaded .BGX loads, and plays as natively, each change on its sample', async () => {
  const fixture = path.join(__dirname, 'fixtures/MeloFile.BGX');
  const native = s.runHeadless('native', 'wait 100\n' + s.script.clickButton(1, 4) + 'wait 300\n' +
      s.script.clickButton(3, 1) + 'wait 500\n' + s.script.clickButton(2, 4) + 'wait 3000\n' + s.script.quit(),
  { 'MeloFile.BGX': fs.readFileSync(fixture) });
  assert.strictEqual(native.status, 0, native.stderr);
  const expected = s.parseToneLog(fs.readFileSync(path.join(native.dumps, 'tones.log'), 'latin1'));
  assert.ok(expected.length >= 4);

  const page = await freshPage();
  const input = await page.$('#open-bgx');
  await input.uploadFile(fixture);
  await page.waitForFunction(() => tonveraPage.uploaded === 1);
  await enterRecordMode(page);
  await s.click(page, ...deviceButton(3, 1));
  await sleep(500);
  await settle(page);
  const rows = await screenRows(page, 17, 19);
  assert.deepStrictEqual(rows.map((r) => r.padEnd(80).slice(2, 8)), ['O5  O5', 'C R D ', '8.8 8 ']);

  await s.click(page, ...deviceButton(2, 4));
  await page.waitForFunction((n) => tonveraPage.tones.length >= n, { timeout: 10000 }, expected.length);
  await sleep(300);
  const placed = await page.evaluate(() => tonveraPage.tones);
  const sequence = (tones) => tones.map((t) => (t.on ? `on ${t.frequency}` : 'off'));
  assert.deepStrictEqual(sequence(placed), sequence(expected));
  // The notes are timed by the program's waits: on the AudioContext's clock each change lies
  // where machine time says, to the sample.
  for (let i = 1; i < placed.length; i++) {
    const machine = (placed[i].ms - placed[0].ms) * 44.1;
    assert.ok(Math.abs(placed[i].sample - placed[0].sample - machine) <= 1,
              `change ${i}: ${placed[i].sample - placed[0].sample} samples, machine time ${machine}`);
  }
  // Each note and rest as long as natively; the headless clock adds 0.5 ms for each poll of the
  // program between its waits, which real time does not.
  for (let i = 1; i < placed.length; i++) {
    const length = (placed[i].sample - placed[i - 1].sample) / 44.1;
    const nativeLength = expected[i].ms - expected[i - 1].ms;
    assert.ok(Math.abs(length - nativeLength) <= 3, `step ${i}: ${length} ms, natively ${nativeLength} ms`);
  }
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
  fs.rmSync(native.work, { recursive: true });
});

test('after a stall of the page the tones are placed afresh, never in the past', async () => {
  const page = await freshPage();
  await page.evaluate(() => Module.tonveraFiles.write('MeloFile.BGX',
      new TextEncoder().encode('p:\r\nT150\r\nO5' + 'C8D8E8F8'.repeat(6) + '\r\n;\r\n')));
  await enterRecordMode(page);
  await s.click(page, ...deviceButton(3, 1));
  await sleep(500);
  await s.click(page, ...deviceButton(2, 4));
  await page.waitForFunction(() => tonveraPage.tones.length >= 6);
  // As a background tab whose timers wake once a second.
  const before = await page.evaluate(() => {
    const t = performance.now();
    while (performance.now() - t < 1000);
    return tonveraPage.tones.length;
  });
  await page.waitForFunction(() => tonveraPage.tones.length >= 30, { timeout: 10000 });
  const tones = (await page.evaluate(() => tonveraPage.tones)).slice(before);
  // The context's clock moves in steps of its output buffer (its base latency); the generator
  // itself counts every change that came after its frame had been rendered.
  const step = await page.evaluate(() => tonveraPage.audio.context.baseLatency * 44100);
  for (const [i, t] of tones.entries()) {
    assert.ok(t.sample >= t.placedAt * 44100 - step, `change ${before + i} placed ${t.sample}, the clock at ${t.placedAt * 44100}`);
  }
  // A change that came late to the generator teaches the page the lead it needs: the last ten
  // came in time.
  await sleep(600);
  const late = await page.evaluate(() => tonveraPage.audio.lateSamples);
  const lastTen = tones.slice(-10).map((t) => t.sample);
  assert.deepStrictEqual(late.filter((sample) => lastTen.some((t) => Math.abs(t - sample) <= 1)), []);
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
});

test('an uploaded panel.def sets the buttons from the next start, as natively', async () => {
  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, server.url);
  const input = await page.$('#open-panel');
  await input.uploadFile(path.join(__dirname, 'fixtures/panel.def'));
  await page.waitForFunction(() => tonveraPage.uploaded === 1 && !Module.tonveraFiles.pending());
  await page.reload();
  await s.programStarted(page);
  await s.waitForText(page, 'Play_Mode');
  await s.click(page, 64, 104);
  await sleep(400);
  await settle(page);
  assert.deepStrictEqual(differences(await canvasPixels(page), goldens.panel), []);
  await s.closeSettled(context);
});

test('the MsDos button fails as natively when no editor starts, and the editor goes on', async () => {
  const page = await freshPage();
  await enterRecordMode(page);
  await s.click(page, ...whiteKey(1));
  await s.click(page, ...deviceButton(3, 3));
  await sleep(600);
  await moveMouse(page, 400, 300);
  await settle(page);
  assert.deepStrictEqual(differences(await canvasPixels(page), goldens.afterShell), []);
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
});

test('text from an input method reaches the prompt as Shift JIS, as natively', async () => {
  const prompt = 'wait 100\n' + s.script.clickButton(1, 1) + 'wait 200\ntype ２２０ｶﾅ音\nwait 100\n' +
      'snapshot typed\nkey enter\nwait 300\n' + s.script.quit();
  const native = s.runHeadless('native', prompt);
  const expected = fs.readFileSync(path.join(native.dumps, 'typed.txt'), 'utf8').split('\n')[3];
  assert.match(expected, /110=>２２０ｶﾅ音/);

  const page = await freshPage();
  await s.click(page, ...deviceButton(1, 1));
  await s.waitForText(page, '110=>');
  await page.keyboard.type('２２０');
  // An input method composes the word and then commits it.
  const cdp = await page.target().createCDPSession();
  await cdp.send('Input.imeSetComposition', { text: 'ｶﾅおん', selectionStart: 4, selectionEnd: 4 });
  await cdp.send('Input.insertText', { text: 'ｶﾅ音' });
  await cdp.detach();
  await s.waitForText(page, 'ｶﾅ音');
  assert.strictEqual((await screenRows(page, 4, 4))[0], expected);
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
  fs.rmSync(native.work, { recursive: true });
});

test('ESC y ends the program cleanly', async () => {
  const page = await freshPage();
  await s.waitForText(page, 'Play_Mode');
  await page.keyboard.press('Escape');
  await sleep(200);
  await page.keyboard.press('y');
  await page.waitForFunction(() => tonveraPage.ended !== null);
  assert.strictEqual(await page.evaluate(() => tonveraPage.ended), 0);
  assert.match(await page.$eval('#notice', (e) => e.textContent), /ended/);
  assert.deepStrictEqual(page.errors, []);
  await page.closeAll();
});
