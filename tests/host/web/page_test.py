#!/usr/bin/env python3
"""The intro's page in a headless browser (chromium or Firefox ESR) beside the native
headless host: the same frames at the same emulated moments and the same trace, the
picture whole at every window size, keys, taps and short presses, a refused file, the
link that gives the same run, the page without the network, and the sound a listener
hears against the native render of the same run.

    page_test.py --site DIR --intro INTRO --data DIR --corpus DIR [--browser chromium|firefox]
                 [--binary PATH] [--modplay MODPLAY] [--screenshots DIR] [PageTest.test_NAME ...]
"""

import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import sound  # noqa: E402

# The cards as the page offers them, as BLASTER and ULTRASND would set them.
CARDS = {'sb16': ('BLASTER', 'A220 I7 D1 H5 T6'), 'gus': ('ULTRASND', '240,3,3,11,5')}
# The VGA's frame and its retrace (the moment a frame is presented), in nanoseconds.
FRAME_NS = 14268185
RETRACE_NS = 63556
# A key a while into the greets screen ends each run normally.
KEYS = 'space@60000'
# The native run keeps every this many frames as PNGs.
FRAME_STEP = 100
# The other song, dropped on the page: six channels, its own tempo, its own positions.
DROPPED = 'mod/starpaws.mod'
# The songs dropped on the page in turn: that MOD and a FastTracker 2 module.
DROPPED_SONGS = [DROPPED, 'xm/mario_is_a_weenie.xm']
# How long a key typed on the page is held at least, and the gap between two (the web
# host's kMinKeyHold and kKeyGap), in ms.
MIN_KEY_HOLD_MS = 50
# The window sizes people open the page at (CSS pixels, device pixels to one, a phone's).
SIZES = [(640, 480, 1, False), (960, 720, 1, False), (1920, 1080, 1, False), (390, 844, 3, True),
         (844, 390, 3, True)]
# Firefox's windows are at least 500 CSS pixels wide: there the phone held upright is
# that wide, in the same shape.
FIREFOX_NARROWEST = 500
# A text file offered as a song.
NOT_A_SONG = b'Greetings to everyone at the party!\n' * 40

# Counts the page's reads of AudioContext.outputLatency. In Firefox a read made while the
# sound starts can deadlock the page's sound with the page itself (web/page.js says how),
# one start in several: there the page must not read it at all.
COUNT_LATENCY_READS = '''(() => {
  const own = Object.getOwnPropertyDescriptor(AudioContext.prototype, 'outputLatency');
  window.latencyReads = 0;
  Object.defineProperty(AudioContext.prototype, 'outputLatency', {
    configurable: true, enumerable: true, get() { window.latencyReads += 1; return own.get.call(this); } });
})()'''

ARGS = None


def scene_times(trace):
    """Emulated milliseconds at which each scene starts, from a trace's "scene N" lines."""
    times = {}
    for line in trace.splitlines():
        ms, _, event = line.partition(' ')
        if event.startswith('scene '):
            times[int(event.split()[1])] = int(ms)
    return times


def frame_at(ms):
    """The number of the frame whose retrace comes next after emulated millisecond `ms`."""
    return ms * 1_000_000 // FRAME_NS


def frame_ms(number):
    """The emulated millisecond at which frame `number` is presented."""
    return ((number + 1) * FRAME_NS - RETRACE_NS) // 1_000_000


def song_positions(modplay, card, song, scratch):
    """When the song first reaches order 2, 3 and 4 at row 56, in ms from its start, as
    modplay plays it through the card."""
    timeline = os.path.join(scratch, 'timeline.txt')
    subprocess.run([modplay, '--device', card, '--timeline', timeline, '--force', '--wav', os.path.join(scratch, 'song.wav'),
                    song], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    positions = {}
    with open(timeline) as f:
        for line in f:
            ms, order, row = (int(v) for v in line.split()[:3])
            if row == 56 and order in (2, 3, 4):
                positions.setdefault(order, ms)
    return positions


def window_size(width, height):
    """The window size a test asks for, as near as the browser under test allows."""
    if ARGS.browser == 'firefox' and width < FIREFOX_NARROWEST:
        return FIREFOX_NARROWEST, round(height * FIREFOX_NARROWEST / width)
    return width, height


def js_bytes(data):
    """A script expression for a Uint8Array of `data`."""
    return "Uint8Array.from(atob('%s'), (c) => c.charCodeAt(0))" % base64.b64encode(data).decode()


class PageTest(unittest.TestCase):
    # Files the site serves besides the page's, by path.
    extra_files = {}

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='zq-web-test-')
        with open(os.path.join(ARGS.corpus, DROPPED), 'rb') as f:
            self.dropped = f.read()
        self.site = browser.Site(ARGS.site, files={'/songs/starpaws.mod': (self.dropped, 'application/octet-stream')})
        self.pulse = None
        self.browser = None
        # Requests that may fail in this test (all others must succeed, a favicon's too).
        self.may_fail = set()

    def start_browser(self, env=None):
        self.browser = browser.BROWSERS[ARGS.browser](ARGS.binary, env=env)

    def tearDown(self):
        problems = []
        if self.browser is not None:
            # A request that may fail may be said on the console.
            console = [line for line in self.browser.console if not any(path in line for path in self.may_fail)]
            if console:
                problems.append('the page wrote to its console:\n  ' + '\n  '.join(console))
            self.browser.close()
        failed = [r for r in self.site.failed() if r[0].split('?')[0] not in self.may_fail]
        if failed:
            problems.append('requests failed: %r' % failed)
        self.site.close()
        if self.pulse is not None:
            self.pulse.close()
        shutil.rmtree(self.scratch, ignore_errors=True)
        if problems and sys.exc_info()[0] is None:
            self.fail('\n'.join(problems))

    def native(self, card, keys, song=None, record=False, seconds=300):
        """A native headless run in a directory of its own: (exit code, trace, folder of
        the recorded frames and audio.wav)."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        shutil.copy(song or os.path.join(ARGS.data, 'tunedata.mod'), os.path.join(folder, 'tunedata.mod'))
        shutil.copy(os.path.join(ARGS.data, 'zq1.pcx'), folder)
        # The card's variable and nothing else: no PATH, so no ffmpeg for a video either.
        env = dict([CARDS[card]]) if card in CARDS else {}
        command = [ARGS.intro, '--headless', '--max-seconds', str(seconds), '--trace', os.path.join(folder, 'trace.txt')]
        if keys:
            command += ['--keys', keys]
        if record:
            command += ['--record', os.path.join(folder, 'frames'), '--frame-step', str(record)]
        done = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=900)
        with open(os.path.join(folder, 'trace.txt')) as f:
            trace = f.read()
        return done.returncode, trace, os.path.join(folder, 'frames')

    def url(self, **params):
        return self.site.url + 'index.html?' + urllib.parse.urlencode(params)

    def open_page(self, **params):
        if self.browser is None:
            self.start_browser()
        self.browser.open(self.url(**params))
        self.assertTrue(self.evaluate('zq.ready()'), 'the page did not load: ' + repr(self.state()))

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def state(self):
        return self.evaluate('zq.state()')

    def native_frame(self, png):
        """A recorded frame at the mode's own size (the recording doubles mode 13h)."""
        native_width, native_height, recorded = browser.read_png(png)
        width, height, _ = self.browser.canvas()
        sx, sy = native_width // width, native_height // height
        self.assertEqual((width * sx, height * sy), (native_width, native_height), png)
        pixels = bytearray()
        for y in range(height):
            row = recorded[y * sy * native_width * 3:(y * sy + 1) * native_width * 3]
            for x in range(0, native_width, sx):
                pixels += row[3 * x:3 * x + 3]
        return width, height, bytes(pixels)

    def assert_canvas_is(self, png):
        width, height, pixels = self.browser.canvas()
        _, _, native = self.native_frame(png)
        differing = [i // 3 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != native[i:i + 3]]
        if differing:
            first = differing[0]
            self.fail('%s: %d pixels differ, the first at (%d, %d): %s in the page, %s natively' % (
                os.path.basename(png), len(differing), first % width, first // width,
                pixels[3 * first:3 * first + 3].hex(), native[3 * first:3 * first + 3].hex()))

    def scene_moments(self, trace, scenes_wanted=(3, 4)):
        """A frame in the middle of each scene listed, among those a native run keeps."""
        scenes = scene_times(trace)
        moments = []
        for scene in scenes_wanted:
            middle = frame_at((scenes[scene] + scenes[scene + 1]) // 2)
            frame = round(middle / FRAME_STEP) * FRAME_STEP
            self.assertTrue(scenes[scene] < frame_ms(frame) < scenes[scene + 1], (scene, frame, scenes))
            moments.append(frame)
        return moments

    # --- the picture ---

    def frames_match_native(self, card):
        code, trace, frames = self.native(card, KEYS, record=FRAME_STEP)
        self.assertEqual(code, 0, trace)
        moments = self.scene_moments(trace)
        self.open_page(autostart=1, card=card, pace='off', keys=KEYS, hold=','.join(map(str, moments)))
        for frame in moments:
            self.assertEqual(self.evaluate('zq.whenHeld()'), frame)
            self.assert_canvas_is(os.path.join(frames, 'frame-%06d.png' % frame))
            self.evaluate('zq.resume()')
        self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
        self.assertEqual(self.evaluate('zq.trace()'), trace)

    def test_frames_sb16(self):
        self.frames_match_native('sb16')

    def test_frames_gus(self):
        self.frames_match_native('gus')

    def test_picture_fits_every_window(self):
        # A frame of the lens scene, held, seen at every size: the canvas is 4:3, inside
        # the window and clear of the controls, and the screenshot shows every one of the
        # frame's pixels where the canvas's scaling puts it.
        code, trace, frames = self.native('gus', KEYS, record=FRAME_STEP)
        frame = self.scene_moments(trace, (4,))[0]
        self.open_page(autostart=1, card='gus', pace='off', hold=frame)
        self.assertEqual(self.evaluate('zq.whenHeld()'), frame)
        width, height, expected = self.native_frame(os.path.join(frames, 'frame-%06d.png' % frame))
        for css_width, css_height, scale, phone in SIZES:
            css_width, css_height = window_size(css_width, css_height)
            name = '%s-%dx%d%s' % (ARGS.browser, css_width, css_height, '@%dx' % scale if scale != 1 else '')
            with self.subTest(size=name):
                self.browser.set_viewport(css_width, css_height, scale, phone)
                layout = self.evaluate('''new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
                  const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();
                                        return [r.left, r.top, r.right, r.bottom]; };
                  done({ canvas: box('screen'), bar: box('bar'), ratio: devicePixelRatio,
                         view: [innerWidth, innerHeight] });
                })))''')
                shot_width, shot_height, shot = self.browser.screenshot()
                if ARGS.screenshots:
                    os.makedirs(ARGS.screenshots, exist_ok=True)
                    with open(os.path.join(ARGS.screenshots, name + '.png'), 'wb') as f:
                        f.write(self.browser._screenshot_png())
                ratio = layout['ratio']
                left, top, right, bottom = (round(v * ratio) for v in layout['canvas'])
                self.assertEqual((shot_width, shot_height), (round(css_width * ratio), round(css_height * ratio)))
                # Whole and 4:3, at least half the window's width or height.
                self.assertTrue(0 <= left < right <= shot_width and 0 <= top < bottom <= shot_height, layout)
                self.assertAlmostEqual((right - left) / (bottom - top), 4 / 3, delta=0.01, msg=layout)
                self.assertTrue(right - left >= shot_width / 2 or bottom - top >= shot_height / 2, layout)
                # The controls beside it or under it, never over it.
                bl, bt, br, bb = (round(v * ratio) for v in layout['bar'])
                self.assertTrue(br <= left or bl >= right or bb <= top or bt >= bottom, layout)
                self.assertTrue(0 <= bl and br <= shot_width + 1 and 0 <= bt and bb <= shot_height + 1, layout)
                # Each of the frame's pixels, at its centre on the screen.
                w, h = right - left, bottom - top
                wrong = 0
                for y in range(height):
                    sy = top + int((y + 0.5) * h / height)
                    for x in range(width):
                        sx = left + int((x + 0.5) * w / width)
                        at = (sy * shot_width + sx) * 3
                        if shot[at:at + 3] != expected[(y * width + x) * 3:(y * width + x) * 3 + 3]:
                            wrong += 1
                self.assertEqual(wrong, 0, '%s: %d of the frame\'s pixels are not on the screen' % (name, wrong))
                if w % width == 0:
                    # Whole device pixels to a column.
                    self.assertEqual(w % 320, 0, layout)
        self.evaluate('zq.resume()')

    # --- keys, taps and clicks ---

    def test_esc_shows_the_text_screen(self):
        _, trace, _ = self.native('sb16', KEYS)
        scenes = scene_times(trace)
        # Esc typed on the page's keyboard in the lens scene and held for five frames.
        down = frame_at((scenes[4] + scenes[5]) // 2)
        up = down + 5
        self.open_page(autostart=1, card='sb16', pace='off', hold='%d,%d' % (down, up))
        self.assertEqual(self.evaluate('zq.whenHeld()'), down)
        self.browser.key('keyDown', 'Escape', 'Escape', 27)
        self.evaluate('zq.resume()')
        self.assertEqual(self.evaluate('zq.whenHeld()'), up)
        self.browser.key('keyUp', 'Escape', 'Escape', 27)
        self.evaluate('zq.resume()')
        self.assertEqual(self.evaluate('zq.whenEnded()'), 1)

        # The run the native host makes of the same key, as the page delivered it (the
        # link's key script).
        keys = urllib.parse.parse_qs(urllib.parse.urlparse(self.evaluate('zq.link()')['href']).query)['keys'][0]
        self.assertRegex(keys, r'^esc@%d-%d$' % (frame_ms(down) + 1, frame_ms(up) + 1))
        code, native_trace, _ = self.native('sb16', keys)
        self.assertEqual(code, 1)
        page_trace = self.evaluate('zq.trace()')
        self.assertEqual(page_trace, native_trace)
        self.assertTrue(page_trace.splitlines()[-2].endswith(' mode 3'), page_trace)

        # The canvas shows the empty text screen: black, but for the cursor's underline in
        # the first cell when it is lit.
        width, height, pixels = self.browser.canvas()
        self.assertEqual((width, height), (640, 400))
        lit = [(i // 3 % width, i // 3 // width) for i in range(0, len(pixels), 3) if pixels[i:i + 3] != b'\0\0\0']
        self.assertTrue(all(x < 8 and 14 <= y < 16 for x, y in lit), lit[:10])

    def test_short_presses_are_seen(self):
        # A 10 ms Esc in the lens scene ends the intro; a 10 ms Space on the greets screen
        # ends it normally. The page holds each press long enough for the intro to see.
        _, trace, _ = self.native('gus', KEYS)
        scenes = scene_times(trace)
        for key, code, key_code, scene, exit_code in (('Escape', 'Escape', 27, 4, 1), ('Space', ' ', 32, 6, 0)):
            with self.subTest(key=key):
                frame = frame_at(scenes[scene] + 2000)
                self.open_page(autostart=1, card='gus', pace='off', hold=frame)
                self.assertEqual(self.evaluate('zq.whenHeld()'), frame)
                self.browser.press(key, code, key_code, 10)
                self.evaluate('zq.resume()')
                self.assertEqual(self.evaluate('zq.whenEnded()'), exit_code)
                link = self.evaluate('zq.link()')['href']
                keys = urllib.parse.parse_qs(urllib.parse.urlparse(link).query)['keys'][0]
                down, up = (int(t) for t in keys.split('@')[1].split('-'))
                self.assertGreaterEqual(up - down, MIN_KEY_HOLD_MS, keys)
                self.assertEqual(self.evaluate('zq.trace()'), self.native('gus', keys)[1])

    def test_taps_and_the_esc_control(self):
        # On a phone: a tap on the picture is Space (it ends the greets screen), and the
        # Esc control ends the intro from any scene.
        _, trace, _ = self.native('sb16', KEYS)
        scenes = scene_times(trace)
        for control, scene, exit_code in (('screen', 6, 0), ('esc', 4, 1)):
            with self.subTest(control=control):
                frame = frame_at(scenes[scene] + 2000)
                self.open_page(autostart=1, card='sb16', pace='off', hold=frame)
                self.browser.set_viewport(*window_size(390, 844), 3, True)
                self.assertEqual(self.evaluate('zq.whenHeld()'), frame)
                self.browser.tap(*self.browser.centre_of(control), hold_ms=40)
                self.evaluate('zq.resume()')
                self.assertEqual(self.evaluate('zq.whenEnded()'), exit_code)

    # --- starting, and the sound ---

    def start_by_tap_and_listen(self, card, seconds):
        """Opens a link with autostart=1 on a phone, taps once, and records what is heard
        for `seconds`; compares it with the native render of the same run. Returns
        (compare-live's report, the lags in ms)."""
        why_not = sound.missing()
        if why_not:
            self.skipTest(why_not)
        self.pulse = sound.PulseServer()
        self.start_browser(env=self.pulse.env)
        self.open_page(autostart=1, card=card)
        state = self.state()
        self.assertTrue(state['armed'], state)
        self.assertFalse(state['running'], state)
        self.assertIn('tap anywhere', state['status'])
        # The native render of the run, a little shorter than what is recorded of the page.
        code, _, folder = self.native(card, None, record=1_000_000, seconds=seconds)
        self.assertEqual(code, 124)
        self.browser.set_viewport(*window_size(390, 844), 3, True)
        if ARGS.browser == 'firefox':
            self.evaluate(COUNT_LATENCY_READS)
        self.pulse.record()
        self.browser.tap(195, 200)
        # The picture starts with the sound, and moves from there on: sampled every 100 ms,
        # it never stands still for two samples in a row (a busy computer may hold one
        # animation frame back that long; the picture that froze after Start stood still
        # for 0.3 to 2 s).
        deadline = time.monotonic() + 10
        while self.state()['shownMs'] is None:
            self.assertLess(time.monotonic(), deadline, self.state())
            time.sleep(0.02)
        self.assertEqual(self.state()['sound'], 'running')
        shown = []
        for _ in range(30):
            time.sleep(0.1)
            state = self.state()
            shown.append(state['shownMs'])
        self.assertEqual(state['sound'], 'running', state)
        self.assertEqual(state['soundRate'], sound.RATE, state)
        self.assertTrue(all(c > a for a, c in zip(shown, shown[2:])), shown)
        self.assertGreater(shown[-1], shown[0] + 2000, shown)
        # The frame shown is the one whose sound is heard, within two frames and the
        # animation frame (1/60 s) that the page takes to show the next: the median of five
        # looks, for the same reason.
        offsets = []
        for _ in range(5):
            state = self.state()
            offsets.append(state['shownMs'] - state['heardMs'])
            time.sleep(0.3)
        self.assertLess(abs(sorted(offsets)[2]), 2 * FRAME_NS / 1e6 + 1000 / 60 + 5, offsets)
        time.sleep(max(0, seconds + 2 - 4.5))
        capture = self.pulse.stop_recording()
        state = self.state()
        # The render's last 100 ms are left out: a card writes its block once it has
        # played it, so the render that a time limit cuts ends in silence where the page
        # (which goes on) has the block.
        render = os.path.join(self.scratch, 'render.wav')
        with wave.open(os.path.join(folder, 'audio.wav'), 'rb') as whole, wave.open(render, 'wb') as cut:
            cut.setparams(whole.getparams())
            cut.writeframes(whole.readframes(whole.getnframes() - whole.getframerate() // 10))
        if os.environ.get('ZQ_WEB_SOUND_KEEP'):
            shutil.copy(render, self.pulse.work)
        ok, report, lags = sound.compare(capture, render, os.path.join(self.scratch, 'lags'))
        # What was measured, in the test's output whether it passes or not.
        print(report, file=sys.stderr)
        if lags:
            # Between dropouts (steps of more than 1 ms), how far the lag moved: the drift
            # itself, whatever the computer's load did to the sound.
            stretches = [[lags[0]]]
            for a, b in zip(lags, lags[1:]):
                if abs(b - a) > 1:
                    stretches.append([])
                stretches[-1].append(b)
            print('lags against the native render: %.2f to %.2f ms over %d windows, at most %.2f ms apart '
                  'within each of %d stretches between steps; the output ran short for %d frames, its lead '
                  '%.0f ms' % (min(lags), max(lags), len(lags), max(max(t) - min(t) for t in stretches),
                               len(stretches), state['short'], state['lead'] * 1000), file=sys.stderr)
        # No dropouts: the output never ran short once the sound had begun.
        self.assertEqual(state['short'], 0, state)
        if ARGS.browser == 'firefox':
            self.assertEqual(self.evaluate('window.latencyReads'), 0,
                             'the page read outputLatency, which can hang Firefox while its sound starts')
        self.assertTrue(ok, report)
        return report, lags

    def test_sound_sb16(self):
        self.start_by_tap_and_listen('sb16', 20)

    def test_sound_gus(self):
        self.start_by_tap_and_listen('gus', 20)

    def sound_stays_in_step(self, card):
        _, lags = self.start_by_tap_and_listen(card, 600)
        self.assertGreater(len(lags), 1000)
        self.assertLessEqual(max(lags) - min(lags), 5.0, 'the page\'s sound moved %.2f ms against the native '
                             'render over 10 minutes' % (max(lags) - min(lags)))

    def test_sound_10_minutes_sb16(self):
        self.sound_stays_in_step('sb16')

    def test_sound_10_minutes_gus(self):
        self.sound_stays_in_step('gus')

    # --- songs ---

    def test_dropped_module_is_the_music(self):
        # The page takes what modplay takes: a MOD, and an XM as well now that the loaders
        # play it.
        _, own_trace, _ = self.native('gus', KEYS)
        own = scene_times(own_trace)
        own_positions = None
        if ARGS.modplay:
            own_positions = song_positions(ARGS.modplay, 'gus', os.path.join(ARGS.data, 'tunedata.mod'), self.scratch)
        for dropped in DROPPED_SONGS:
            with self.subTest(song=dropped):
                song = os.path.join(ARGS.corpus, dropped)
                with open(song, 'rb') as f:
                    data = f.read()
                code, trace, _ = self.native('gus', KEYS, song=song)
                self.assertEqual(code, 0, trace)

                # The intro starts with its own song; the song dropped on the page replaces it.
                self.open_page(autostart=1, card='gus', pace='off', keys=KEYS)
                taken = self.evaluate("zq.useModule('%s', %s)" % (os.path.basename(song), js_bytes(data)))
                self.assertTrue(taken, self.state())
                self.assertEqual(self.state()['song'], os.path.basename(song))
                self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
                page_trace = self.evaluate('zq.trace()')
                self.assertEqual(page_trace, trace)
                scenes = scene_times(page_trace)
                self.assertNotEqual([scenes[n] for n in (4, 5, 6)], [own[n] for n in (4, 5, 6)])

                # The scene changes follow the song's positions: from scene 4 to 6 they come
                # as far apart as the song's orders 2, 3 and 4 at row 56, plus the same fades
                # as with the intro's own song (within two frames, the intro looks once a
                # frame).
                if not ARGS.modplay:
                    continue
                positions = song_positions(ARGS.modplay, 'gus', song, self.scratch)
                for scene in (4, 5):
                    order = scene - 2
                    fades = scenes[scene + 1] - scenes[scene] - (positions[order + 1] - positions[order])
                    own_fades = own[scene + 1] - own[scene] - (own_positions[order + 1] - own_positions[order])
                    self.assertLessEqual(abs(fades - own_fades), 2 * FRAME_NS // 1_000_000 + 1,
                                         (scene, scenes, positions))

    def test_a_file_that_is_not_a_song_is_refused(self):
        # In one line, in modplay's words; the intro keeps its own music.
        path = os.path.join(self.scratch, 'party.txt')
        with open(path, 'wb') as f:
            f.write(NOT_A_SONG)
        if ARGS.modplay:
            done = subprocess.run([ARGS.modplay, '--info', path], capture_output=True, text=True, cwd=self.scratch)
            self.assertEqual(done.returncode, 1)
            line = done.stderr.strip().split(': ', 1)[1].replace(path, 'party.txt')
        else:
            line = None
        self.open_page()
        taken = self.evaluate("zq.useModule('party.txt', %s)" % js_bytes(NOT_A_SONG))
        self.assertFalse(taken)
        state = self.state()
        self.assertEqual(state['song'], 'tunedata.mod')
        self.assertNotIn('\n', state['status'])
        self.assertTrue(state['status'].startswith('party.txt: '), state['status'])
        if line is not None:
            self.assertEqual(state['status'], line)

    def test_a_song_from_the_web(self):
        # The address names a module on the web: the run is the one with that song, and a
        # song that cannot be had is said, the intro's own kept.
        code, trace, _ = self.native('gus', KEYS, song=os.path.join(ARGS.corpus, DROPPED))
        self.open_page(autostart=1, card='gus', pace='off', keys=KEYS, song=self.site.url + 'songs/starpaws.mod')
        self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
        self.assertEqual(self.evaluate('zq.trace()'), trace)
        self.may_fail.add('/songs/gone.mod')
        self.open_page(card='gus', song=self.site.url + 'songs/gone.mod')
        state = self.state()
        self.assertEqual(state['song'], 'tunedata.mod')
        self.assertIn('answered 404', state['status'])

    # --- the link ---

    def test_the_link_gives_the_same_run(self):
        # A run with a song from the web and a key typed on the greets screen; its link,
        # opened in another browser, plays the same run. A song from the visitor's own
        # computer travels inside the link.
        song_url = self.site.url + 'songs/starpaws.mod'
        for source in ('web', 'file'):
            with self.subTest(song=source):
                _, trace, _ = self.native('gus', KEYS, song=os.path.join(ARGS.corpus, DROPPED))
                greets = frame_at(scene_times(trace)[6] + 1500)
                if source == 'web':
                    self.open_page(autostart=1, card='gus', pace='off', song=song_url, hold=greets)
                else:
                    self.open_page(card='gus', pace='off')
                    self.assertTrue(self.evaluate("zq.useModule('starpaws.mod', %s)" % js_bytes(self.dropped)))
                    self.evaluate('zq.holdAt(%d)' % greets)
                    self.evaluate('zq.start()')
                self.assertEqual(self.evaluate('zq.whenHeld()'), greets)
                self.browser.press('Space', ' ', 32, 30)
                self.evaluate('zq.resume()')
                self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
                first = self.evaluate('zq.trace()')
                link = self.evaluate('zq.link()')
                self.assertEqual(link['note'], '')
                query = urllib.parse.parse_qs(urllib.parse.urlparse(link['href']).query)
                self.assertEqual(query['card'], ['gus'])
                self.assertEqual(query.get('song'), [song_url] if source == 'web' else None)
                self.assertRegex(query['keys'][0], r'^space@\d+-\d+$')
                if source == 'file':
                    self.assertIn('song-data=', urllib.parse.urlparse(link['href']).fragment)

                self.browser.close()
                self.browser = None
                self.start_browser()
                self.browser.open(link['href'].replace('autostart=1', 'autostart=1&pace=off'))
                self.assertTrue(self.evaluate('zq.ready()'))
                self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
                self.assertEqual(self.state()['song'], 'starpaws.mod')
                self.assertEqual(self.evaluate('zq.trace()'), first)
                # The native host, given the link's keys, makes the same run too.
                self.assertEqual(self.native('gus', query['keys'][0], song=os.path.join(ARGS.corpus, DROPPED))[1],
                                 first)

    # --- sharing, installing, offline ---

    def test_the_page_previews_and_installs(self):
        self.open_page()
        head = self.evaluate('''(async () => {
          const meta = (key) => { const m = document.querySelector(`meta[property="${key}"], meta[name="${key}"]`);
                                  return m && m.content; };
          const manifest = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
          const size = (src) => new Promise((done) => { const i = new Image(); i.onload = () => done([i.naturalWidth, i.naturalHeight]);
                                                        i.onerror = () => done(null); i.src = src; });
          return { title: document.title, description: meta('description'), ogTitle: meta('og:title'),
                   ogDescription: meta('og:description'), card: meta('twitter:card'),
                   preview: await size(new URL(meta('og:image'), location.href).href),
                   icon: await size(document.querySelector('link[rel=icon]').href),
                   manifest, icons: await Promise.all(manifest.icons.map((i) => size(i.src))) };
        })()''')
        self.assertEqual(head['title'], 'ZQ intro')
        self.assertEqual(head['ogTitle'], 'ZQ intro')
        self.assertGreater(len(head['description']), 40)
        self.assertEqual(head['ogDescription'], head['description'])
        self.assertEqual(head['card'], 'summary_large_image')
        self.assertEqual(head['preview'], [1200, 630])
        self.assertEqual(head['icon'], [32, 32])
        self.assertEqual(head['manifest']['display'], 'fullscreen')
        self.assertEqual(sorted(i['sizes'] for i in head['manifest']['icons']), ['192x192', '512x512'])
        self.assertEqual(sorted(head['icons']), [[192, 192], [512, 512]])
        if ARGS.browser == 'chromium':
            self.evaluate('navigator.serviceWorker.ready.then(() => true)')
            errors = self.browser.page('Page.getInstallabilityErrors').get('installabilityErrors', [])
            self.assertEqual(errors, [])

    def test_the_page_works_without_the_network(self):
        code, trace, _ = self.native('sb16', KEYS)
        self.open_page()
        self.assertTrue(self.evaluate('navigator.serviceWorker.ready.then(() => true)'))
        self.site.close()
        self.browser.open(self.url(autostart=1, card='sb16', pace='off', keys=KEYS))
        self.assertTrue(self.evaluate('zq.ready()'), self.state())
        self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
        self.assertEqual(self.evaluate('zq.trace()'), trace)

    def test_bad_choices_are_reported(self):
        self.open_page(card='awe32', autostart=1)
        state = self.state()
        self.assertFalse(state['running'])
        self.assertIn('sound card this page does not have ("awe32")', state['status'])

        self.open_page(card='gus', autostart=1, pace='off', keys='esc@soon')
        self.assertEqual(self.evaluate('zq.whenEnded()'), 2)
        self.assertIn('bad key "esc@soon"', self.state()['status'])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--site', required=True, help='the static folder of the page')
    parser.add_argument('--intro', required=True, help='the native intro')
    parser.add_argument('--data', required=True, help="the native build's data folder")
    parser.add_argument('--corpus', required=True, help='tests/corpus')
    parser.add_argument('--browser', choices=sorted(browser.BROWSERS), default='chromium')
    parser.add_argument('--binary', help="the browser's program (chromium or firefox-esr)")
    parser.add_argument('--modplay')
    parser.add_argument('--screenshots', help='where the screenshots of the window sizes are kept')
    ARGS, rest = parser.parse_known_args()
    if not ARGS.binary:
        ARGS.binary = {'chromium': 'chromium', 'firefox': 'firefox-esr'}[ARGS.browser]
    for name in ('site', 'intro', 'data', 'corpus', 'modplay', 'screenshots'):
        if getattr(ARGS, name):
            setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
