"""Text and fonts seen from scripts: where aligned text lands with the default
font and with a small font image made here, the background box, fonts made
current and released, and what a restart keeps."""

import io
import json

import pytest

import harness

# A small mono font in the library's bitmap font layout: an 8-bit picture in
# which colour 255 surrounds every glyph, glyphs for " ", "!", "\"" and "#"
# (the first four characters from the space on) with widths 2, 3, 5 and 4 and
# a height of 6. "X" is ink.
GLYPHS = [
    ["..", "..", "..", "..", "..", ".."],
    [".X.", ".X.", ".X.", "...", ".X.", "..."],
    ["X.X..", "X.X..", ".....", ".....", ".....", "....X"],
    ["XXXX", "X..X", "XXXX", "X..X", "XXXX", "...."],
]
SMALL_W = {" ": 2, "!": 3, '"': 5, "#": 4}
SMALL_H = 6


def small_font_bmp():
    from PIL import Image
    width = 1 + sum(len(g[0]) + 1 for g in GLYPHS)
    img = Image.new("P", (width, SMALL_H + 2), 255)
    pal = [0, 0, 0, 255, 255, 255] + [0, 0, 0] * 253 + [255, 255, 0]
    img.putpalette(pal)
    x = 1
    for g in GLYPHS:
        for j, row in enumerate(g):
            for i, c in enumerate(row):
                img.putpixel((x + i, 1 + j), 1 if c == "X" else 0)
        x += len(g[0]) + 1
    out = io.BytesIO()
    img.save(out, "BMP")
    return out.getvalue()


# Box of the drawn text: the extent of non-zero pixels on a bitmap cleared to
# 0, with a background colour set so that the whole text cell is filled.
PRELUDE = """
var RESULT = {};
var page = CreateBitmap(200, 20);
function box(text, x, y) {
  ClearToColor(page, 0);
  TextOut(page, text, x, y, 7);
  var x0 = 1e9, x1 = -1, y0 = 1e9, y1 = -1;
  for (var j = 0; j < page.h; j++)
    for (var i = 0; i < page.w; i++)
      if (GetPixel(page, i, j) != 0) {
        x0 = Math.min(x0, i); x1 = Math.max(x1, i); y0 = Math.min(y0, j); y1 = Math.max(y1, j);
      }
  return x1 < 0 ? null : [x0, x1, y0, y1];
}
function done() { Cout('RESULT ' + JSON.stringify(RESULT)); Quit(); }
"""


def run_script(make_game, body, depth=32, files=None):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE + body, config=cfg, files=files)
    r = g.run()
    return harness.result(r), r


def width(text, font):
    return 8 * len(text) if font == "default" else sum(SMALL_W[c] for c in text)


def expected_span(text, font, align, x=100):
    w = width(text, font)
    start = x - w if align == 1 else x - w // 2 if align == 2 else x
    return [start, start + w - 1]


ALIGN_CASES = [
    # (font, text, alignment as passed to SetTextAllign, alignment it means)
    ("default", "ABCDE", 0, 0),
    ("default", "ABCDE", 1, 1),
    ("default", "ABCDE", 2, 2),
    ("default", "ABCDE", 3, 0),
    ("default", "ABCDE", "'2'", 0),       # a string reads as 0
    ("default", "ABCDE", -1, 0),
    ("default", "ABC", 2, 2),
    ("small", '!"#', 0, 0),
    ("small", '!"#', 1, 1),
    ("small", '!"#', 2, 2),
    ("small", "!", 2, 2),                 # half of 3 rounds toward zero
    ("small", "#!", 2, 2),
    ("small", "#!", 1, 1),
    ("small", '" "', 2, 2),
]


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_alignment_widths(make_game, depth):
    body = """
SetTextBgColor(3);
var out = [];
%s
var small = LoadFont('small.bmp');
RESULT.loaded = small !== null;
SetFont(small);
%s
RESULT.out = out;
done();
""" % ("\n".join("SetTextAllign(%s); out.push(box(%s, 100, 5));" % (a, json.dumps(t))
                 for f, t, a, _ in ALIGN_CASES if f == "default"),
       "\n".join("SetTextAllign(%s); out.push(box(%s, 100, 5));" % (a, json.dumps(t))
                 for f, t, a, _ in ALIGN_CASES if f == "small"))
    got, _ = run_script(make_game, body, depth, files={"small.bmp": small_font_bmp()})
    assert got["loaded"] is True
    order = [c for c in ALIGN_CASES if c[0] == "default"] + [c for c in ALIGN_CASES if c[0] == "small"]
    for (font, text, align, means), b in zip(order, got["out"]):
        height = 8 if font == "default" else SMALL_H
        assert b == expected_span(text, font, means) + [5, 5 + height - 1], (font, text, align)


def picture_of(text):
    """The small font's ink for a text, as rows."""
    rows = [""] * SMALL_H
    for c in text:
        g = GLYPHS[" !\"#".index(c)]
        for j in range(SMALL_H):
            rows[j] += g[j]
    return rows


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_glyphs_and_background_box(make_game, depth):
    # With a background of -1 only the ink is drawn; with a colour the whole
    # cell is, ink over the box.
    body = """
var small = LoadFont('small.bmp');
SetFont(small);
var ink = DEPTH == 8 ? 7 : MakeCol(250, 250, 250), bg = DEPTH == 8 ? 9 : MakeCol(0, 0, 200);
function rows(b) {
  var out = [];
  for (var j = 0; j < b.h; j++) {
    var r = '';
    for (var i = 0; i < b.w; i++) { var p = GetPixel(b, i, j); r += p == ink ? 'X' : p == bg ? 'o' : p == 0 ? '.' : '?'; }
    out.push(r);
  }
  return out;
}
var b = CreateBitmap(16, 8);
ClearToColor(b, 0);
SetTextBgColor(-1);
TextOut(b, '#!"', 1, 1, ink);
RESULT.clear = rows(b);
ClearToColor(b, 0);
SetTextBgColor(bg);
TextOut(b, '#!"', 1, 1, ink);
RESULT.boxed = rows(b);
done();
""".replace("DEPTH", str(depth))
    got, _ = run_script(make_game, body, depth, files={"small.bmp": small_font_bmp()})
    ink = picture_of('#!"')
    clear = ["." * 16] + ["." + row.replace("X", "X") + "." * (15 - len(row)) for row in ink] + ["." * 16]
    boxed = ["." * 16] + ["." + row.replace(".", "o") + "." * (15 - len(row)) for row in ink] + ["." * 16]
    assert got["clear"] == clear
    assert got["boxed"] == boxed


def test_default_background_and_text_arguments(make_game):
    body = """
var b = CreateBitmap(40, 10);
function values(x0, x1) {
  var seen = {};
  for (var j = 0; j < 8; j++) for (var i = x0; i <= x1; i++) seen[GetPixel(b, i, j)] = 1;
  return Object.keys(seen).map(Number).sort(function (p, q) { return p - q; });
}
ClearToColor(b, 5);
TextOut(b, 'AB', 0, 0, 7);              // before any SetTextBgColor: a box of 0
RESULT.first = values(0, 15);
ClearToColor(b, 5);
TextOut(b, 7, 0, 0, 7);
TextOut(b, null, 0, 0, 7);
TextOut(5, 'AB', 0, 0, 7);
RESULT.nothing = values(0, 39);
TextOut(b, '7', 0, 0, 7);
RESULT.digit = values(0, 7);
var e = [];
try { TextOut(undefined, 'AB', 0, 0, 7); } catch (err) { e.push(err.name); }
try { TextOut(); } catch (err) { e.push(err.name); }
RESULT.errors = e;
// Positions at the ends of int draw nothing and stay inside the bitmap.
ClearToColor(b, 5);
[0, 1, 2].forEach(function (a) {
  SetTextAllign(a);
  [2147483647, 2147483640, -2147483648, -2147483640, 1e12, -1e12].forEach(function (v) {
    TextOut(b, 'ABCDEFGH', v, 0, 7); TextOut(b, 'ABCDEFGH', 0, v, 7); TextOut(b, 'ABCDEFGH', v, v, 7);
  });
});
RESULT.far = values(0, 39);
done();
"""
    got, _ = run_script(make_game, body)
    assert got["first"] == [0, 7]
    assert got["nothing"] == [5]
    assert got["digit"] == [0, 7]
    assert got["errors"] == ["TypeError", "TypeError"]
    assert got["far"] == [5]


def test_loading_and_choosing_fonts(make_game):
    body = """
RESULT.missing = [LoadFont('nope.bmp'), LoadFont(5), LoadFont(), LoadFont('small.BMP') === null];
RESULT.before = typeof currentFont;
SetFont(CreateBitmap(4, 4));
SetFont(5);
SetFont({});
RESULT.after_refused = typeof currentFont;
var e = [];
try { SetFont(null); } catch (err) { e.push(err.name); }
try { SetFont(); } catch (err) { e.push(err.name); }
RESULT.errors = e;
SetTextBgColor(3);
var f = LoadFont('small.bmp');
RESULT.keys = Object.keys(f);
SetFont(f);
RESULT.same = currentFont === f;
RESULT.small = box('#', 100, 0);
SetFont(5);
RESULT.kept = currentFont === f;
// Once the last reference goes, the release makes the default font current.
f = null; currentFont = null;
Duktape.gc(); Duktape.gc();
RESULT.dropped = box('#', 100, 0);
done();
"""
    got, _ = run_script(make_game, body, files={"small.bmp": small_font_bmp(), "small.BMP": small_font_bmp()})
    assert got["missing"][:3] == [None, None, None]
    assert got["missing"][3] is False        # the extension's case does not matter
    assert got["before"] == "undefined"
    assert got["after_refused"] == "undefined"
    assert got["errors"] == ["TypeError", "TypeError"]
    assert got["keys"] == []
    assert got["same"] is True and got["kept"] is True
    assert got["small"] == [100, 103, 0, 5]
    assert got["dropped"] == [100, 107, 0, 7]


def test_restart_keeps_settings_but_releases_loaded_fonts(make_game):
    # First run: alignment and background are at their start values; it sets
    # them, makes a loaded font current and restarts. Second run: the
    # settings survive, the font is the default one again.
    body = """
// Left-aligned ink lies right of x, right-aligned ink left of it.
if (box('#', 100, 0)[0] >= 100) {
  SetTextAllign(TEXT_RIGHT);
  SetTextBgColor(3);
  var f = LoadFont('small.bmp');
  SetFont(f);
  RESULT.first = box('#', 100, 0);
  Cout('RESULT1 ' + JSON.stringify(RESULT));
  Restart();
} else {
  RESULT.second = box('#', 100, 0);
  RESULT.current = typeof currentFont;
  done();
}
function Loop() {}
"""
    got, r = run_script(make_game, body, files={"small.bmp": small_font_bmp()})
    first = json.loads([l for l in r.lines if l.startswith("RESULT1 ")][0][8:])
    assert first["first"] == [96, 99, 0, 5]
    assert got["second"] == [92, 99, 0, 7]
    assert got["current"] == "undefined"
