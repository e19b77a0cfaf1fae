// SPDX-License-Identifier: GPL-2.0-or-later
// The web build's program under node, with the headless host, against the native build: the same
// scripts must give the same dumps and files, byte for byte. This catches what a 32-bit target
// and another C library change (sizes, conversions, code page 932, number formatting).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { runHeadless, script } = require('./support');

const { clickButton, clickWhiteKey, clickRestKey, quit } = script;
const scenarios = [
  { name: 'start screen', script: 'wait 100\nsnapshot start\n' + quit() },
  { name: 'start screen, high resolution', script: 'wait 100\nsnapshot start\n' + quit(),
    env: { TONVERA_MACHINE: 'fmr-hires' } },
  { name: 'clicked keys',
    script: 'wait 50\nclick 22 220 100\nwait 200\nclick 250 220 300\nwait 100\nclick 36 160 150\n' + quit() },
  { name: 'record, save and load',
    script: 'wait 100\n' + clickButton(1, 4) + 'wait 300\n' + clickWhiteKey(1) + clickRestKey() +
        clickWhiteKey(2) + clickButton(3, 2, 400) + 'snapshot saved\n' + clickButton(3, 1) +
        'wait 500\nmouse 400 300\nwait 50\nsnapshot loaded\n' + clickButton(2, 4) + 'wait 6000\n' + quit() },
  { name: 'a long melody loaded and played',
    files: { 'MeloFile.BGX': 'p:\r\nT150\r\nO5C8.R8D8' + 'E8'.repeat(77) + '\r\n;\r\n' },
    script: 'wait 100\n' + clickButton(1, 4) + 'wait 300\n' + clickButton(3, 1) + 'wait 500\nsnapshot loaded\n' +
        clickButton(2, 4) + 'wait 20000\n' + quit() },
  { name: 'the external editor that cannot be started',
    script: 'wait 100\n' + clickButton(1, 4) + 'wait 300\n' + clickWhiteKey(1) + clickButton(3, 3) +
        'wait 600\nmouse 400 300\nwait 50\nsnapshot back\n' + quit(),
    env: { MELODY: '', COMSPEC: '' } },
  { name: 'a prompt answered in Japanese, then in digits',
    script: 'wait 100\n' + clickButton(1, 1) + 'wait 200\ntype ２２０ｶﾅ音\nwait 100\nkey enter\nwait 300\n' +
        'snapshot typed\ntype 220\nwait 100\nkey enter\nwait 300\n' + quit() },
];

function pixels(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return { width: png.width, height: png.height, data: png.data };
}

for (const s of scenarios) {
  test(`under node the headless host dumps as natively: ${s.name}`, () => {
    const native = runHeadless('native', s.script, s.files, s.env);
    const web = runHeadless('node', s.script, s.files, s.env);
    assert.strictEqual(native.status, 0, native.stderr);
    assert.strictEqual(web.status, native.status, web.stderr);
    assert.strictEqual(web.stdout, native.stdout);
    const names = fs.readdirSync(native.dumps).sort();
    assert.ok(names.includes('final.txt') && names.includes('audio.wav'), names.join(' '));
    assert.deepStrictEqual(fs.readdirSync(web.dumps).sort(), names);
    for (const name of names) {
      const a = path.join(native.dumps, name), b = path.join(web.dumps, name);
      if (name.endsWith('.png')) {
        // The web build writes its PNG without zlib: the same pixels in other bytes.
        assert.deepStrictEqual(pixels(b), pixels(a), name);
      } else {
        assert.ok(fs.readFileSync(b).equals(fs.readFileSync(a)), `${name} differs`);
      }
    }
    for (const name of fs.readdirSync(native.work).filter((n) => n !== 'dumps')) {
      const a = path.join(native.work, name), b = path.join(web.work, name);
      assert.ok(fs.readFileSync(b).equals(fs.readFileSync(a)), `${name} in the work folder differs`);
      assert.strictEqual(fs.statSync(b).mode, fs.statSync(a).mode, `${name}: the mode differs`);
    }
    fs.rmSync(native.work, { recursive: true });
    fs.rmSync(web.work, { recursive: true });
  });
}
