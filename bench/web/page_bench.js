// SPDX-License-Identifier: GPL-2.0-or-later
// The page in headless chromium, measured as its user meets it, each figure beside its reference:
//   weight      the files a visit loads, raw and gzipped (as a static server would send them)
//   first frame navigation to the first frame on the canvas, and to the complete start screen
//   idle        processor time of all the browser's processes over 20 s at the idle editor,
//               beside the same browser showing an empty page
//   click-tone  a press on a piano key to its tone's first sample on the AudioContext's clock,
//               beside the context's own output latency
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const s = require('../../tests/web/support');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (v, digits = 1) => v.toFixed(digits);
// What the page must meet: its weight gzipped (bytes), navigation to the first frame and a click
// to its tone on the AudioContext's clock (medians, milliseconds).
const weightTarget = 400000;
const firstFrameTarget = 250;
const clickToneTarget = 12;

// Every file of the page's folder: a first visit loads them all (the service worker caches the
// ones the page itself does not ask for).
function weight() {
  const files = fs.readdirSync(s.pageDir).sort();
  console.log('page weight (bytes)                  raw      gzip -9');
  let raw = 0, gz = 0;
  for (const f of files) {
    const bytes = fs.readFileSync(path.join(s.pageDir, f));
    // A gzipped file is sent as it is.
    const g = f.endsWith('.gz') ? bytes.length : zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gz += g;
    console.log(`  ${f.padEnd(30)} ${String(bytes.length).padStart(9)} ${String(g).padStart(9)}`);
  }
  const whole = fs.statSync('/usr/share/unifont/unifont_jp.hex').size;
  const wholeGz = zlib.gzipSync(fs.readFileSync('/usr/share/unifont/unifont_jp.hex'), { level: 9 }).length;
  console.log(`  ${'total'.padEnd(30)} ${String(raw).padStart(9)} ${String(gz).padStart(9)}` +
              ` (${fmt(gz / 1000)} KB, ${fmt(gz / weightTarget, 3)} of the ${weightTarget / 1000} KB target)`);
  console.log(`  reference: the whole unifont_jp.hex ${whole} raw, ${wholeGz} gzipped`);
}

// CPU seconds (user + system) of a process and its descendants, from /proc: all of them, and
// the renderers alone (where the page runs).
function processTreeSeconds(rootPid) {
  const ticks = Number(require('node:child_process').execSync('getconf CLK_TCK').toString());
  const children = new Map();
  const times = new Map();
  const renderers = new Set();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      times.set(Number(entry), (Number(fields[11]) + Number(fields[12])) / ticks);
      if (fs.readFileSync(`/proc/${entry}/cmdline`, 'latin1').includes('--type=renderer')) {
        renderers.add(Number(entry));
      }
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // The process ended while being read.
    }
  }
  let total = 0, renderer = 0;
  const stack = [rootPid];
  while (stack.length) {
    const pid = stack.pop();
    total += times.get(pid) || 0;
    if (renderers.has(pid)) renderer += times.get(pid) || 0;
    stack.push(...(children.get(pid) || []));
  }
  return { total, renderer };
}

// In a browser of its own, so nothing else it did is counted.
async function idleShare(url, seconds) {
  const browser = await s.launch();
  const page = await browser.newPage();
  await page.goto(url);
  if (url !== 'about:blank') {
    await page.waitForFunction(() => window.tonveraPage && tonveraPage.frames > 0 && Module.calledRun);
  }
  await sleep(12000);  // past the sound's and the typing caret's rest after start-up
  const pid = browser.process().pid;
  const before = processTreeSeconds(pid);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const after = processTreeSeconds(pid);
  const wall = (Date.now() - t0) / 1000;
  await browser.close();
  return { total: (after.total - before.total) / wall * 100, renderer: (after.renderer - before.renderer) / wall * 100 };
}

async function firstFrame(browser, url, runs) {
  const frames = [], screens = [], empty = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForFunction(() => window.Module && Module.calledRun && tonveraPage.frames > 0 &&
        Module.UTF8ToString(Module._tonveraTextScreen()).includes('Play_Mode'));
    const [frame, screen] = await page.evaluate(() => [tonveraPage.firstFrameAt, performance.now()]);
    frames.push(frame);
    screens.push(screen);
    // Beside it, an empty page from the same server: navigation to its first paint.
    await page.goto(url + 'empty.html');
    empty.push(await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() =>
      requestAnimationFrame(() => resolve(performance.now()))))));
    await context.close();
  }
  return { frame: median(frames), screen: median(screens), frames, empty: median(empty) };
}

async function clickToTone(browser, url, clicks) {
  const context = await browser.createBrowserContext();
  const page = await s.openTonvera(context, url);
  // The first press wakes the sound; the clicks measured come after it.
  await s.click(page, 22, 220, 80);
  await page.waitForFunction(() => tonveraPage.audio.ready);
  const latencies = [];
  for (let i = 0; i < clicks; i++) {
    // Sometimes after the sound has rested, as a user's first note after a pause.
    await sleep(i % 3 === 0 ? 3500 : 300);
    const before = await page.evaluate(() => tonveraPage.tones.length);
    await s.click(page, 22 + 28 * (i % 7), 220, 80);
    await page.waitForFunction((n) => tonveraPage.tones.length > n && tonveraPage.tones[n].placedAt !== null, {}, before);
    latencies.push(await page.evaluate((n) => {
      const press = tonveraPage.presses[tonveraPage.presses.length - 1];
      return (tonveraPage.tones[n].sample / 44100 - press) * 1000;
    }, before));
  }
  const latency = await page.evaluate(() => [tonveraPage.audio.context.baseLatency,
    tonveraPage.audio.context.outputLatency, tonveraPage.audio.late, tonveraPage.audio.extraLead]);
  await context.close();
  return { latencies, baseLatency: latency[0] * 1000, outputLatency: latency[1] * 1000, late: latency[2],
           extraLead: latency[3] / 44.1 };
}

(async () => {
  weight();
  // The empty page beside the editor's, in a folder of its own served the same way.
  const emptyDir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'tonvera-bench-'));
  for (const f of fs.readdirSync(s.pageDir)) fs.copyFileSync(path.join(s.pageDir, f), path.join(emptyDir, f));
  fs.writeFileSync(path.join(emptyDir, 'empty.html'), '<!doctype html><title>empty</title>');
  const server = await s.serve(emptyDir);
  const browser = await s.launch();
  try {
    const f = await firstFrame(browser, server.url, 5);
    console.log(`navigation to first frame: median ${fmt(f.frame)} ms (runs: ${f.frames.map((v) => fmt(v, 0)).join(', ')}),` +
                ` ${fmt(f.frame / firstFrameTarget, 3)} of the ${firstFrameTarget} ms target;` +
                ` to the complete start screen ${fmt(f.screen)} ms; an empty page's first paint ${fmt(f.empty)} ms`);
    const blank = await idleShare('about:blank', 20);
    const idle = await idleShare(server.url, 20);
    console.log(`idle processor over 20 s, % of a core: the idle editor ${fmt(idle.total, 2)} in all the` +
                ` browser's processes, ${fmt(idle.renderer, 2)} in the page's renderer; an empty page` +
                ` ${fmt(blank.total, 2)} and ${fmt(blank.renderer, 2)}`);
    const c = await clickToTone(browser, server.url, 12);
    console.log(`click to tone on the AudioContext clock: median ${fmt(median(c.latencies))} ms` +
                ` (${fmt(median(c.latencies) / clickToneTarget, 3)} of the ${clickToneTarget} ms target), ` +
                `worst ${fmt(Math.max(...c.latencies))} ms (${c.latencies.map((v) => fmt(v, 0)).join(', ')});` +
                ` the context's base latency ${fmt(c.baseLatency)} ms, output latency ${fmt(c.outputLatency)} ms;` +
                ` changes late to the generator ${c.late}, the page's extra lead ${fmt(c.extraLead)} ms`);
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(emptyDir, { recursive: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
