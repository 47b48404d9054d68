// The page around the intro: the picture fitted to the window, the start control, the
// card and song choices, the keys (and taps) as set-1 scan codes, the sound through an
// AudioWorklet, the clock that paces the emulation (the sound's while the page has sound,
// the animation frames' otherwise), the link that gives the same run elsewhere, and the
// service worker that keeps the page for use without the network.
//
// Address parameters: card=sb16|gus|none, song=ADDRESS (a module fetched from the web),
// keys= (the native --keys syntax), autostart=1 (starts at the first click, tap or key
// anywhere, or at once where the browser lets a page play sound by itself); a link to a
// file from the visitor's computer carries it after '#' (song-name= and song-data=, the
// file deflated, in base64url). For tests, pace=off (as fast as the browser allows, no
// sound) and hold=N,... (the run holds after presenting each frame listed, until
// zq.resume()). The page's entry points for scripts and tests are on `window.zq`.
'use strict';

(() => {
  // The sound's rate: the cards' sound is placed on a timeline at this rate, as the
  // native window places it; the browser converts it to the device's.
  const SOUND_RATE = 44100;
  // Sound queued ahead of the output while the sound paces the run. When the output finds
  // the queue short (the computer was too busy to keep it filled), the lead grows a step,
  // up to its limit, so that a stall is heard once rather than again and again; the
  // picture waits for the sound, so it stays with it at any lead.
  const START_LEAD_SECONDS = 0.06;
  const LEAD_STEP_SECONDS = 0.03;
  const MAX_LEAD_SECONDS = 0.18;
  // An output that has reported nothing for this long (wall time) is taken as gone: the
  // animation frames pace the run instead. A shorter stall holds the run (and with it
  // the picture) until the sound goes on.
  const STALL_MS = 2000;
  // How long the sound may take to start before the intro starts without it, and how
  // much the output must have played to count as started (a device can take a second
  // to start pulling after the context says it runs).
  const SOUND_START_MS = 5000;
  const SOUND_STARTED_FRAMES = 2048;
  // A lag behind the animation clock beyond this (the tab was hidden, the computer was
  // busy) is not raced through: the pacing starts afresh.
  const MAX_LAG_MS = 500;
  // An unpaced run gives the browser the thread this often.
  const SLICE_MS = 10;
  // Frames waiting for their sound, at most (a quarter of a second).
  const MAX_WAITING_FRAMES = 18;
  // Gecko (Firefox) answers outputLatency, until it first has a figure, by asking the
  // audio backend while it holds the lock that its sound callbacks wait for; through
  // PulseAudio that ask can wait on a callback in progress, which waits on that lock: the
  // page stops for good, now and then just after the sound starts. There the latency is
  // not read, and the picture leads the sound by it (20 to 50 ms through PulseAudio).
  const READS_OUTPUT_LATENCY = !/\bGecko\/\d/.test(navigator.userAgent);
  // A link may carry a file from the visitor's computer up to this size (encoded).
  const MAX_LINK_SONG_CHARS = 256 * 1024;
  // The whole-pixel size is taken while it keeps this share of the largest fit.
  const WHOLE_PIXEL_SHARE = 0.85;
  const EXIT_BAD_OPTIONS = 2;
  const BREAK = 0x80;
  const SPACE = 0x39, ESC = 0x01;

  // The keys the machine gets, by KeyboardEvent.code: set-1 make codes and the names a
  // key script gives them.
  const KEYS = {
    Escape: [ESC, 'esc'], Enter: [0x1c, 'enter'], NumpadEnter: [0x1c, 'enter'], Space: [SPACE, 'space'],
    ArrowUp: [0x48, 'up'], ArrowLeft: [0x4b, 'left'], ArrowRight: [0x4d, 'right'], ArrowDown: [0x50, 'down'],
  };
  const rows = [['1234567890', 0x02, 'Digit'], ['QWERTYUIOP', 0x10, 'Key'], ['ASDFGHJKL', 0x1e, 'Key'],
                ['ZXCVBNM', 0x2c, 'Key']];
  for (const [letters, first, prefix] of rows) {
    letters.split('').forEach((c, i) => { KEYS[prefix + c] = [first + i, c.toLowerCase()]; });
  }
  const KEY_NAMES = {};
  for (const [code, name] of Object.values(KEYS)) KEY_NAMES[code] = name;

  const CARD_NAMES = { sb16: 'Sound Blaster 16', gus: 'UltraSound', none: 'no sound card' };

  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('screen'), startButton = $('start'), bar = $('bar');
  const cardSelect = $('card'), moduleInput = $('module'), songUrlInput = $('song-url');
  const songLabel = $('song'), statusLine = $('status');
  const screen = canvas.getContext('2d', { alpha: false });

  const params = new URLSearchParams(location.search);
  const fragment = new URLSearchParams(location.hash.slice(1));
  const paceOff = params.get('pace') === 'off';
  const keyScript = params.get('keys') || '';

  let emulator = null;     // the wasm module, once loaded
  let picture = null;      // zq1.pcx
  let ownSong = null;      // the intro's tunedata.mod
  // The intro's music: its name, its bytes, and where it came from (null for the
  // intro's own, { url } for one fetched from the web, { file: true } for a local file).
  let song = { name: 'tunedata.mod', bytes: null, from: null };
  let run = null;          // { done, stopping, sound, card } while the intro runs
  let lastExit = null;
  let armed = false;       // autostart waits for the first gesture
  const keys = [];         // scan codes typed, for the run to take
  const held = new Set();  // make codes sent whose break is still due
  let typed = [];          // the keys delivered in the last run: { name, down, up }
  const holds = new Set((params.get('hold') || '').split(',').filter((s) => s !== '').map(Number));
  let heldAt = null;       // the frame the run holds after, null when it does not
  let holdWaiters = [];
  let endWaiters = [];
  let stats = null;

  function status(text) { statusLine.textContent = text; }

  function showSong() {
    if (!song.from) songLabel.textContent = 'Music: the intro\'s own.';
    else songLabel.textContent = 'Music: ' + song.name + (song.from.url ? ' (from the web)' : '') + '.';
  }

  // The picture in the stage: 4:3, as large as fits; whole device pixels to each of the
  // mode's 320 columns (and 240 lines' worth of height) where such a size keeps most of
  // that; placed on whole device pixels, so that every column is as wide as the next.
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const w = Math.floor(room.width * ratio), h = Math.floor(room.height * ratio);
    const largest = Math.max(0, Math.floor(Math.min(w / 4, h / 3)));  // in units of 4x3
    const whole = Math.floor(Math.min(w / 320, h / 240));
    let width = largest * 4, height = largest * 3;
    if (whole >= 1 && whole * 320 >= WHOLE_PIXEL_SHARE * width) {
      width = whole * 320;
      height = whole * 240;
    }
    canvas.style.width = width / ratio + 'px';
    canvas.style.height = height / ratio + 'px';
    canvas.style.left = Math.floor((w - width) / 2) / ratio + 'px';
    canvas.style.top = Math.floor((h - height) / 2) / ratio + 'px';
  }
  new ResizeObserver(fit).observe(stage);
  window.addEventListener('resize', fit);
  // A change of the device pixels per CSS pixel (zoom, another screen) changes no size.
  (function watchRatio() {
    matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)')
      .addEventListener('change', () => { fit(); watchRatio(); }, { once: true });
  })();

  // The sound: an AudioContext opened when the user starts the intro (browsers allow
  // sound only then), an AudioWorklet fed with the run's sound, and what the worklet has
  // played as the clock.
  const sound = {
    context: null, node: null,
    posted: 0, played: 0, output: 0, short: 0, lastReport: 0,
    lead: START_LEAD_SECONDS,
    level: 0,      // RMS of the last chunk, for the page's tests
    copyWaiters: [],

    close() {
      if (this.context) this.context.close().catch(() => {});
      this.context = null;
      this.node = null;
      this.posted = this.played = this.output = this.short = 0;
      this.lead = START_LEAD_SECONDS;
      this.level = 0;
    },

    // Opens the output; resolves true once it plays, false when it cannot. Called from a
    // user's gesture: the context is made there, before anything is awaited.
    async open() {
      this.close();
      let context;
      try {
        context = new AudioContext({ sampleRate: SOUND_RATE, latencyHint: 'interactive' });
      } catch (e) {
        return false;
      }
      this.context = context;
      const resumed = context.resume().catch(() => {});
      try {
        await context.audioWorklet.addModule('audio-worklet.js');
      } catch (e) {
        if (this.context === context) this.close();
        return false;
      }
      if (this.context !== context) return false;  // replaced meanwhile
      const node = new AudioWorkletNode(context, 'zq-output', { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = (e) => {
        if (e.data.copy) {
          for (const w of this.copyWaiters.splice(0)) w(e.data.copy);
          return;
        }
        this.played = e.data.played;
        this.output = e.data.output;
        if (e.data.short > this.short) this.lead = Math.min(this.lead + LEAD_STEP_SECONDS, MAX_LEAD_SECONDS);
        this.short = e.data.short;
        this.lastReport = performance.now();
        clock.tick();
      };
      // The sound begins with the lead queued.
      node.port.postMessage({ prime: Math.round(START_LEAD_SECONDS * SOUND_RATE) });
      node.connect(context.destination);
      this.node = node;
      await resumed;
      // The run starts when the output really plays, so that picture and sound start
      // together.
      const started = performance.now();
      while (this.context === context && (context.state !== 'running' || this.output < SOUND_STARTED_FRAMES) &&
             performance.now() - started < SOUND_START_MS) {
        await new Promise((r) => setTimeout(r, 10));
      }
      this.lastReport = performance.now();
      return this.context === context && context.state === 'running' && this.output >= SOUND_STARTED_FRAMES;
    },

    play(samples) {
      if (!this.node) return;
      const chunk = samples.slice();
      let sum = 0;
      for (let i = 0; i < chunk.length; ++i) sum += chunk[i] * chunk[i];
      this.level = chunk.length > 0 ? Math.sqrt(sum / chunk.length) : 0;
      this.posted += chunk.length / 2;
      this.node.port.postMessage(chunk, [chunk.buffer]);
    },

    queuedSeconds() { return this.node ? (this.posted - this.played) / SOUND_RATE : 0; },

    latencySeconds() {
      if (!this.context) return 0;
      return (READS_OUTPUT_LATENCY ? this.context.outputLatency || 0 : 0) + (this.context.baseLatency || 0);
    },

    // The emulated moment the listener hears now: what the worklet has played, less the
    // output's latency, carried on by the wall clock since the worklet's last report.
    heardMs() {
      if (!this.node) return null;
      const since = Math.min((performance.now() - this.lastReport) / 1000, 0.05);
      return (this.played / SOUND_RATE + since - this.latencySeconds()) * 1000;
    },

    // Whether the output's clock paces the run: the worklet plays and reports (or has
    // stalled only for a moment).
    paces() {
      return this.node !== null && this.context.state === 'running' && performance.now() - this.lastReport < STALL_MS;
    },

    // A copy of the next `frames` frames the output puts out, for the page's tests.
    copyNext(frames) {
      if (!this.node) return Promise.resolve(null);
      const promise = new Promise((r) => this.copyWaiters.push(r));
      this.node.port.postMessage({ copy: frames });
      return promise;
    },
  };

  // The canvas. While the sound paces the run, the emulation is ahead of what is heard by
  // the sound queued and the output's latency: each frame then waits until the sound of
  // its moment is heard. Otherwise a frame is shown as it comes.
  const display = {
    waiting: [],    // { ms, image }, oldest first
    spare: [],      // ImageData to reuse
    shownMs: null,  // the emulated moment of the frame on the canvas

    add(rgba, width, height, ms) {
      let image = this.spare.pop();
      if (!image || image.width !== width || image.height !== height) image = new ImageData(width, height);
      image.data.set(rgba);
      if (!run || !run.sound || !sound.paces()) {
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
      if (run.sound && sound.paces()) {
        this.anchorWall = null;
        return sound.queuedSeconds() > sound.lead;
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
      if (run.sound && sound.paces()) return sound.queuedSeconds() <= sound.lead;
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
    play(samples) { sound.play(samples); },
    mustWait(frame, ms) { return clock.mustWait(frame, ms); },
    wait() { return clock.wait(); },
    takeKey() { return keys.length > 0 ? keys.shift() : -1; },
    keyDelivered(code, ms) {
      const name = KEY_NAMES[code & ~BREAK];
      if (!(code & BREAK)) {
        typed.push({ name, down: ms, up: null });
        return;
      }
      const press = typed.find((k) => k.name === name && k.up === null);
      if (press) press.up = ms;
    },
    stopRequested() { return run !== null && run.stopping; },
  };

  function writeFiles() {
    const FS = emulator.FS;
    FS.writeFile('/dos/tunedata.mod', song.bytes);
    FS.writeFile('/dos/zq1.pcx', picture);
  }

  function disarm() {
    armed = false;
    stage.classList.remove('armed');
  }

  // Starts the intro with the card chosen; `withSound` when a user's gesture started it
  // (the sound is opened here, in the gesture).
  function start(withSound) {
    if (!emulator) return Promise.reject(new Error('the intro is not loaded yet'));
    disarm();
    if (run) return restart(withSound);
    const card = cardSelect.value;
    const opening = withSound && card !== 'none' && !paceOff ? sound.open() : Promise.resolve(false);
    startButton.hidden = true;
    if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
    const thisRun = { stopping: false, sound: false, card };
    run = thisRun;
    status('Starting…');
    return opening.then((playing) => {
      if (run !== thisRun) return;
      if (!playing) sound.close();
      thisRun.sound = playing;
      begin(thisRun, withSound && card !== 'none' && !paceOff && !playing);
    });
  }

  function begin(thisRun, soundFailed) {
    writeFiles();
    keys.length = 0;
    held.clear();
    typed = [];
    heldAt = null;
    clock.reset();
    stats = { frames: 0, lastMs: 0, busyMs: 0, startWall: performance.now() };
    const card = thisRun.card;
    if (card === 'none') {
      status('Without a sound card the music stands still, so the intro stays in its third scene. ' +
             'Esc ends it.');
    } else if (soundFailed) {
      status('The browser gave the page no sound, so the intro runs silently with the ' + CARD_NAMES[card] + '.');
    } else {
      status('Playing with the ' + CARD_NAMES[card] + (thisRun.sound ? '.' : ', without sound.') +
             ' A key, a click or a tap on the picture goes on from the last screen; Esc ends it.');
    }
    requestAnimationFrame(animate);
    thisRun.done = emulator.ccall('zq_run', 'number', ['string', 'string', 'number'],
                                  [card, keyScript, thisRun.sound ? SOUND_RATE : 0], { async: true })
      .then((code) => {
        stats.endWall = performance.now();
        if (run === thisRun) run = null;
        display.flush();
        sound.close();
        lastExit = code;
        if (code === EXIT_BAD_OPTIONS) {
          status('The link cannot be followed: ' + emulator.ccall('zq_error', 'string', [], []) + '.');
        } else if (!thisRun.stopping) {
          status(code === 0 ? 'The intro has ended.' : code === 1 ? 'Ended with Esc.' :
                 'The intro stopped with an error (' + code + ').');
        }
        startButton.textContent = 'Start again';
        startButton.hidden = false;
        for (const w of endWaiters) w(code);
        endWaiters = [];
        return code;
      });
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

  // Whether `bytes` can be the intro's music: empty when they can, otherwise the line
  // modplay gives for such a file. The module's function is called as it is (not through
  // ccall, which would wait for a run that is waiting for the page's clock).
  function songProblem(name, bytes) {
    emulator.FS.writeFile('/check/song', bytes);
    try {
      const problem = emulator.UTF8ToString(emulator._zq_check_song());
      return problem ? name + ': ' + problem : '';
    } finally {
      emulator.FS.unlink('/check/song');
    }
  }

  // A module the loaders take becomes the intro's tunedata.mod (they tell the kinds apart
  // by their contents); anything else is refused in one line and the music stays as it was.
  // `from` says where it came from (see `song`). Resolves whether it was taken.
  function useModule(name, bytes, from = { file: true }) {
    if (!(bytes instanceof Uint8Array)) bytes = new Uint8Array(bytes);
    if (!emulator) return Promise.resolve(false);
    const problem = songProblem(name, bytes);
    if (problem) {
      status(problem);
      return Promise.resolve(false);
    }
    song = { name, bytes, from };
    showSong();
    if (run) return restart(run.sound).then(() => true);
    status(name + ' is ready: start the intro to hear it.');
    return Promise.resolve(true);
  }

  async function useFile(file) {
    if (!file) return false;
    try {
      return await useModule(file.name, new Uint8Array(await file.arrayBuffer()));
    } catch (e) {
      status('The file ' + file.name + ' cannot be read.');
      return false;
    }
  }

  // A module fetched from the web (the site that serves it must let other pages read it).
  async function useSongUrl(address) {
    let url;
    try {
      url = new URL(address, location.href);
    } catch (e) {
      status('"' + address + '" is not a web address.');
      return false;
    }
    const name = decodeURIComponent(url.pathname.split('/').pop() || url.hostname);
    status('Fetching ' + name + '…');
    let bytes;
    try {
      const response = await fetch(url.href);
      if (!response.ok) {
        status('The music at ' + url.href + ' cannot be had: the site answered ' + response.status +
               (response.statusText ? ' ' + response.statusText : '') + '.');
        return false;
      }
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (e) {
      status('The music at ' + url.href + ' cannot be fetched: the site is out of reach, or it does not ' +
             'let other pages read its files.');
      return false;
    }
    return useModule(name, bytes, { url: url.href });
  }

  // The run as a link: the card, the music and the keys of the last run (those the
  // address gave and those typed since), so that it plays the same elsewhere.
  async function link() {
    const out = new URL(location.pathname, location.origin);
    out.searchParams.set('card', cardSelect.value);
    let note = '';
    if (song.from && song.from.url) {
      out.searchParams.set('song', song.from.url);
    }
    const entries = keyScript ? [keyScript] : [];
    for (const k of typed) {
      if (k.name) entries.push(k.name + '@' + Math.round(k.down) + (k.up !== null ? '-' + Math.round(k.up) : ''));
    }
    if (entries.length > 0) out.searchParams.set('keys', entries.join(','));
    out.searchParams.set('autostart', '1');
    if (song.from && song.from.file) {
      const data = await encodeSong(song.bytes);
      if (data !== null && data.length <= MAX_LINK_SONG_CHARS) {
        out.hash = new URLSearchParams({ 'song-name': song.name, 'song-data': data }).toString();
      } else {
        note = song.name + ' is too large to go into a link: put it on the web and give its address instead.';
      }
    }
    return { href: out.href, note };
  }

  async function encodeSong(bytes) {
    if (typeof CompressionStream === 'undefined') return null;
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    const packed = new Uint8Array(await new Response(stream).arrayBuffer());
    let text = '';
    for (let i = 0; i < packed.length; i += 0x8000) text += String.fromCharCode.apply(null, packed.subarray(i, i + 0x8000));
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  async function decodeSong(data) {
    const text = atob(data.replace(/-/g, '+').replace(/_/g, '/'));
    const packed = Uint8Array.from(text, (c) => c.charCodeAt(0));
    const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  async function copyLink() {
    const { href, note } = await link();
    try {
      await navigator.clipboard.writeText(href);
      status('The link is copied' + (note ? '. ' + note : ': it opens this run, with this card and music.'));
    } catch (e) {
      status('Copy this link: ' + href + (note ? ' (' + note + ')' : ''));
    }
  }

  function isFormControl(target) {
    return target instanceof HTMLSelectElement || target instanceof HTMLInputElement ||
           target instanceof HTMLTextAreaElement;
  }

  // Key and tap events reach the run in order; the host makes each last long enough.
  function press(code) {
    if (!run || held.has(code)) return;
    held.add(code);
    keys.push(code);
  }
  function release(code) {
    if (!held.has(code)) return;  // its press was not the machine's
    held.delete(code);
    if (run) keys.push(code | BREAK);
  }

  document.addEventListener('keydown', (e) => {
    if (armed && !isFormControl(e.target) && e.code !== 'Escape' && !e.altKey && !e.ctrlKey && !e.metaKey) {
      e.preventDefault();
      start(true);
      return;
    }
    const key = KEYS[e.code];
    if (!run || key === undefined || isFormControl(e.target) || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    if (!e.repeat) press(key[0]);
  });
  document.addEventListener('keyup', (e) => {
    const key = KEYS[e.code];
    if (key === undefined || !held.has(key[0])) return;
    e.preventDefault();
    release(key[0]);
  });
  // Keys held while the page loses the focus would never come up.
  window.addEventListener('blur', () => { for (const code of [...held]) release(code); });

  // The picture is a key of its own: a tap or a click on it is Space.
  stage.addEventListener('pointerdown', (e) => {
    if (!run || e.target === startButton || !e.isPrimary) return;
    e.preventDefault();
    press(SPACE);
  });
  for (const type of ['pointerup', 'pointercancel']) stage.addEventListener(type, () => release(SPACE));
  // The first gesture anywhere starts an intro opened from a link (sound included: the
  // browser counts the gesture as the user's leave to play it).
  document.addEventListener('pointerup', (e) => {
    if (!armed || !e.isPrimary || (e.target !== startButton && e.target.closest('#bar'))) return;
    e.preventDefault();
    start(true);
  });

  startButton.addEventListener('click', () => { if (!armed) start(true); });
  $('esc').addEventListener('click', () => {
    press(ESC);
    release(ESC);
  });
  cardSelect.addEventListener('change', () => { if (run) restart(run.sound); });
  $('choose-song').addEventListener('click', () => moduleInput.click());
  moduleInput.addEventListener('change', () => {
    useFile(moduleInput.files[0]);
    moduleInput.value = '';
  });
  songUrlInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || songUrlInput.value.trim() === '') return;
    e.preventDefault();
    useSongUrl(songUrlInput.value.trim());
  });
  $('copy-link').addEventListener('click', () => copyLink());
  $('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => status('This browser does not show the page on the full screen.'));
    else status('This browser does not show the page on the full screen.');
  });
  document.addEventListener('fullscreenchange', () => {
    fit();
    // In full screen Esc is the machine's; holding it leaves full screen.
    if (document.fullscreenElement && navigator.keyboard && navigator.keyboard.lock) {
      navigator.keyboard.lock(['Escape']).catch(() => {});
    }
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => stage.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dropping');
    const file = e.dataTransfer.files[0];
    if (file) {
      useFile(file);
      return;
    }
    // A link dragged from another page: the module at its address.
    const address = (e.dataTransfer.getData('text/uri-list') || '').split('\n').find((l) => l && !l.startsWith('#'));
    if (address) useSongUrl(address.trim());
  });

  // Entry points for scripts and tests.
  let loaded;
  const ready = new Promise((resolve) => { loaded = resolve; });

  window.zq = {
    // Resolves when the module and the data files are loaded (true) or cannot be (false).
    ready: () => ready,
    start: () => start(false),
    useModule: (name, bytes) => useModule(name, bytes),
    useSongUrl,
    link: () => link(),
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
      song: song.name, sound: sound.context ? sound.context.state : 'none',
      soundRate: sound.context ? sound.context.sampleRate : 0, queuedSeconds: sound.queuedSeconds(), lead: sound.lead,
      played: sound.played, output: sound.output, short: sound.short, level: sound.level,
      heardMs: sound.heardMs(), shownMs: display.shownMs, armed, status: statusLine.textContent,
    }),
    // The next `frames` frames the sound output puts out: { start (the output's frame
    // count then), left, right } as arrays, or null without sound.
    copySound: (frames) => sound.copyNext(frames).then((c) => c && {
      start: c.start, left: Array.from(c.left), right: Array.from(c.right),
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

  // The music the address names, if any: a file carried by the link itself, or a module's
  // web address.
  async function songFromAddress() {
    const data = fragment.get('song-data');
    if (data) {
      const name = fragment.get('song-name') || 'music.mod';
      let bytes;
      try {
        bytes = await decodeSong(data);
      } catch (e) {
        status('The music in the link is damaged: the intro plays its own.');
        return true;
      }
      return useModule(name, bytes);
    }
    const address = params.get('song');
    return address ? useSongUrl(address) : true;
  }

  async function load() {
    fit();
    showSong();
    // A bad card in the address is said, and the page waits for a choice of its own.
    const card = params.get('card');
    let cardError = null;
    if (card !== null) {
      if ([...cardSelect.options].some((o) => o.value === card)) cardSelect.value = card;
      else cardError = 'The link names a sound card this page does not have ("' + card + '"): choose one.';
    }
    try {
      [ownSong, picture, emulator] = await Promise.all([
        fetchBytes('tunedata.mod'), fetchBytes('zq1.pcx'), createZq({ page: bridge }),
      ]);
    } catch (e) {
      status('The intro cannot be loaded: the site is out of reach. Try again in a moment.');
      startButton.textContent = 'Not loaded';
      loaded(false);
      return;
    }
    if (!song.bytes) song.bytes = ownSong;  // unless a song was dropped meanwhile
    emulator.FS.mkdir('/dos');
    emulator.FS.mkdir('/check');
    startButton.disabled = false;
    startButton.textContent = 'Start';
    const songTaken = await songFromAddress();
    if (cardError) {
      status(cardError);
    } else if (params.get('autostart') === '1' && songTaken) {
      if (paceOff) {
        start(false);
      } else if (navigator.getAutoplayPolicy && navigator.getAutoplayPolicy('audiocontext') === 'allowed') {
        start(true);
      } else {
        armed = true;
        stage.classList.add('armed');
        startButton.textContent = 'Click or tap anywhere to start';
        status('Click or tap anywhere (or press a key) to start the intro with its music.');
      }
    } else if (songTaken && !song.from) {
      status('Start plays the intro with its music. A module file dropped on the page becomes its music.');
    }
    loaded(true);
  }

  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
  load();
})();
