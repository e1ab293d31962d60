"""Configuration objects: GetConfig and SetConfig over the library's
configuration two levels deep, the embedded block winning every read, and
ReloadConfigs re-reading chosen sections of the runtime's own settings, seen
in the window, the controls and the pacing."""

import json
import re

import pytest

import harness

PRELUDE = harness.RESULT_PRELUDE


result = harness.result


def run_js(make_game, body, extra_cfg="", config=None):
    # Keys ahead of the first section header are the unnamed section's.
    cfg = config if config is not None else extra_cfg + "\n" + harness.DEFAULT_CONFIG
    g = make_game(main_js=PRELUDE + body, config=cfg)
    return result(g.run()), g


FILE_KEYS = """top_n = 7
flag_text = true
flag_two = 2
blank =
[gfx]
screen_w = 288
[named]
s = from file
x = 0x10
"""


@pytest.mark.parametrize("template, expected", [
    ({}, {}),
    ({"a": 1.5, "b": True, "c": "x"}, {"a": 1.5, "b": True, "c": "x"}),
    ({"a": 0.1}, {"a": 0.10000000149011612}),
    ({"a": 16777217}, {"a": 16777216}),
    ({"gfx": {"screen_w": 0}}, {"gfx": {"screen_w": 288}}),
    ({"screen_w": 0}, {"screen_w": 0}),
    ({"top_n": 0, "blank": "dflt", "named": {"s": "", "x": 0}},
     {"top_n": 7, "blank": "dflt", "named": {"s": "from file", "x": 16}}),
    ({"flag_text": True, "flag_two": False}, {"flag_text": False, "flag_two": True}),
    ({"n": None, "named": {"s": "", "deeper": {"s": ""}}, "arr": [5]},
     {"named": {"s": "from file"}, "arr": {"0": 5}}),
])
def test_get_config_shapes_and_defaults(make_game, template, expected):
    got, _ = run_js(make_game, "done(GetConfig(%s));" % json.dumps(template), extra_cfg=FILE_KEYS)
    assert got == expected


def test_get_config_passes_over_odd_values(make_game):
    got, _ = run_js(make_game, """
        var t = {u: undefined, f: function() {}, lf: Cout, b: Duktape.dec('hex', '00'),
                 p: Duktape.Pointer('x'), named: {u: undefined, lf: Cout, s: 'd'}};
        Object.defineProperty(t, 'hidden', {value: 1, enumerable: false});
        var proto = {inherited: 1};
        var o = Object.create(proto); o.own = 2;
        done([GetConfig(t), GetConfig(o)]);
    """, extra_cfg=FILE_KEYS)
    # A function is an object: a section, with no keys.
    assert got == [{"f": {}, "named": {"s": "from file"}}, {"own": 2}]


@pytest.mark.parametrize("arg", ["undefined", "null", "true", "5", "'str'", ""])
def test_get_and_set_config_of_non_objects_raise(make_game, arg):
    got, _ = run_js(make_game, """
        var out = [];
        [GetConfig, SetConfig].forEach(function(f) {
          try { f(%s); out.push('no error'); } catch (e) { out.push(e.name); }
        });
        done(out);
    """ % arg)
    assert got == ["TypeError", "TypeError"]


def test_set_config_reaches_the_file_and_the_block_still_wins(make_game):
    body = """/*BEGIN_CFG
[gfx]
screen_h = 100
END_CFG*/
""" + PRELUDE + """
SetConfig({top: true, gfx: {screen_w: 640, screen_h: 150}, named: {s: 'new', n: 0.1}, u: null});
var now = GetConfig({top: false, gfx: {screen_w: 0, screen_h: 0}, named: {s: '', n: 0}});
ReloadConfigs([]);      // loads the file again: the library writes it back first
done([now, GetConfig({gfx: {screen_w: 0}})]);
"""
    g = make_game(main_js=body, config=harness.DEFAULT_CONFIG)
    got = result(g.run())
    assert got == [{"top": True, "gfx": {"screen_w": 640, "screen_h": 100},
                    "named": {"s": "new", "n": 0.10000000149011612}},
                   {"gfx": {"screen_w": 640}}]
    text = g.read_text("config.cfg")
    assert re.search(r"^top = 1\s*$", text, re.M)
    assert re.search(r"^\[gfx\]\s*\nscreen_w = 640\.000000\s*\nscreen_h = 150\.000000", text, re.M)
    assert re.search(r"^s = new\s*$", text, re.M) and re.search(r"^n = 0\.100000\s*$", text, re.M)
    assert "u =" not in text


def test_set_config_of_an_empty_object_changes_nothing(make_game):
    cfg = FILE_KEYS + "\n" + harness.DEFAULT_CONFIG
    g = make_game(main_js=PRELUDE + "SetConfig({}); ReloadConfigs([]); done(GetConfig({top_n: 0}));",
                  config=cfg)
    assert result(g.run()) == {"top_n": 7}
    assert g.read_text("config.cfg") == cfg


def test_set_config_error_in_a_getter_keeps_the_block(make_game):
    # An accessor that throws ends SetConfig; the block is back for the reads.
    body = """/*BEGIN_CFG
blk = 5
END_CFG*/
""" + PRELUDE + """
var o = {a: 1}; Object.defineProperty(o, 'bad', {enumerable: true, get: function() { throw new RangeError('no'); }});
var e = null;
try { SetConfig(o); } catch (x) { e = x.name; }
SetConfig({blk: 9});
done([e, GetConfig({a: 0, blk: 0})]);
"""
    g = make_game(main_js=body)
    assert result(g.run()) == ["RangeError", {"a": 1, "blk": 5}]


# --------------------------------------------------------------------------
# reloads, seen in the window and the controls

RED, GREEN = (255, 0, 0), (0, 255, 0)

RELOAD_GAME = """
RectFill(screen, 0, 0, 319, 199, MakeCol(0, 255, 0));
RectFill(screen, 0, 0, 159, 99, MakeCol(255, 0, 0));
var names = [];
for (var i = 0; i < 100; i++) names.push(i == 64 ? 'gfx' : 'x' + i);
SetConfig({gfx: {screen_w: 160, screen_h: 100, window_w: 320, window_h: 200},
           controls: {player1_device: 1}});
ReloadConfigs(['game', 'controls']);
var phase = 'A', last = '';
function Loop() {
  var now = phase + ' ' + JSON.stringify(buttons);
  if (now != last) { Cout(now); last = now; }
  if (phase == 'A' && buttons[1] == 3) {
    ReloadConfigs('gfx'); ReloadConfigs([]); ReloadConfigs([5, null, {}]); ReloadConfigs(names);
    phase = 'B';
  } else if (phase == 'B' && buttons[1] == 1) {
    ReloadConfigs(['gfx']);
    phase = 'C';
  }
}
"""


def test_reload_reads_only_the_listed_sections(make_game):
    g = make_game(main_js=RELOAD_GAME)
    with g.start() as running:
        running.wait_for_output("A [0,0,0,0]")
        running.key_down("c")               # A of every keyboard player
        try:
            # Player 1's controls were re-read: the joystick only, none there.
            running.wait_for_output("A [0,1,1,1]", timeout=5)
            running.key_down("x")           # B: go on to the reloads that read nothing
            running.wait_for_output("B [0,3,3,3]", timeout=5)
            img = running.screenshot()
            assert img.getpixel((10, 10)) == RED and img.getpixel((300, 190)) == GREEN
            running.key_up("x")
            running.wait_for_output("C [0,1,1,1]", timeout=5)
        finally:
            running.key_up("x")
            running.key_up("c")
        # gfx read: the top-left quarter fills the window at twice its size.
        running.wait_for_image(harness.solid_image((320, 200), RED), timeout=5)
        running.kill()


@pytest.mark.parametrize("w, h", [(1000, 1000), (321, 200), (320, 201), (0, 0), (-5, 100), (160, -1)])
def test_reload_sizes_outside_the_virtual_screen_present_inside_it(make_game, w, h):
    # Sizes the virtual screen was not made with fall back to its own.
    js = """
    RectFill(screen, 0, 0, 319, 199, MakeCol(0, 255, 0));
    RectFill(screen, 0, 0, 159, 99, MakeCol(255, 0, 0));
    var n = 0;
    function Loop() {
      if (++n == 2) { SetConfig({gfx: {screen_w: %d, screen_h: %d, window_w: 320, window_h: 200}});
                      ReloadConfigs(['gfx']); }
      if (n == 10) Cout('reloaded');
    }
    """ % (w, h)
    g = make_game(main_js=js)
    with g.start() as running:
        running.wait_for_output("reloaded")
        img = running.screenshot()
        running.kill()
    sw = w if 1 <= w <= 320 else 320
    sh = h if 1 <= h <= 200 else 200
    scale = min(320 // sw, 200 // sh)
    # The top-left sw x sh pixels, scaled and centred.
    x0, y0 = 160 - sw * scale // 2, 100 - sh * scale // 2
    red_w, red_h = min(sw, 160) * scale, min(sh, 100) * scale
    assert img.getpixel((x0, y0)) == RED
    assert img.getpixel((x0 + red_w - 1, y0 + red_h - 1)) == RED
    if sw > 160:
        assert img.getpixel((x0 + red_w, y0)) == GREEN
    if sh > 100:
        assert img.getpixel((x0, y0 + red_h)) == GREEN


# --------------------------------------------------------------------------
# reloads of the pacing and the console

PACED = """
var n = 0;
function Loop() {
  n++;
  if (n == 5) { SetConfig({game: %s}); ReloadConfigs(['game']); Cout('reloaded'); }
  if (n == %d) { Cout('steps ' + n); Quit(); }
}
"""


@pytest.mark.parametrize("start, reload, steps", [
    # Started in the sleep mode: no tick timer exists, so turning it on
    # keeps the sleep mode instead of waiting for ticks that never come.
    (0, {"use_tick_timer": 1}, 90),
    (1, {"use_tick_timer": 0}, 90),
    # A rate below 1 is not taken: the second is still divided by the old one.
    (0, {"use_tick_timer": 0, "ticks_per_second": 0}, 150),
    (0, {"use_tick_timer": 0, "ticks_per_second": -3}, 150),
])
def test_reload_of_the_pacing_keeps_the_loop_running(make_game, start, reload, steps):
    cfg = harness.config_text({"game": {"use_tick_timer": start, "ticks_per_second": 60}})
    g = make_game(main_js=PACED % (json.dumps(reload), steps), config=cfg)
    r = g.run(timeout=20)
    r.expect(0)
    assert [l for l in r.lines if l] == ["reloaded", "steps %d" % steps]


def test_reload_keeps_the_console_ring(make_game):
    # The ring was sized at start-up; a reload asking for more rows must not
    # make the console read past it (the sanitizer build sees any overrun).
    cfg = harness.config_text({"devconsole": {"enable": 1}, "game": {"log_to_file": "game.log"}})
    js = """
    SetConfig({devconsole: {enable: 1, min_lines: 100000, height: 200}});
    ReloadConfigs(['devconsole']);
    var n = 0;
    function Loop() { if (++n == 1) Cout('running'); }
    """
    g = make_game(main_js=js, config=cfg)
    with g.start() as running:
        running.wait_for_file("game.log", "running")
        running.press("F1")
        harness._xdotool(running.display, "type", "--delay", "40", "Cout('in console')")
        running.press("Return")
        running.wait_for_file("game.log", "in console")
        harness._xdotool(running.display, "type", "--delay", "40", "Quit()")
        running.press("Return")
        r = running.wait(timeout=10)
    r.expect(0)


@pytest.mark.parametrize("names, taken", [
    ("[long(4091), 'gfx']", True),                  # the two copies fill the area exactly
    ("[long(4092), 'gfx']", False),
    ("[long(4090), 'zzzzz', 'gfx']", False),        # taking stops at the first misfit
    ("pad(63).concat(['gfx'])", True),              # the 64th name
    ("pad(64).concat(['gfx'])", False),             # the 65th
    ("['gfx'].concat(pad(100))", True),
    ("(function() { var a = ['gfx']; a[1000000] = 'x'; return a; })()", True),
])
def test_reload_name_limits(make_game, names, taken):
    js = """
    function long(n) { var s = ''; while (s.length < n) s += 'q'; return s; }
    function pad(n) { var a = []; for (var i = 0; i < n; i++) a.push('p' + i); return a; }
    RectFill(screen, 0, 0, 319, 199, MakeCol(0, 255, 0));
    RectFill(screen, 0, 0, 159, 99, MakeCol(255, 0, 0));
    SetConfig({gfx: {screen_w: 160, screen_h: 100, window_w: 320, window_h: 200}});
    ReloadConfigs(%s);
    var n = 0;
    function Loop() { if (++n == 5) Cout('shown'); }
    """ % names
    g = make_game(main_js=js)
    with g.start() as running:
        running.wait_for_output("shown")
        img = running.screenshot()
        running.kill()
    assert img.getpixel((300, 190)) == (RED if taken else GREEN)


# --------------------------------------------------------------------------
# what SetConfig writes reads back as the one key it names

def config_entries(text):
    """(section, key, value) of every key of a configuration file, parsed as
    the library's reader does: a name ends at a space, "=" or "#", a name
    "[...]" starts a section, and spaces and "=" before a value and spaces
    after it are dropped."""
    entries, section = [], ""
    for line in re.split(r"\r\n|\n\r|\r|\n", text):
        m = re.match(r"\s*([^\s=#]+)", line)
        if not m:
            continue
        name, value = m.group(1), re.sub(r"^[\s=]*", "", line[m.end():]).rstrip()
        if name.startswith("[") and name.endswith("]"):
            section = name[1:-1]
        else:
            entries.append((section, name, value))
    return entries


START_FILE = harness.DEFAULT_CONFIG + "[gfx]\nscreen_w = 320\n[save]\nname = Old\n"
LONG = "s" * 250

HOSTILE = """{
  save: {name: "Bob\\n[gfx]\\nscreen_w = 9999", crlf: "Ann\\r\\n", lead: "  = Cy  ", hash: "a # b",
         blank: "\\n", tab: "x\\ty", uni: "Zo\\u00eb \\u540d\\u524d",
         "x y": "k", "x=y": "k", "x#y": "k", "x]": "k", "[x]": "k", " x": "k", "x ": "k",
         "x\\u3000y": "k", "x\\u0000y": "k", "x\\ny": "k"},
  "top\\r\\n[game]\\nx": 1,
  "a b": 1, "a=b": 1, "a#b": 1, "#a": 1, "[a]": 1, "a]": 1, "[a": 1, " a": 1, "a ": 1, "": 1,
  "a\\u3000b": 1, "a\\u0000b": true, "a\\tb": "v",
  "my sec": {k: 1}, "[gfx": {screen_w: 1}, "gfx]": {screen_w: 2}, "s=t": {k: 1}, "#s": {k: 1},
  "sec\\n[gfx]": {screen_w: 3}, "sec\\u0000gfx": {screen_w: 4},
  good: {"\\u540d": "ok", "x\\ry": 1},
  "": {unnamed: "u"}
}"""

# The keys SetConfig of HOSTILE adds to START_FILE, each as it reads back.
HOSTILE_WRITES = [
    ("", "unnamed", "u"),
    ("save", "crlf", "Ann"), ("save", "lead", "Cy"), ("save", "hash", "a # b"),
    ("save", "tab", "x\ty"), ("save", "uni", "Zo\u00eb \u540d\u524d"),
    ("good", "\u540d", "ok"),
    (LONG + "sss", "k", "1.000000"),
]


@pytest.mark.parametrize("write_back", ["reload", "quit"])
def test_set_config_writes_only_the_keys_it_names(make_game, write_back):
    # Line ends in a value become spaces, and what the reader drops around a
    # value is dropped before writing; names that would end early, start a
    # comment or a section, or be cut short, are not written.
    body = """
    var o = %s;
    o[%s] = {k: 1};          // 253 bytes: the longest section name kept whole
    o[%s] = {k: 1};          // 254: not written
    SetConfig(o);
    var shape = {save: {name: '', crlf: '', lead: '', hash: '', blank: 'default', tab: '', uni: ''},
                 gfx: {screen_w: 0}, game: {x: 0}};
    var before = GetConfig(shape);
    if (%s) { ReloadConfigs([]); done([before, GetConfig(shape)]); }
    else done([before]);
    """ % (HOSTILE, json.dumps(LONG + "sss"), json.dumps(LONG + "ssss"),
           "true" if write_back == "reload" else "false")
    g = make_game(main_js=PRELUDE + body, config=START_FILE)
    got = result(g.run())
    want = {"save": {"name": "Bob [gfx] screen_w = 9999", "crlf": "Ann", "lead": "Cy", "hash": "a # b",
                     "blank": "default", "tab": "x\ty", "uni": "Zo\u00eb \u540d\u524d"},
            "gfx": {"screen_w": 320}, "game": {"x": 0}}
    # The same before and after the file is written and read again.
    assert got == [want] * len(got)
    text = g.dir.joinpath("config.cfg").read_bytes().decode("utf-8")
    old = config_entries(START_FILE)
    new = config_entries(text)
    assert sorted(set(new) - set(old)) == sorted(HOSTILE_WRITES + [
        ("save", "name", "Bob [gfx] screen_w = 9999")])
    assert sorted(set(old) - set(new)) == [("save", "name", "Old")]
    assert len(new) == len(set(new))
    assert "9999" not in [v for s, k, v in new if k == "screen_w"]
