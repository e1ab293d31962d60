"""Drawing primitives, reading pixels, bitmap drawing, pixel batches and the
four blits, seen from scripts at colour depths 8, 16 and 32: pixels read back
with GetPixel, and pictures saved with SaveBitmap and read with Pillow,
checked against the rules (exact pixel sets, counts, bounding boxes)."""

import json

import pytest
from PIL import Image

import harness

# Colours with components of 0 or full only, so that every depth shows them
# exactly; at 8 bits they are palette entries 1 to 7 of a palette set here.
PRELUDE = """
var DEPTH = %(depth)d;
var RGBS = [[0,0,0],[255,0,0],[0,255,0],[0,0,255],[255,255,255],[255,255,0],[0,255,255],[255,0,255]];
if (DEPTH == 8) {
  var pal = Uint8Array.allocPlain(1024);
  for (var i = 0; i < RGBS.length; i++)
    for (var k = 0; k < 3; k++) pal[i * 4 + k] = RGBS[i][k] >> 2;
  SetPalette(pal);
}
function col(i) { return DEPTH == 8 ? i : MakeCol(RGBS[i][0], RGBS[i][1], RGBS[i][2]); }
var BLACK = col(0), RED = col(1), GREEN = col(2), BLUE = col(3), WHITE = col(4),
    YELLOW = col(5), CYAN = col(6), PINK = col(7);
// The pixels of b that differ from bg, as [x, y, value] rows.
function changed(b, bg) {
  var out = [];
  for (var y = 0; y < b.h; y++)
    for (var x = 0; x < b.w; x++) {
      var p = GetPixel(b, x, y);
      if (p != bg) out.push([x, y, p]);
    }
  return out;
}
function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }
"""

DEPTHS = [8, 16, 32]


def run_js(make_game, body, depth=32):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE % {"depth": depth} + body, config=cfg)
    r = g.run()
    return harness.result(r), g


# ---------------------------------------------------------------------------
# arguments

# (arguments after the bitmap, the pixels put as (x, y, colour)); the bitmap is
# 40 x 30 and cleared to colour 9 first.
PUTPIXEL_CASES = [
    ("10.9, 20.5, 7", [(10, 20, 7)]),          # truncated toward zero
    ("-0.9, 3, 7", [(0, 3, 7)]),
    ("'10', 2, 7", [(0, 2, 7)]),               # strings are not converted
    ("5", [(5, 0, 0)]),                        # missing arguments read as 0
    ("'5', 2, 1", [(0, 2, 1)]),
    ("3, 4, 7, 99", [(3, 4, 7)]),              # beyond the count: dropped
    ("NaN, 3, 7", [(0, 3, 7)]),
    ("true, 3, 7", [(0, 3, 7)]),
    ("null, 3, 7", [(0, 3, 7)]),
    ("[6], 3, 7", [(0, 3, 7)]),
    ("4, 4, '7'", [(4, 4, 0)]),
    ("4294967298, 3, 7", []),                  # clamped to 2147483647, not wrapped to 2
    ("-4294967294, 3, 7", []),
    ("1e12, 3, 7", []),
    ("Infinity, 3, 7", []),
]


@pytest.mark.parametrize("depth", [8, 32])
def test_integer_arguments_read_without_coercion(make_game, depth):
    body = "var b = CreateBitmap(40, 30); var out = [];\n"
    for args, _ in PUTPIXEL_CASES:
        body += "ClearToColor(b, 9); PutPixel(b, %s); out.push(changed(b, 9));\n" % args
    body += "done(out);"
    got, _ = run_js(make_game, body, depth)
    for (args, want), pixels in zip(PUTPIXEL_CASES, got):
        assert [tuple(p) for p in pixels] == want, args


# Every function with a bitmap argument, with B marking it; the other bitmap
# of the blits is `o`, which must stay untouched.
BITMAP_ARG_CALLS = [
    "PutPixel(B, 1, 1, 5)", "GetPixel(B, 1, 1)", "VLine(B, 1, 1, 5, 5)", "HLine(B, 1, 1, 5, 5)",
    "Line(B, 0, 0, 5, 5, 5)", "Rect(B, 0, 0, 5, 5, 5)", "RectFill(B, 0, 0, 5, 5, 5)",
    "Triangle(B, 0, 0, 5, 0, 0, 5, 5)", "Circle(B, 4, 4, 3, 5)", "CircleFill(B, 4, 4, 3, 5)",
    "Ellipse(B, 4, 4, 3, 2, 5)", "EllipseFill(B, 4, 4, 3, 2, 5)", "Arc(B, 4, 4, 0, 4194304, 3, 5)",
    "FloodFill(B, 1, 1, 5)", "ClearToColor(B, 5)", "PutPixelBatch(B, false, new Int32Array([1, 1, 5]))",
    "DrawBitmap(B, o, 0, 0)", "DrawBitmap(o, B, 0, 0)", "DrawBlendedBitmap(B, o, 0, 0, -1)",
    "DrawBlendedBitmap(o, B, 0, 0, 0)", "Blit(B, o, 0, 0, 0, 0, 4, 4)", "Blit(o, B, 0, 0, 0, 0, 4, 4)",
    "MaskedBlit(B, o, 0, 0, 0, 0, 4, 4)", "MaskedBlit(o, B, 0, 0, 0, 0, 4, 4)",
    "StretchBlit(B, o, 0, 0, 4, 4, 0, 0, 8, 8)", "StretchBlit(o, B, 0, 0, 4, 4, 0, 0, 8, 8)",
    "MaskedStretchBlit(B, o, 0, 0, 4, 4, 0, 0, 8, 8)", "MaskedStretchBlit(o, B, 0, 0, 4, 4, 0, 0, 8, 8)",
]


def test_bitmap_arguments_that_are_not_bitmaps(make_game):
    """undefined raises the engine's type error; any other value that is no
    bitmap object (a number, a plain object, a copied "ptr") does nothing."""
    body = """
    SetTruecolorBlender(0, 0, 0, 128);
    var o = CreateBitmap(10, 10); ClearToColor(o, 9);
    var fake = {ptr: o.ptr, w: 10, h: 10};
    var calls = %s, out = [];
    calls.forEach(function (c) {
      var row = [c];
      [undefined, 5, {}, fake].forEach(function (v) {
        var f = new Function('B', 'o', 'return ' + c + ';');
        try { row.push(String(f(v, o))); } catch (e) { row.push(e.name); }
      });
      row.push(changed(o, 9).length);
      out.push(row);
    });
    done(out);
    """ % json.dumps(BITMAP_ARG_CALLS)
    got, _ = run_js(make_game, body)
    for row in got:
        assert row[1:] == ["TypeError", "undefined", "undefined", "undefined", 0], row


# ---------------------------------------------------------------------------
# GetPixel

@pytest.mark.parametrize("depth", DEPTHS)
def test_getpixel_edges(make_game, depth):
    body = """
    var b = CreateBitmap(7, 5); ClearToColor(b, RED); PutPixel(b, 6, 4, GREEN);
    var p = CreateBitmap(20, 20); ClearToColor(p, BLUE);
    var s = CreateSubBitmap(p, 15, 15, 10, 10);
    var out = {
      left: GetPixel(b, -1, 0), right: GetPixel(b, 7, 0), top: GetPixel(b, 0, -1),
      bottom: GetPixel(b, 0, 5), corner: GetPixel(b, 6, 4) == GREEN, origin: GetPixel(b, 0, 0) == RED,
      far: GetPixel(b, 1e12, -1e12), screen_out: GetPixel(screen, screen.w, 0),
      screen_in: typeof GetPixel(screen, screen.w - 1, screen.h - 1),
      // a sub-bitmap's own size bounds it, not its parent's
      sub_in: GetPixel(s, 4, 4) == BLUE, sub_out: GetPixel(s, 5, 0),
      plain: String(GetPixel({}, 1, 1)), missing: String(GetPixel(5, 1, 1)),
    };
    try { GetPixel(undefined, 1, 1); out.undef = 'no error'; } catch (e) { out.undef = e.name; }
    if (DEPTH == 32) {
      PutPixel(b, 1, 1, -1); out.all_ones = GetPixel(b, 1, 1);
      PutPixel(b, 2, 1, 0x80112233 | 0); out.top_bit = GetPixel(b, 2, 1);
    }
    done(out);
    """
    got, _ = run_js(make_game, body, depth)
    assert got["left"] == got["right"] == got["top"] == got["bottom"] == got["far"] == -1
    assert got["screen_out"] == -1 and got["screen_in"] == "number"
    assert got["corner"] and got["origin"]
    assert got["sub_in"] and got["sub_out"] == -1
    assert got["plain"] == "undefined" and got["missing"] == "undefined"
    assert got["undef"] == "TypeError"
    if depth == 32:
        assert got["all_ones"] == -1                 # like a point outside
        assert got["top_bit"] == 0x80112233 - (1 << 32)


# ---------------------------------------------------------------------------
# PutPixelBatch

# (runs, words, the pixels put as (x, y, colour)) on a 320 x 20 bitmap.
A, B_, C_ = 5, 6, 7
BATCH_CASES = [
    (False, [1, 2, A, 3, 4, B_], [(1, 2, A), (3, 4, B_)]),
    (False, [1, 2, A, 3, 4, B_, 5, 5, C_], [(1, 2, A), (3, 4, B_), (5, 5, C_)]),
    (False, [1, 2, A, 3, 4], [(1, 2, A)]),                 # trailing part of a record ignored
    (True, [319, 10, 3, A, B_, C_], [(319, 10, A), (0, 11, B_), (1, 11, C_)]),
    (True, [0, 0, 0, 5, 5, 2, A, B_], [(5, 5, A), (6, 5, B_)]),
    (True, [0, 0, 10, A, B_], [(0, 0, A), (1, 0, B_)]),   # count beyond the buffer
    (True, [0, 0, 2147483647, A], [(0, 0, A)]),
    (True, [0, 0, -5, 2, 2, 1, A], [(2, 2, A)]),          # negative count: a header only
    (True, [-2, 3, 4, A, B_, C_, A], [(0, 3, C_), (1, 3, A)]),   # left of the bitmap: clipped, no wrap
    (True, [400, 3, 2, A, B_], [(0, 4, B_)]),             # beyond the width: clipped, then row below
    (True, [318, 19, 4, A, B_, C_, A], [(318, 19, A), (319, 19, B_)]),  # below the bitmap: clipped
    (True, [2147483647, 2147483647, 3, A, B_, C_], []),   # no overflow of x + 1 or y + 1
]


def words_js(words, view):
    if view == "int32":
        return "new Int32Array(%s)" % json.dumps(words)
    if view == "plain":
        return "(function(){ var a = new Int32Array(%s), p = Uint8Array.allocPlain(a.length * 4);" \
               " p.set(new Uint8Array(a.buffer)); return p; })()" % json.dumps(words)
    # An unaligned view: the words start one byte into the array buffer.
    return "(function(){ var a = new Int32Array(%s), u = new Uint8Array(new ArrayBuffer(a.length * 4 + 3), 1," \
           " a.length * 4 + 2); u.set(new Uint8Array(a.buffer)); return u; })()" % json.dumps(words)


@pytest.mark.parametrize("depth", [8, 32])
def test_putpixelbatch_records(make_game, depth):
    body = "var b = CreateBitmap(320, 20); var out = [];\n"
    for view in ("int32", "plain", "unaligned"):
        for runs, words, _ in BATCH_CASES:
            body += "ClearToColor(b, 0); PutPixelBatch(b, %s, %s); out.push(changed(b, 0));\n" % (
                "'yes'" if runs else "0", words_js(words, view))
    body += """
    ClearToColor(b, 0); PutPixelBatch(b, true, 42); PutPixelBatch(b, true, 'abc');
    PutPixelBatch(b, false, new Uint8Array(10)); out.push(changed(b, 0));
    done(out);
    """
    got, _ = run_js(make_game, body, depth)
    i = 0
    for view in ("int32", "plain", "unaligned"):
        for runs, words, want in BATCH_CASES:
            assert sorted(tuple(p) for p in got[i]) == sorted(want), (view, runs, words)
            i += 1
    assert got[i] == []


# ---------------------------------------------------------------------------
# primitives, saved and read back

def pixel_sets(img):
    """colour -> set of (x, y)"""
    img = img.convert("RGB")
    w, h = img.size
    out = {}
    px = img.load()
    for y in range(h):
        for x in range(w):
            out.setdefault(px[x, y], set()).add((x, y))
    return out


def bbox(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


RED_RGB, GREEN_RGB, BLUE_RGB, WHITE_RGB = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
YELLOW_RGB, CYAN_RGB, PINK_RGB = (255, 255, 0), (0, 255, 255), (255, 0, 255)


@pytest.mark.parametrize("depth", DEPTHS)
def test_primitives_by_their_rules(make_game, depth):
    body = """
    var b = CreateBitmap(160, 100); ClearToColor(b, BLACK);
    RectFill(b, 14, 10, 5, 6, RED);             // corners in either order
    Rect(b, 20, 2, 30, 8, GREEN);
    HLine(b, 50, 3, 40, BLUE); VLine(b, 55, 12, 2, BLUE);
    Line(b, 0, 40, 9, 49, WHITE);
    Triangle(b, 40, 20, 60, 20, 40, 40, YELLOW);
    CircleFill(b, 80, 30, 10, CYAN);
    Circle(b, 110, 30, 8, PINK);
    EllipseFill(b, 140, 30, 12, 5, RED);
    Ellipse(b, 20, 80, 15, 6, GREEN);
    Arc(b, 80, 80, 0, 4194304, 12, WHITE);
    Rect(b, 120, 60, 150, 90, BLUE); FloodFill(b, 130, 70, YELLOW);
    SaveBitmap('prims.bmp', b);
    var c = CreateBitmap(8, 8);
    SetTruecolorBlender(0, 0, 0, 128); SetPrimitiveDrawingMode(1);
    ClearToColor(c, RED);                        // the drawing mode does not apply
    SetPrimitiveDrawingMode(0);
    done({clear: changed(c, RED).length});
    """
    got, g = run_js(make_game, body, depth)
    assert got["clear"] == 0
    sets = pixel_sets(Image.open(g.path("prims.bmp")))

    def within(points, box):
        x0, y0, x1, y1 = box
        return {p for p in points if x0 <= p[0] <= x1 and y0 <= p[1] <= y1}

    red = sets[RED_RGB]
    assert within(red, (0, 0, 35, 20)) == {(x, y) for x in range(5, 15) for y in range(6, 11)}
    rect = {(x, y) for x in range(20, 31) for y in range(2, 9) if x in (20, 30) or y in (2, 8)}
    assert within(sets[GREEN_RGB], (0, 0, 35, 20)) == rect
    blue = sets[BLUE_RGB]
    assert within(blue, (36, 0, 70, 15)) == {(x, 3) for x in range(40, 51)} | {(55, y) for y in range(2, 13)}
    assert within(sets[WHITE_RGB], (0, 35, 15, 55)) == {(i, 40 + i) for i in range(10)}
    tri = within(sets[YELLOW_RGB], (38, 18, 62, 42))
    assert bbox(tri) == (40, 20, 60, 40)
    assert (42, 22) in tri and (58, 38) not in tri and 180 < len(tri) < 260
    disc = sets[CYAN_RGB]
    assert bbox(disc) == (70, 20, 90, 40)
    assert all((160 - x, y) in disc and (x, 60 - y) in disc for x, y in disc)   # mirror images
    ring = sets[PINK_RGB]
    assert bbox(ring) == (102, 22, 118, 38) and (110, 30) not in ring
    assert all((220 - x, y) in ring and (y + 80, x - 80) in ring for x, y in ring)  # quarter turns
    assert bbox(within(red, (120, 20, 159, 40))) == (128, 25, 152, 35)
    assert bbox(within(sets[GREEN_RGB], (0, 70, 40, 90))) == (5, 74, 35, 86)
    arc = within(sets[WHITE_RGB], (60, 60, 100, 99))
    assert (92, 80) in arc and (80, 68) in arc
    assert all(x >= 80 and y <= 80 for x, y in arc)
    assert len(within(sets[YELLOW_RGB], (120, 60, 150, 90))) == 29 * 29


# ---------------------------------------------------------------------------
# bitmaps and blits

@pytest.mark.parametrize("depth", DEPTHS)
def test_blits_and_bitmap_drawing(make_game, depth):
    body = """
    var MASK = DEPTH == 8 ? 0 : MakeCol(255, 0, 255);
    function src2() { var s = CreateBitmap(2, 2); PutPixel(s, 0, 0, RED); PutPixel(s, 1, 0, GREEN);
                      PutPixel(s, 0, 1, BLUE); PutPixel(s, 1, 1, MASK); return s; }
    var s = src2(), d = CreateBitmap(10, 10), out = {};
    function fresh() { ClearToColor(d, WHITE); }
    fresh(); Blit(s, d, 0, 0, 3, 4, 2, 2); out.blit = changed(d, WHITE);
    fresh(); MaskedBlit(s, d, 0, 0, 3, 4, 2, 2); out.masked = changed(d, WHITE);
    fresh(); DrawBitmap(d, s, -1, 8); out.draw = changed(d, WHITE);
    fresh(); StretchBlit(s, d, 0, 0, 2, 2, 1, 1, 4, 4); out.stretch = changed(d, WHITE);
    fresh(); MaskedStretchBlit(s, d, 0, 0, 2, 2, 1, 1, 4, 4); out.mstretch = changed(d, WHITE);
    fresh(); StretchBlit(s, d, 0, 0, 0, 2, 1, 1, 4, 4); StretchBlit(s, d, 0, 0, 2, 2, 1, 1, 4, -4);
    out.zero = changed(d, WHITE);
    // A source area reaching past the source is cut to the source.
    fresh(); StretchBlit(s, d, 1, 0, 4, 2, 0, 0, 8, 4); out.past = changed(d, WHITE);
    // A blit within one bitmap, areas overlapping.
    var r = CreateBitmap(6, 1); for (var i = 0; i < 6; i++) PutPixel(r, i, 0, i + 1);
    Blit(r, r, 0, 0, 2, 0, 4, 1); out.overlap = changed(r, -2).map(function (p) { return p[2]; });
    out.cols = {RED: RED, GREEN: GREEN, BLUE: BLUE};
    done(out);
    """
    got, _ = run_js(make_game, body, depth)
    c = got["cols"]
    R, G, B = c["RED"], c["GREEN"], c["BLUE"]
    as_set = lambda k: {tuple(p) for p in got[k]}
    mask = 0 if depth == 8 else (0xF81F if depth == 16 else 0xFF00FF)
    assert as_set("blit") == {(3, 4, R), (4, 4, G), (3, 5, B), (4, 5, mask)}
    assert as_set("masked") == {(3, 4, R), (4, 4, G), (3, 5, B)}
    assert as_set("draw") == {(0, 8, G)}           # clipped at the left; the mask pixel skipped
    block = lambda x0, y0, v: {(x0 + i, y0 + j, v) for i in range(2) for j in range(2)}
    assert as_set("stretch") == block(1, 1, R) | block(3, 1, G) | block(1, 3, B) | block(3, 3, mask)
    assert as_set("mstretch") == block(1, 1, R) | block(3, 1, G) | block(1, 3, B)
    assert got["zero"] == []
    past = as_set("past")
    assert past and {v for _, _, v in past} <= {G, mask} and all(x < 8 for x, _, _ in past)
    assert got["overlap"][:6] == [1, 2, 1, 2, 3, 4]


def test_mixed_depths(make_game):
    """The library's drawers read the source in the destination's format; only
    the pairs they handle draw, and Blit converts between any two."""
    body = """
    var s32 = CreateBitmapEx(32, 2, 2), s8 = CreateBitmapEx(8, 2, 2), d16 = CreateBitmapEx(16, 4, 4);
    ClearToColor(s32, MakeCol(255, 0, 0)); ClearToColor(s8, 3);
    var out = {};
    function t(name, f, d) { ClearToColor(d, 0); f(); out[name] = changed(d, 0).length; }
    t('draw32on16', function () { DrawBitmap(d16, s32, 0, 0); }, d16);
    t('draw8on16', function () { DrawBitmap(d16, s8, 0, 0); }, d16);
    t('masked32on16', function () { MaskedBlit(s32, d16, 0, 0, 0, 0, 2, 2); }, d16);
    t('stretch32on16', function () { StretchBlit(s32, d16, 0, 0, 2, 2, 0, 0, 4, 4); }, d16);
    t('lit32on16', function () { SetTruecolorBlender(0, 0, 0, 128); DrawBlendedBitmap(d16, s32, 0, 0, 10); }, d16);
    t('blit32on16', function () { Blit(s32, d16, 0, 0, 0, 0, 2, 2); }, d16);
    var back = CreateBitmapEx(32, 1, 1); Blit(d16, back, 0, 0, 0, 0, 1, 1);
    out.converted = GetPixel(back, 0, 0) == MakeCol(255, 0, 0);
    var d8 = CreateBitmapEx(8, 4, 4);
    t('trans32on8', function () { DrawBlendedBitmap(d8, s32, 0, 0, -1); }, d8);
    done(out);
    """
    got, _ = run_js(make_game, body)
    assert got == {"draw32on16": 0, "draw8on16": 4, "masked32on16": 0, "stretch32on16": 0,
                   "lit32on16": 0, "blit32on16": 4, "converted": True, "trans32on8": 0}


def test_blended_bitmap_levels(make_game):
    body = """
    var s = CreateBitmap(1, 1); PutPixel(s, 0, 0, MakeCol(200, 100, 0));
    var d = CreateBitmap(1, 1), out = {};
    function draw(level) { ClearToColor(d, MakeCol(0, 0, 200)); DrawBlendedBitmap(d, s, 0, 0, level);
                           return GetPixel(d, 0, 0); }
    out.before = draw(-1);            // no blender selected yet: nothing drawn
    SetTruecolorBlender(0, 255, 0, 128);
    [0, 44, 200, 256, 300, -1, -1000].forEach(function (l) { out[l] = draw(l); });
    out.src = MakeCol(200, 100, 0); out.dst = MakeCol(0, 0, 200);
    done(out);
    """
    got, _ = run_js(make_game, body)
    assert got["before"] == got["dst"]
    assert got["256"] == got["0"] and got["300"] == got["44"]
    assert got["0"] != got["200"]
    assert got["-1"] == got["-1000"] not in (got["src"], got["dst"])
    r, gr, b = (got["-1"] >> 16) & 255, (got["-1"] >> 8) & 255, got["-1"] & 255
    assert 90 <= r <= 110 and 40 <= gr <= 60 and 90 <= b <= 110


# ---------------------------------------------------------------------------
# the translucent drawing mode

@pytest.mark.parametrize("depth", [8, 32])
def test_translucent_mode_without_blending_state_draws_nothing(make_game, depth):
    """Start-up selects no colour map and no blender; primitives in the
    translucent mode then have nothing to blend with and leave the bitmap as
    it was (instead of reading a missing table)."""
    body = """
    var b = CreateBitmap(8, 8); ClearToColor(b, BLUE);
    SetPrimitiveDrawingMode(1);
    PutPixel(b, 1, 1, RED); RectFill(b, 0, 0, 3, 3, RED); Line(b, 0, 0, 7, 7, RED);
    CircleFill(b, 4, 4, 2, RED); PutPixelBatch(b, false, new Int32Array([5, 5, RED]));
    SetPrimitiveDrawingMode(0);
    PutPixel(b, 7, 0, RED);
    done(changed(b, BLUE));
    """
    got, _ = run_js(make_game, body, depth)
    assert [tuple(p) for p in got] == [(7, 0, got[0][2])]


@pytest.mark.parametrize("depth", [8, 32])
def test_curves_of_huge_radius(make_game, depth):
    """A circle of radius 1e9 whose top touches row 100 shows there as a line
    across the bitmap; filled, it covers every row below. (Walking the whole
    outline, as the library does, would take far longer than the run's time
    limit.)"""
    body = """
    var R = 1000000000, b = CreateBitmap(320, 200), out = {};
    function rows(bb) {
      var r = [];
      for (var y = 0; y < bb.h; y++) { var n = 0; for (var x = 0; x < bb.w; x++) if (GetPixel(bb, x, y) != 0) n++; r.push(n); }
      return r;
    }
    function columns(bb, y0, y1) {
      var c = [];
      for (var x = 0; x < bb.w; x++) { var n = 0; for (var y = y0; y <= y1; y++) if (GetPixel(bb, x, y) != 0) n++; c.push(n); }
      return c;
    }
    ClearToColor(b, 0); Circle(b, 160, 100 + R, R, RED); out.circle = [rows(b), columns(b, 100, 101)];
    ClearToColor(b, 0); CircleFill(b, 160, 100 + R, R, RED); out.disc = rows(b);
    ClearToColor(b, 0); EllipseFill(b, 160, 100, R, 50, RED); out.band = rows(b);
    ClearToColor(b, 0); Ellipse(b, 160, 100, 2147483647, 50, RED); out.edges = rows(b);
    ClearToColor(b, 0); Arc(b, 160, 100 + R, 0, 4194304, R, RED); out.arc = [rows(b), columns(b, 100, 101)];
    ClearToColor(b, 0); Circle(b, 160, 100, 2147483647, RED); CircleFill(b, 160, 100, -40000, RED);
    out.around = rows(b);
    done(out);
    """
    got, _ = run_js(make_game, body, depth)
    rows, cols = got["circle"]
    assert all(n == 0 for y, n in enumerate(rows) if y not in (100, 101))
    assert all(n == 1 for n in cols)                        # one thin, connected curve
    disc = got["disc"]
    assert all(n == 0 for n in disc[:100]) and all(n == 320 for n in disc[101:])
    band = got["band"]
    assert all(n == 320 for n in band[51:150]) and all(n == 0 for n in band[:50] + band[151:])
    edges = got["edges"]
    # so flat an outline runs along its top and bottom rows far beyond the bitmap
    assert edges[50] == edges[150] == 320
    assert all(n == 0 for n in edges[51:150])
    assert all(n == 0 for n in edges[:50] + edges[151:])
    arows, acols = got["arc"]
    assert all(n == 0 for y, n in enumerate(arows) if y not in (100, 101))
    assert all(n == 0 for n in acols[:160]) and all(n == 1 for n in acols[161:])
    assert all(n == 0 for n in got["around"])               # the bitmap lies inside the circle


def test_buffer_dropped_by_a_getter(make_game):
    """A "ptr" getter on the bitmap argument drops the script's last variable
    holding the pixel buffer and collects garbage while the call runs; the
    argument itself keeps the buffer alive (run under the sanitizer build to
    see it)."""
    body = """
    var b = CreateBitmap(4, 4); ClearToColor(b, 0);
    var words = new Int32Array([1, 1, RED, 2, 2, RED]);
    var sneaky = {get ptr() { words = null; Duktape.gc(); Duktape.gc(); return b.ptr; }};
    PutPixelBatch(sneaky, false, words);               // not a bitmap: nothing drawn
    var dropped = words === null;
    PutPixelBatch(b, false, new Int32Array([1, 1, RED]));
    done({pixels: changed(b, 0).length, dropped: dropped});
    """
    got, _ = run_js(make_game, body)
    assert got == {"pixels": 1, "dropped": True}
