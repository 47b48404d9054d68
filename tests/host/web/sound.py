"""What a listener hears from the page: a PulseAudio server of the test's own (in a
folder of its own, so that tests run side by side) with a null sink at 44,100 Hz, whose
monitor is recorded while a browser plays into it, and the comparison of that recording
with the native host's render of the same run (scripts/compare-live)."""

import os
import shutil
import subprocess
import tempfile
import time

RATE = 44100
COMPARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'scripts', 'compare-live')


def missing():
    """Why the sound cannot be heard here, or None."""
    for tool in ('pulseaudio', 'parec', 'pactl'):
        if shutil.which(tool) is None:
            return 'no %s (Debian\'s pulseaudio and pulseaudio-utils)' % tool
    probe = subprocess.run(['/usr/bin/python3', '-c', 'import numpy'], capture_output=True)
    if probe.returncode != 0:
        return 'no /usr/bin/python3 with numpy (python3-numpy)'
    return None


class PulseServer:
    """A PulseAudio server with one null sink, its clients directed to it by `env`."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix='zq-pulse-')
        runtime = os.path.join(self.work, 'runtime')
        for d in ('runtime', 'config', 'state'):
            os.makedirs(os.path.join(self.work, d), mode=0o700)
        with open(os.path.join(self.work, 'client.conf'), 'w') as f:
            f.write('autospawn = no\n')
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.work, 'config'),
                        XDG_STATE_HOME=os.path.join(self.work, 'state'), PULSE_SERVER='unix:' + runtime + '/native',
                        PULSE_STATE_PATH=os.path.join(self.work, 'state'),
                        PULSE_CLIENTCONFIG=os.path.join(self.work, 'client.conf'))
        self.log = open(os.path.join(self.work, 'server.log'), 'w')
        # The server at the priority a desktop's has (as the native live sound tests' server),
        # so that a busy machine delays the page, not the server that plays and records it.
        self.server = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
             '--high-priority=yes', '--realtime=yes',
             '-L', 'module-null-sink sink_name=page rate=%d channels=2' % RATE,
             '-L', 'module-native-protocol-unix auth-anonymous=1 socket=%s/native' % runtime,
             '--log-target=stderr'], env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.recorder = None
        for _ in range(100):
            if subprocess.run(['pactl', 'info'], env=self.env, capture_output=True).returncode == 0:
                break
            if self.server.poll() is not None:
                break
            time.sleep(0.1)
        else:
            self.close()
            raise RuntimeError('PulseAudio did not start')
        subprocess.run(['pactl', 'set-default-sink', 'page'], env=self.env, check=True, capture_output=True)
        self.capture = os.path.join(self.work, 'capture.raw')

    def record(self):
        """Starts recording what the sink plays (raw 16-bit stereo at RATE)."""
        self.recorder = subprocess.Popen(['parec', '-d', 'page.monitor', '--raw', '--format=s16le',
                                          '--rate=%d' % RATE, '--channels=2', self.capture], env=self.env)
        time.sleep(0.3)

    def stop_recording(self):
        if self.recorder is not None:
            self.recorder.terminate()
            self.recorder.wait()
            self.recorder = None
        return self.capture

    def close(self):
        self.stop_recording()
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.log.close()
        keep = os.environ.get('ZQ_WEB_SOUND_KEEP')
        if keep:
            shutil.copytree(self.work, keep, dirs_exist_ok=True, ignore=shutil.ignore_patterns('native', 'runtime'))
        shutil.rmtree(self.work, ignore_errors=True)


def compare(capture, render, lags_file):
    """scripts/compare-live on the capture and the render: (whether it passed, its report,
    the 50 ms windows' lags in ms)."""
    done = subprocess.run(['/usr/bin/python3', COMPARE, capture, render, '--rate', str(RATE), '--lags', lags_file],
                          capture_output=True, text=True)
    lags = []
    if os.path.exists(lags_file):
        with open(lags_file) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 2 and fields[1] != '-':
                    lags.append(float(fields[1]) / RATE * 1000)
    return done.returncode == 0, done.stdout + done.stderr, lags
