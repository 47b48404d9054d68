#!/usr/bin/env python3
"""The intro's page in headless chromium, run by the same card and keys as the native
headless host: the same frames at the same emulated moments, the same trace, Esc back to
the text screen, a dropped song as the intro's music, the sound at the card's rate.

    page_test.py --site DIR --intro INTRO --data DIR --corpus DIR [--chromium PATH]
                 [--modplay MODPLAY] [PageTest.test_NAME ...]
"""

import argparse
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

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


class PageTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix='zq-web-test-')
        self.site = browser.Site(ARGS.site)
        self.browser = browser.Browser(ARGS.chromium)

    def tearDown(self):
        if self.browser.console:
            sys.stderr.write('page console:\n  ' + '\n  '.join(self.browser.console) + '\n')
        self.browser.close()
        self.site.close()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def native(self, card, keys, song=None, record=False):
        """A native headless run in a directory of its own: (exit code, trace, folder of
        the recorded frames)."""
        folder = tempfile.mkdtemp(dir=self.scratch)
        shutil.copy(song or os.path.join(ARGS.data, 'tunedata.mod'), os.path.join(folder, 'tunedata.mod'))
        shutil.copy(os.path.join(ARGS.data, 'zq1.pcx'), folder)
        # The card's variable and nothing else: no PATH, so no ffmpeg for a video either.
        env = dict([CARDS[card]]) if card in CARDS else {}
        command = [ARGS.intro, '--headless', '--keys', keys, '--max-seconds', '300',
                   '--trace', os.path.join(folder, 'trace.txt')]
        if record:
            command += ['--record', os.path.join(folder, 'frames'), '--frame-step', str(FRAME_STEP)]
        done = subprocess.run(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=300)
        with open(os.path.join(folder, 'trace.txt')) as f:
            trace = f.read()
        return done.returncode, trace, os.path.join(folder, 'frames')

    def open_page(self, **params):
        self.browser.open(self.site.url + 'index.html?' + urllib.parse.urlencode(params))
        self.assertTrue(self.evaluate('zq.ready()'), 'the page did not load: ' + repr(self.state()))

    def evaluate(self, expression):
        return self.browser.evaluate(expression)

    def state(self):
        return self.evaluate('zq.state()')

    def assert_canvas_is(self, png):
        width, height, pixels = self.browser.canvas()
        native_width, native_height, recorded = browser.read_png(png)
        # The recording keeps every frame at 640x400, mode 13h's pixels doubled both ways.
        sx, sy = native_width // width, native_height // height
        self.assertEqual((width * sx, height * sy), (native_width, native_height), png)
        native = bytearray()
        for y in range(height):
            row = recorded[y * sy * native_width * 3:(y * sy + 1) * native_width * 3]
            for x in range(0, native_width, sx):
                native += row[3 * x:3 * x + 3]
        differing = [i // 3 for i in range(0, len(pixels), 3) if pixels[i:i + 3] != native[i:i + 3]]
        if differing:
            first = differing[0]
            self.fail('%s: %d pixels differ, the first at (%d, %d): %s in the page, %s natively' % (
                os.path.basename(png), len(differing), first % width, first // width,
                pixels[3 * first:3 * first + 3].hex(), native[3 * first:3 * first + 3].hex()))

    def frames_match_native(self, card):
        code, trace, frames = self.native(card, KEYS, record=True)
        self.assertEqual(code, 0, trace)
        scenes = scene_times(trace)
        # A frame in the middle of the typewriter scene and one in the middle of the lens
        # scene, among those the native run kept.
        moments = []
        for scene in (3, 4):
            middle = frame_at((scenes[scene] + scenes[scene + 1]) // 2)
            frame = round(middle / FRAME_STEP) * FRAME_STEP
            self.assertTrue(scenes[scene] < frame_ms(frame) < scenes[scene + 1], (scene, frame, scenes))
            moments.append(frame)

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

        # The run the native host makes of the same key.
        code, native_trace, _ = self.native('sb16', 'esc@%d-%d' % (frame_ms(down), frame_ms(up)))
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

    def test_dropped_module_is_the_music(self):
        song = os.path.join(ARGS.corpus, DROPPED)
        code, trace, _ = self.native('gus', KEYS, song=song)
        self.assertEqual(code, 0, trace)
        _, own_trace, _ = self.native('gus', KEYS)

        # The intro starts with its own song; the song dropped on the page replaces it.
        self.open_page(autostart=1, card='gus', pace='off', keys=KEYS)
        with open(song, 'rb') as f:
            encoded = base64.b64encode(f.read()).decode()
        dropped = self.evaluate("zq.useModule('%s', Uint8Array.from(atob('%s'), (c) => c.charCodeAt(0)))" % (
            os.path.basename(song), encoded))
        self.assertTrue(dropped)
        self.assertEqual(self.state()['song'], os.path.basename(song))
        self.assertEqual(self.evaluate('zq.whenEnded()'), 0)
        page_trace = self.evaluate('zq.trace()')
        self.assertEqual(page_trace, trace)
        scenes, own = scene_times(page_trace), scene_times(own_trace)
        self.assertNotEqual([scenes[n] for n in (4, 5, 6)], [own[n] for n in (4, 5, 6)])

        # The scene changes follow the song's positions: from scene 4 to 6 they come as far
        # apart as the song's orders 2, 3 and 4 at row 56, plus the same fades as with the
        # intro's own song (within two frames, the intro looks once a frame).
        if not ARGS.modplay:
            return
        positions = song_positions(ARGS.modplay, 'gus', song, self.scratch)
        own_positions = song_positions(ARGS.modplay, 'gus', os.path.join(ARGS.data, 'tunedata.mod'), self.scratch)
        for scene in (4, 5):
            order = scene - 2
            fades = scenes[scene + 1] - scenes[scene] - (positions[order + 1] - positions[order])
            own_fades = own[scene + 1] - own[scene] - (own_positions[order + 1] - own_positions[order])
            self.assertLessEqual(abs(fades - own_fades), 2 * FRAME_NS // 1_000_000 + 1, (scene, scenes, positions))

    def sound_starts_at_the_card_rate(self, card, rate):
        # The start control clicked as a user clicks it; the run holds two seconds in.
        self.open_page(card=card)
        self.evaluate('zq.holdAt(140)')
        box = self.evaluate("(() => { const r = document.getElementById('start').getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        for kind in ('mousePressed', 'mouseReleased'):
            self.browser.page('Input.dispatchMouseEvent', type=kind, x=box[0], y=box[1], button='left',
                              clickCount=1)
        self.assertEqual(self.evaluate('zq.whenHeld()'), 140)
        state = self.state()
        # An output at the card's own rate, played by the worklet, the song audible, the
        # run not far ahead of what is played.
        self.assertEqual(state['sound'], 'running', state)
        self.assertEqual(state['soundRate'], rate, state)
        self.assertGreater(state['played'], 0, state)
        self.assertGreater(state['level'], 0, state)
        self.assertLess(state['queuedSeconds'], 0.5, state)

    def test_sound_sb16(self):
        self.sound_starts_at_the_card_rate('sb16', 22222)  # the mixer's rate

    def test_sound_gus(self):
        self.sound_starts_at_the_card_rate('gus', 44100)  # 14 active voices

    def test_bad_choices_are_reported(self):
        self.open_page(card='awe32', autostart=1)
        state = self.state()
        self.assertFalse(state['running'])
        self.assertIn('Unknown card "awe32"', state['status'])

        self.open_page(card='gus', autostart=1, keys='esc@soon')
        self.assertEqual(self.evaluate('zq.whenEnded()'), 2)
        self.assertIn('bad key "esc@soon"', self.state()['status'])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--site', required=True, help='the static folder of the page')
    parser.add_argument('--intro', required=True, help='the native intro')
    parser.add_argument('--data', required=True, help="the native build's data folder")
    parser.add_argument('--corpus', required=True, help='tests/corpus')
    parser.add_argument('--chromium', default='chromium')
    parser.add_argument('--modplay')
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
