"""What the command-line tests share: the module simulator driven over its
standard input, the program run as a user runs it, and the checks of a
released port. Every wait has a deadline; nothing sleeps a fixed time.

    TORV      the program (build/torv)
    TORV_SIM  the simulator (build/tools/torv_sim)
"""

import errno
import fcntl
import os
import re
import select
import subprocess
import tempfile
import time

TORV = os.environ.get('TORV', 'torv')
TORV_SIM = os.environ.get('TORV_SIM', 'torv_sim')
TIOCGEXCL = 0x80045440

_names = iter(range(1, 1 << 30))


def environment():
    """The user's environment with no display: the commands need none, and a
    program that started the window's libraries fails on the X11 platform."""
    env = dict(os.environ)
    env.pop('DISPLAY', None)
    env.pop('WAYLAND_DISPLAY', None)
    env['QT_QPA_PLATFORM'] = 'xcb'
    return env


class Result:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    def __repr__(self):
        return 'rc=%r\nstdout:\n%s\nstderr:\n%s' % (self.rc, self.out, self.err)


def torv(*args, timeout=60, env=None):
    """Runs the program to its end (a deadline, then it is killed)."""
    p = subprocess.run([TORV] + [str(a) for a in args], capture_output=True, timeout=timeout,
                       env=env or environment())
    return Result(p.returncode, p.stdout.decode('utf-8'), p.stderr.decode('utf-8'))


class Sim:
    """torv_sim on a pseudo-terminal, registered under a name of its own."""

    def __init__(self, *args):
        self.dir = tempfile.TemporaryDirectory(prefix='torv-cli-')
        self.name = 'cli%d-%d' % (os.getpid(), next(_names))
        self.log_path = os.path.join(self.dir.name, 'requests.log')
        self.stderr = open(os.path.join(self.dir.name, 'stderr'), 'w+b')
        self.proc = subprocess.Popen(
            [TORV_SIM, '--name', self.name, '--log', self.log_path, '--no-realtime'] + [str(a) for a in args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr)
        self._buf = b''
        self.path = self._line(10)
        if not self.path.startswith('/dev/'):
            raise RuntimeError('the simulator gave no port: %r' % self.path)

    def _line(self, seconds):
        deadline = time.monotonic() + seconds
        while b'\n' not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise RuntimeError('the simulator said nothing in time')
            chunk = os.read(self.proc.stdout.fileno(), 4096)
            if not chunk:
                raise RuntimeError('the simulator ended')
            self._buf += chunk
        line, self._buf = self._buf.split(b'\n', 1)
        return line.decode('utf-8')

    def cmd(self, command):
        """One control command; its answer, which must be 'ok ...'."""
        self.proc.stdin.write((command + '\n').encode())
        self.proc.stdin.flush()
        answer = self._line(10)
        if not answer.startswith('ok'):
            raise RuntimeError('%s: %s' % (command, answer))
        return answer

    def state(self):
        """The simulator's state ('get') as a dict."""
        return dict(f.split('=', 1) for f in self.cmd('get').split()[1:] if '=' in f)

    def log(self, ev='request'):
        """The request log's complete entries of one kind, as dicts."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding='utf-8') as f:
            text = f.read()
        entries = []
        for line in text.split('\n')[:-1]:  # a line still being written is left out
            e = dict(f.split('=', 1) for f in line.split() if '=' in f)
            if e.get('ev') == ev:
                entries.append(e)
        return entries

    def wait_log(self, count, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            entries = self.log()
            if len(entries) >= count:
                return entries
            time.sleep(0.01)  # polling the file, within the deadline
        raise AssertionError('the simulator logged %d requests, not %d' % (len(self.log()), count))

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b'quit\n')
                self.proc.stdin.flush()
                self.proc.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout):
            try:
                stream.close()
            except OSError:
                pass
        self.stderr.close()
        self.dir.cleanup()


def port_is_free(path):
    """True when nobody holds the port: it opens, it is not in exclusive mode
    and its lock can be taken (what the tool and pyserial take)."""
    try:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError as e:
        if e.errno == errno.EBUSY:
            return False
        raise
    try:
        buf = bytearray(4)
        fcntl.ioctl(fd, TIOCGEXCL, buf)
        if int.from_bytes(buf, 'little') != 0:
            return False
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            return False
        return True
    finally:
        os.close(fd)


def hex_frame(text):
    return bytes.fromhex(text.replace(' ', ''))


ISO_TIME = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d)$')


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.01)
    raise AssertionError('no %s within %s s' % (what, seconds))


def children(pid):
    """The processes whose parent is `pid` (from /proc)."""
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(')') + 2:].split()
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found
