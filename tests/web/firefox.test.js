// SPDX-License-Identifier: GPL-2.0-or-later
// The main cases in Debian's Firefox ESR, driven over WebDriver BiDi, with a sound device of its
// own: a private PulseAudio with a null sink, started here.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { PNG } = require('pngjs');
const puppeteer = require('puppeteer-core');
const s = require('./support');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const firefox = process.env.FIREFOX || '/usr/bin/firefox-esr';
const fixture = path.join(__dirname, 'fixtures/MeloFile.BGX');
const deviceButton = (group, button) => [[0, 64, 256, 512][group], 40 + 16 * button];
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tonvera-firefox-'));
const downloads = path.join(scratch, 'downloads');

let server, browser, pulse;
test.before(async () => {
  for (const dir of ['run', 'home', downloads]) fs.mkdirSync(path.resolve(scratch, dir), { recursive: true });
  const socket = path.join(scratch, 'native');
  pulse = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '-L', 'module-null-sink sink_name=null',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`], {
    env: Object.assign({}, process.env, { XDG_RUNTIME_DIR: path.join(scratch, 'run'), HOME: path.join(scratch, 'home') }),
    stdio: 'ignore',
  });
  for (let i = 0; i < 100 && !fs.existsSync(socket); i++) await sleep(50);
  assert.ok(fs.existsSync(socket), 'PulseAudio did not start');
  server = await s.serve();
  browser = await puppeteer.launch({
    product: 'firefox', protocol: 'webDriverBiDi', executablePath: firefox, headless: true,
    env: Object.assign({}, process.env, { PULSE_SERVER: `unix:${socket}` }),
    extraPrefsFirefox: {
      'browser.download.dir': downloads, 'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
    },
  });
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (pulse) pulse.kill();
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function open() {
  const page = await s.openTonvera(browser, server.url, { listen: true });
  await s.waitForText(page, 'Play_Mode');
  return page;
}

async function settle(page) {
  let before = await s.textScreen(page);
  for (;;) {
    await sleep(300);
    const now = await s.textScreen(page);
    if (now === before) return now;
    before = now;
  }
}

test('Firefox: the start screen is the native golden, and the first click is heard', async () => {
  const page = await open();
  await settle(page);
  const shown = await page.evaluate(() => {
    const m = tonveraPage.machineCanvas;
    return Array.from(m.getContext('2d').getImageData(0, 0, m.width, m.height).data);
  });
  const golden = PNG.sync.read(fs.readFileSync(path.join(s.root, 'tests/scenarios/editor/goldens/start.png')));
  let wrong = 0;
  for (let i = 0; i < golden.width * golden.height; i++) {
    if ([0, 1, 2].some((c) => shown[i * 4 + c] !== golden.data[i * 4 + c])) wrong++;
  }
  assert.strictEqual(wrong, 0, `${wrong} pixels differ from the golden`);
  await s.click(page, 22 + 28 * 5, 220, 300);
  // The browser may take a while to start its sound: the tones wait for it, and play.
  await s.heardTwoTones(page);
  // At its note, as long as it was held, from when the sound has started.
  const tap = await page.evaluate(() => window.heard);
  const heard = s.analyse(tap);
  const placed = await page.evaluate(() => JSON.stringify({ tones: tonveraPage.tones, through: window.heard.through,
    at: window.heard.blocks.map((b) => b.at) }));
  const [held, tone] = await page.evaluate(() => [(tonveraPage.tones[1].ms - tonveraPage.tones[0].ms) / 1000,
                                                   tonveraPage.tones[0].frequency]);
  assert.ok(Math.abs(heard.frequency - tone) < tone * 0.01, `heard ${heard.frequency} Hz, the key's tone ${tone} Hz (${placed})`);
  assert.ok(held > 0.25 && heard.seconds > held * 0.6 && heard.seconds < held + 0.1,
            `heard ${heard.seconds} s, held ${held} s`);
  // After a while without sound the context rests; the next click wakes it, which can take longer
  // than the press: the tone waits for it and keeps its length.
  await page.waitForFunction(() => tonveraPage.audio.resting, { timeout: 10000 });
  const first = heard.end;
  await s.click(page, 22 + 28 * 2, 220, 300);
  await s.heardTwoTones(page, 2);
  const again = s.analyse(await page.evaluate(() => window.heard), first + 0.5);
  const [heldAgain, toneAgain] = await page.evaluate(() => [(tonveraPage.tones[3].ms - tonveraPage.tones[2].ms) / 1000,
                                                             tonveraPage.tones[2].frequency]);
  assert.ok(Math.abs(again.frequency - toneAgain) < toneAgain * 0.01,
            `heard ${again.frequency} Hz after the rest, the key's tone ${toneAgain} Hz`);
  assert.ok(heldAgain > 0.25 && again.seconds > heldAgain * 0.6 && again.seconds < heldAgain + 0.1,
            `heard ${again.seconds} s after the rest, held ${heldAgain} s`);
  assert.strictEqual(await page.$eval('#notice', (e) => e.textContent), '');
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('Firefox: record, save, reload, load; upload and download', async () => {
  const page = await open();
  await s.click(page, ...deviceButton(1, 4));
  await sleep(400);
  await s.click(page, 22, 220);
  await s.click(page, 50, 220);
  await s.click(page, ...deviceButton(3, 2), 100);
  await page.waitForFunction(() => Module.tonveraFiles.names().includes('MeloFile.BGX') &&
                                   !Module.tonveraFiles.pending());
  const recorded = (await settle(page)).split('\n').slice(16, 19);
  await page.reload();
  await s.programStarted(page);
  await s.waitForText(page, 'Play_Mode');
  await s.click(page, ...deviceButton(1, 4));
  await sleep(400);
  await s.click(page, ...deviceButton(3, 1));
  await s.waitForText(page, 'ﾛｰﾄﾞ!');
  assert.deepStrictEqual((await settle(page)).split('\n').slice(16, 19).map((r) => r.slice(0, 8)),
                         recorded.map((r) => r.slice(0, 8)));

  // The file as the chooser gives it. puppeteer-core 22 over WebDriver BiDi can neither set a file
  // input (uploadFile) nor answer a file chooser, so the test puts the file in the input and sends
  // the change event the chooser would send; the real chooser path is taken in Chromium
  // (files.test.js, through uploadFile).
  await page.$eval('#open-bgx', (input, bytes) => {
    const chosen = new DataTransfer();
    chosen.items.add(new File([new Uint8Array(bytes)], 'Uploaded.bgx'));
    input.files = chosen.files;
    input.dispatchEvent(new Event('change'));
  }, Array.from(fs.readFileSync(fixture)));
  await page.waitForFunction(() => tonveraPage.uploaded === 1);
  await page.waitForSelector('#files button[aria-label="Download Uploaded.BGX"]');
  await page.click('#files button[aria-label="Download Uploaded.BGX"]');
  const file = path.join(downloads, 'Uploaded.BGX');
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await sleep(100);
  assert.deepStrictEqual(fs.readFileSync(file), fs.readFileSync(fixture));
  assert.deepStrictEqual(page.errors, []);
  await page.close();
});

test('Firefox without a sound device: one line says so, and the editor goes on silent', async () => {
  const silent = await puppeteer.launch({
    product: 'firefox', protocol: 'webDriverBiDi', executablePath: firefox, headless: true,
    env: Object.assign({}, process.env, { PULSE_SERVER: `unix:${path.join(scratch, 'nothing-here')}` }),
  });
  try {
    const page = await silent.newPage();
    await page.setViewport({ width: 1000, height: 700 });
    await page.goto(server.url);
    await s.programStarted(page);
    await s.waitForText(page, 'Play_Mode');
    await s.click(page, 22, 220, 100);
    await page.waitForFunction(() => /No sound/.test(document.getElementById('notice').textContent),
                               { timeout: 10000 });
    assert.match(await page.$eval('#notice', (e) => e.textContent), /^No sound: .*goes on without it\.$/);
    await s.click(page, ...deviceButton(1, 1));
    await s.waitForText(page, '110=>');
  } finally {
    await silent.close();
  }
});
