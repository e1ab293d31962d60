"""The game on a Linux desktop: the window's close button and the signals of
the terminal and the desktop (SIGINT, SIGTERM, SIGHUP) end it cleanly, and
the sound library keeps quiet on standard error."""

import os
import random
import re
import signal
import time

import pytest

import harness

LOGGED = harness.config_text({"game": {"log_to_file": "game.log"}})
CONSOLE = harness.config_text({"game": {"log_to_file": "game.log"},
                               "devconsole": {"enable": 1}})

# Logs every step; the top level changes the configuration, which the
# library writes back to config.cfg when it shuts down.
STEPS = """
SetConfig({game: {written_back: 1}});
var n = 0;
function Loop() { n++; Cout('step ' + n); }
"""


def send_close(display, wid):
    """What a window manager sends when the close button is clicked."""
    from Xlib import X, protocol
    from Xlib import display as xdisplay
    d = xdisplay.Display(display)
    try:
        w = d.create_resource_object("window", wid)
        ev = protocol.event.ClientMessage(
            window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=X.NoEventMask)
        d.sync()      # a round trip: the request has reached the server
    finally:
        d.close()


def close_window(running):
    send_close(running.display, running.window())


def start_with_open_stdin(g):
    """Starts the program with standard input a pipe that stays open and
    empty, so that a wait for Enter really waits. Returns the Running and
    the pipe's write end (the caller closes it)."""
    r, w = os.pipe()
    running = harness.Running(g, g._argv((), None), harness.child_env(g.display),
                              os.fdopen(r, "rb"), False)
    return running, w


def end_wait_after_failure(g, message, end):
    """Starts a game that fails and then waits (for a key, or for Enter on a
    standard input that stays open); once it shows `message` and is still
    waiting, end(running) is to end the wait. Returns the Result."""
    running, stdin_end = start_with_open_stdin(g)
    try:
        with running:
            running.wait_for_output(message)
            time.sleep(0.3)
            assert running.alive()       # still waiting
            end(running)
            return running.wait(timeout=10)
    finally:
        os.close(stdin_end)


LEAK_REPORT = re.compile(r"\n*=+\n==\d+==ERROR: LeakSanitizer.*?SUMMARY: AddressSanitizer:[^\n]*\n",
                         re.S)


def own_stderr(r):
    """Standard error without a leak report of the sanitizer build that
    holds none of the program's own leaks (the sound library's at exit)."""
    text = r.stderr
    if not harness.own_leaks(text, r._own_roots()):
        text = LEAK_REPORT.sub("", text)
    return text


def check_log(g):
    """The log holds complete step messages, numbered from 1 without a gap;
    returns how many."""
    if not g.path("game.log").exists():
        return 0
    log = g.read_text("game.log")
    m = re.fullmatch(r"((?:step \d+\r\n)*)(step \d+)?", log)
    assert m, "damaged log: %r" % log[-200:]
    numbers = [int(x) for x in re.findall(r"step (\d+)", log)]
    assert numbers == list(range(1, len(numbers) + 1)), "steps missing from the log"
    return len(numbers)


def written_back(g):
    return "written_back" in g.read_text("config.cfg")


# --------------------------------------------------------------------------
# the close button

def test_close_button_ends_the_game_as_quit_does(make_game):
    g = make_game(main_js=STEPS, config=LOGGED)
    with g.start() as running:
        running.wait_for_file("game.log", "step 3")
        close_window(running)
        r = running.wait(timeout=10)
    r.expect(0)
    assert check_log(g) >= 3
    assert written_back(g)
    assert own_stderr(r) == ""


def test_close_button_ends_the_game_while_the_console_is_open(make_game):
    g = make_game(main_js=STEPS, config=CONSOLE)
    with g.start() as running:
        running.wait_for_file("game.log", "step 1")
        running.press("F1")
        harness._xdotool(running.display, "type", "--delay", "40", "Cout('open')")
        running.press("Return")
        running.wait_for_file("game.log", "open")
        close_window(running)
        r = running.wait(timeout=10)
    r.expect(0)
    assert written_back(g)


# A start failure that waits for a key on the game's keyboard, and one that
# waits for Enter on standard input (the display is already open for both).
FAILURES = [
    pytest.param("throw new Error('no start');", LOGGED, "Error: no start", id="script-start"),
    pytest.param("Quit();", harness.config_text({"gfx": {"screen_w": 0, "window_w": 320}}),
                 "Could not create the virtual screen", id="virtual-screen"),
]


@pytest.mark.parametrize("js, config, message", FAILURES)
def test_close_button_ends_the_wait_after_a_failure(make_game, js, config, message):
    r = end_wait_after_failure(make_game(main_js=js, config=config), message, close_window)
    r.expect(1)
    assert message in r.stdout


# --------------------------------------------------------------------------
# signals

def test_signals_at_random_moments_end_the_game_cleanly(make_game):
    seed = random.randrange(1 << 30)
    rng = random.Random(seed)
    sigs = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]
    for i in range(20):
        sig = rng.choice(sigs)
        delay = rng.uniform(0.0, 1.5)
        twice = rng.random() < 0.25
        what = "run %d (seed %d): %s after %.2f s%s" % (i, seed, sig.name, delay,
                                                       ", twice" if twice else "")
        g = make_game(main_js=STEPS, config=LOGGED)
        with g.start() as running:
            time.sleep(delay)
            os.kill(running.pid, sig)
            if twice:
                time.sleep(0.005)
                if running.alive():
                    os.kill(running.pid, sig)
            r = running.wait(timeout=15)
        assert r.returncode == -sig, what + "\n" + r.describe()
        assert own_stderr(r) == "", what + "\n" + r.describe()
        # A game that had started was ended through the usual shutdown (a
        # second signal may cut that short, so only the log is checked then).
        if check_log(g) > 0 and not twice:
            assert written_back(g), what


@pytest.mark.parametrize("first, second", [
    (signal.SIGTERM, signal.SIGTERM),
    (signal.SIGINT, signal.SIGINT),
    (signal.SIGHUP, signal.SIGTERM),
], ids=["TERM-TERM", "INT-INT", "HUP-TERM"])
def test_second_signal_ends_a_game_that_never_reaches_the_loop(make_game, first, second):
    # A step that never returns keeps the first request waiting; the second
    # one ends the program at once.
    js = "var n = 0;\nfunction Loop() { if (++n == 3) { Cout('busy'); while (true) {} } }\n"
    g = make_game(main_js=js, config=LOGGED)
    with g.start() as running:
        running.wait_for_file("game.log", "busy")
        os.kill(running.pid, first)
        time.sleep(0.5)
        assert running.alive()
        os.kill(running.pid, second)
        r = running.wait(timeout=10)
    assert r.returncode == -second, r.describe()


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGHUP], ids=["INT", "HUP"])
def test_signal_ignored_at_start_stays_ignored(make_game, sig):
    # As for a background job (SIGINT) or a program started under nohup (SIGHUP).
    js = STEPS + "var Step = Loop;\nLoop = function () { Step(); if (FileExists('stop')) Quit(); };\n"
    g = make_game(main_js=js, config=LOGGED)
    g._preexec = lambda: signal.signal(sig, signal.SIG_IGN)
    with g.start() as running:
        running.wait_for_file("game.log", "step 1\r")
        os.kill(running.pid, sig)
        seen = len(re.findall(r"step \d+", g.read_text("game.log")))
        running.wait_for_file("game.log", "step %d\r" % (seen + 30))
        g.write("stop", "")
        r = running.wait(timeout=10)
    r.expect(0)
    assert written_back(g)


FAILURE_WAITS = [
    pytest.param(None, LOGGED, "Error reading file: main.js", id="script-unreadable"),
    pytest.param("Quit();", harness.config_text({"gfx": {"screen_h": -5, "window_h": 200}}),
                 "Could not create the virtual screen", id="virtual-screen"),
    pytest.param("var = ;", LOGGED, "SyntaxError", id="script-start"),
]


@pytest.mark.parametrize("js, config, message", FAILURE_WAITS)
def test_signal_ends_the_wait_after_a_failure(make_game, js, config, message):
    r = end_wait_after_failure(make_game(main_js=js, config=config), message,
                               lambda running: os.kill(running.pid, signal.SIGTERM))
    assert r.returncode == -signal.SIGTERM, r.describe()
    assert message in r.stdout


# --------------------------------------------------------------------------
# the window's size

@pytest.mark.parametrize("sizes", [{"window_w": 0}, {"window_h": 0}, {"window_w": -1},
                                   {"window_h": -5, "screen_h": 200}])
def test_window_without_a_size_is_a_graphics_mode_failure(make_game, sizes):
    # The library's windowed driver would take it and then crash.
    g = make_game(main_js="Quit();", config=harness.config_text({"gfx": sizes}))
    r = g.run(timeout=10)
    r.expect(1)
    w, h = sizes.get("window_w", 320), sizes.get("window_h", 200)
    assert r.stdout.startswith("allegro_error: ")
    assert r.stdout.endswith("window_w: %d window_h: %d" % (w, h))


# --------------------------------------------------------------------------
# standard streams

@pytest.mark.parametrize("fd", [0, 1, 2], ids=["stdin", "stdout", "stderr"])
def test_game_started_without_a_standard_stream_runs(make_game, fd):
    # As from some desktop launchers: the number of the missing stream must
    # not go to the display connection or the log file.
    js = "Cout('hello');\nfunction Loop() { Cout('step'); Quit(); }\n"
    g = make_game(main_js=js, config=LOGGED)
    g._preexec = lambda: os.close(fd)
    r = g.run(timeout=10)
    r.expect(0)
    assert g.read_text("game.log") == "hello\r\nstep\r\n"
    if fd != 1:
        assert "hello" in r.stdout


# --------------------------------------------------------------------------
# standard error

SOUND_SETUPS = [
    pytest.param("[sound]\ndigi_card = ALSA\nmidi_card = 0\n", None, id="digital-only"),
    pytest.param("[sound]\ndigi_card = ALSA\n", None, id="midi-detected"),
    pytest.param("", None, id="all-detected"),
    # The machine's own ALSA configuration: on one without a sound card the
    # library looks for card 0 in vain.
    pytest.param("", "/usr/share/alsa/alsa.conf", id="machine-alsa-config"),
]


@pytest.mark.parametrize("sound, alsa_config", SOUND_SETUPS)
def test_start_writes_nothing_to_standard_error(make_game, sound, alsa_config):
    js = "var n = 0;\nfunction Loop() { if (++n == 5) Quit(); }\n"
    g = make_game(main_js=js, config=harness.WINDOW_DRIVER + "\n" + sound)
    env = {"ALSA_CONFIG_PATH": alsa_config} if alsa_config else None
    if alsa_config and not os.path.exists(alsa_config):
        pytest.skip("no ALSA configuration at " + alsa_config)
    r = g.run(env=env, timeout=20)
    r.expect(0)
    assert own_stderr(r) == "", r.describe()
