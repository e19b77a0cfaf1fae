// SPDX-License-Identifier: GPL-2.0-or-later
// The tone generator in the AudioWorklet: the program's own band-limited square (tone.wasm, built
// from platform/tone/tone_synthesis.cpp), its changes placed on the AudioContext's frames.
'use strict';
class TonveraTone extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.base = null;       // the context frame of the generator's sample 0
    this.rendered = 0;      // the generator's samples rendered so far
    this.late = 0;          // changes that came after their frame had been played, once settled
    this.waiting = [];      // changes that came before the first render quantum
    this.waking = false;    // the page waits to hear when rendering goes on after a rest
    const given = options.processorOptions || {};
    for (const change of given.changes || []) this.waiting.push(change);
    this.port.onmessage = (m) => this.take(m.data);
    // Compiled here at once (a worklet may), so the first render quantum already has it.
    this.exports = new WebAssembly.Instance(new WebAssembly.Module(given.wasm), {}).exports;
    this.exports._initialize();
    this.exports.toneStart(sampleRate);
  }

  take(change) {
    if (change.wake) {
      this.waking = true;
      return;
    }
    if (this.base === null) {
      this.waiting.push(change);
      return;
    }
    // A change for a frame already played sounds from the next one.
    const at = change.sample - this.base;
    // The context's clock settles in its first half second, in which a change may come late.
    if (at < this.rendered && this.rendered >= sampleRate / 2) {
      this.late++;
      this.port.postMessage({ late: this.late, by: this.rendered - at, sample: change.sample });
    }
    this.exports.toneSchedule(Math.max(0, at), change.on, change.frequency);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (this.base === null) {
      this.base = currentFrame;
      this.port.postMessage({ started: currentFrame });
      const waiting = this.waiting;
      this.waiting = [];
      for (const change of waiting) this.take(change);
    } else if (this.waking) {
      this.waking = false;
      this.port.postMessage({ started: currentFrame });
    }
    const at = this.exports.toneRender(out.length);
    const samples = new Int16Array(this.exports.memory.buffer, at, out.length);
    for (let i = 0; i < out.length; i++) out[i] = samples[i] / 32768;
    this.rendered += out.length;
    return true;
  }
}
registerProcessor('tonvera-tone', TonveraTone);
