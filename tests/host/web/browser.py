"""The page in real browsers for the web tests and the pace measurement: a static server
bound to 127.0.0.1, headless chromium driven through its DevTools protocol over
--remote-debugging-pipe (no network, no websocket), headless Firefox ESR driven through
Marionette, its own remote protocol over a local socket (Debian has no geckodriver), and
readers for PNG files (the native host's frames, the browsers' screenshots) and traces."""

import base64
import fcntl
import functools
import http.server
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import zlib

# How long one protocol call may take before the test gives up on the browser.
CALL_TIMEOUT = 300


class Site:
    """Serves a folder on 127.0.0.1 at a free port, until close(). `files` maps further
    paths to (bytes, content type); `cors` lets pages of other origins read what it
    serves. Every request is kept in `requests` as (path, status)."""

    def __init__(self, folder, files=None, cors=False):
        site = self
        self.requests = []
        self.files = dict(files or {})

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{'.wasm': 'application/wasm', '.js': 'text/javascript',
                                     '.webmanifest': 'application/manifest+json'})

            def do_GET(self):
                path = self.path.split('?', 1)[0]
                if path in site.files:
                    body, kind = site.files[path]
                    self.send_response(200)
                    self.send_header('Content-Type', kind)
                    self.send_header('Content-Length', str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                super().do_GET()

            def end_headers(self):
                self.send_header('Cache-Control', 'no-store')
                if cors:
                    self.send_header('Access-Control-Allow-Origin', '*')
                super().end_headers()

            def log_request(self, code='-', size='-'):
                site.requests.append((self.path, int(code) if str(code).isdigit() else code))

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True
            block_on_close = False  # a browser's idle keep-alive connection holds nothing up

        handler = functools.partial(Handler, directory=folder)
        self.server = Server(('127.0.0.1', 0), handler)
        self.url = 'http://127.0.0.1:%d/' % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.closed = False

    def failed(self):
        """The requests answered with an error status."""
        return [(path, code) for path, code in self.requests if isinstance(code, int) and code >= 400]

    def close(self):
        """Stops serving: from here on a connection to its port is refused."""
        if self.closed:
            return
        self.closed = True
        self.server.shutdown()
        self.server.server_close()


class ProtocolError(Exception):
    pass


def profile_directory(prefix):
    return tempfile.mkdtemp(prefix=prefix)


class BrowserBase:
    """What the tests ask of a browser with one page. `console` collects what the page
    wrote to its console and its uncaught errors."""

    name = ''

    def canvas(self):
        """The canvas's pixels as (width, height, RGB bytes)."""
        value = self.evaluate('''(() => {
          // Read from a copy, leaving the page's own context as the page uses it.
          const c = document.getElementById('screen');
          const copy = document.createElement('canvas');
          copy.width = c.width;
          copy.height = c.height;
          const context = copy.getContext('2d', { willReadFrequently: true });
          context.drawImage(c, 0, 0);
          const d = context.getImageData(0, 0, c.width, c.height).data;
          let s = '';
          for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
          return {width: c.width, height: c.height, rgba: btoa(s)};
        })()''')
        return value['width'], value['height'], rgba_to_rgb(base64.b64decode(value['rgba']))

    def screenshot(self):
        """The viewport as the screen shows it: (width, height, RGB bytes) in device pixels."""
        return decode_png(self._screenshot_png())

    def centre_of(self, element_id):
        """The centre of an element in CSS pixels of the viewport."""
        return self.evaluate("(() => { const r = document.getElementById('%s').getBoundingClientRect();"
                             " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % element_id)


class Chromium(BrowserBase):
    """Headless chromium with one page, driven over the DevTools protocol's pipe."""

    name = 'chromium'

    def __init__(self, binary='chromium', env=None):
        self.profile = profile_directory('zq-chromium-')
        # The browser reads commands from its descriptor 3 and writes replies to 4.
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def descriptors():
            # Moved out of the way first: either pipe end may itself be 3 or 4.
            reading = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            writing = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        self.log = open(os.path.join(self.profile, 'browser.log'), 'w+b')
        self.process = subprocess.Popen(self._command(binary), preexec_fn=descriptors,
                                        pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log, env=env)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.replies = {}
        self.events = queue.Queue()
        self.console = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        target = self.call('Target.createTarget', url='about:blank')['targetId']
        self.session = self.call('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        self.page('Page.enable')
        self.page('Runtime.enable')
        self.page('Log.enable')

    def _command(self, binary):
        """A fresh profile, nothing that reaches out to the network, no sandbox only where
        it cannot run (as root)."""
        command = [binary, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                   '--disable-background-networking', '--disable-component-update', '--disable-sync',
                   '--user-data-dir=' + self.profile, '--remote-debugging-pipe']
        if os.geteuid() == 0:
            command.append('--no-sandbox')
        return command + ['about:blank']

    def _read(self):
        buffer = b''
        while True:
            data = os.read(self.from_browser, 1 << 16)
            if not data:
                break
            buffer += data
            while b'\0' in buffer:
                raw, buffer = buffer.split(b'\0', 1)
                message = json.loads(raw)
                if 'id' in message:
                    with self.lock:
                        waiter = self.replies.pop(message['id'], None)
                    if waiter is not None:
                        waiter.put(message)
                else:
                    self._event(message)
        with self.lock:
            for waiter in self.replies.values():
                waiter.put({'error': {'message': 'the browser went away'}})
            self.replies.clear()

    def _event(self, message):
        method = message.get('method', '')
        params = message.get('params', {})
        if method == 'Runtime.consoleAPICalled':
            self.console.append(' '.join(str(a.get('value', a.get('description', ''))) for a in params['args']))
        elif method == 'Runtime.exceptionThrown':
            details = params['exceptionDetails']
            self.console.append('exception: ' + details.get('exception', {}).get('description', details['text']))
        elif method == 'Log.entryAdded':
            entry = params['entry']
            self.console.append('%s: %s %s' % (entry.get('level'), entry.get('text'), entry.get('url', '')))
        self.events.put(message)

    def call(self, method, session=None, **params):
        waiter = queue.Queue()
        with self.lock:
            self.next_id += 1
            ident = self.next_id
            self.replies[ident] = waiter
        message = {'id': ident, 'method': method, 'params': params}
        if session is not None:
            message['sessionId'] = session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        try:
            reply = waiter.get(timeout=CALL_TIMEOUT)
        except queue.Empty:
            raise ProtocolError('%s: no reply in %d s' % (method, CALL_TIMEOUT))
        if 'error' in reply:
            raise ProtocolError('%s: %s' % (method, reply['error'].get('message')))
        return reply.get('result', {})

    def page(self, method, **params):
        return self.call(method, session=self.session, **params)

    def open(self, url):
        """Loads `url` and waits for its load event."""
        while not self.events.empty():
            self.events.get_nowait()
        self.page('Page.navigate', url=url)
        deadline = time.monotonic() + CALL_TIMEOUT
        while time.monotonic() < deadline:
            try:
                event = self.events.get(timeout=1)
            except queue.Empty:
                continue
            if event.get('method') == 'Page.loadEventFired':
                return
        raise ProtocolError('no load event for ' + url)

    def evaluate(self, expression):
        """The value of a script expression in the page, awaited when it is a promise."""
        result = self.page('Runtime.evaluate', expression=expression, awaitPromise=True, returnByValue=True)
        if 'exceptionDetails' in result:
            details = result['exceptionDetails']
            raise ProtocolError(details.get('exception', {}).get('description', details['text']))
        return result['result'].get('value')

    def key(self, event_type, code, key, key_code):
        """A key event as the page gets it from the keyboard: keyDown or keyUp."""
        self.page('Input.dispatchKeyEvent', type=event_type, code=code, key=key, windowsVirtualKeyCode=key_code)

    def press(self, code, key, key_code, hold_ms):
        """A key pressed and released `hold_ms` later."""
        self.key('keyDown', code, key, key_code)
        time.sleep(hold_ms / 1000)
        self.key('keyUp', code, key, key_code)

    def click(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.page('Input.dispatchMouseEvent', type=kind, x=x, y=y, button='left', clickCount=1)

    def tap(self, x, y, hold_ms=30):
        """A finger on the touch screen at (x, y), lifted `hold_ms` later."""
        self.page('Input.dispatchTouchEvent', type='touchStart', touchPoints=[{'x': x, 'y': y}])
        time.sleep(hold_ms / 1000)
        self.page('Input.dispatchTouchEvent', type='touchEnd', touchPoints=[])

    def set_viewport(self, width, height, scale=1, mobile=False):
        """The page's viewport in CSS pixels, `scale` device pixels to one; a phone's
        (a touch screen) when `mobile`."""
        self.page('Emulation.setDeviceMetricsOverride', width=width, height=height, deviceScaleFactor=scale,
                  mobile=mobile)
        self.page('Emulation.setTouchEmulationEnabled', enabled=mobile, maxTouchPoints=5 if mobile else 1)

    def _screenshot_png(self):
        return base64.b64decode(self.page('Page.captureScreenshot', format='png')['data'])

    def cpu_seconds(self):
        """User and system CPU seconds of the browser and all its processes so far."""
        total = 0
        ticks = os.sysconf('SC_CLK_TCK')
        for pid in self._family():
            try:
                with open('/proc/%d/stat' % pid) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except OSError:
                pass
        return total / ticks

    def process_cpu(self):
        """CPU seconds by process type (browser, renderer, gpu-process, utility...)."""
        by_type = {}
        ticks = os.sysconf('SC_CLK_TCK')
        for pid in self._family():
            try:
                with open('/proc/%d/cmdline' % pid, 'rb') as f:
                    # Chromium's child processes rewrite their arguments as one string.
                    args = f.read().replace(b'\0', b' ').split()
                with open('/proc/%d/stat' % pid) as f:
                    fields = f.read().rsplit(')', 1)[1].split()
            except OSError:
                continue
            kind = 'browser'
            for a in args:
                if a.startswith(b'--type='):
                    kind = a[7:].decode()
            by_type[kind] = by_type.get(kind, 0) + (int(fields[11]) + int(fields[12])) / ticks
        return by_type

    def _family(self):
        children = {}
        for entry in os.listdir('/proc'):
            if entry.isdigit():
                try:
                    with open('/proc/%s/stat' % entry) as f:
                        parent = int(f.read().rsplit(')', 1)[1].split()[1])
                except OSError:
                    continue
                children.setdefault(parent, []).append(int(entry))
        family, todo = [], [self.process.pid]
        while todo:
            pid = todo.pop()
            family.append(pid)
            todo.extend(children.get(pid, []))
        return family

    def close(self):
        try:
            self.call('Browser.close')
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def browser_log(self):
        with open(os.path.join(self.profile, 'browser.log'), 'rb') as f:
            return f.read().decode(errors='replace')


# Firefox's preferences for a test profile: no first-run pages, nothing fetched from the
# network on its own, the Marionette port chosen by the system (written into the profile),
# and the page's console copied to standard output, where the test reads it.
FIREFOX_PREFERENCES = {
    'marionette.port': 0,
    'devtools.console.stdout.content': True,
    'devtools.console.stdout.chrome': False,
    'browser.shell.checkDefaultBrowser': False,
    'browser.startup.homepage_override.mstone': 'ignore',
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.enabled': False,
    'app.update.disabledForTesting': True,
    'app.normandy.enabled': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'extensions.update.enabled': False,
    'extensions.blocklist.enabled': False,
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'services.settings.server': 'data:,',
    'messaging-system.rsexperimentloader.enabled': False,
    'browser.newtabpage.enabled': False,
    'browser.aboutwelcome.enabled': False,
}

# The page's console lines in Firefox's output: the page's console calls (their arguments
# as JSON), and the errors and warnings of scripts that came from a web page. Firefox's own
# modules write there too, under a name of their own ("console.error: RSLoader: ...") or
# with their resource:// and chrome:// addresses; those are not the page's.
FIREFOX_PAGE_CONSOLE = re.compile(r'^(console\.\w+: (?![\w.-]+: )|JavaScript (error|warning): https?://)')

# WebDriver's key values for the keys the tests press, by KeyboardEvent.code.
WEBDRIVER_KEYS = {'Escape': '\ue00c', 'Space': ' ', 'Enter': '\ue007'}


class Firefox(BrowserBase):
    """Headless Firefox (Debian's firefox-esr) with one page, driven through Marionette:
    length-prefixed JSON commands over a socket on 127.0.0.1, the WebDriver commands
    under their Marionette names."""

    name = 'firefox'

    def __init__(self, binary='firefox-esr', env=None):
        self.profile = profile_directory('zq-firefox-')
        with open(os.path.join(self.profile, 'user.js'), 'w') as f:
            for name, value in FIREFOX_PREFERENCES.items():
                f.write('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value)))
        self.log_path = os.path.join(self.profile, 'browser.log')
        self.log = open(self.log_path, 'w+b')
        env = dict(env if env is not None else os.environ, MOZ_HEADLESS='1')
        self.process = subprocess.Popen([binary, '--headless', '--marionette', '-remote-allow-system-access', '--no-remote', '--profile',
                                         self.profile, 'about:blank'],
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=env)
        self.console = []
        self.log_read = 0
        port_file = os.path.join(self.profile, 'MarionetteActivePort')
        deadline = time.monotonic() + 60
        port = None
        while port is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise ProtocolError('firefox did not start Marionette: ' + self.browser_log()[-2000:])
            try:
                with open(port_file) as f:
                    port = int(f.read().strip())
            except (OSError, ValueError):
                time.sleep(0.05)
        self.socket = socket.create_connection(('127.0.0.1', port), timeout=CALL_TIMEOUT)
        self.stream = self.socket.makefile('rb')
        self.next_id = 0
        self._receive()  # the greeting
        self.call('WebDriver:NewSession', capabilities={'alwaysMatch': {'pageLoadStrategy': 'normal'}})
        self.call('WebDriver:SetTimeouts', script=CALL_TIMEOUT * 1000, pageLoad=CALL_TIMEOUT * 1000)
        self.scale = 1

    def _receive(self):
        length = b''
        while True:
            c = self.stream.read(1)
            if not c:
                raise ProtocolError('firefox went away: ' + self.browser_log()[-2000:])
            if c == b':':
                break
            length += c
        return json.loads(self.stream.read(int(length)))

    def call(self, command, **params):
        self.next_id += 1
        data = json.dumps([0, self.next_id, command, params]).encode()
        self.socket.sendall(str(len(data)).encode() + b':' + data)
        while True:
            reply = self._receive()
            if reply[0] == 1 and reply[1] == self.next_id:
                break
        self._read_console()
        if reply[2]:
            error = reply[2]
            raise ProtocolError('%s: %s: %s' % (command, error.get('error'), error.get('message')))
        result = reply[3]
        return result.get('value') if isinstance(result, dict) and set(result) == {'value'} else result

    def _read_console(self):
        """The page's console lines that firefox has written since the last call."""
        with open(self.log_path, 'rb') as f:
            f.seek(self.log_read)
            data = f.read()
        end = data.rfind(b'\n') + 1
        self.log_read += end
        for line in data[:end].decode(errors='replace').splitlines():
            if FIREFOX_PAGE_CONSOLE.match(line):
                self.console.append(line)

    def open(self, url):
        self.call('WebDriver:Navigate', url=url)

    def evaluate(self, expression):
        return self.call('WebDriver:ExecuteScript', script='return (%s);' % expression, args=[])

    def _perform(self, *sources):
        self.call('WebDriver:PerformActions', actions=list(sources))
        self.call('WebDriver:ReleaseActions')

    def key(self, event_type, code, key, key_code):
        # Not released after: a key sent down stays down until its keyUp.
        value = WEBDRIVER_KEYS[code]
        self.call('WebDriver:PerformActions', actions=[
            {'type': 'key', 'id': 'keyboard', 'actions': [{'type': event_type, 'value': value}]}])

    def press(self, code, key, key_code, hold_ms):
        value = WEBDRIVER_KEYS[code]
        self._perform({'type': 'key', 'id': 'keyboard', 'actions': [
            {'type': 'keyDown', 'value': value}, {'type': 'pause', 'duration': int(hold_ms)},
            {'type': 'keyUp', 'value': value}]})

    def _pointer(self, kind, x, y, hold_ms):
        self._perform({'type': 'pointer', 'id': kind, 'parameters': {'pointerType': kind}, 'actions': [
            {'type': 'pointerMove', 'x': int(round(x)), 'y': int(round(y))},
            {'type': 'pointerDown', 'button': 0}, {'type': 'pause', 'duration': int(hold_ms)},
            {'type': 'pointerUp', 'button': 0}]})

    def click(self, x, y):
        self._pointer('mouse', x, y, 0)

    def tap(self, x, y, hold_ms=30):
        self._pointer('touch', x, y, hold_ms)

    def set_viewport(self, width, height, scale=1, mobile=False):
        """The viewport's size in CSS pixels, `scale` device pixels to one (Firefox's own
        setting of that, layout.css.devPixelsPerPx): the window is made larger by its own
        frame. A touch screen is not emulated: touches come as WebDriver's touch actions
        all the same."""
        if scale != self.scale:
            self.call('Marionette:SetContext', value='chrome')
            try:
                self.call('WebDriver:ExecuteScript', args=[str(scale)],
                          script='Services.prefs.setCharPref("layout.css.devPixelsPerPx", arguments[0]);')
            finally:
                self.call('Marionette:SetContext', value='content')
            self.scale = scale
        deadline = time.monotonic() + 10
        while True:
            inner = self.evaluate('[innerWidth, innerHeight, outerWidth, outerHeight, devicePixelRatio]')
            if inner[:2] == [width, height] and inner[4] == scale:
                return
            if time.monotonic() > deadline:
                raise ProtocolError('the window did not take the size %dx%d at %s: %r' % (width, height, scale, inner))
            self.call('WebDriver:SetWindowRect', width=width + inner[2] - inner[0], height=height + inner[3] - inner[1])
            time.sleep(0.05)

    def _screenshot_png(self):
        return base64.b64decode(self.call('WebDriver:TakeScreenshot', full=False))

    def close(self):
        try:
            self.call('Marionette:Quit', flags=['eForceQuit'])
        except (ProtocolError, OSError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.socket.close()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def browser_log(self):
        with open(self.log_path, 'rb') as f:
            return f.read().decode(errors='replace')


BROWSERS = {'chromium': Chromium, 'firefox': Firefox}


def rgba_to_rgb(rgba):
    rgb = bytearray(len(rgba) // 4 * 3)
    rgb[0::3] = rgba[0::4]
    rgb[1::3] = rgba[1::4]
    rgb[2::3] = rgba[2::4]
    return bytes(rgb)


def read_png(path):
    """A PNG file as (width, height, RGB bytes)."""
    with open(path, 'rb') as f:
        return decode_png(f.read())


def decode_png(data):
    """An 8-bit PNG (RGB, RGBA or palette), non-interlaced, as the native recorder and the
    browsers' screenshots write it: (width, height, RGB bytes)."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    at, idat, header, palette = 8, b'', None, b''
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], 'big')
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = body
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height = int.from_bytes(header[0:4], 'big'), int.from_bytes(header[4:8], 'big')
    if header[8] != 8 or header[9] not in (2, 3, 6) or header[12] != 0:
        raise ValueError('only 8-bit RGB, RGBA or palette PNGs without interlacing are read here')
    bpp = {2: 3, 3: 1, 6: 4}[header[9]]
    raw = zlib.decompress(idat)
    stride = width * bpp
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        if kind == 2:
            row = bytearray((r + p) & 0xFF for r, p in zip(row, previous))
        elif kind != 0:
            for x in range(stride):
                a = row[x - bpp] if x >= bpp else 0
                b = previous[x]
                c = previous[x - bpp] if x >= bpp else 0
                if kind == 1:
                    row[x] = (row[x] + a) & 0xFF
                elif kind == 3:
                    row[x] = (row[x] + (a + b) // 2) & 0xFF
                elif kind == 4:
                    p = a + b - c
                    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                    row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out[y * stride:(y + 1) * stride] = row
        previous = row
    if bpp == 1:
        colours = [palette[3 * i:3 * i + 3] for i in range(len(palette) // 3)]
        out = b''.join(colours[i] for i in out)
    elif bpp == 4:
        out = rgba_to_rgb(out)
    return width, height, bytes(out)
