// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the program: the canvas, the input queue, the sound, the file controls. The
// web host (platform/host/web) calls window.tonveraPage; the page never writes into the machine
// itself: input waits in the queue until the host's next poll takes it.
'use strict';
(function() {
  const sampleRate = 44100;
  const keptChanges = 2000;  // the page's record of tones and presses keeps this many
  // The page's files by their plain names, as the build named them (with their content's hash).
  const files = JSON.parse(document.currentScript.dataset.files || '{}');
  const fileUrl = (name) => files[name] || name;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const room = $('room');
  const typing = $('typing');
  const status = $('status');
  const notice = $('notice');
  const output = $('output');
  // The machine's picture at its own size; the canvas shows it scaled, in device pixels.
  const machine = document.createElement('canvas');
  machine.width = 640;
  machine.height = 400;
  const machine2d = machine.getContext('2d', { alpha: false });
  const context2d = canvas.getContext('2d', { alpha: false });

  const page = {
    files,
    machineCanvas: machine,
    queue: [],
    wake: null,
    deviceWidth: 640,
    deviceHeight: 400,
    scale: 1,        // device pixels per machine pixel
    firstFrameAt: null,
    frames: 0,
    // The latest changes placed: {sample (on the AudioContext's clock, at 44.1 kHz), on,
    // frequency, ms (machine time), placedAt (the context's clock then, in seconds)}, and the
    // context's time at each press.
    tones: [],
    presses: [],
    ended: null,     // the exit code once the program has ended
    uploaded: 0,     // uploads stored in IndexedDB
    storeFailures: 0,
  };
  window.tonveraPage = page;

  // One line each for what the user must know: the sound, the program's end, the files.
  const notices = new Map();
  function tell(topic, text) {
    if (text) notices.set(topic, text); else notices.delete(topic);
    notice.textContent = Array.from(notices.values()).join('\n');
  }
  function say(text) { status.textContent = text; }

  // ---- input ----
  // Typing goes to a hidden text area, so an input method can compose in it. Its caret blinks,
  // which keeps the browser drawing; after a while without input the focus rests on the canvas
  // instead, and the next input gives it back.
  const typingRestMs = 10000;
  let typingTimer = null, composing = false;
  function takeTyping() {
    if (document.activeElement !== typing) typing.focus({ preventScroll: true });
    clearTimeout(typingTimer);
    typingTimer = setTimeout(function rest() {
      if (composing) {
        typingTimer = setTimeout(rest, typingRestMs);
      } else if (document.activeElement === typing) {
        canvas.focus({ preventScroll: true });
      }
    }, typingRestMs);
  }
  function queueEvent(e) {
    // A moving mouse leaves the keyboard's focus where it is (on a button, say).
    if (e.kind !== 1) takeTyping();
    const last = page.queue[page.queue.length - 1];
    if (e.kind === 1 && last && last.kind === 1) {
      page.queue[page.queue.length - 1] = e;  // only the newest position of a moving mouse counts
    } else {
      page.queue.push(e);
    }
    if (page.wake) {
      const wake = page.wake;
      page.wake = null;
      queueMicrotask(wake);
    }
  }
  page.nextEvent = () => page.queue.shift() || null;
  page.eventsWaiting = () => (page.queue.length > 0 ? 1 : 0);
  page.blockForInput = (timeoutMs, wakeUp) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      page.wake = null;
      wakeUp();
    };
    const timer = setTimeout(finish, timeoutMs);
    if (page.queue.length > 0) {
      queueMicrotask(finish);
    } else {
      page.wake = finish;
    }
  };

  function devicePosition(e) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * page.deviceWidth / r.width);
    const y = Math.floor((e.clientY - r.top) * page.deviceHeight / r.height);
    return {
      x: Math.min(Math.max(x, 0), page.deviceWidth - 1),
      y: Math.min(Math.max(y, 0), page.deviceHeight - 1),
    };
  }
  canvas.addEventListener('pointermove', (e) => {
    queueEvent(Object.assign({ kind: 1 }, devicePosition(e)));
  });
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 && e.button !== 2) return;
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    if (audio.context) {
      page.presses.push(audio.context.currentTime);
      if (page.presses.length > keptChanges) page.presses.shift();
    }
    queueEvent(Object.assign({ kind: 2, button: e.button }, devicePosition(e)));
  });
  canvas.addEventListener('pointerup', (e) => {
    if (e.button !== 0 && e.button !== 2) return;
    queueEvent(Object.assign({ kind: 3, button: e.button }, devicePosition(e)));
  });
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  // Keys as the sdl host gives them; text (typed, or finished in an input method) goes to the
  // program as UTF-8 and the host turns it into Shift JIS. Tab stays the browser's: it moves
  // between the screen and the controls.
  const namedKeys = new Set(['Enter', 'Backspace', 'Escape', 'ArrowLeft', 'ArrowRight',
    'ArrowUp', 'ArrowDown', 'Delete', 'Insert']);
  function onKeyDown(e) {
    if (e.isComposing || e.keyCode === 229) return;
    const onPage = e.target instanceof HTMLElement && e.target !== typing && e.target !== canvas &&
        e.target !== document.body;
    if (onPage) return;
    if (namedKeys.has(e.key)) {
      e.preventDefault();
      queueEvent({ kind: 4, text: e.key });
    } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      queueEvent({ kind: 5, text: e.key });
    }
  }
  document.addEventListener('keydown', onKeyDown);
  typing.addEventListener('compositionstart', () => { composing = true; });
  typing.addEventListener('compositionend', (e) => {
    composing = false;
    if (e.data) queueEvent({ kind: 5, text: e.data });
    typing.value = '';
  });
  typing.addEventListener('input', (e) => {
    if (e.isComposing) return;
    if (typing.value) queueEvent({ kind: 5, text: typing.value });
    typing.value = '';
  });

  // ---- the screen ----
  // The screen takes the largest whole number of device pixels per machine pixel that fits (a
  // fraction below one), so every machine pixel is as wide and as high as every other. The
  // controls go beside it, or below it where they would make it smaller.
  const margin = 4;  // CSS pixels round the screen, for the focus ring
  function fit(cssWidth, cssHeight, ratio) {
    const k = Math.min(Math.floor((cssWidth - 2 * margin) * ratio) / page.deviceWidth,
                       Math.floor((cssHeight - 2 * margin) * ratio) / page.deviceHeight);
    return k >= 1 ? Math.floor(k) : Math.max(k, 0.05);
  }
  function placeCanvas() {
    const ratio = window.devicePixelRatio || 1;
    const width = document.documentElement.clientWidth, height = window.innerHeight;
    document.body.classList.remove('stacked');
    const beside = fit(width - $('side').getBoundingClientRect().width, height, ratio);
    const stacked = fit(width, height, ratio) > beside;
    document.body.classList.toggle('stacked', stacked);
    const scale = stacked ? fit(width, height, ratio) : beside;
    const w = Math.floor(page.deviceWidth * scale), h = Math.floor(page.deviceHeight * scale);
    if (stacked) room.style.height = h / ratio + 2 * margin + 'px'; else room.style.height = '';
    // The canvas starts on a whole device pixel (the room lies at the page's origin), one that a
    // layout position (a 64th of a CSS pixel) can name exactly.
    const roomWidth = room.clientWidth * ratio, roomHeight = room.clientHeight * ratio;
    const onGrid = (devicePixel) => {
      let at = Math.max(0, Math.floor(devicePixel));
      for (let tries = 0; at > 0 && tries < 64; tries++, at--) {
        const units = at / ratio * 64;
        if (Math.abs(units - Math.round(units)) < 1e-6) break;
      }
      return at / ratio + 'px';
    };
    canvas.style.left = onGrid((roomWidth - w) / 2);
    canvas.style.top = onGrid((roomHeight - h) / 2);
    canvas.style.width = w / ratio + 'px';
    canvas.style.height = h / ratio + 'px';
    if (canvas.width !== w || canvas.height !== h || page.scale !== scale) {
      canvas.width = w;
      canvas.height = h;
      page.scale = scale;
      showPicture();
    }
  }
  function showPicture() {
    // Whole steps copy each pixel; a fraction below one blends, so no row or column is lost.
    context2d.imageSmoothingEnabled = page.scale < 1;
    context2d.drawImage(machine, 0, 0, canvas.width, canvas.height);
  }
  window.addEventListener('resize', placeCanvas);
  let image = null;
  page.presentRows = (rgba, width, height, first, last) => {
    if (width !== page.deviceWidth || height !== page.deviceHeight || !image) {
      page.deviceWidth = width;
      page.deviceHeight = height;
      machine.width = width;
      machine.height = height;
      image = new ImageData(width, height);
      placeCanvas();
    }
    image.data.set(rgba.subarray(first * width * 4, last * width * 4), first * width * 4);
    machine2d.putImageData(image, 0, 0, 0, first, width, last - first);
    showPicture();
    page.frames++;
    if (page.firstFrameAt === null) {
      page.firstFrameAt = performance.now();
      $('loading').hidden = true;
      // The audio context takes the page a while to make: after the first frame.
      setTimeout(startAudio, 0);
    }
  };

  // ---- sound ----
  // A browser lets sound start only in answer to the user, so the context is woken by the first
  // press or key. Until its generator renders, the host places tones on a clock of the
  // page's own, which the context's clock continues (moved by shift, in 44.1 kHz samples). The
  // tones placed meanwhile are kept: they sound, as long as they were held, from when the sound
  // has started; the changes after them wait as long (delay) until one can sound in its place.
  const startLimitMs = 3000;
  const audio = {
    context: null, node: null, ready: false, resting: false, rested: null, failed: false, late: 0,
    extraLead: 0, wantedExtraLead: 0, lateSamples: [],
    shift: 0, delay: 0, delayedUntil: 0, pending: [], clockStart: performance.now(),
  };
  page.audio = audio;
  const toneBytes = fetch(fileUrl('tone.wasm')).then((r) => {
    if (!r.ok) throw new Error(`tone.wasm: ${r.status} ${r.statusText}`);
    return r.arrayBuffer();
  });
  toneBytes.catch(() => {});
  function soundFailed(why) {
    if (audio.ready) return;
    audio.failed = true;
    audio.pending = [];
    tell('sound', `No sound: ${why}. The editor goes on without it.`);
  }
  // The context is made once the screen is there, so its generator is ready when the user first
  // presses; the browser keeps it suspended until then.
  async function startAudio() {
    let context;
    try {
      context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
    } catch (error) {
      soundFailed(`the browser gave no audio context (${error.message})`);
      return;
    }
    audio.context = context;
    if (pressed) wakeSound();
    try {
      const [, wasm] = await Promise.all([
        context.audioWorklet.addModule(fileUrl('tone-worklet.js')), toneBytes]);
      const node = new AudioWorkletNode(context, 'tonvera-tone', {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: { wasm },
      });
      node.port.onmessage = (m) => {
        if (m.data.started !== undefined) soundStarted();
        if (m.data.late !== undefined) {
          // A page that the machine's load holds up gets the lead it needs.
          audio.late = m.data.late;
          audio.lateSamples.push(m.data.sample);
          if (audio.lateSamples.length > keptChanges) audio.lateSamples.shift();
          audio.wantedExtraLead = Math.min(maxExtraLead,
              Math.max(audio.wantedExtraLead, m.data.by * sampleRate / context.sampleRate + 128));
        }
      };
      node.connect(context.destination);
      audio.node = node;
    } catch (error) {
      soundFailed(`the tone generator did not load (${error.message})`);
    }
  }
  const pageClock = () => (performance.now() - audio.clockStart) * sampleRate / 1000;
  const contextClock = () => audio.context.currentTime * sampleRate;
  function post(tone) {
    const context = audio.context;
    tone.sample -= audio.shift;
    if (audio.delay > 0) {
      if (tone.on && tone.sample >= audio.delayedUntil) {
        audio.delay = 0;
      } else {
        tone.sample += audio.delay;
        audio.delayedUntil = tone.sample;
      }
    }
    tone.sample += audio.extraLead;
    tone.placedAt = context.currentTime;
    audio.node.port.postMessage({
      sample: Math.round(tone.sample * context.sampleRate / sampleRate), on: tone.on,
      frequency: tone.frequency,
    });
    // A longer lead counts from the next silence: a tone keeps its length.
    if (!tone.on) audio.extraLead = Math.max(audio.extraLead, audio.wantedExtraLead);
  }
  function soundStarted() {
    if (audio.failed) {
      audio.failed = false;
      tell('sound', '');
    }
    audio.shift = pageClock() - contextClock();
    // The context's clock moves by its output buffer: the waiting tones are placed one buffer
    // further on, so that they come in time.
    if (audio.pending.length > 0) {
      const ahead = page.audioLead() + (audio.context.baseLatency || 0) * sampleRate;
      audio.delay = Math.max(0, contextClock() + ahead - (audio.pending[0].sample - audio.shift));
      audio.delayedUntil = Infinity;  // the first of them waits in any case
    }
    audio.ready = true;
    for (const tone of audio.pending) post(tone);
    audio.pending = [];
    restLater();
  }
  let woken = false, pressed = false;
  const wakeSound = () => {
    pressed = true;
    // Before the first frame there is no context yet: it is made awake, after this press.
    if (!audio.context) return;
    if (!woken) {
      woken = true;
      setTimeout(() => {
        if (!audio.ready) soundFailed('the browser did not start its audio (is there a sound device?)');
      }, startLimitMs);
    }
    if (audio.context.state === 'suspended' && !audio.resting) audio.context.resume().catch(() => {});
  };
  document.addEventListener('pointerdown', wakeSound, true);
  document.addEventListener('keydown', wakeSound, true);
  // When nothing has sounded for a while the context rests, so an idle page costs no audio
  // processing; the next tone wakes it. Its clock stands still meanwhile, and the host, finding
  // its timeline apart from that clock, places the tone afresh.
  const restAfterMs = 3000;
  let restTimer = null;
  function restLater() {
    clearTimeout(restTimer);
    restTimer = setTimeout(() => {
      if (audio.context.state !== 'running') return;
      audio.resting = true;
      audio.rested = audio.context.suspend();
    }, restAfterMs);
  }
  // The context's clock stands still until it runs again, which can take longer than a press
  // (a loaded machine, a sound server that reopens its stream). Meanwhile the tones wait as at the
  // start, on the page's clock going on from where the context's stopped, and sound in full from
  // when the generator renders again.
  function wakeFromRest() {
    audio.resting = false;
    audio.ready = false;
    audio.clockStart = performance.now() - (contextClock() + audio.shift) * 1000 / sampleRate;
    audio.rested.then(() => {
      audio.node.port.postMessage({ wake: true });
      return audio.context.resume();
    }).catch(() => {});
  }
  // The generator takes changes between render quanta of 128 frames: a tone placed two quanta
  // ahead of the context's clock reaches it before its frame is rendered, unless the page is
  // held up (its timers late, its clock read late). Each change that came late adds what it
  // lacked to the page's own extra lead, from the next silence on, as far as maxExtraLead.
  const maxExtraLead = 1792;
  page.audioLead = () => Math.ceil(2 * 128 * sampleRate /
                                   (audio.context ? audio.context.sampleRate : sampleRate));
  page.audioPosition = () => {
    if (audio.failed) return -1;
    return audio.ready ? contextClock() + audio.shift : pageClock();
  };
  page.scheduleTone = (sample, on, frequency, ms) => {
    const tone = { sample, on, frequency, ms, placedAt: null };
    page.tones.push(tone);
    if (page.tones.length > keptChanges) page.tones.splice(0, page.tones.length - keptChanges);
    if (audio.resting) wakeFromRest();
    if (!audio.ready) {
      audio.pending.push(tone);
      if (audio.pending.length > keptChanges) audio.pending.shift();
      return;
    }
    post(tone);
    if (on) {
      clearTimeout(restTimer);
    } else {
      restLater();
    }
  };

  // ---- the program's end and output ----
  const errorLines = [];
  function ended(code, why) {
    if (page.ended !== null) return;
    page.ended = code;
    $('loading').hidden = true;
    const reason = why || errorLines.slice(-2).join(' ');
    tell('program', code === 0
      ? 'Tonvera has ended. Reload the page to start it again.'
      : `Tonvera has ended (exit code ${code})${reason ? ': ' + reason : ''}. Reload the page to start it again.`);
  }
  page.programEnded = (exitCode) => {
    ended(exitCode);
    Module.tonveraFiles.sync();
  };

  // ---- files ----
  const controls = ['upload-bgx', 'upload-panel'].map($);
  function listFiles() {
    const list = $('files');
    list.textContent = '';
    const entries = Module.tonveraFiles.list();
    if (entries.length === 0) {
      const empty = document.createElement('li');
      empty.textContent = 'No files yet.';
      list.append(empty);
    }
    for (const { name, size } of entries) {
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.className = 'name';
      label.textContent = name;
      const bytes = document.createElement('span');
      bytes.className = 'size';
      bytes.textContent = `${size.toLocaleString('en')} bytes`;
      const download = document.createElement('button');
      download.type = 'button';
      download.textContent = 'Download';
      download.setAttribute('aria-label', `Download ${name}`);
      download.addEventListener('click', () => downloadFile(name));
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = 'Delete';
      remove.setAttribute('aria-label', `Delete ${name}`);
      remove.addEventListener('click', () => deleteFile(name));
      item.append(label, bytes, download, remove);
      list.append(item);
    }
  }
  function downloadFile(name) {
    const url = URL.createObjectURL(new Blob([Module.tonveraFiles.read(name)],
                                             { type: 'application/octet-stream' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }
  function stored(names, error, done) {
    if (error) {
      page.storeFailures++;
      say(`${names} could not be stored in this browser (${error.name || error}): ` +
          'it is gone when the page is closed.');
    } else {
      done();
    }
  }
  function deleteFile(name) {
    if (!confirm(`Delete ${name} from the folder?`)) return;
    Module.tonveraFiles.remove(name);
    Module.tonveraFiles.sync((error) => stored(name, error, () => say(`${name} deleted.`)));
  }
  // A melody keeps its name's stem and takes the extension the load command looks for.
  const melodyName = (name) => name.replace(/\.[^.]*$/, '') + '.BGX';
  function upload(input, nameFor) {
    input.addEventListener('change', async () => {
      const chosen = Array.from(input.files);
      input.value = '';
      const present = new Set(Module.tonveraFiles.names());
      const names = [];
      for (const file of chosen) {
        const name = nameFor(file.name);
        if (present.has(name) && !confirm(`${name} is in the folder already. Replace it?`)) continue;
        Module.tonveraFiles.write(name, new Uint8Array(await file.arrayBuffer()));
        names.push(name);
      }
      if (names.length === 0) {
        say('Nothing uploaded.');
        return;
      }
      Module.tonveraFiles.sync((error) => stored(names.join(', '), error, () => {
        say(names.join(', ') + ' now in the folder.');
        page.uploaded++;
      }));
    });
  }
  upload($('open-bgx'), melodyName);
  upload($('open-panel'), () => 'panel.def');
  $('upload-bgx').addEventListener('click', () => $('open-bgx').click());
  $('upload-panel').addEventListener('click', () => $('open-panel').click());

  // ---- the program ----
  const query = new URLSearchParams(location.search);
  const environment = {};
  if (query.get('machine')) environment.TONVERA_MACHINE = query.get('machine');
  window.Module = {
    tonveraEnvironment: environment,
    tonveraFont: fileUrl('font.bin.gz'),
    locateFile: (name) => fileUrl(name),
    print: (line) => { output.textContent += line + '\n'; },
    printErr: (line) => {
      console.warn(line);
      errorLines.push(line);
      if (errorLines.length > 20) errorLines.shift();
    },
    onRuntimeInitialized: () => {
      for (const button of controls) button.disabled = false;
      listFiles();
    },
    tonveraFilesChanged: () => listFiles(),
    tonveraStoreFailed: (error) => {
      page.storeFailures++;
      tell('files', `A change to the files could not be stored in this browser (${error.name || error}).`);
    },
    tonveraFontFailed: (error) => tell('font', `The glyphs did not load (${error.message}): text cannot be shown.`),
    onExit: (code) => ended(code),
    onAbort: (what) => ended(-1, `it stopped (${what})`),
  };
  window.addEventListener('unhandledrejection', (e) => {
    // The program's end unwinds through a pending resume; that is no error.
    if (e.reason && e.reason.name === 'ExitStatus') e.preventDefault();
  });
  window.addEventListener('load', () => {
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('sw.js').catch((error) =>
        console.warn('tonvera: no offline copy', error));
    }
  });
  placeCanvas();
  takeTyping();
})();
