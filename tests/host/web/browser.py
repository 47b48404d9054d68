"""The page in a real browser for the web tests and the pace measurement: a static server
bound to 127.0.0.1, headless chromium driven through its DevTools protocol over
--remote-debugging-pipe (no network, no websocket), and readers for the native host's
PNG frames and trace files."""

import base64
import fcntl
import functools
import http.server
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import zlib

# How long one protocol call may take before the test gives up on the browser.
CALL_TIMEOUT = 300


class Site:
    """Serves a folder on 127.0.0.1 at a free port, until close()."""

    def __init__(self, folder):
        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                                  **{'.wasm': 'application/wasm', '.js': 'text/javascript'})

            def end_headers(self):
                self.send_header('Cache-Control', 'no-store')
                super().end_headers()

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

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def chromium_command(binary, profile):
    """The headless browser's command line: a fresh profile, nothing that reaches out to
    the network, no sandbox only where it cannot run (as root)."""
    command = [binary, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync',
               '--user-data-dir=' + profile, '--remote-debugging-pipe']
    if os.geteuid() == 0:
        command.append('--no-sandbox')
    return command + ['about:blank']


class ProtocolError(Exception):
    pass


class Browser:
    """Headless chromium with one page, driven over the DevTools protocol's pipe."""

    def __init__(self, binary='chromium'):
        self.profile = tempfile.mkdtemp(prefix='zq-chromium-')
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
        self.process = subprocess.Popen(chromium_command(binary, self.profile), preexec_fn=descriptors,
                                        pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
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
        """A key event as the page gets it from the keyboard."""
        self.page('Input.dispatchKeyEvent', type=event_type, code=code, key=key, windowsVirtualKeyCode=key_code)

    def canvas(self):
        """The canvas's pixels as (width, height, RGB bytes)."""
        value = self.evaluate('''(() => {
          const c = document.getElementById('screen');
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          let s = '';
          for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
          return {width: c.width, height: c.height, rgba: btoa(s)};
        })()''')
        rgba = base64.b64decode(value['rgba'])
        rgb = bytearray(len(rgba) // 4 * 3)
        rgb[0::3] = rgba[0::4]
        rgb[1::3] = rgba[1::4]
        rgb[2::3] = rgba[2::4]
        return value['width'], value['height'], bytes(rgb)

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


def read_png(path):
    """An 8-bit RGB or palette PNG, non-interlaced, as the native recorder writes it:
    (width, height, RGB bytes)."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ' is not a PNG')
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
    if header[8] != 8 or header[9] not in (2, 3) or header[12] != 0:
        raise ValueError(path + ': only 8-bit RGB or palette PNGs without interlacing are read here')
    bpp = 3 if header[9] == 2 else 1
    raw = zlib.decompress(idat)
    stride = width * bpp
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(stride) if kind != 0 else ():
            a = row[x - bpp] if x >= bpp else 0
            b = previous[x]
            c = previous[x - bpp] if x >= bpp else 0
            if kind == 1:
                row[x] = (row[x] + a) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + b) & 0xFF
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
    return width, height, bytes(out)
