// The page around the intro: the canvas, the start control, the card and song choices,
// the keys as set-1 scan codes, the sound through an AudioWorklet at the card's own rate,
// and the clock that paces the emulation: the sound's while the page has sound, the
// animation frames' otherwise.
//
// URL parameters: card=sb16|gus|none, keys= (the native --keys syntax), autostart=1 (no
// sound, paced by the animation clock); for tests, pace=off (as fast as the browser
// allows) and hold=N,... (the run holds after presenting each frame listed, until
// zq.resume()). The page's entry points for scripts and tests are on `window.zq`.
'use strict';

(() => {
  // Sound queued ahead of the output while the sound paces the run.
  const LEAD_SECONDS = 0.06;
  // Sound that ended this long ago (emulated) no longer paces the run.
  const FLOW_WINDOW_MS = 250;
  // A gap between blocks up to this long is a hiccup of the card's timing, not silence.
  const GAP_TOLERANCE_MS = 2;
  // Silence for a gap never fills the queue beyond this.
  const MAX_QUEUED_SILENCE = LEAD_SECONDS + 0.02;
  // An output that has reported nothing for this long (wall time) no longer paces.
  const STALL_MS = 250;
  // A lag behind the animation clock beyond this (the tab was hidden, the computer was
  // busy) is not raced through: the pacing starts afresh.
  const MAX_LAG_MS = 500;
  // An unpaced run gives the browser the thread this often.
  const SLICE_MS = 10;
  // Frames waiting for their sound, at most (a quarter of a second).
  const MAX_WAITING_FRAMES = 18;
  // Modules are a few hundred kilobytes; anything far larger is not one.
  const MAX_MODULE_BYTES = 16 << 20;
  const EXIT_BAD_OPTIONS = 2;
  const BREAK = 0x80;

  // Set-1 make codes of the keys the machine gets, by KeyboardEvent.code.
  const SCAN_CODES = {
    Escape: 0x01, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f,
    BracketLeft: 0x1a, BracketRight: 0x1b, Enter: 0x1c, NumpadEnter: 0x1c,
    Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, Backslash: 0x2b,
    Comma: 0x33, Period: 0x34, Slash: 0x35, Space: 0x39,
    ArrowUp: 0x48, ArrowLeft: 0x4b, ArrowRight: 0x4d, ArrowDown: 0x50,
  };
  'QWERTYUIOP'.split('').forEach((c, i) => { SCAN_CODES['Key' + c] = 0x10 + i; });
  'ASDFGHJKL'.split('').forEach((c, i) => { SCAN_CODES['Key' + c] = 0x1e + i; });
  'ZXCVBNM'.split('').forEach((c, i) => { SCAN_CODES['Key' + c] = 0x2c + i; });
  '1234567890'.split('').forEach((c, i) => { SCAN_CODES['Digit' + c] = 0x02 + i; });

  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('screen'), startButton = $('start');
  const cardSelect = $('card'), moduleInput = $('module'), songLabel = $('song'), statusLine = $('status');
  const screen = canvas.getContext('2d', { alpha: false });

  const params = new URLSearchParams(location.search);
  const paceOff = params.get('pace') === 'off';
  const keyScript = params.get('keys') || '';

  let emulator = null;     // the wasm module, once loaded
  let picture = null;      // zq1.pcx
  let song = { name: 'tunedata.mod', bytes: null, own: true };
  let run = null;          // { done: Promise, stopping, sound } while the intro runs
  let lastExit = null;
  const keys = [];         // scan codes typed, for the run to take
  const held = new Set();  // make codes sent whose break is still due
  const holds = new Set((params.get('hold') || '').split(',').filter((s) => s !== '').map(Number));
  let heldAt = null;       // the frame the run holds after, null when it does not
  let holdWaiters = [];
  let endWaiters = [];
  let stats = null;

  function status(text) { statusLine.textContent = text; }

  // The largest 4:3 rectangle in the stage, whatever the mode's pixel size.
  function fit() {
    const w = stage.clientWidth, h = stage.clientHeight;
    const width = w * 3 > h * 4 ? Math.floor(h * 4 / 3) : w;
    const height = w * 3 > h * 4 ? h : Math.floor(w * 3 / 4);
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
  }

  // The sound: an AudioContext at the card's rate (the browser converts to the device's),
  // an AudioWorklet fed with the blocks, and what the worklet has played as the clock.
  const sound = {
    context: null, node: null, rate: 0,
    posted: 0, played: 0, pending: [], lastEndMs: null, lastReport: 0,
    segments: [],  // where the posted sound lies in emulated time: { first frame, ms, rate }
    level: 0,      // RMS of the last block, for the page's tests

    close() {
      if (this.context) this.context.close().catch(() => {});
      this.context = null;
      this.node = null;
      this.rate = 0;
      this.pending = [];
      this.segments = [];
      this.lastEndMs = null;
    },

    async open(rate) {
      this.close();
      this.rate = rate;
      this.posted = 0;
      this.played = 0;
      let context;
      try {
        context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
        this.context = context;
        await context.audioWorklet.addModule('audio-worklet.js');
      } catch (e) {
        if (this.context === context) this.close();
        status('No sound: ' + e.message);
        if (run) run.sound = false;
        return;
      }
      if (this.context !== context) return;  // replaced meanwhile
      const node = new AudioWorkletNode(context, 'zq-output', { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = (e) => {
        this.played = e.data;
        this.lastReport = performance.now();
        clock.tick();
      };
      node.connect(context.destination);
      this.node = node;
      this.lastReport = performance.now();
      for (const chunk of this.pending) node.port.postMessage(chunk, [chunk.buffer]);
      this.pending = [];
      context.resume().catch(() => {});
    },

    post(chunk, ms) {
      this.segments.push({ first: this.posted, ms, rate: this.rate });
      this.posted += chunk.length / 2;
      if (this.node) this.node.port.postMessage(chunk, [chunk.buffer]);
      else this.pending.push(chunk);
    },

    play(samples, rate, startMs) {
      if (!run || !run.sound) return;
      if (rate !== this.rate) this.open(rate);
      if (this.lastEndMs !== null && startMs > this.lastEndMs + GAP_TOLERANCE_MS) {
        // The card was silent for a while: as much silence as keeps the latency small.
        const gap = (startMs - this.lastEndMs) / 1000;
        const frames = Math.round(Math.min(gap, Math.max(0, MAX_QUEUED_SILENCE - this.queuedSeconds())) * rate);
        if (frames > 0) this.post(new Float32Array(frames * 2), this.lastEndMs);
      }
      const chunk = samples.slice();
      let sum = 0;
      for (let i = 0; i < chunk.length; ++i) sum += chunk[i] * chunk[i];
      this.level = Math.sqrt(sum / chunk.length);
      this.post(chunk, startMs);
      const end = startMs + (samples.length / 2) * 1000 / rate;
      this.lastEndMs = this.lastEndMs === null ? end : Math.max(this.lastEndMs, end);
    },

    queuedSeconds() { return this.rate > 0 ? (this.posted - this.played) / this.rate : 0; },

    // The emulated moment the listener hears now: what the worklet has played, less the
    // output's latency, carried on by the wall clock since the worklet's last report.
    heardMs() {
      if (!this.node) return null;
      const since = Math.min((performance.now() - this.lastReport) / 1000, 0.05);
      const latency = this.context.outputLatency || this.context.baseLatency || 0;
      const at = this.played + (since - latency) * this.rate;
      while (this.segments.length > 1 && this.segments[1].first <= at) this.segments.shift();
      const segment = this.segments[0];
      return segment ? segment.ms + (at - segment.first) * 1000 / segment.rate : null;
    },

    // Whether the output's clock paces the run at emulated time `ms`: the worklet plays
    // and reports, and the cards wrote sound recently.
    paces(ms) {
      return this.node !== null && this.context.state === 'running' && this.lastEndMs !== null &&
          this.lastEndMs + FLOW_WINDOW_MS >= ms && performance.now() - this.lastReport < STALL_MS;
    },

    // Browsers hold a context back until the user has done something on the page.
    resume() {
      if (this.context && this.context.state === 'suspended') this.context.resume().catch(() => {});
    },
  };

  // The canvas. While the sound paces the run, the emulation is ahead of what is heard by
  // the sound queued and the output's latency: each frame then waits until the sound of
  // its moment is heard. Otherwise a frame is shown as it comes.
  const display = {
    waiting: [],  // { ms, image }, oldest first
    spare: [],    // ImageData to reuse
    shownMs: null,  // the emulated moment of the frame on the canvas

    add(rgba, width, height, ms) {
      let image = this.spare.pop();
      if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
      image.data.set(rgba);
      if (!run || !run.sound || !sound.paces(ms)) {
        this.flush();
        this.paint(image, ms);
        return;
      }
      this.waiting.push({ ms, image });
      if (this.waiting.length > MAX_WAITING_FRAMES) this.spare.push(this.waiting.shift().image);
    },

    // Shows the newest waiting frame whose moment the listener has reached.
    show() {
      const heard = sound.heardMs();
      let due = null;
      while (this.waiting.length > 0 && (heard === null || this.waiting[0].ms <= heard)) {
        if (due) this.spare.push(due.image);
        due = this.waiting.shift();
      }
      if (due) this.paint(due.image, due.ms);
    },

    // Shows the newest frame at once.
    flush() {
      if (this.waiting.length === 0) return;
      for (const frame of this.waiting.slice(0, -1)) this.spare.push(frame.image);
      const last = this.waiting[this.waiting.length - 1];
      this.paint(last.image, last.ms);
      this.waiting = [];
    },

    paint(image, ms) {
      this.shownMs = ms;
      if (canvas.width !== image.width || canvas.height !== image.height) {
        canvas.width = image.width;
        canvas.height = image.height;
      }
      screen.putImageData(image, 0, 0);
      this.spare.push(image);
    },
  };

  // When the run, waiting after a frame, may go on.
  const clock = {
    frame: 0, ms: 0,             // the frame presented last, at its emulated time
    anchorWall: null, anchorMs: 0,
    wake: null,                  // resumes the waiting run
    sliceStart: 0,
    channel: new MessageChannel(),

    reset() {
      this.frame = 0;
      this.ms = 0;
      this.anchorWall = null;
      this.wake = null;
      this.sliceStart = performance.now();
    },

    due(ms) { return this.anchorWall + (ms - this.anchorMs); },

    // Called after every frame: whether the run is ahead of the clock.
    mustWait(frame, ms) {
      this.frame = frame;
      this.ms = ms;
      stats.frames += 1;
      stats.lastMs = ms;
      if (run.stopping) return false;
      if (holds.has(frame)) return true;
      const now = performance.now();
      if (paceOff) return now - this.sliceStart >= SLICE_MS;
      if (sound.paces(ms)) {
        this.anchorWall = null;
        return sound.queuedSeconds() > LEAD_SECONDS;
      }
      if (this.anchorWall === null || now - this.due(ms) > MAX_LAG_MS) {
        this.anchorWall = now;
        this.anchorMs = ms;
        return false;
      }
      return now < this.due(ms);
    },

    wait() {
      stats.busyMs += performance.now() - this.sliceStart;
      if (holds.has(this.frame)) {
        holds.delete(this.frame);
        heldAt = this.frame;
        display.flush();
        for (const w of holdWaiters) w(this.frame);
        holdWaiters = [];
      }
      return new Promise((resolve) => {
        this.wake = () => {
          this.wake = null;
          this.sliceStart = performance.now();
          resolve();
        };
        // Never at once: the browser gets the thread for at least one task.
        this.channel.port2.postMessage(0);
      });
    },

    // Resumes the waiting run when its moment has come. Called on every animation
    // frame, every report of the sound output, and when a hold is released.
    tick() {
      if (!this.wake) return;
      if (!run || run.stopping || (heldAt === null && this.mayGo())) this.wake();
    },

    mayGo() {
      if (paceOff) return true;
      if (sound.paces(this.ms)) return sound.queuedSeconds() <= LEAD_SECONDS;
      return this.anchorWall === null || performance.now() >= this.due(this.ms);
    },
  };
  clock.channel.port1.onmessage = () => clock.tick();

  function animate() {
    if (!run) return;
    display.show();
    clock.tick();
    requestAnimationFrame(animate);
  }

  // What the module calls (src/host/web/page.h).
  const bridge = {
    draw(rgba, width, height, ms) { display.add(rgba, width, height, ms); },
    play(samples, rate, startMs) { sound.play(samples, rate, startMs); },
    mustWait(frame, ms) { return clock.mustWait(frame, ms); },
    wait() { return clock.wait(); },
    takeKey() { return keys.length > 0 ? keys.shift() : -1; },
    stopRequested() { return run !== null && run.stopping; },
  };

  function writeFiles() {
    const FS = emulator.FS;
    FS.writeFile('/dos/tunedata.mod', song.bytes);
    FS.writeFile('/dos/zq1.pcx', picture);
  }

  // Starts the intro with the card chosen; `withSound` when a user's gesture started it.
  function start(withSound) {
    if (!emulator) return Promise.reject(new Error('the emulator is not loaded yet'));
    if (run) return restart(withSound);
    writeFiles();
    startButton.hidden = true;
    if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
    keys.length = 0;
    held.clear();
    heldAt = null;
    clock.reset();
    sound.close();
    stats = { frames: 0, lastMs: 0, busyMs: 0, startWall: performance.now() };
    const card = cardSelect.value;
    run = { stopping: false, sound: withSound, card };
    if (card === 'none') {
      status('Running without a sound card: the song stands still, the intro stays in its third scene until Esc.');
    } else {
      status('Running: ' + cardSelect.selectedOptions[0].textContent + (withSound ? '' : ', no sound'));
    }
    requestAnimationFrame(animate);
    const thisRun = run;
    run.done = emulator.ccall('zq_run', 'number', ['string', 'string'], [card, keyScript], { async: true })
      .then((code) => {
        stats.endWall = performance.now();
        if (run === thisRun) run = null;
        display.flush();
        sound.close();
        lastExit = code;
        if (code === EXIT_BAD_OPTIONS) {
          status('Cannot start: ' + emulator.ccall('zq_error', 'string', [], []));
        } else if (!thisRun.stopping) {
          status('The intro ended (exit code ' + code + ').');
        }
        startButton.textContent = 'Start again';
        startButton.hidden = false;
        for (const w of endWaiters) w(code);
        endWaiters = [];
        return code;
      });
    return Promise.resolve();
  }

  // Ends the running intro (it powers off at its next frame) and starts it afresh.
  async function restart(withSound) {
    if (run) {
      const old = run;
      old.stopping = true;
      heldAt = null;
      clock.tick();
      await old.done;
    }
    return start(withSound);
  }

  // The drop handler's and the file chooser's entry: a user's MOD, S3M or XM becomes the
  // intro's tunedata.mod (the loader tells the two apart by their contents).
  function useModule(name, bytes) {
    if (!(bytes instanceof Uint8Array)) bytes = new Uint8Array(bytes);
    if (bytes.length === 0 || bytes.length > MAX_MODULE_BYTES) {
      status(name + ' is not a module (' + bytes.length + ' bytes).');
      return Promise.resolve(false);
    }
    song = { name, bytes, own: false };
    songLabel.textContent = name + ' as tunedata.mod';
    if (run) return restart(run.sound).then(() => true);
    status(name + ' is ready: start the intro.');
    return Promise.resolve(true);
  }

  async function useFile(file) {
    if (!file) return;
    try {
      await useModule(file.name, new Uint8Array(await file.arrayBuffer()));
    } catch (e) {
      status('Cannot read ' + file.name + ': ' + e.message);
    }
  }

  function isFormControl(target) {
    return target instanceof HTMLSelectElement || target instanceof HTMLInputElement;
  }

  document.addEventListener('keydown', (e) => {
    sound.resume();
    const code = SCAN_CODES[e.code];
    if (!run || code === undefined || isFormControl(e.target) || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    if (e.repeat || held.has(code)) return;
    held.add(code);
    keys.push(code);
  });
  document.addEventListener('keyup', (e) => {
    const code = SCAN_CODES[e.code];
    if (code === undefined || !held.has(code)) return;  // its press was not the machine's
    e.preventDefault();
    held.delete(code);
    if (run) keys.push(code | BREAK);
  });
  // Keys held while the page loses the focus would never come up.
  window.addEventListener('blur', () => {
    if (run) for (const code of held) keys.push(code | BREAK);
    held.clear();
  });
  document.addEventListener('pointerdown', () => sound.resume());

  startButton.addEventListener('click', () => start(true));
  cardSelect.addEventListener('change', () => { if (run) restart(run.sound); });
  moduleInput.addEventListener('change', () => useFile(moduleInput.files[0]));
  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch((e) => status('No full screen: ' + e.message));
  });
  document.addEventListener('fullscreenchange', () => {
    fit();
    // In full screen Esc is the machine's; holding it leaves full screen.
    if (document.fullscreenElement && navigator.keyboard && navigator.keyboard.lock) {
      navigator.keyboard.lock(['Escape']).catch(() => {});
    }
  });
  window.addEventListener('resize', fit);
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    useFile(e.dataTransfer.files[0]);
  });

  // Entry points for scripts and tests.
  let loaded;
  const ready = new Promise((resolve) => { loaded = resolve; });

  window.zq = {
    // Resolves when the module and the data files are loaded (true) or cannot be (false).
    ready: () => ready,
    start: () => start(false),
    useModule,
    // Resolves with the frame number once the run holds after a frame listed in hold=
    // (or added here).
    whenHeld: () => (heldAt !== null ? Promise.resolve(heldAt) : new Promise((r) => holdWaiters.push(r))),
    holdAt: (frame) => holds.add(frame),
    resume: () => { heldAt = null; clock.tick(); },
    // Resolves with the exit code when the current run has ended.
    whenEnded: () => (run ? new Promise((r) => endWaiters.push(r)) : Promise.resolve(lastExit)),
    trace: () => emulator.FS.readFile('/trace.txt', { encoding: 'utf8' }),
    state: () => ({
      running: run !== null, frame: clock.frame, ms: clock.ms, exitCode: lastExit, card: cardSelect.value,
      song: song.name, sound: sound.context ? sound.context.state : 'none', soundRate: sound.rate,
      queuedSeconds: sound.queuedSeconds(), played: sound.played, level: sound.level, heardMs: sound.heardMs(),
      shownMs: display.shownMs, status: statusLine.textContent,
    }),
    // Frames presented, the emulated time, and the wall time spent inside the emulation.
    stats: () => {
      if (!stats) return null;
      return Object.assign({ wallMs: (stats.endWall || performance.now()) - stats.startWall }, stats);
    },
  };

  async function fetchBytes(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(name + ': ' + response.status + ' ' + response.statusText);
    return new Uint8Array(await response.arrayBuffer());
  }

  async function load() {
    fit();
    // A bad card in the address is said, and the page waits for a choice of its own.
    const card = params.get('card');
    let cardError = null;
    if (card !== null) {
      if ([...cardSelect.options].some((o) => o.value === card)) cardSelect.value = card;
      else cardError = 'Unknown card "' + card + '" in the address (sb16, gus or none).';
    }
    let own;
    try {
      [own, picture, emulator] = await Promise.all([
        fetchBytes('tunedata.mod'), fetchBytes('zq1.pcx'), createZq({ page: bridge }),
      ]);
    } catch (e) {
      status('Cannot load the intro: ' + e.message);
      startButton.textContent = 'Not loaded';
      loaded(false);
      return;
    }
    if (song.own) song.bytes = own;  // unless a song was dropped meanwhile
    emulator.FS.mkdir('/dos');
    startButton.disabled = false;
    startButton.textContent = 'Start';
    if (cardError) {
      status(cardError);
    } else {
      status('Drop a MOD, S3M or XM file on the page to hear it as the intro\'s music.');
      if (params.get('autostart') === '1') start(false);
    }
    loaded(true);
  }

  load();
})();
