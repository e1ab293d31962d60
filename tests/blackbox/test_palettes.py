"""Palettes, colour values and blending seen from scripts: which values count
as palette buffers, the current palette and MakeCol, the drawing mode, the
three colour-table builders read back through 8-bit lit and translucent
drawing, CreateColorTable's calls of the script and its one error report,
nesting, and colour maps released while selected."""

import json

import pytest

import harness

PRELUDE = """
var DEPTH = %(depth)d;
// A palette of distinct colours: entry i is (i & 3) * 21, (i >> 2 & 3) * 21, (i >> 4 & 3) * 21
// for i < 64, all components 0 to 63; the entries above repeat them.
function testPalette(plain) {
  var p = plain === false ? new Uint8Array(1024) : Uint8Array.allocPlain(1024);
  for (var i = 0; i < 256; i++) {
    var j = i & 63;
    p[i * 4] = (j & 3) * 21; p[i * 4 + 1] = (j >> 2 & 3) * 21; p[i * 4 + 2] = (j >> 4 & 3) * 21;
  }
  return p;
}
// Entry [x][y] of the selected table at 8 bits, read through lit drawing
// (x the light level, y the sprite's colour).
var probeSrc = DEPTH == 8 ? CreateBitmap(1, 1) : null, probeDst = DEPTH == 8 ? CreateBitmap(1, 1) : null;
function entry(x, y) {
  PutPixel(probeSrc, 0, 0, y); ClearToColor(probeDst, 0);
  DrawBlendedBitmap(probeDst, probeSrc, 0, 0, x);
  return GetPixel(probeDst, 0, 0);
}
// The same through translucent drawing: entry [sprite colour][destination colour].
function transEntry(x, y) {
  PutPixel(probeSrc, 0, 0, x); ClearToColor(probeDst, y);
  DrawBlendedBitmap(probeDst, probeSrc, 0, 0, -1);
  return GetPixel(probeDst, 0, 0);
}
// Tables stay referenced while selected: a table whose object is collected is
// deselected.
var tables = [];
function select(t) { tables.push(t); SetColorMap(t); }
function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }
"""


def run_js(make_game, body, depth=8):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE % {"depth": depth} + body, config=cfg)
    r = g.run()
    return harness.result(r), r


# Script expressions for the palette argument, and whether each is one.
PALETTE_VALUES = [
    ("testPalette()", True),
    ("LastBitmapPalette()", True),
    ("testPalette(false)", False),                      # a typed array of 1024 bytes
    ("testPalette().buffer", False),                    # an ArrayBuffer, never plain
    ("new DataView(new ArrayBuffer(1024))", False),
    ("Uint8Array.allocPlain(1020)", False),
    ("Uint8Array.allocPlain(1028)", False),
    ("Uint8Array.allocPlain(0)", False),
    ("'x'.repeat(1024)", False),
    ("1024", False),
    ("null", False),
    ("({length: 1024})", False),
]


def test_palette_buffers_of_wrong_sizes_or_kinds(make_game):
    body = """
    var out = [];
    var base = Uint8Array.allocPlain(1024); base[9 * 4 + 1] = 63;   // entry 9 green
    %s.forEach(function (c) {
      SetPalette(base);
      SetPalette(eval(c));
      out.push([MakeCol(0, 255, 0) != 9,     // the palette changed
                typeof CreateTransTable(eval(c), 128, 128, 128),
                typeof CreateLightTable(eval(c), 0, 0, 0),
                typeof CreateColorTable(eval(c), function () { return 0; })]);
    });
    done(out);
    """ % json.dumps([c for c, _ in PALETTE_VALUES])
    got, _ = run_js(make_game, body)
    for (expr, ok), row in zip(PALETTE_VALUES, got):
        want = "object" if ok else "undefined"
        assert row == [ok, want, want, want], expr


def test_current_palette_and_makecol(make_game):
    body = """
    var out = {};
    var p = Uint8Array.allocPlain(1024);
    p[5 * 4] = 63; p[5 * 4 + 2] = 63;          // entry 5 pink
    p[6 * 4] = 255;                            // entry 6 out of range: read as full red
    SetPalette(p);
    out.pink = MakeCol(255, 0, 255); out.red = MakeCol(255, 0, 0);
    done(out);
    """
    got, _ = run_js(make_game, body, 8)
    assert got == {"pink": 5, "red": 6}
    got, _ = run_js(make_game, """
    var p = Uint8Array.allocPlain(1024); p[6 * 4] = 255; SetPalette(p);
    var s = CreateBitmapEx(8, 1, 1); PutPixel(s, 0, 0, 6);
    var d = CreateBitmap(1, 1); ClearToColor(d, 0); DrawBitmap(d, s, 0, 0);
    done({mask: MakeCol(255, 0, 255), drawn: GetPixel(d, 0, 0) == MakeCol(255, 0, 0)});
    """, 32)
    assert got == {"mask": 0xFF00FF, "drawn": True}


# (argument, translucent?)
MODES = [("true", False), ("1", True), ("0.5", False), ("-1", True), ("'1'", False),
         ("NaN", False), ("0", False), ("2147483647", True), ("undefined", False)]


def test_primitive_drawing_mode(make_game):
    body = """
    SetTruecolorBlender(0, 0, 0, 128);
    var b = CreateBitmap(1, 1), out = [];
    %s.forEach(function (m) {
      ClearToColor(b, MakeCol(0, 0, 200));
      SetPrimitiveDrawingMode(eval(m));
      PutPixel(b, 0, 0, MakeCol(200, 0, 0));
      out.push(GetPixel(b, 0, 0));
    });
    SetPrimitiveDrawingMode(0);
    done({out: out, solid: MakeCol(200, 0, 0)});
    """ % json.dumps([m for m, _ in MODES])
    got, _ = run_js(make_game, body, 32)
    for (m, trans), v in zip(MODES, got["out"]):
        assert (v != got["solid"]) == trans, m
        if trans:
            assert abs((v >> 16 & 255) - 100) <= 2 and abs((v & 255) - 100) <= 2, m


def test_translucency_and_lighting_tables(make_game):
    body = """
    var pal = testPalette(); SetPalette(pal);
    var out = {};
    select(CreateTransTable(pal, 255, 255, 255));
    out.solid = [transEntry(5, 9), transEntry(17, 2), transEntry(40, 41)];
    select(CreateTransTable(pal, 0, 0, 0));
    out.clear = [transEntry(5, 9), transEntry(17, 2), transEntry(40, 41)];
    select(CreateTransTable(pal, 1000, 300, 256));     // read as 255
    out.solid_clamped = [transEntry(5, 9), transEntry(17, 2)];
    select(CreateTransTable(pal, -7, -1, -2147483648));  // read as 0
    out.clear_clamped = [transEntry(5, 9), transEntry(17, 2)];
    select(CreateLightTable(pal, 63, 0, 0));
    out.light = [entry(0, 9), entry(0, 40), entry(255, 9), entry(255, 40)];
    select(CreateLightTable(pal, 500, -3, 0));           // read as 63, 0, 0
    out.light_clamped = [entry(0, 9), entry(255, 40)];
    SetColorMap(5); SetColorMap({});                           // no table: nothing changes
    out.kept = entry(0, 9);
    try { SetColorMap(undefined); out.undef = 'no error'; } catch (e) { out.undef = e.name; }
    out.red = MakeCol(255, 0, 0);
    done(out);
    """
    got, _ = run_js(make_game, body)
    assert got["solid"] == [5, 17, 40] and got["solid_clamped"] == [5, 17]
    assert got["clear"] == [9, 2, 41] and got["clear_clamped"] == [9, 2]
    red = got["red"]
    assert got["light"] == [red, red, 9, 40]
    assert got["light_clamped"] == [red, 40] and got["kept"] == red
    assert got["undef"] == "TypeError"


# ---------------------------------------------------------------------------
# CreateColorTable

MESSAGE = "CreateColorTable call has encountered the error below"


def test_color_table_calls_the_blend_function_for_every_pair(make_game):
    body = """
    var pal = testPalette(); SetPalette(pal);
    var calls = 0, first = null, last = null, selfs = true;
    var t = CreateColorTable(pal, function (p, x, y) {
      'use strict';
      if (calls == 0) first = [p === pal, x, y, this === undefined, arguments.length];
      if (calls == 256) selfs = [x, y];
      last = [x, y];
      calls++;
      return 4128768 + 0x3f000000;        // red 63; bits 24 to 31 ignored
    });
    select(t);
    done({calls: calls, first: first, second_row: selfs, last: last, type: typeof t,
          entries: [entry(0, 1), entry(7, 200), entry(255, 255)], red: MakeCol(255, 0, 0)});
    """
    got, r = run_js(make_game, body)
    assert got["calls"] == 65536 and got["type"] == "object"
    assert got["first"] == [True, 0, 0, True, 3]
    assert got["second_row"] == [1, 0] and got["last"] == [255, 255]
    assert got["entries"] == [got["red"]] * 3
    assert MESSAGE not in r.stdout


# (blend function, calls that enter it, entries below the failure)
FAILING_BLENDS = [
    ("function (p, x, y) { calls++; if (calls == 1000) throw new Error('at 1000'); return 4128768; }",
     1000, "Error: at 1000"),
    ("5", 0, "TypeError"),
    ("undefined", 0, "TypeError"),
]


@pytest.mark.parametrize("blend,calls,error", FAILING_BLENDS)
def test_color_table_reports_only_the_first_failure(make_game, blend, calls, error):
    body = """
    var pal = testPalette(); SetPalette(pal);
    var calls = 0;
    var t = CreateColorTable(pal, %s);
    select(t);
    done({calls: calls, type: typeof t, before: entry(3, 230), after: [entry(3, 231), entry(200, 9)],
          red: MakeCol(255, 0, 0), black: MakeCol(0, 0, 0)});
    """ % blend
    got, r = run_js(make_game, body)
    assert got["calls"] == calls and got["type"] == "object"
    # Pair [3][230] is call 999, before the failure; every later pair is black.
    assert got["before"] == (got["red"] if calls else got["black"])
    assert got["after"] == [got["black"]] * 2
    assert r.stdout.count(MESSAGE) == 1
    lines = r.lines
    at = lines.index(MESSAGE)
    assert error in lines[at + 1]
    assert sum(1 for l in lines if error in l) == 1


def test_nested_color_table_leaves_the_outer_one_intact(make_game):
    """A blend function that builds a table of its own, whose blend function
    fails at once: the inner failure is reported once and the outer table
    goes on calling its function for every pair."""
    body = """
    var pal = testPalette(); SetPalette(pal);
    var outer = 0, inner = 0, innerTable = null;
    var t = CreateColorTable(pal, function (p, x, y) {
      outer++;
      if (x == 0 && y == 1) {
        innerTable = CreateColorTable(testPalette(), function () { inner++; throw new Error('inner'); });
        pal = null; Duktape.gc();           // the outer palette is still an argument
      }
      return x < 128 ? 4128768 : 63;       // red, then blue
    });
    select(t);
    done({outer: outer, inner: inner, innerType: typeof innerTable,
          entries: [entry(0, 5), entry(127, 255), entry(128, 1), entry(255, 255)],
          red: MakeCol(255, 0, 0), blue: MakeCol(0, 0, 255)});
    """
    got, r = run_js(make_game, body)
    assert got["outer"] == 65536 and got["inner"] == 1 and got["innerType"] == "object"
    assert got["entries"] == [got["red"], got["red"], got["blue"], got["blue"]]
    assert r.stdout.count(MESSAGE) == 1
    assert sum(1 for l in r.lines if "Error: inner" in l) == 1


def test_released_colour_map_is_deselected(make_game):
    """Dropping the selected colour map and collecting it selects none: 8-bit
    lit, translucent and translucent-mode drawing then draw nothing rather than
    read the freed table."""
    body = """
    var pal = testPalette(); SetPalette(pal);
    var cm = CreateTransTable(pal, 255, 255, 255);
    SetColorMap(cm);
    var before = transEntry(5, 9);
    cm = null; Duktape.gc(); Duktape.gc();
    var b = CreateBitmap(4, 4); ClearToColor(b, 9);
    SetPrimitiveDrawingMode(1); RectFill(b, 0, 0, 3, 3, 5); PutPixel(b, 1, 1, 5); SetPrimitiveDrawingMode(0);
    done({before: before, trans: transEntry(5, 9), lit: entry(0, 9), rect: GetPixel(b, 1, 1)});
    """
    got, _ = run_js(make_game, body)
    assert got == {"before": 5, "trans": 9, "lit": 0, "rect": 9}


def test_restart_keeps_library_state_but_selects_no_colour_map(make_game):
    """The palette, the drawing mode and the palette of the last load live
    outside the engine heap and survive a restart; the colour map is released
    with the heap, so none is selected afterwards."""
    body = """
    var pal = testPalette();
    if (!FileExists('restarted')) {
      SetPalette(pal);
      var b = CreateBitmap(2, 1); PutPixel(b, 0, 0, 5); PutPixel(b, 1, 0, 17); SaveBitmap('two.pcx', b);
      LoadBitmap('two.pcx');
      var cm = CreateTransTable(pal, 255, 255, 255); SetColorMap(cm);
      SetPrimitiveDrawingMode(1);
      WriteTextFile('restarted', 'yes');
      Restart();
    } else {
      var b = CreateBitmap(1, 1); ClearToColor(b, 9); PutPixel(b, 0, 0, 5);   // translucent, no table
      var p = new Uint8Array(LastBitmapPalette());
      SetPrimitiveDrawingMode(0);
      done({pixel: GetPixel(b, 0, 0), green: MakeCol(0, 255, 0), last: [p[17 * 4], p[17 * 4 + 1], p[17 * 4 + 2]],
            lit: entry(0, 9)});
    }
    """
    got, _ = run_js(make_game, body)
    # entry 12 is the first pure green of the test palette; entry 17 is (21, 0, 21)
    assert got == {"pixel": 9, "green": 12, "last": [21, 0, 21], "lit": 0}
