// SPDX-License-Identifier: GPL-2.0-or-later
// The folder a user can trust: what IndexedDB refuses is reported, a name leaving the folder is
// refused, files can be deleted, an upload asks before it replaces, and the page opens offline.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const s = require('./support');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fixture = path.join(__dirname, 'fixtures/MeloFile.BGX');
const deviceButton = (group, button) => [[0, 64, 256, 512][group], 40 + 16 * button];
const row = async (page, n) => (await s.textScreen(page)).split('\n')[n - 1];

let server, browser;
s.withChromium((started) => ({ server, browser } = started));

async function freshPage() {
  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, server.url);
  await s.waitForText(page, 'Play_Mode');
  page.context = context;
  return page;
}

// Record mode, two notes, the file name typed (when given), then the save button.
async function recordAndSave(page, fileName) {
  await s.click(page, ...deviceButton(1, 4));
  await sleep(400);
  if (fileName !== undefined) {
    await s.click(page, ...deviceButton(2, 1));
    await s.waitForText(page, '=>');
    await page.keyboard.type(fileName);
    await page.keyboard.press('Enter');
    await sleep(300);
  }
  await s.click(page, 22, 220);
  await s.click(page, 50, 220);
  await s.click(page, ...deviceButton(3, 2), 100);
  await sleep(600);
}

const dialogs = (page, answer) => {
  const seen = [];
  page.on('dialog', (d) => {
    seen.push(d.message());
    if (answer) d.accept(); else d.dismiss();
  });
  return seen;
};

test('the file controls wait until the program runs', async () => {
  const context = await s.newContext(browser);
  const page = await context.newPage();
  // The program's code held back: the page is there, the program is not.
  await page.setRequestInterception(true);
  page.on('request', (r) => (/tonvera-[0-9a-f]+\.wasm$/.test(r.url()) ? null : r.continue()));
  await page.goto(server.url);
  await page.waitForSelector('#upload-bgx');
  assert.deepStrictEqual(await page.$$eval('#controls button', (b) => b.map((e) => e.disabled)), [true, true]);
  assert.match(await page.$eval('#loading', (e) => (e.hidden ? '' : e.textContent)), /Loading/);
  await s.closeSettled(context);
});

test('a write IndexedDB refuses fails the save and the upload, where the user sees it', async () => {
  const context = await s.newContext(browser);
  const page = await context.newPage();
  const refusal = await page.evaluateOnNewDocument(() => {
    IDBObjectStore.prototype.put = function() {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
  });
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(server.url);
  await s.programStarted(page);
  await s.waitForText(page, 'Play_Mode');
  await recordAndSave(page);
  assert.match(await row(page, 3), /保存できません MeloFile\.BGX: No space left on/);
  // The save counter stays at 0.
  assert.strictEqual((await row(page, 5)).slice(71, 76), '    0');
  const input = await page.$('#open-bgx');
  await input.uploadFile(fixture);
  await page.waitForFunction(() => tonveraPage.storeFailures > 0);
  assert.match(await page.$eval('#status', (e) => e.textContent), /MeloFile\.BGX could not be stored.*QuotaExceededError/);
  assert.strictEqual(await page.evaluate(() => tonveraPage.uploaded), 0);
  // What was reported as not stored is indeed not there after a reload.
  await page.removeScriptToEvaluateOnNewDocument(refusal.identifier);
  await page.reload();
  await s.programStarted(page);
  assert.deepStrictEqual(await page.evaluate(() => Module.tonveraFiles.names()), []);
  await s.closeSettled(context);
});

test('a typed name that leads out of the folder fails the save as a file that cannot be written', async () => {
  for (const name of ['../up', '/top']) {
    const page = await freshPage();
    await recordAndSave(page, name);
    const escaped = name.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
    assert.match(await row(page, 3), new RegExp(`保存できません ${escaped}\\.BGX: Permission denied`));
    assert.strictEqual((await row(page, 5)).slice(71, 76), '    0');
    const outside = await page.evaluate(() => Module.FS.readdir('/').filter((n) => /BGX/i.test(n)));
    assert.deepStrictEqual(outside, []);
    // The editor goes on: a name in the folder saves.
    await s.click(page, ...deviceButton(2, 1));
    await s.waitForText(page, '=>');
    await page.keyboard.type('Kept');
    await page.keyboard.press('Enter');
    await sleep(300);
    await s.click(page, ...deviceButton(3, 2), 100);
    await page.waitForFunction(() => Module.tonveraFiles.names().includes('Kept.BGX'));
    assert.strictEqual((await row(page, 5)).slice(71, 76), '    1');
    await s.closeSettled(page.context);
  }
});

test('the folder lists each file with its size; Delete removes one, for good', async () => {
  const page = await freshPage();
  await page.$('#open-bgx').then((i) => i.uploadFile(fixture));
  await page.waitForFunction(() => tonveraPage.uploaded === 1);
  await recordAndSave(page, 'Second');
  await page.waitForFunction(() => document.querySelectorAll('#files li').length === 2);
  const listed = await page.$$eval('#files li', (items) => items.map((li) => li.textContent));
  const size = fs.statSync(fixture).size;
  assert.match(listed[0], new RegExp(`^MeloFile\\.BGX${size.toLocaleString('en')} bytesDownloadDelete$`));
  assert.match(listed[1], /^Second\.BGX\d+ bytesDownloadDelete$/);
  const asked = dialogs(page, true);
  await page.click('#files button[aria-label="Delete MeloFile.BGX"]');
  await page.waitForFunction(() => !Module.tonveraFiles.names().includes('MeloFile.BGX') &&
                                   !Module.tonveraFiles.pending());
  assert.deepStrictEqual(asked, ['Delete MeloFile.BGX from the folder?']);
  await page.reload();
  await s.programStarted(page);
  assert.deepStrictEqual(await page.evaluate(() => Module.tonveraFiles.names()), ['Second.BGX']);
  await s.closeSettled(page.context);
});

test('Download saves the file as the folder holds it', async () => {
  const page = await freshPage();
  await page.$('#open-bgx').then((i) => i.uploadFile(fixture));
  await page.waitForFunction(() => tonveraPage.uploaded === 1);
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tonvera-download-'));
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir,
                                                   browserContextId: page.context.id });
  await page.click('#files button[aria-label="Download MeloFile.BGX"]');
  const file = path.join(dir, 'MeloFile.BGX');
  for (let i = 0; i < 100 && !fs.existsSync(file); i++) await sleep(100);
  assert.deepStrictEqual(fs.readFileSync(file), fs.readFileSync(fixture));
  await cdp.detach();
  fs.rmSync(dir, { recursive: true });
  await s.closeSettled(page.context);
});

test('an upload takes the .BGX extension, and asks before it replaces a file', async () => {
  const page = await freshPage();
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tonvera-upload-'));
  const lower = path.join(dir, 'MeloFile.bgx');
  fs.writeFileSync(lower, 'p:\r\nT120\r\nO4C4\r\n;\r\n');
  const input = await page.$('#open-bgx');
  await input.uploadFile(lower);
  await page.waitForFunction(() => tonveraPage.uploaded === 1);
  assert.deepStrictEqual(await page.evaluate(() => Module.tonveraFiles.names()), ['MeloFile.BGX']);
  // The same name again, answered No: the file stays as it was; then Yes: it is replaced.
  let asked = dialogs(page, false);
  await input.uploadFile(fixture);
  await page.waitForFunction(() => /Nothing uploaded/.test(document.getElementById('status').textContent));
  assert.deepStrictEqual(asked, ['MeloFile.BGX is in the folder already. Replace it?']);
  const read = () => page.evaluate(() => new TextDecoder().decode(Module.tonveraFiles.read('MeloFile.BGX')));
  assert.match(await read(), /O4C4/);
  page.removeAllListeners('dialog');
  asked = dialogs(page, true);
  await input.uploadFile(fixture);
  await page.waitForFunction(() => tonveraPage.uploaded === 2);
  assert.strictEqual(asked.length, 1);
  assert.strictEqual(await read(), fs.readFileSync(fixture, 'latin1'));
  // Load with the default name finds it.
  await s.click(page, ...deviceButton(1, 4));
  await sleep(400);
  await s.click(page, ...deviceButton(3, 1));
  await s.waitForText(page, 'ﾛｰﾄﾞ!');
  fs.rmSync(dir, { recursive: true });
  await s.closeSettled(page.context);
});

test('with the network gone, a reload opens the editor and its files', async () => {
  const own = await s.serve();
  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, own.url);
  await s.waitForText(page, 'Play_Mode');
  await recordAndSave(page, 'Offline');
  await page.waitForFunction(() => Module.tonveraFiles.names().includes('Offline.BGX') &&
                                   !Module.tonveraFiles.pending());
  // The service worker has the files once it is active.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await own.close();
  await page.reload();
  await s.programStarted(page);
  await s.waitForText(page, 'Play_Mode');
  assert.deepStrictEqual(await page.evaluate(() => Module.tonveraFiles.names()), ['Offline.BGX']);
  assert.deepStrictEqual(page.errors, []);
  await s.closeSettled(context);
});

test('a new version of the page replaces the old one whole, in its cache too', async () => {
  // The page in a folder of its own, which then becomes the next version.
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tonvera-version-'));
  for (const f of fs.readdirSync(s.pageDir)) fs.copyFileSync(path.join(s.pageDir, f), path.join(dir, f));
  const own = await s.serve(dir);
  const context = await s.newContext(browser);
  const page = await s.openTonvera(context, own.url);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const cacheOf = () => page.evaluate(async () => {
    const keys = await caches.keys();
    return { keys, files: keys.length === 1 ? (await (await caches.open(keys[0])).keys()).length : 0 };
  });
  const before = await cacheOf();
  assert.strictEqual(before.keys.length, 1);
  // The next build: another cache name, a page that says so.
  const worker = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
  fs.writeFileSync(path.join(dir, 'sw.js'), worker.replace(before.keys[0], before.keys[0] + '-next'));
  const index = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  fs.writeFileSync(path.join(dir, 'index.html'), index.replace('<title>Tonvera</title>', '<title>Tonvera next</title>'));
  await page.reload();
  assert.strictEqual(await page.title(), 'Tonvera next');
  await page.waitForFunction((old) => caches.keys().then((k) => k.length === 1 && k[0] !== old), {}, before.keys[0]);
  const after = await cacheOf();
  assert.deepStrictEqual(after.keys, [before.keys[0] + '-next']);
  assert.strictEqual(after.files, before.files);
  await s.closeSettled(context);
  await own.close();
  fs.rmSync(dir, { recursive: true });
});
