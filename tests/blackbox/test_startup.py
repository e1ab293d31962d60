"""Start-up as a game maker sees it: the command line, where the script comes
from, the embedded configuration block, enciphered scripts, the start-up
failures with their messages and exit status, and the log file."""

import shutil
import struct
import subprocess

import pytest

import harness

QUIT_AT_ONCE = "Cout('ran ' + typeof screen); Quit();\nfunction Loop() {}\n"


def run(make_game, main_js=None, args=(), files=None, config=harness.DEFAULT_CONFIG, **kw):
    g = make_game(main_js=main_js, files=files, config=config)
    return g, g.run(args=args, **kw)


# --------------------------------------------------------------------------
# the command line

@pytest.mark.parametrize("args, files, expected", [
    ([], {"main.js": "Cout('main'); Quit();"}, "main"),
    (["-main=levels/a=b.js"], {"levels/a=b.js": "Cout('a=b'); Quit();"}, "a=b"),
    (["-main=x.js", "-main=y.js"], {"x.js": "Cout('x'); Quit();", "y.js": "Cout('y'); Quit();"}, "y"),
    (["-MAIN=x.js", "--main=x.js", "main=x.js", "x.js"],
     {"main.js": "Cout('main'); Quit();", "x.js": "Cout('x'); Quit();"}, "main"),
    (["-dat="], {"main.js": "Cout('main'); Quit();"}, "main"),
    (["-cfg=other.cfg"], {"main.js": "Cout(screen.w); Quit();",
                          "other.cfg": harness.config_text({"gfx": {"screen_w": 160}})},
     "160.000000"),
])
def test_command_line_options(make_game, args, files, expected):
    _, r = run(make_game, args=args, files=files)
    r.expect(0)
    assert r.lines[0] == expected


@pytest.mark.parametrize("name", ["main.js", "game.js"])
def test_missing_script_fails_with_its_name(make_game, name):
    args = [] if name == "main.js" else ["-main=" + name]
    _, r = run(make_game, args=args)
    r.expect(1)
    assert r.stdout == "Error reading file: %s\n" % name


def test_empty_script_is_unreadable(make_game):
    _, r = run(make_game, main_js="")
    r.expect(1)
    assert r.stdout == "Error reading file: main.js\n"


def test_failure_waits_for_enter_on_a_terminal_like_input(make_game):
    # With standard input open, the program reads one character before it ends.
    g = make_game()
    with g.start(input="\n", line_buffered=False) as running:
        r = running.wait(timeout=10)
    r.expect(1)
    # Closed standard input (as in CI) returns at once too.
    g.stdin_closed = True
    g.run(timeout=10).expect(1)


# --------------------------------------------------------------------------
# the data file

def make_datafile(folder, name, script):
    """Builds a data file holding `script` as a plain data object MAIN_JS,
    with the library's own `dat` tool (which names it after main.js)."""
    src = folder / "dat-src"
    src.mkdir(exist_ok=True)
    (src / "main.js").write_text(script)
    subprocess.run(["dat", "-a", "-t", "DATA", str(folder / name), "main.js"],
                   cwd=str(src), check=True, stdout=subprocess.DEVNULL, timeout=30)


def empty_object_datafile(path, obj_name=b"main_js"):
    """A data file whose one plain object has no bytes (the tool refuses to
    add an empty file, so the bytes are laid out here)."""
    body = b"prop" + b"NAME" + struct.pack(">I", len(obj_name)) + obj_name
    body += b"DATA" + struct.pack(">II", 0, 0)
    path.write_bytes(b"slh.ALL." + struct.pack(">I", 1) + body)


def test_script_from_the_data_file_in_any_case(make_game):
    g = make_game(files={"main.js": "Cout('from disk'); Quit();"})
    make_datafile(g.dir, "murvdata.dat",
                  "Cout('from data');\nvar n = 0;\n"
                  "function Loop() { n++; if (n == 1) throw new Error('where'); Quit(); }\n")
    r = g.run(args=["-main=other.js"])
    r.expect(0)
    assert r.lines[0] == "from data"
    # Compiled under the name main_js, whatever -main= says.
    assert "main_js     :3   :   Error: where" in r.lines


def test_data_file_appended_to_the_program(make_game):
    g = make_game(files={"main.js": "Cout('from disk'); Quit();"})
    make_datafile(g.dir, "game.dat", "Cout('appended'); Quit();")
    exe = g.dir / "game"
    shutil.copy(str(harness.murvane_bin()), str(exe))
    subprocess.run(["exedat", str(exe), str(g.dir / "game.dat")], check=True,
                   stdout=subprocess.DEVNULL, timeout=30)
    r = g.run(args=["-dat=#"], binary=exe)
    r.expect(0)
    assert r.lines[0] == "appended"


@pytest.mark.parametrize("stored_bpp, depth", [(None, 32), ("32", 32), (None, 16), ("32", 16)])
def test_pictures_of_the_data_file_keep_their_colours(make_game, stored_bpp, depth):
    # The data file loads before the display's depth is set; its pictures must
    # still show their own colours, at the display's depth, once it is set.
    g = make_game(main_js="""
var b = GetDataBitmap('hero_bmp');
Cout([GetPixel(b, 0, 0) == MakeCol(255, 0, 0), GetPixel(b, 1, 0) == MakeCol(0, 0, 255),
      GetPixel(b, 2, 0) == MakeCol(0, 255, 0), GetPixel(b, 3, 0) == MakeCol(255, 255, 255)].join());
var sheet = CreateSpriteSheet(b, 4, 2);
ClearToColor(screen, 0);
DrawSprite(screen, sheet, 0, 0, 0);
Cout(GetPixel(screen, 1, 0) == MakeCol(0, 0, 255));
Quit();
""", config=harness.config_text({"gfx": {"color_depth": depth}}))
    from PIL import Image
    img = Image.new("RGB", (4, 2))
    for i, c in enumerate([(255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255)]):
        img.putpixel((i, 0), c)
    src = g.dir / "dat-src"
    src.mkdir()
    img.save(src / "hero.bmp")
    bpp = ["-bpp", stored_bpp] if stored_bpp else []
    subprocess.run(["dat"] + bpp + ["-a", "-t", "BMP", str(g.dir / "murvdata.dat"), "hero.bmp"],
                   cwd=str(src), check=True, stdout=subprocess.DEVNULL, timeout=30)
    r = g.run()
    r.expect(0)
    assert r.lines[0] == "true,true,true,true"
    assert r.lines[3] == "true"


def test_empty_main_js_object_reads_the_file_main_js(make_game):
    g = make_game()
    empty_object_datafile(g.dir / "game.dat")
    r = g.run(args=["-dat=game.dat"])
    r.expect(1)
    assert r.stdout == "Error reading file: main_js\n"
    g.write("main_js", "Cout('disk main_js'); Quit();")
    r = g.run(args=["-dat=game.dat"])
    r.expect(0)
    assert r.lines[0] == "disk main_js"


def test_unreadable_or_missing_data_file_is_no_error(make_game):
    g = make_game(main_js="Cout('ok'); Quit();", files={"murvdata.dat": "not a data file"})
    g.run().expect(0)
    g.run(args=["-dat=nowhere.dat"]).expect(0)


# --------------------------------------------------------------------------
# the embedded configuration block

BLOCK = "/*BEGIN_CFG\n[gfx]\nscreen_w = 640\nEND_CFG*/\n"
SHOW_W = "Cout(screen.w); Quit();\n"


@pytest.mark.parametrize("head, width", [
    ("   " + BLOCK, 640),
    (BLOCK, 640),
    ("\n" + BLOCK, 320),
    ("\t" + BLOCK, 320),
    ("/*BEGIN_CFG\n[gfx]\nscreen_w = 640\n*/\n", 320),      # no end marker anywhere
    ("/*BEGIN_CFG END_CFG*/\n", 320),                       # an empty block
])
def test_embedded_block_overrides_the_file(make_game, head, width):
    cfg = harness.config_text({"gfx": {"screen_w": 320, "window_w": 640}})
    _, r = run(make_game, main_js=head + SHOW_W, config=cfg)
    r.expect(0)
    assert r.lines[0] == "%d.000000" % width


# --------------------------------------------------------------------------
# enciphered scripts

ALPHABET_START, ALPHABET_SIZE = 0x20, 95
MAGIC = b"QUORVELSTANIMEX:"


def encipher(plain, key):
    """Enciphers as the runtime's writer does: over the printable characters,
    with a running sum and the key byte chosen by absolute offset."""
    out = bytearray(MAGIC + key + b";" + plain)
    if not key:
        return bytes(out)
    s = 0
    for i in range(len(MAGIC) + len(key) + 1, len(out)):
        c, k = out[i], key[i % len(key)]
        if 0x20 <= c <= 0x7e and 0x20 <= k <= 0x7e:
            s = (s + (c - 0x20 + k - 0x20) % ALPHABET_SIZE) % ALPHABET_SIZE
            out[i] = 0x20 + s
    return bytes(out)


@pytest.mark.parametrize("key", [b"k", b"a longer key!", b""])
def test_enciphered_script_runs_with_its_block(make_game, key):
    plain = BLOCK.encode() + b"var s = 'enciphered';\nCout(s, screen.w);\nQuit();\n"
    g = make_game()
    # Written in text mode, as the runtime writes such files: CR LF line ends.
    g.write("main.js", encipher(plain, key).replace(b"\n", b"\r\n"))
    r = g.run()
    r.expect(0)
    assert r.lines[:3] == ["enciphered", " ", "640.000000"]


def test_crlf_script_keeps_its_line_numbers(make_game):
    g = make_game()
    g.write("main.js", b"var a = 1;\r\n\r\nfunction Loop() {\r\n  throw new Error('x');\r\n}\r\n")
    with g.start() as running:
        running.wait_for_output(":4   :")
        running.kill()


# --------------------------------------------------------------------------
# display and virtual screen failures

def test_graphics_mode_failure_message(make_game):
    cfg = harness.config_text({"gfx": {"color_depth": 7}})
    _, r = run(make_game, main_js=QUIT_AT_ONCE, config=cfg)
    r.expect(1)
    assert r.stdout.startswith("allegro_error: ")
    # The numbers follow the library's text, with no line end after the last.
    assert r.stdout.endswith("\ncolor_depth: 7 screen_w: 320 screen_h: 200 window_w: 320 window_h: 200")


@pytest.mark.parametrize("sizes", [
    {"screen_w": 0, "window_w": 320},
    {"screen_h": -5, "window_h": 200},
    {"screen_w": 100000, "screen_h": 100000, "window_w": 320, "window_h": 200},
])
def test_virtual_screen_that_cannot_be_made_is_a_startup_failure(make_game, sizes):
    _, r = run(make_game, main_js=QUIT_AT_ONCE, config=harness.config_text({"gfx": sizes}))
    r.expect(1)
    assert r.stdout.startswith("Could not create the virtual screen")


def test_rate_below_one_runs_at_the_default_rate(make_game):
    js = ("var n = 0;\nfunction Loop() { n++; if (fps > 0) { Cout(fps); Quit(); } }\n")
    cfg = harness.config_text({"game": {"ticks_per_second": 0}})
    _, r = run(make_game, main_js=js, config=cfg, timeout=15)
    r.expect(0)
    assert 20 <= float(r.lines[0]) <= 61


# --------------------------------------------------------------------------
# the script's own start failure

@pytest.mark.parametrize("js, line", [
    ("var = ;", "SyntaxError"),
    ("throw 'plain text';", "plain text"),
    ("throw new Error('top level boom');", "Error: top level boom"),
])
def test_failed_start_prints_one_line_and_waits_for_a_key(make_game, js, line):
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js=js, config=cfg)
    with g.start() as running:
        running.wait_for_output("\n")
        assert running.alive()          # waiting for a key on the keyboard
        running.press("space")
        r = running.wait(timeout=10)
    r.expect(1)
    assert len(r.lines) == 1 and line in r.lines[0]
    # Nothing of it reaches the log file, which exists and stays empty.
    assert g.read_text("game.log") == ""


# --------------------------------------------------------------------------
# the log file

def test_log_file_is_emptied_at_start(make_game):
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js="Cout('a'); Quit();", config=cfg, files={"game.log": "old content\r\n"})
    g.run().expect(0)
    assert g.read_text("game.log") == "a\r\n"   # the closing line end, in text mode
