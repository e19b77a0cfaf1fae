// What the browser tests share: a static server for the page, Debian's chromium, and a page
// opened on it with the program started.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const root = path.resolve(__dirname, '../..');
const pageDir = process.env.TONVERA_PAGE_DIR || path.join(root, 'build-web/page');
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.hex': 'text/plain',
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

function launch() {
  const args = ['--autoplay-policy=no-user-gesture-required', '--mute-audio'];
  // The sandbox needs user namespaces that a root process (CI) does not get.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
  });
}

// Opens the page and waits until the program has drawn its first frame and its sound is ready.
async function openTonvera(browser, url, { audio = true } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  page.on('console', (m) => { if (m.type() === 'error') page.errors.push(m.text()); });
  await page.setViewport({ width: 1000, height: 700 });
  await page.goto(url);
  await page.waitForFunction(() => window.tonveraPage && tonveraPage.frames > 0 &&
      window.Module && Module.calledRun);
  if (audio) await page.waitForFunction(() => tonveraPage.audio.ready);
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
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return { x: r.left + (dx + 0.5) * r.width / c.width, y: r.top + (dy + 0.5) * r.height / c.height };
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

module.exports = { root, pageDir, serve, launch, openTonvera, textScreen, waitForText, click };
