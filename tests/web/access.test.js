// SPDX-License-Identifier: GPL-2.0-or-later
// The page for the keyboard and screen readers, and the lines it shows when something fails.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const s = require('./support');

let server, browser;
s.withChromium((started) => ({ server, browser } = started));

async function freshPage(query = '') {
  const context = await s.newContext(browser);
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(server.url + query);
  page.context = context;
  return page;
}

test('Tab and Shift+Tab move between the screen and the controls; the editor takes no Tab', async () => {
  const page = await freshPage();
  await s.programStarted(page);
  await s.waitForText(page, 'Play_Mode');
  const tree = await page.accessibility.snapshot({ interestingOnly: true });
  const names = [];
  const walk = (node) => { names.push(`${node.role}:${node.name}`); (node.children || []).forEach(walk); };
  walk(tree);
  assert.ok(names.some((n) => /^(img|image):Tonvera's screen/.test(n)), names.join('\n'));
  assert.ok(names.includes('button:Upload .BGX…') && names.includes('button:Upload panel.def…'), names.join('\n'));
  assert.ok(names.some((n) => /^heading:Tonvera/.test(n)), names.join('\n'));

  // Focus starts at the screen; Tab goes through the controls and back, Shift+Tab returns.
  const focused = () => page.evaluate(() => {
    const e = document.activeElement;
    return e.id || e.getAttribute('aria-label') || e.tagName;
  });
  const before = await s.textScreen(page);
  await page.keyboard.press('Tab');
  assert.strictEqual(await focused(), 'upload-bgx');
  await page.keyboard.press('Tab');
  assert.strictEqual(await focused(), 'upload-panel');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.strictEqual(await focused(), 'screen');
  // The screen shows where the focus is.
  assert.notStrictEqual(await page.$eval('#screen', (c) => getComputedStyle(c).boxShadow), 'none');
  await new Promise((r) => setTimeout(r, 300));
  assert.strictEqual(await s.textScreen(page), before);
  // Keys typed on the focused screen reach the editor.
  await page.keyboard.press('Escape');
  await s.waitForText(page, 'プログラムを終了しますか');
  await page.keyboard.press('n');
  assert.deepStrictEqual(page.errors, []);
  await s.closeSettled(page.context);
});

test('a bad ?machine= value: the page says the program ended, and why', async () => {
  const page = await freshPage('?machine=nonsense');
  await page.waitForFunction(() => tonveraPage.ended !== null);
  const notice = await page.$eval('#notice', (e) => e.textContent);
  assert.match(notice, /ended \(exit code 2\).*unknown TONVERA_MACHINE "nonsense"/);
  assert.strictEqual(await page.$eval('#loading', (e) => e.hidden), true);
  await s.closeSettled(page.context);
});

test('the page says what it is, how to begin, and under which licences', async () => {
  const page = await freshPage();
  await s.programStarted(page);
  const text = await page.$eval('#side', (e) => e.innerText);
  assert.match(text, /Click a key to hear it/);
  assert.match(text, /Play_Mode/);
  assert.match(text, /File_name.*ﾌｧｲﾙ_Save/s);
  assert.match(text, /GPL-2\.0-or-later/);
  assert.match(text, /Unifont.*GPL-2\+/s);
  const head = await page.evaluate(() => ({
    csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content,
    description: document.querySelector('meta[name="description"]').content,
    manifest: document.querySelector('link[rel="manifest"]').href,
  }));
  assert.match(head.csp, /script-src 'self' 'wasm-unsafe-eval'/);
  assert.ok(head.description.length > 20);
  const manifest = await page.evaluate((url) => fetch(url).then((r) => r.json()), head.manifest);
  assert.strictEqual(manifest.name, 'Tonvera');
  assert.ok(manifest.icons.length > 0);
  assert.deepStrictEqual(page.errors, []);
  await s.closeSettled(page.context);
});
