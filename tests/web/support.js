// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser tests share: a static server for the page, Debian's chromium, and a page
// opened on it with the program started.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const test = require('node:test');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '../..');
const pageDir = process.env.TONVERA_PAGE_DIR || path.join(root, 'build-web/page');
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.gz': 'application/gzip', '.css': 'text/css', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// A static server on 127.0.0.1 with a free port, as any static server serves the page.
function serve(dir = pageDir) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({
      server, url: `http://127.0.0.1:${server.address().port}/`,
      close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

// The browsers as they come: their default autoplay policy (sound only after a gesture). Muted,
// which silences the speakers only: the audio graph runs and can be measured.
function launch() {
  const args = ['--mute-audio'];
  // The sandbox needs user namespaces that a root process (CI) does not get.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
  });
}

// Waits until the program has drawn its first frame.
function programStarted(page) {
  return page.waitForFunction(() => window.tonveraPage && tonveraPage.frames > 0 &&
      window.Module && Module.calledRun);
}

// Puppeteer evaluates as if the user had acted on the page (which lets sound start); these
// evaluate and wait as an onlooker, for the tests of what the page does before the user acts.
async function quietly(page, expression) {
  if (!page.quietSession) page.quietSession = await page.target().createCDPSession();
  const answer = await page.quietSession.send('Runtime.evaluate',
                                              { expression, returnByValue: true, userGesture: false });
  if (answer.exceptionDetails) throw new Error(answer.exceptionDetails.text);
  return answer.result.value;
}
async function waitQuietly(page, expression, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!(await quietly(page, expression))) {
    if (Date.now() > end) throw new Error(`waited in vain for ${expression}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Opens the page, its errors kept in page.errors; with listen, what reaches the speakers is
// listened to from the start (see listen below).
async function loadTonvera(browser, url,
                           { viewport = { width: 1000, height: 700 }, listen: hear = false } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  if (hear) await page.evaluateOnNewDocument(listen);
  await page.setViewport(viewport);
  await page.goto(url);
  return page;
}

// The same, waiting until the program has drawn its first frame. The sound starts with the first
// press or key, as a user's does.
async function openTonvera(browser, url, options = {}) {
  const page = await loadTonvera(browser, url, options);
  await programStarted(page);
  return page;
}

// The text screen as the dumps' NAME.txt shows it.
function textScreen(page) {
  return page.evaluate(() => Module.UTF8ToString(Module._tonveraTextScreen()));
}

async function waitForText(page, text, timeout = 5000) {
  await page.waitForFunction((t) => Module.UTF8ToString(Module._tonveraTextScreen()).includes(t),
                             { timeout }, text);
}

// Device pixel x, y on the canvas to a point on the page.
async function canvasPoint(page, x, y) {
  return page.evaluate((dx, dy) => {
    const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.left + (dx + 0.5) * r.width / tonveraPage.deviceWidth,
             y: r.top + (dy + 0.5) * r.height / tonveraPage.deviceHeight };
  }, x, y);
}

async function click(page, x, y, holdMs = 40) {
  const p = await canvasPoint(page, x, y);
  await page.mouse.move(p.x, p.y);
  await page.mouse.down();
  await new Promise((r) => setTimeout(r, holdMs));
  await page.mouse.up();
  await new Promise((r) => setTimeout(r, 40));
}

module.exports = { root, pageDir, serve, launch, programStarted, quietly, waitQuietly, loadTonvera, openTonvera, textScreen, waitForText, canvasPoint, click };

// Runs Tonvera headless on a script in a fresh work folder: the native build's program, or under
// node the web build's. Gives the work folder, the dump folder and the exit status.
const { spawnSync } = require('node:child_process');
const os = require('node:os');
const nativeTonvera = process.env.TONVERA_NATIVE || path.join(root, 'build/apps/tonvera');
const nodeTonvera = process.env.TONVERA_NODE || path.join(root, 'build-web/apps/tonvera.js');

function runHeadless(which, script, files = {}, extraEnv = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tonvera-web-'));
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(work, name), bytes);
  fs.writeFileSync(path.join(work, 'script.txt'), script);
  const dumps = path.join(work, 'dumps');
  const env = Object.assign({}, process.env, {
    TONVERA_HOST: 'headless', TONVERA_SCRIPT: path.join(work, 'script.txt'), TONVERA_DUMP: dumps,
  }, extraEnv);
  const [command, args] = which === 'native' ? [nativeTonvera, []]
      : [process.execPath, ['--no-experimental-fetch', nodeTonvera]];
  const run = spawnSync(command, args, { cwd: work, env, encoding: 'latin1', timeout: 120000 });
  return { work, dumps, status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// "T on F" / "T off" lines of a tone log as {ms, on, frequency}.
function parseToneLog(text) {
  return text.split('\n').filter((l) => l.trim()).map((l) => {
    const [ms, what, frequency] = l.trim().split(/\s+/);
    return { ms: Number(ms), on: what === 'on', frequency: what === 'on' ? Number(frequency) : 0 };
  });
}

// The samples of a 16-bit mono WAV file.
function wavSamples(file) {
  const bytes = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'data') {
      return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
    }
    at += 8 + size;
  }
  throw new Error(`${file} has no data chunk`);
}

// Script pieces, as the native scenario tests drive the editor.
const script = {
  clickButton: (group, button, holdMs = 40) =>
    `click ${[0, 64, 256, 512][group]} ${40 + 16 * button} ${holdMs}\nwait 100\n`,
  clickWhiteKey: (key) => `click ${22 + 28 * (key - 1)} 220\nwait 60\n`,
  clickRestKey: () => 'click 610 140\nwait 60\n',
  quit: () => 'wait 100\nkey esc\nwait 100\nkey y\n',
};

Object.assign(module.exports, { nativeTonvera, nodeTonvera, runHeadless, parseToneLog, wavSamples, script });

// The sound that reaches the speakers: every node the page connects to the destination also
// feeds a script processor that keeps what it hears (run in the page before its scripts).
function listen() {
  const connect = AudioNode.prototype.connect;
  window.heard = { blocks: [], sampleRate: 0, through: 0 };
  AudioNode.prototype.connect = function(target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode) {
      const tap = target.context.createScriptProcessor(1024, 1, 1);
      window.heard.sampleRate = target.context.sampleRate;
      // A block the busy page misses is missing here, so each keeps the time it plays at.
      tap.onaudioprocess = (e) => {
        window.heard.through = e.playbackTime + e.inputBuffer.duration;
        const block = e.inputBuffer.getChannelData(0);
        if (block.some((v) => v !== 0)) window.heard.blocks.push({ at: e.playbackTime, samples: Array.from(block) });
      };
      connect.call(this, tap);
      // A script processor runs only while it leads to the destination; its output is silence.
      connect.call(tap, target);
    }
    return result;
  };
}

// What was heard: from the first sound to the last (seconds), and the frequency of the square
// wave from the median distance of its rising edges (through a band round zero, which the
// band-limited edges' ripple does not cross back).
function analyse({ blocks, sampleRate }, from = 0) {
  const periods = [];
  let start = null, end = null;
  for (const { at, samples } of blocks.filter((b) => b.at >= from)) {
    let low = false, rising = null;
    samples.forEach((v, i) => {
      if (v !== 0) {
        if (start === null) start = at + i / sampleRate;
        end = at + i / sampleRate;
      }
      if (v < -0.05) low = true;
      if (low && v > 0.05) {
        if (rising !== null) periods.push(i - rising);
        rising = i;
        low = false;
      }
    });
  }
  periods.sort((a, b) => a - b);
  const period = periods[Math.floor(periods.length / 2)];
  return { seconds: start === null ? 0 : end - start, frequency: period ? sampleRate / period : 0,
           end: end === null ? 0 : end };
}
// Waits until the tap has heard two tone changes of the page (from the first'th on) and a while
// after them. A script processor's playback time runs ahead of what it has heard by its buffer
// and, in Firefox, by every delay of the page's main thread so far: the while allows for those.
function heardTwoTones(page, first = 0) {
  return page.waitForFunction((i) => tonveraPage.tones.length >= i + 2 && tonveraPage.audio.ready &&
      window.heard.through > tonveraPage.tones[i + 1].sample / 44100 + 0.5, { timeout: 20000 }, first);
}
// Closes a browser context once its pages' service workers have settled: closing one that is
// still installing can leave the driver's sessions in disorder.
async function closeSettled(context) {
  for (const page of await context.pages()) {
    await page.evaluate(() => Promise.race([navigator.serviceWorker.ready,
      new Promise((r) => setTimeout(r, 5000))])).catch(() => {});
  }
  await context.close();
}
// A new browser context. Right after another was closed chromium may answer "Session with given
// id not found" once; the driver asks again.
async function newContext(browser) {
  try {
    return await browser.createBrowserContext();
  } catch (error) {
    if (!/Session with given id not found/.test(error.message)) throw error;
    await new Promise((r) => setTimeout(r, 1000));
    return browser.createBrowserContext();
  }
}
// Starts the page's server and a Chromium for the cases of one test file, hands both to take, and
// ends them after the last case.
function withChromium(take) {
  let started;
  test.before(async () => {
    started = { server: await serve(), browser: await launch() };
    take(started);
  });
  test.after(async () => {
    await started.browser.close();
    await started.server.close();
  });
}
module.exports.listen = listen;
module.exports.withChromium = withChromium;
module.exports.newContext = newContext;
module.exports.heardTwoTones = heardTwoTones;
module.exports.closeSettled = closeSettled;
module.exports.analyse = analyse;
