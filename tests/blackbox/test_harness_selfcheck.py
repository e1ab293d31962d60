"""Checks of the harness itself, with plain X clients and stand-in programs
instead of the runtime, so that a harness fault never reads as a program
fault."""

import os
import stat
import subprocess
import time

import pytest

import harness


def fake_program(folder, body):
    """A shell script standing in for the program."""
    p = folder / "fake-program"
    p.write_text("#!/bin/bash\n" + body)
    p.chmod(p.stat().st_mode | stat.S_IXUSR)
    return p


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def test_xvfb_answers_on_its_own_display(xvfb):
    assert harness.display_taken(int(xvfb.display[1:]))
    env = xvfb.env()
    info = subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.PIPE, timeout=10,
                          check=True).stdout.decode()
    assert "dimensions:    1024x768 pixels" in info
    assert "depth of root window:    24 planes" in info
    # The suite's own environment keeps its DISPLAY; only children get ours.
    assert os.environ.get("DISPLAY") != xvfb.display
    assert harness.find_free_display(int(xvfb.display[1:])) != int(xvfb.display[1:])


def test_screenshot_of_a_plain_client(display, tmp_path):
    proc = harness._popen(["xlogo", "-geometry", "120x90+0+0", "-bg", "#ff0000",
                           "-fg", "#0000ff", "-display", display],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = harness.find_window(display, name="xlogo", alive=proc)
        # xlogo draws after it maps; wait for the logo colour.
        deadline = time.monotonic() + 10
        while True:
            img = harness.screenshot(display, wid)
            if (0, 0, 255) in harness.colors(img) or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        assert img.size == (120, 90)
        assert harness.colors(img) == {(255, 0, 0), (0, 0, 255)}
        for corner in [(0, 0), (119, 0), (0, 89), (119, 89)]:
            assert img.getpixel(corner) == (255, 0, 0), corner
        # The harness's own xwd reader agrees with ImageMagick's, pixel for pixel.
        dump = harness.tool(["xwd", "-silent", "-nobdrs", "-id", str(wid)],
                            env={"DISPLAY": display, "PATH": os.environ["PATH"]}).stdout
        png = harness.tool([harness.CONVERT, "xwd:-", "png:-"], input=dump).stdout
        (tmp_path / "im.png").write_bytes(png)
        from PIL import Image
        harness.assert_same_image(harness.parse_xwd(dump),
                                  Image.open(tmp_path / "im.png").convert("RGB"),
                                  save_dir=tmp_path)
    finally:
        harness.end_process(proc)


def test_image_comparison_reports_where_pictures_differ(tmp_path):
    a = harness.solid_image((4, 3), (1, 2, 3))
    b = a.copy()
    b.putpixel((2, 1), (9, 9, 9))
    assert harness.pixel_diff(a, a.copy()) == []
    assert harness.pixel_diff(a, b) == [(2, 1, (1, 2, 3), (9, 9, 9))]
    assert harness.pixel_diff(a, harness.solid_image((3, 4), (1, 2, 3))) == [
        ("size", (4, 3), (3, 4))]
    with pytest.raises(AssertionError, match=r"\(2, 1"):
        harness.assert_same_image(a, b, save_dir=tmp_path, label="probe")
    assert (tmp_path / "probe-actual.png").exists()


@pytest.mark.parametrize("key,keysym", [("Return", "Return"), ("c", "c"),
                                        ("Shift_R", "Shift_R"), ("Left", "Left")])
def test_keys_reach_a_window(display, key, keysym):
    proc = harness._popen(["xev", "-display", display, "-name", "keyprobe",
                           "-event", "keyboard"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        wid = harness.find_window(display, name="keyprobe", alive=proc)
        harness.press_key(display, wid, key, hold=0.05)
        time.sleep(0.3)
    finally:
        harness.end_process(proc)
    out = proc.stdout.read().decode()
    press = out.find("KeyPress event")
    release = out.find("KeyRelease event")
    assert 0 <= press < release, out
    assert ", %s)" % keysym in out[press:]


def test_running_client_window_picture_and_keys(make_game):
    # The path every interactive test takes, with xev standing in: its window
    # is found, captured, given keys, and its output read while it runs.
    g = make_game()
    prog = fake_program(g.dir, "exec xev -name keyprobe -geometry 90x70+0+0 -event keyboard\n")
    with g.start(binary=prog, window_class=None, window_name="keyprobe") as running:
        geometry = running.geometry()
        img = running.wait_for_image(lambda im: len(harness.colors(im)) > 1)
        assert img.size == (geometry["w"], geometry["h"])
        assert harness.colors(img) == {(0, 0, 0), (255, 255, 255)}   # xev's window
        running.press("x", hold=0.05)
        assert "keysym 0x78, x" in running.wait_for_output("KeyRelease event")
        running.kill()
        r = running.wait()
    assert r.returncode < 0 and "KeyPress event" in r.stdout


def test_game_folder_environment_and_result(make_game):
    g = make_game(main_js="function Loop(){}\n", files={"sub/data.txt": b"x\r\ny"})
    prog = fake_program(g.dir, r'''
echo "cwd=$(pwd)"
echo "args=$*"
echo "display=$DISPLAY"
echo "alsa=$ALSA_CONFIG_PATH"
cat main.js
cat config.cfg > seen.cfg
printf 'a\r\nb' > out.log
echo to-stderr >&2
exit 3
''')
    r = g.run(args=["-main=x.js", "plain"], binary=prog)
    assert r.returncode == 3 and not r.timed_out
    assert r.lines[:5] == ["cwd=%s" % g.dir, "args=-main=x.js plain",
                           "display=%s" % g.display, "alsa=%s" % harness.ASOUND_CONF,
                           "function Loop(){}"]
    assert harness.ASOUND_CONF.is_file()
    assert r.read_text("seen.cfg") == harness.DEFAULT_CONFIG
    assert r.log("out.log") == "a\r\nb"
    assert r.read_bytes("sub/data.txt") == b"x\r\ny"
    assert r.stderr == "to-stderr\n"
    with pytest.raises(AssertionError, match="exit status 3, expected 0"):
        r.expect(0)
    assert make_game(config=None).path("config.cfg").exists() is False


@pytest.mark.parametrize("how,expected", [
    ({}, "fd0=open read=[]"),                       # /dev/null: end of input at once
    ({"input": "abc\n"}, "fd0=open read=[abc]"),
    ({"closed": True}, "fd0=closed read=[]"),       # no descriptor 0 at all
])
def test_standard_input(make_game, how, expected):
    g = make_game()
    # Builtins only: with descriptor 0 closed, a pipe made by the shell
    # itself would take that number.
    prog = fake_program(g.dir, 'if [ -e /proc/$$/fd/0 ]; then fd0=open; else fd0=closed; fi\n'
                               'IFS= read -r line 2>/dev/null\n'
                               'echo "fd0=$fd0 read=[$line]"\n')
    g.stdin_closed = how.get("closed", False)
    r = g.run(binary=prog, input=how.get("input"), timeout=10)
    assert r.lines == [expected]


def test_timeout_is_reported_and_the_program_ended(make_game):
    g = make_game()
    prog = fake_program(g.dir, "echo started\nexec sleep 60\n")
    t0 = time.monotonic()
    with pytest.raises(harness.GameTimeout, match="still running after 1 s"):
        g.run(binary=prog, timeout=1)
    assert time.monotonic() - t0 < 10
    assert gone(g.last.pid)
    r = g.run(binary=prog, timeout=1, allow_timeout=True)
    assert r.timed_out and r.lines == ["started"]
    assert r.returncode is not None and r.returncode < 0


def test_running_program_is_ended_by_its_context(make_game):
    g = make_game()
    prog = fake_program(g.dir, "echo ready\nexec sleep 60\n")
    with g.start(binary=prog) as running:
        pid = running.pid
        assert "ready" in running.wait_for_output("ready", timeout=10)
        with pytest.raises(harness.HarnessError, match="not on standard output"):
            running.wait_for_output("never", timeout=0.3)
    deadline = time.monotonic() + 5
    while not gone(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert gone(pid)


def test_sanitizer_report_fails_the_run(make_game):
    g = make_game()
    prog = fake_program(g.dir, 'echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow" >&2\n')
    with pytest.raises(harness.HarnessError, match="sanitizer report"):
        g.run(binary=prog)
    g.allow_sanitizer = True
    assert g.run(binary=prog).sanitizer_report()


LIBRARY_LEAK = """==7==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 24 byte(s) in 1 object(s) allocated from:
    #0 0x7fc80c6b83b7 in __interceptor_calloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77
    #1 0x7fc809334612 in snd_output_stdio_attach (/lib/x86_64-linux-gnu/libasound.so.2+0x3d612)

Direct leak of 8 byte(s) in 1 object(s) allocated from:
    #0 0x7fc80c6b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7fc80c0dbb5b  (<unknown module>)

SUMMARY: AddressSanitizer: 32 byte(s) leaked in 2 allocation(s).
"""

OWN_LEAK = LIBRARY_LEAK.replace("SUMMARY", """Direct leak of 16 byte(s) in 1 object(s) allocated from:
    #0 0x7f716aab89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x562f7599116d in load_thing() %s/src/thing.cpp:106
    #2 0x7f7169c45249 in __libc_start_call_main ../sysdeps/nptl/libc_start_call_main.h:58

SUMMARY""" % harness.REPO)


@pytest.mark.parametrize("report,status,fails", [
    ("", 0, False),
    (LIBRARY_LEAK, 0, False),       # the system libraries' own leaks at exit
    (LIBRARY_LEAK, 1, False),       # ... keep the program's exit status
    (OWN_LEAK, 0, True),
    ("main.cpp:3:5: runtime error: signed integer overflow\n", 0, True),
])
def test_leak_reports_count_only_through_the_programs_own_code(make_game, report, status, fails):
    g = make_game()
    (g.dir / "report.txt").write_text(report)
    prog = fake_program(g.dir, "cat report.txt >&2\nexit %d\n" % status)
    if fails:
        with pytest.raises(harness.HarnessError, match="sanitizer report"):
            g.run(binary=prog)
    else:
        assert g.run(binary=prog).returncode == status
    assert len(harness.own_leaks(report)) == (1 if report is OWN_LEAK else 0)


def test_sound_goes_to_a_null_device(display, tmp_path):
    raw = tmp_path / "silence.raw"
    raw.write_bytes(bytes(8820))
    r = subprocess.run(["aplay", "-q", "-t", "raw", "-f", "S16_LE", "-r", "22050", str(raw)],
                       env=harness.child_env(display), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=20)
    assert r.returncode == 0, r.stderr


def test_config_text_puts_driver_keys_first():
    text = harness.config_text({"gfx": {"screen_w": 640}, "game": [("log_to_file", "game.log")]})
    assert text.startswith(harness.WINDOW_DRIVER)
    assert "[gfx]\nscreen_w = 640\n" in text and "[game]\nlog_to_file = game.log\n" in text
    assert harness.ALSA_SOUND in harness.config_text(sound=True)
    assert "gfx_card" not in harness.config_text(window=False)
