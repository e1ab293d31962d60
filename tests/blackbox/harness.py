"""Black-box harness: runs the real program in a fresh folder under a private
X server and gives tests its output, its files and pictures of its window.

Everything here is bounded in time and every process it starts is ended by
its process id, so a hanging program fails a test instead of the suite.

In a test (fixtures from conftest.py):

    def test_hello(game):                       # fresh folder, default config.cfg
        game.write_main('function Loop(){ Cout("hi"); Quit(); }')
        r = game.run()                          # Result; raises GameTimeout on a hang
        r.expect(0)
        assert r.lines[0] == "hi"

    def test_picture(make_game):
        g = make_game(main_js=JS, config=config_text({"gfx": {"window_w": 640}}))
        with g.start() as running:              # Running; ended on leaving the block
            running.wait_for_output("ready")    # standard output is line-buffered here
            img = running.wait_for_image(expected_image)
            running.press(DEFAULT_KEYS["START"])
            r = running.wait()

Sanitizer reports on standard error fail a run (HarnessError) unless
game.allow_sanitizer is set; leaks count only when their stack passes through
the program's own code, and never for a run that the harness ended.
"""

import os
import re
import signal
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
ASOUND_CONF = REPO / "tests" / "asound.conf"
LSAN_SUPP = REPO / "tests" / "lsan.supp"

# Allegro's own driver keys: the X11 windowed driver (without it Allegro picks
# its full-screen X11 driver when the server offers mode switching) and no
# sound or MIDI driver, so that a run depends on no audio device at all.
WINDOW_DRIVER = "[graphics]\ngfx_card = XWIN\n"
NO_SOUND = "[sound]\ndigi_card = 0\nmidi_card = 0\n"
# Digital sound through ALSA, which the harness points at a null device.
ALSA_SOUND = "[sound]\ndigi_card = ALSA\nmidi_card = 0\n"
DEFAULT_CONFIG = WINDOW_DRIVER + "\n" + NO_SOUND
# Digital sound written as raw samples to the file that the environment
# variable PCM_FILE_ENV names (the "murvane_file" device of tests/asound.conf);
# read it back with pcm_loudness. No [sound] midi_card: the library chooses.
PCM_FILE_ENV = "MURVANE_PCM_FILE"
FILE_SOUND = "[sound]\ndigi_card = ALSA\nalsa_device = murvane_file\n"

DEFAULT_TIMEOUT = 20.0

# Debian's ImageMagick, whatever else PATH holds under the same name.
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"

# xdotool key names of the default controls of every player.
DEFAULT_KEYS = {
    "LEFT": "Left", "RIGHT": "Right", "UP": "Up", "DOWN": "Down",
    "A": "c", "B": "x", "START": "Return", "SELECT": "Shift_R",
    "X": "d", "Y": "s", "L": "a", "R": "f",
}

# Bits of a player's button mask.
BUTTON_BITS = {"A": 0, "B": 1, "START": 2, "SELECT": 3, "X": 4, "Y": 5, "L": 6, "R": 7}

SANITIZER_MARKERS = (
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "runtime error:",          # UBSan
    "ERROR: UndefinedBehaviorSanitizer",
)


class HarnessError(AssertionError):
    """A run did not go the way a test can judge (timeout, sanitizer report)."""


class GameTimeout(HarnessError):
    pass


# --------------------------------------------------------------------------
# processes

_live = set()          # Popen objects started here and not yet reaped
_live_lock = threading.Lock()


def _track(proc):
    with _live_lock:
        _live.add(proc)


def _untrack(proc):
    with _live_lock:
        _live.discard(proc)


def end_process(proc, grace=2.0):
    """Ends a process we started (and its process group, which it leads)."""
    if proc.poll() is None:
        for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
            try:
                os.killpg(proc.pid, sig)
            except ProcessLookupError:
                break
            except PermissionError:
                proc.send_signal(sig)
            try:
                proc.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                continue
    else:
        # The leader is gone; a child it left in its group must not linger.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    _untrack(proc)


def end_all_processes():
    """Ends every process this harness started that is still tracked."""
    with _live_lock:
        procs = list(_live)
    for p in procs:
        end_process(p)
    return procs


_PR_SET_PDEATHSIG = 1
try:
    import ctypes
    _libc = ctypes.CDLL(None, use_errno=True)
except OSError:
    _libc = None


def _die_with_parent():
    # Even a suite killed outright (no clean-up runs) leaves nothing behind.
    if _libc is not None:
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def _popen(argv, preexec_fn=None, **kw):
    def preexec():
        _die_with_parent()
        if preexec_fn is not None:
            preexec_fn()
    proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=preexec, **kw)
    _track(proc)
    return proc


def tool(argv, env=None, timeout=10.0, check=True, input=None):
    """Runs a short helper command (xdotool, xwd, ...) with a time limit."""
    r = subprocess.run(argv, env=env, input=input, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=timeout)
    if check and r.returncode != 0:
        raise HarnessError("%s failed (%d): %s" % (
            " ".join(map(str, argv)), r.returncode,
            r.stderr.decode(errors="replace").strip()))
    return r


# --------------------------------------------------------------------------
# X server

def display_taken(n):
    return os.path.exists("/tmp/.X11-unix/X%d" % n) or os.path.exists("/tmp/.X%d-lock" % n)


def find_free_display(start=60, stop=600):
    for n in range(start, stop):
        if not display_taken(n):
            return n
    raise HarnessError("no free X display number from %d to %d" % (start, stop))


def display_answers(display, timeout=5.0):
    env = dict(os.environ, DISPLAY=display)
    try:
        r = subprocess.run(["xdpyinfo", "-display", display], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=timeout)
    except subprocess.TimeoutExpired:
        return False
    return r.returncode == 0


class Xvfb:
    """A private X server; `display` is the DISPLAY value (":61")."""

    def __init__(self, size=(1024, 768), depth=24, start_timeout=15.0):
        self.size = size
        self.depth = depth
        self.proc = None
        self.display = None
        first = 60 + (os.getpid() % 200)   # parallel suites rarely collide
        tried = []
        for _ in range(8):
            n = find_free_display(first)
            tried.append(n)
            if self._start(n, start_timeout):
                return
            first = n + 1
        raise HarnessError("Xvfb did not start on any of displays %s" % tried)

    def _start(self, n, start_timeout):
        display = ":%d" % n
        screen = "%dx%dx%d" % (self.size[0], self.size[1], self.depth)
        log = tempfile.TemporaryFile()
        proc = _popen(["Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"],
                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + start_timeout
        while time.monotonic() < deadline:
            if proc.poll() is not None:      # e.g. another server took the number
                _untrack(proc)
                return False
            if display_answers(display) and self._lock_pid(n) == proc.pid:
                # The server that answers is ours, not one that another suite
                # started on the same number a moment earlier.
                # Owned by this object, not by the test that happens to run.
                _untrack(proc)
                self.proc, self.display = proc, display
                self.log = log
                return True
            time.sleep(0.05)
        end_process(proc)
        return False

    @staticmethod
    def _lock_pid(n):
        try:
            with open("/tmp/.X%d-lock" % n) as f:
                return int(f.read().strip() or 0)
        except (OSError, ValueError):
            return None

    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    def env(self, base=None):
        e = dict(os.environ if base is None else base)
        e["DISPLAY"] = self.display
        return e

    def stop(self):
        if self.proc is not None:
            end_process(self.proc)
            self.proc = None


# --------------------------------------------------------------------------
# windows, pictures and keys

def top_windows(display):
    """Top-level windows of the display as (id, name, class) tuples."""
    r = tool(["xwininfo", "-root", "-children"], env={"DISPLAY": display,
                                                     "PATH": os.environ.get("PATH", "")})
    out = []
    for line in r.stdout.decode(errors="replace").splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)): \((.*)\)', line)
        if m:
            out.append((int(m.group(1), 16), m.group(2) or "", m.group(3)))
    return out


def window_geometry(display, wid):
    r = tool(["xwininfo", "-id", str(wid)], env={"DISPLAY": display,
                                                 "PATH": os.environ.get("PATH", "")})
    text = r.stdout.decode(errors="replace")
    get = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))
    viewable = "IsViewable" in text
    return {"x": get("Absolute upper-left X"), "y": get("Absolute upper-left Y"),
            "w": get("Width"), "h": get("Height"), "viewable": viewable}


def find_window(display, name=None, wm_class=None, timeout=10.0, alive=None):
    """Waits for a mapped top-level window whose name equals `name` and/or
    whose class text contains `wm_class`; returns its id. `alive` (a Popen)
    stops the wait early when that process ends."""
    deadline = time.monotonic() + timeout
    while True:
        for wid, wname, wclass in top_windows(display):
            if name is not None and wname != name:
                continue
            if wm_class is not None and ('"%s"' % wm_class) not in wclass:
                continue
            try:
                if window_geometry(display, wid)["viewable"]:
                    return wid
            except HarnessError:
                pass        # the window went away between the two calls
        if alive is not None and alive.poll() is not None:
            raise HarnessError("the process ended (status %s) before its window appeared"
                               % alive.returncode)
        if time.monotonic() > deadline:
            raise HarnessError("no window (name=%r, class=%r) within %.0f s"
                               % (name, wm_class, timeout))
        time.sleep(0.05)


def parse_xwd(data):
    """A PIL RGB image from an xwd dump of a TrueColor window."""
    from PIL import Image
    f = struct.unpack(">25I", data[:100])
    (header_size, version, fmt, depth, width, height, _xoff, byte_order,
     _unit, _bit_order, _pad, bpp, bpl, _vclass, rmask, gmask, bmask,
     _bits_rgb, _cmap_entries, ncolors) = f[:20]
    if version != 7 or fmt != 2:
        raise HarnessError("unexpected xwd dump (version %d, format %d)" % (version, fmt))
    start = header_size + ncolors * 12
    pixels = data[start:start + bpl * height]
    if len(pixels) < bpl * height:
        raise HarnessError("short xwd dump")
    if bpp == 32 and (rmask, gmask, bmask) == (0xFF0000, 0xFF00, 0xFF):
        raw = "BGRX" if byte_order == 0 else "XRGB"
        return Image.frombuffer("RGB", (width, height), pixels, "raw", raw, bpl, 1).copy()
    if bpp == 24 and (rmask, gmask, bmask) == (0xFF0000, 0xFF00, 0xFF):
        raw = "BGR" if byte_order == 0 else "RGB"
        return Image.frombuffer("RGB", (width, height), pixels, "raw", raw, bpl, 1).copy()
    # Anything else: let ImageMagick read it.
    r = tool([CONVERT, "xwd:-", "png:-"], input=data, timeout=20)
    import io
    return Image.open(io.BytesIO(r.stdout)).convert("RGB")


def screenshot(display, wid):
    """The window's current content as a PIL RGB image of its size."""
    r = tool(["xwd", "-silent", "-nobdrs", "-id", str(wid)],
             env={"DISPLAY": display, "PATH": os.environ.get("PATH", "")}, timeout=10)
    return parse_xwd(r.stdout)


def _xdotool(display, *args, timeout=10.0):
    return tool(["xdotool"] + [str(a) for a in args],
                env={"DISPLAY": display, "PATH": os.environ.get("PATH", "")},
                timeout=timeout)


def focus_window(display, wid):
    # No window manager runs, so focus and pointer are set directly; the keys
    # then go through XTEST like real ones (some clients ignore sent events).
    _xdotool(display, "mousemove", "--window", wid, 1, 1)
    _xdotool(display, "windowfocus", wid)


def key_down(display, wid, key):
    focus_window(display, wid)
    _xdotool(display, "keydown", key)


def key_up(display, wid, key):
    _xdotool(display, "keyup", key)


def press_key(display, wid, key, hold=0.15):
    """Key down, a short wait, key up: long enough for several logic steps."""
    key_down(display, wid, key)
    try:
        time.sleep(hold)
    finally:
        key_up(display, wid, key)


# --------------------------------------------------------------------------
# pictures

def solid_image(size, color):
    from PIL import Image
    return Image.new("RGB", size, color)


def pixel_diff(actual, expected, limit=10):
    """Up to `limit` differing pixels as (x, y, actual, expected); a size
    mismatch is reported as one entry with the sizes."""
    if actual.size != expected.size:
        return [("size", actual.size, expected.size)]
    a = actual.convert("RGB").tobytes()
    e = expected.convert("RGB").tobytes()
    if a == e:
        return []
    w = actual.size[0]
    out = []
    for i in range(0, len(a), 3):
        if a[i:i + 3] != e[i:i + 3]:
            p = i // 3
            out.append((p % w, p // w, tuple(a[i:i + 3]), tuple(e[i:i + 3])))
            if len(out) >= limit:
                break
    return out


def assert_same_image(actual, expected, save_dir=None, label="image"):
    """Fails with the first differing pixels, saving both pictures when a
    folder is given so that a failure can be looked at."""
    diff = pixel_diff(actual, expected)
    if not diff:
        return
    where = ""
    if save_dir is not None:
        save_dir = Path(save_dir)
        save_dir.mkdir(parents=True, exist_ok=True)
        actual.save(save_dir / (label + "-actual.png"))
        expected.save(save_dir / (label + "-expected.png"))
        where = " (saved in %s)" % save_dir
    raise AssertionError("%s differs from the expected picture%s: %s" % (label, where, diff))


def colors(img):
    """The set of RGB colours present in the picture."""
    return {c for _, c in img.convert("RGB").getcolors(maxcolors=1 << 24)}


# --------------------------------------------------------------------------
# the program

def murvane_bin():
    """The program under test: $MURVANE_BIN, else the newest build*/murvane."""
    env = os.environ.get("MURVANE_BIN")
    if env:
        p = Path(env).resolve()
        if not p.is_file():
            raise HarnessError("MURVANE_BIN=%s is not a file" % env)
        return p
    found = [p for p in REPO.glob("build*/murvane") if p.is_file()]
    if not found:
        raise HarnessError("no program to test: build it (cmake) or set MURVANE_BIN")
    return max(found, key=lambda p: p.stat().st_mtime)


def config_text(sections=None, window=True, sound=False, extra=""):
    """Configuration file text: the driver keys (windowed graphics, sound off
    or through ALSA) followed by `sections`, a dict of section name to a dict
    of key to value (or a list of (key, value) pairs to keep an order or
    repeat keys), then `extra` verbatim."""
    parts = []
    if window:
        parts.append(WINDOW_DRIVER)
    parts.append(ALSA_SOUND if sound else NO_SOUND)
    for name, keys in (sections or {}).items():
        items = keys.items() if isinstance(keys, dict) else keys
        parts.append("[%s]\n" % name + "".join("%s = %s\n" % (k, v) for k, v in items))
    if extra:
        parts.append(extra)
    return "\n".join(parts)


def child_env(display, extra=None):
    env = dict(os.environ)
    env["DISPLAY"] = display
    env["ALSA_CONFIG_PATH"] = str(ASOUND_CONF)
    # Sanitizer builds: a distinct exit code, so that a report can never pass
    # for the program's own status 1.
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:exitcode=86:abort_on_error=0")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=86")
    env.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % LSAN_SUPP)
    # A leak report must not replace the program's own exit status: the
    # harness reads every report from standard error and judges it itself.
    # (This exit code also covers the other sanitizer reports; they fail a
    # run through their text in the same way.)
    env["LSAN_OPTIONS"] += ":exitcode=0"
    env.pop("MURVANE_BIN", None)
    if extra:
        env.update(extra)
    return env


def own_leaks(stderr, roots=(REPO,)):
    """The leak blocks of a LeakSanitizer report whose stack holds a frame of
    the program's own code: a source file or a module under one of `roots`
    (the source tree, the program's own folder)."""
    roots = [str(r).rstrip("/") + "/" for r in roots]
    out = []
    for b in re.split(r"\n(?=(?:Direct|Indirect) leak of )", stderr):
        if not re.match(r"(?:Direct|Indirect) leak of ", b):
            continue
        b = b.split("\n\n")[0]
        frames = [l for l in b.splitlines() if re.match(r"\s*#\d+ ", l)]
        if any(r in f for f in frames for r in roots):
            out.append(b)
    return out


def _decode(b):
    return b.decode("utf-8", errors="surrogateescape")


class Result:
    """What one run of the program gave."""

    def __init__(self, argv, cwd, returncode, stdout, stderr, timed_out, duration, pid=None):
        self.argv = argv
        self.pid = pid
        self.cwd = Path(cwd)
        self.returncode = returncode          # negative: ended by that signal
        self.stdout_bytes = stdout
        self.stderr_bytes = stderr
        self.stdout = _decode(stdout)
        self.stderr = _decode(stderr)
        self.timed_out = timed_out
        self.duration = duration

    @property
    def lines(self):
        """Standard output split into lines (no line ends, no trailing empty)."""
        return self.stdout.splitlines()

    def path(self, name):
        return self.cwd / name

    def exists(self, name):
        return (self.cwd / name).exists()

    def read_bytes(self, name):
        return (self.cwd / name).read_bytes()

    def read_text(self, name):
        """A file the run wrote, as text exactly as stored (CR LF kept)."""
        return _decode(self.read_bytes(name))

    def log(self, name="game.log"):
        """The log file's raw text (the file is written with DOS line ends)."""
        return self.read_text(name)

    def sanitizer_report(self, leaks=True):
        """The standard error text when it holds a sanitizer report that
        counts, else None. A leak counts when an allocation's stack passes
        through the program's own code (leaks inside the system libraries,
        such as ALSA's at exit, are not ours); leaks=False passes over leak
        reports altogether."""
        for m in SANITIZER_MARKERS:
            if m == "ERROR: LeakSanitizer":
                continue
            if m in self.stderr:
                return self.stderr
        if leaks and own_leaks(self.stderr, self._own_roots()):
            return self.stderr
        return None

    def _own_roots(self):
        roots = [REPO]
        for a in self.argv:
            p = Path(a)
            if p.is_absolute() and p.name != "stdbuf":
                # The program, its build folder's source tree.
                roots.append(p.parent)
                if (p.parent.parent / "CMakeLists.txt").exists():
                    roots.append(p.parent.parent)
                break
        return roots

    def describe(self):
        return ("argv: %s\ncwd: %s\nstatus: %s%s\n--- stdout ---\n%s\n--- stderr ---\n%s"
                % (self.argv, self.cwd, self.returncode,
                   " (timed out)" if self.timed_out else "",
                   self.stdout[-4000:], self.stderr[-4000:]))

    def expect(self, status=0):
        """Asserts the exit status, showing the output when it differs."""
        assert not self.timed_out, "the run timed out\n" + self.describe()
        assert self.returncode == status, (
            "exit status %s, expected %s\n" % (self.returncode, status) + self.describe())
        return self

    def __repr__(self):
        return "<Result status=%s timed_out=%s %r>" % (self.returncode, self.timed_out,
                                                      self.stdout[:200])


class _Reader(threading.Thread):
    """Collects a pipe's bytes so that the program never blocks on it."""

    def __init__(self, pipe):
        super().__init__(daemon=True)
        self.pipe = pipe
        self.chunks = []
        self.cond = threading.Condition()

    def run(self):
        while True:
            b = self.pipe.read1(65536) if hasattr(self.pipe, "read1") else self.pipe.read(4096)
            if not b:
                break
            with self.cond:
                self.chunks.append(b)
                self.cond.notify_all()
        with self.cond:
            self.done = True
            self.cond.notify_all()

    def data(self):
        with self.cond:
            return b"".join(self.chunks)

    def wait_for(self, pattern, timeout, count=1):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                text = _decode(b"".join(self.chunks))
                if text.count(pattern) >= count:
                    return text
                left = deadline - time.monotonic()
                if left <= 0 or getattr(self, "done", False):
                    return None
                self.cond.wait(min(left, 0.1))


class Running:
    """A program started with Game.start(): look at its window, send keys,
    then wait() for its Result. Use it as a context manager so it is always
    ended."""

    def __init__(self, game, argv, env, stdin, line_buffered, window_class="allegro",
                 window_name=None):
        self.game = game
        self.window_class = window_class
        self.window_name = window_name
        self.display = game.display
        self.argv = argv
        self.t0 = time.monotonic()
        self.proc = _popen(argv, cwd=str(game.dir), env=env, stdin=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=game._preexec)
        if hasattr(stdin, "close"):
            stdin.close()
        self.out = _Reader(self.proc.stdout)
        self.err = _Reader(self.proc.stderr)
        self.out.start()
        self.err.start()
        self._window = None
        self.result = None
        self.ended = False      # ended by the harness, not on its own

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def window(self, timeout=10.0):
        """The id of the program's window (Allegro names it after the
        executable and gives it the class "allegro")."""
        if self._window is None:
            self._window = find_window(self.display, name=self.window_name,
                                       wm_class=self.window_class,
                                       timeout=timeout, alive=self.proc)
        return self._window

    def geometry(self):
        return window_geometry(self.display, self.window())

    def screenshot(self):
        return screenshot(self.display, self.window())

    def wait_for_image(self, check, timeout=10.0):
        """Captures the window until `check(image)` is true (or, when `check`
        is an image, until the capture equals it); returns the last capture.
        Fails with the last capture's difference when time runs out."""
        deadline = time.monotonic() + timeout
        while True:
            img = self.screenshot()
            ok = (not pixel_diff(img, check)) if not callable(check) else check(img)
            if ok:
                return img
            if time.monotonic() > deadline or not self.alive():
                if not callable(check):
                    assert_same_image(img, check, save_dir=self.game.dir / "screens")
                raise AssertionError("the window never showed the expected picture")
            time.sleep(0.05)

    def wait_for_output(self, text, timeout=10.0, count=1):
        """Waits until standard output holds `text` (`count` times, not
        overlapping); returns the output so far. Standard output is a pipe:
        the program's output only arrives when it flushes, unless the run was
        started with line_buffered (the default of start())."""
        got = self.out.wait_for(text, timeout, count)
        if got is None:
            raise HarnessError("%r%s not on standard output within %.0f s%s; so far: %r"
                               % (text, "" if count == 1 else " x%d" % count, timeout,
                                  "" if self.alive() else " (the program ended)",
                                  _decode(self.out.data())[-2000:]))
        return got

    def wait_for_file(self, name, text, timeout=10.0):
        """Waits until the file `name` in the game folder contains `text` (the
        log file is flushed after every message, so it works as a signal)."""
        deadline = time.monotonic() + timeout
        p = self.game.dir / name
        while True:
            if p.exists():
                content = _decode(p.read_bytes())
                if text in content:
                    return content
            if time.monotonic() > deadline or not self.alive():
                raise HarnessError("%r not in %s within %.0f s%s" % (
                    text, name, timeout, "" if self.alive() else " (the program ended)"))
            time.sleep(0.05)

    def key_down(self, key):
        key_down(self.display, self.window(), key)

    def key_up(self, key):
        key_up(self.display, self.window(), key)

    def press(self, key, hold=0.15):
        press_key(self.display, self.window(), key, hold)

    def kill(self):
        """Ends the program now; wait() then gives its Result."""
        if self.proc.poll() is None:
            self.ended = True
        end_process(self.proc)

    def wait(self, timeout=DEFAULT_TIMEOUT, allow_timeout=False):
        """Waits up to `timeout` seconds from this call for the end of the
        program and returns its Result; past that it is ended and, unless
        allow_timeout, GameTimeout is raised. A sanitizer report fails too
        (a leak report only when the program ended on its own)."""
        if self.result is not None:
            return self.result
        timed_out = False
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            self.ended = True
        end_process(self.proc)
        self.out.join(5)
        self.err.join(5)
        self.result = Result(self.argv, self.game.dir, self.proc.returncode,
                             self.out.data(), self.err.data(), timed_out,
                             time.monotonic() - self.t0, self.proc.pid)
        self.game.last = self.result
        if timed_out and not allow_timeout:
            raise GameTimeout("the program was still running after %.0f s and was ended\n"
                              % timeout + self.result.describe())
        # What a program ended in mid-run still holds is no leak of its own.
        report = self.result.sanitizer_report(leaks=not self.ended)
        if report and not self.game.allow_sanitizer:
            raise HarnessError("sanitizer report\n" + self.result.describe())
        return self.result

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if self.result is None:
            if self.proc.poll() is None:
                self.ended = True
            end_process(self.proc)
            self.out.join(5)
            self.err.join(5)
            if exc is not None and hasattr(exc, "add_note"):
                # A failing test shows what the program printed meanwhile.
                r = Result(self.argv, self.game.dir, self.proc.returncode,
                           self.out.data(), self.err.data(), False,
                           time.monotonic() - self.t0, self.proc.pid)
                exc.add_note(r.describe())
        return False


class Game:
    """A fresh game folder with config.cfg (DEFAULT_CONFIG unless given; None
    writes none) and, when given, main.js and further files."""

    def __init__(self, folder, display, main_js=None, config=DEFAULT_CONFIG,
                 files=None, binary=None):
        self.dir = Path(folder)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.display = display
        self.binary = binary
        self.allow_sanitizer = False
        self.stdin_closed = False
        self.last = None
        if config is not None:
            self.write("config.cfg", config)
        if main_js is not None:
            self.write("main.js", main_js)
        for name, data in (files or {}).items():
            self.write(name, data)

    def write(self, name, data):
        """Writes a file of the game folder (text as UTF-8, bytes as they are)."""
        p = self.dir / name
        p.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(data, str):
            data = data.encode("utf-8")
        p.write_bytes(data)
        return p

    def write_main(self, js, name="main.js"):
        return self.write(name, js)

    def write_config(self, text=None, name="config.cfg", **kw):
        """Writes `text`, or config_text(**kw) when no text is given."""
        return self.write(name, text if text is not None else config_text(**kw))

    def path(self, name):
        return self.dir / name

    def read_text(self, name):
        return _decode((self.dir / name).read_bytes())

    def _preexec(self):
        if self.stdin_closed:
            os.close(0)

    def _argv(self, args, binary):
        exe = Path(binary) if binary is not None else (
            Path(self.binary) if self.binary is not None else murvane_bin())
        return [str(exe)] + [str(a) for a in args]

    def _stdin(self, input):
        if input is None:
            return subprocess.DEVNULL
        r, w = os.pipe()
        data = input.encode() if isinstance(input, str) else input
        # Small inputs fit the pipe buffer, so the write never blocks.
        if len(data) > 60000:
            raise ValueError("input too large for the harness")
        os.write(w, data)
        os.close(w)
        return os.fdopen(r, "rb")

    def start(self, args=(), input=None, env=None, binary=None, line_buffered=True,
              window_class="allegro", window_name=None):
        """Starts the program in the folder and returns a Running. With
        line_buffered the program's standard output is line-buffered (stdbuf)
        so that wait_for_output sees lines as they are printed. The window is
        the one whose class is `window_class` (and name `window_name`, when
        given)."""
        argv = self._argv(args, binary)
        extra = dict(env or {})
        if line_buffered:
            argv = ["stdbuf", "-oL"] + argv
            # stdbuf preloads a library; a sanitizer runtime must not object.
            asan = child_env(self.display).get("ASAN_OPTIONS", "")
            extra.setdefault("ASAN_OPTIONS", asan + ":verify_asan_link_order=0")
        return Running(self, argv, child_env(self.display, extra), self._stdin(input),
                       line_buffered, window_class, window_name)

    def run(self, args=(), timeout=DEFAULT_TIMEOUT, input=None, env=None, binary=None,
            allow_timeout=False):
        """Runs the program to its end in the folder (standard input from
        /dev/null unless `input` is given, or closed with stdin_closed) and
        returns its Result; past `timeout` seconds it is ended and GameTimeout
        raised, unless allow_timeout (then Result.timed_out is True)."""
        running = self.start(args, input=input, env=env, binary=binary, line_buffered=False)
        with running:
            return running.wait(timeout=timeout, allow_timeout=allow_timeout)


# --------------------------------------------------------------------------
# sound written to a file

def pcm_loudness(data, window_frames=2205, channels=2):
    """Loudness of raw 16-bit sound as the library's ALSA driver writes it
    (native byte order, signed or unsigned: silence is taken to be the most
    common value): the RMS distance from silence of each whole window of
    `window_frames` frames, in sample units (0 is digital silence)."""
    import array
    from collections import Counter
    samples = array.array("H")
    samples.frombytes(data[:len(data) - len(data) % 2])
    if not samples:
        return []
    silence = Counter(samples[:: max(1, len(samples) // 20000)]).most_common(1)[0][0]
    step = window_frames * channels
    out = []
    for start in range(0, len(samples) - step + 1, step):
        total = 0
        for v in samples[start:start + step]:
            d = (v - silence + 32768) % 65536 - 32768
            total += d * d
        out.append((total / step) ** 0.5)
    return out


# --------------------------------------------------------------------------
# scripts that hand one JSON value back

# A script calls done(value): the value is printed as one line and the run ends.
RESULT_PRELUDE = "function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }\n"


def result(r):
    """The value a run handed to done(), after checking it ended normally."""
    import json
    r.expect(0)
    for line in r.lines:
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):])
    raise AssertionError("no result line\n" + r.describe())
