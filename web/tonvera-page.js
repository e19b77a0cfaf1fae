// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the program: the canvas, the input queue, the sound, the file controls. The
// web host (platform/host/web) calls window.tonveraPage; the page never writes into the machine
// itself: input waits in the queue until the host's next poll takes it.
'use strict';
(function() {
  const sampleRate = 44100;
  const keptChanges = 2000;  // the page's record of tones and presses keeps this many
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false });
  const typing = document.getElementById('typing');
  const status = document.getElementById('status');
  const output = document.getElementById('output');

  const page = {
    queue: [],
    wake: null,
    deviceWidth: 640,
    deviceHeight: 400,
    firstFrameAt: null,
    frames: 0,
    // The latest changes placed: {sample, on, frequency, ms (machine time), placedAt (the
    // context's clock then, in seconds)}, and the context's time at each press.
    tones: [],
    presses: [],
    ended: null,     // the exit code once the program has ended
  };
  window.tonveraPage = page;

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
    takeTyping();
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
  // program as UTF-8 and the host turns it into Shift JIS.
  const namedKeys = new Set(['Enter', 'Backspace', 'Escape', 'Tab', 'ArrowLeft', 'ArrowRight',
    'ArrowUp', 'ArrowDown', 'Delete', 'Insert']);
  function onKeyDown(e) {
    if (e.isComposing || e.keyCode === 229) return;
    const inControl = e.target instanceof HTMLElement && e.target !== typing &&
        e.target.closest('#controls');
    if (inControl) return;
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
  let image = null;
  function placeCanvas() {
    const room = document.getElementById('room');
    const scale = Math.max(1, Math.floor(Math.min(room.clientWidth / page.deviceWidth,
                                                  room.clientHeight / page.deviceHeight)));
    canvas.style.width = page.deviceWidth * scale + 'px';
    canvas.style.height = page.deviceHeight * scale + 'px';
  }
  window.addEventListener('resize', placeCanvas);
  page.presentRows = (rgba, width, height, first, last) => {
    if (width !== page.deviceWidth || height !== page.deviceHeight || !image) {
      page.deviceWidth = width;
      page.deviceHeight = height;
      canvas.width = width;
      canvas.height = height;
      image = new ImageData(width, height);
      placeCanvas();
    }
    image.data.set(rgba.subarray(first * width * 4, last * width * 4), first * width * 4);
    context2d.putImageData(image, 0, 0, 0, first, width, last - first);
    page.frames++;
    if (page.firstFrameAt === null) page.firstFrameAt = performance.now();
  };

  // ---- sound ----
  const audio = { context: null, node: null, ready: false, resting: false };
  page.audio = audio;
  async function startAudio() {
    try {
      const context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
      audio.context = context;
      const [, wasm] = await Promise.all([
        context.audioWorklet.addModule('tone-worklet.js'),
        fetch('tone.wasm').then((r) => r.arrayBuffer()),
      ]);
      const node = new AudioWorkletNode(context, 'tonvera-tone', {
        numberOfInputs: 0, outputChannelCount: [1], processorOptions: { wasm },
      });
      node.port.onmessage = (m) => {
        if (m.data !== 'ready') return;
        audio.ready = true;
        restLater();
      };
      node.connect(context.destination);
      audio.node = node;
    } catch (error) {
      console.error('tonvera: no sound', error);
    }
  }
  // A desktop browser lets sound start only after the user has done something on the page.
  const resume = () => {
    if (audio.context && audio.context.state === 'suspended' && !audio.resting) {
      audio.context.resume().then(restLater);
    }
  };
  document.addEventListener('pointerdown', resume, true);
  document.addEventListener('keydown', resume, true);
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
      audio.context.suspend();
    }, restAfterMs);
  }
  page.audioPosition = () => {
    if (!audio.ready || (audio.context.state !== 'running' && !audio.resting)) return -1;
    return audio.context.currentTime * sampleRate;
  };
  page.scheduleTone = (sample, on, frequency, ms) => {
    if (audio.resting) {
      audio.resting = false;
      audio.context.resume();
    }
    page.tones.push({ sample, on, frequency, ms, placedAt: audio.context.currentTime });
    if (page.tones.length > keptChanges) page.tones.splice(0, page.tones.length - keptChanges);
    // The host counts 44.1 kHz samples; a context at another rate gets its own frames.
    const frame = Math.round(sample * audio.context.sampleRate / sampleRate);
    audio.node.port.postMessage({ sample: frame, on, frequency });
    if (on) {
      clearTimeout(restTimer);
    } else {
      restLater();
    }
  };

  // ---- the program's end and output ----
  page.programEnded = (exitCode) => {
    page.ended = exitCode;
    status.textContent = 'Tonvera has ended. Reload the page to start it again.';
    Module.tonveraFiles.sync();
  };

  // ---- files ----
  function say(text) { status.textContent = text; }
  function upload(input, nameFor) {
    input.addEventListener('change', async () => {
      const files = Array.from(input.files);
      for (const file of files) {
        Module.tonveraFiles.write(nameFor(file.name), new Uint8Array(await file.arrayBuffer()));
      }
      input.value = '';
      Module.tonveraFiles.sync(() => {
        say(files.map((f) => nameFor(f.name)).join(', ') + ' now in the folder.');
        page.uploaded = (page.uploaded || 0) + 1;
      });
      takeTyping();
    });
  }
  upload(document.getElementById('open-bgx'), (name) => name);
  upload(document.getElementById('open-panel'), () => 'panel.def');
  document.getElementById('download').addEventListener('click', () => {
    const names = Module.tonveraFiles.names().filter((n) => /\.bgx$/i.test(n));
    if (names.length === 0) say('There is no .BGX file in the folder yet.');
    for (const name of names) {
      const url = URL.createObjectURL(new Blob([Module.tonveraFiles.read(name)],
                                               { type: 'application/octet-stream' }));
      const a = document.createElement('a');
      a.href = url;
      a.download = name;
      a.click();
      setTimeout(() => URL.revokeObjectURL(url), 10000);
    }
    takeTyping();
  });

  // ---- the program ----
  const query = new URLSearchParams(location.search);
  const environment = {};
  if (query.get('machine')) environment.TONVERA_MACHINE = query.get('machine');
  window.Module = {
    tonveraEnvironment: environment,
    print: (line) => { output.textContent += line + '\n'; },
    printErr: (line) => console.error(line),
    onExit: (code) => { page.ended = code; },
  };
  window.addEventListener('unhandledrejection', (e) => {
    // The program's end unwinds through a pending resume; that is no error.
    if (e.reason && e.reason.name === 'ExitStatus') e.preventDefault();
  });
  placeCanvas();
  takeTyping();
  startAudio();
})();
