"""Sprite sheets and transformed drawing seen from scripts: sheet geometry, the
flip and turn table on a small sprite of distinct colours, every sprite batch
mode with its record length, blended frames, and far-off or mixed-depth
draws that must draw nothing rather than read outside a bitmap."""

import json

import pytest

import harness

# Helpers every script here starts with: the colours of a 4 x 4 sprite whose
# pixels all differ (palette indices at 8 bits), and a picture of a bitmap as
# rows of letters ("a" to "p" for the sprite's pixels, "." for 0, "?" else).
PRELUDE = """
var DEPTH = %(depth)d;
var COLS = [];
for (var i = 0; i < 16; i++)
  COLS.push(DEPTH == 8 ? i + 1 : MakeCol(10 + i * 12, 250 - i * 9, 40 + i * 7));
function sprite4() {
  var b = CreateBitmap(4, 4);
  for (var i = 0; i < 16; i++) PutPixel(b, i %% 4, (i / 4) | 0, COLS[i]);
  return b;
}
function picture(b) {
  var rows = [];
  for (var y = 0; y < b.h; y++) {
    var r = '';
    for (var x = 0; x < b.w; x++) {
      var p = GetPixel(b, x, y), k = COLS.indexOf(p);
      r += p == 0 ? '.' : k >= 0 ? 'abcdefghijklmnop'[k] : '?';
    }
    rows.push(r);
  }
  return rows;
}
var RESULT = {};
function done() { Cout('RESULT ' + JSON.stringify(RESULT)); Quit(); }
"""

SPRITE = ["abcd", "efgh", "ijkl", "mnop"]
HALF, QUARTER = 0x800000, 0x400000


def run_script(make_game, body, depth=32, expect_status=0):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE % {"depth": depth} + body, config=cfg)
    r = g.run()
    r.expect(expect_status)
    for line in r.lines:
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):]), r
    raise AssertionError("no result line\n" + r.describe())


def transformed(flip=0, quarters=0, scale=1, grid=SPRITE):
    """The sprite flipped as the flip word says, then turned clockwise."""
    g = [list(row) for row in grid]
    if flip & 1:
        g = g[::-1]
    if flip & 2:
        g = [row[::-1] for row in g]
    for _ in range(quarters % 4):
        g = [list(col) for col in zip(*g[::-1])]
    g = [[c for c in row for _ in range(scale)] for row in g for _ in range(scale)]
    return ["".join(row) for row in g]


def canvas(w, h, placed):
    """A w x h picture of '.' with each (x, y, rows) block drawn over it."""
    out = [["."] * w for _ in range(h)]
    for x, y, rows in placed:
        for j, row in enumerate(rows):
            for i, c in enumerate(row):
                if 0 <= x + i < w and 0 <= y + j < h:
                    out[y + j][x + i] = c
    return ["".join(r) for r in out]


# (flip word, angle, scale) -> (flip, quarter turns, scale factor) of the result.
TRANSFORMS = [
    ((0, 0, 0), (0, 0, 1)),
    ((1, 0, 0), (1, 0, 1)),
    ((2, 0, 0), (2, 0, 1)),
    ((3, 0, 0), (3, 0, 1)),
    ((6, 0, 0), (2, 0, 1)),                       # bit 2 of the flip word is ignored
    ((0, QUARTER, 0), (0, 1, 1)),                 # a scale of 0 turns at 1.0
    ((0, HALF, 0), (0, 2, 1)),
    ((0, 3 * QUARTER, 0), (0, 3, 1)),
    ((0, -QUARTER, 0), (0, 3, 1)),
    ((0, 0x1000000 + QUARTER, 0), (0, 1, 1)),     # a full turn more is the same
    ((1, QUARTER, 0), (1, 1, 1)),
    ((2, QUARTER, 0), (2, 1, 1)),
    ((3, QUARTER, 0), (3, 1, 1)),
    ((1, 0, 0x10000), (1, 0, 1)),                 # the turning path, no turn
    ((2, 0, 0x10000), (2, 0, 1)),
    ((3, 0, 0x10000), (3, 0, 1)),
    ((0, 0, 0x20000), (0, 0, 2)),                 # top-left corner stays put
    ((2, 3 * QUARTER, 0x20000), (2, 3, 2)),
    # The half turn a horizontal flip adds must wrap, not overflow.
    ((2, 0x7F000000 + 3 * QUARTER, 0), (2, 3, 1)),
]


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_flip_and_turn_table(make_game, depth):
    cases = [list(args) for args, _ in TRANSFORMS]
    body = """
var s = CreateSpriteSheet(sprite4(), 4, 4), src = s.bitmap;
var d = CreateBitmap(12, 12), cases = %s;
RESULT.sheet = [];
RESULT.bitmap = [];
for (var c = 0; c < cases.length; c++) {
  var f = cases[c][0], a = cases[c][1], k = cases[c][2];
  ClearToColor(d, 0);
  DrawTransformSprite(d, s, SPRITE_ROTATE | SPRITE_SCALE | SPRITE_FLIP, 3, 2, 0, a, k, f);
  RESULT.sheet.push(picture(d));
  ClearToColor(d, 0);
  DrawTransformBitmap(d, src, SPRITE_ROTATE | SPRITE_SCALE | SPRITE_FLIP, 3, 2, a, k, f);
  RESULT.bitmap.push(picture(d));
}
done();
""" % json.dumps(cases)
    got, _ = run_script(make_game, body, depth)
    for i, (args, (flip, quarters, scale)) in enumerate(TRANSFORMS):
        want = canvas(12, 12, [(3, 2, transformed(flip, quarters, scale))])
        assert got["sheet"][i] == want, (depth, args)
        assert got["bitmap"][i] == want, (depth, args)


def test_mode_word_chooses_the_values_that_follow(make_game):
    # Present values come as angle, scale, flip whatever the bit order; bits
    # outside the three are ignored. DrawTransformBitmap reads only what was
    # passed: values left out are 0.
    calls = [
        ("DrawTransformSprite(d, s, 0, 3, 2, 0, QUARTER, 0x20000, 3)", (0, 0, 1)),
        ("DrawTransformSprite(d, s, SPRITE_FLIP, 3, 2, 0, 3)", (3, 0, 1)),
        ("DrawTransformSprite(d, s, SPRITE_SCALE | SPRITE_FLIP, 3, 2, 0, 0x20000, 2)", (2, 0, 2)),
        ("DrawTransformSprite(d, s, SPRITE_ROTATE | SPRITE_FLIP, 3, 2, 0, QUARTER, 1)", (1, 1, 1)),
        ("DrawTransformSprite(d, s, SPRITE_ROTATE | SPRITE_SCALE, 3, 2, 0, 0, 0)", (0, 0, 1)),
        ("DrawTransformSprite(d, s, 8 | SPRITE_FLIP, 3, 2, 0, 2)", (2, 0, 1)),
        ("DrawTransformBitmap(d, b, SPRITE_ROTATE | SPRITE_SCALE | SPRITE_FLIP, 3, 2)", (0, 0, 1)),
        ("DrawTransformBitmap(d, b, SPRITE_SCALE | SPRITE_FLIP, 3, 2, 0x20000)", (0, 0, 2)),
        ("DrawTransformBitmap(d, b, SPRITE_FLIP, 3, 2, 1, 'ignored', 'too')", (1, 0, 1)),
        ("DrawTransformBitmap(d, b, SPRITE_FLIP, 3, 2)", (0, 0, 1)),
        ("DrawTransformBitmap(d, b)", (0, 0, 1)),      # at (0, 0): see below
        ("DrawSprite(d, s, 3, 2, 0)", (0, 0, 1)),
    ]
    body = """
var QUARTER = 0x400000;
var b = sprite4(), s = CreateSpriteSheet(b, 4, 4), d = CreateBitmap(12, 12);
RESULT.pictures = [];
%s
var e = [];
try { DrawTransformBitmap(d); } catch (err) { e.push(err.name); }
try { DrawTransformBitmap(); } catch (err) { e.push(err.name); }
try { DrawTransformBitmap(undefined); } catch (err) { e.push(err.name); }
try { DrawTransformBitmap(d, null, 0, 0, 0); } catch (err) { e.push(err.name); }
RESULT.errors = e;
done();
""" % "\n".join("ClearToColor(d, 0); %s; RESULT.pictures.push(picture(d));" % c for c, _ in calls)
    got, _ = run_script(make_game, body)
    for i, (call, (flip, quarters, scale)) in enumerate(calls):
        at = (0, 0) if call == "DrawTransformBitmap(d, b)" else (3, 2)
        want = canvas(12, 12, [(at[0], at[1], transformed(flip, quarters, scale))])
        assert got["pictures"][i] == want, call
    assert got["errors"] == ["RangeError", "RangeError", "TypeError", "TypeError"]


def test_sheet_geometry(make_game):
    body = """
var b = CreateBitmap(100, 50);
ClearToColor(b, 0);
PutPixel(b, 64, 0, COLS[0]);
PutPixel(b, 95, 31, COLS[1]);
var s = CreateSpriteSheet(b, 32, 32);
var d = CreateBitmap(32, 32);
ClearToColor(d, 0);
DrawSprite(d, s, 0, 0, 2);
RESULT.frames = s.numberOfFrames;
RESULT.keys = Object.keys(s);
RESULT.size = [s.width, s.height];
RESULT.same_bitmap = s.bitmap === b;
RESULT.frame2 = [GetPixel(d, 0, 0) == COLS[0], GetPixel(d, 31, 31) == COLS[1]];
s.numberOfFrames = 99; s.bitmap = null;
RESULT.read_only = [s.numberOfFrames, s.bitmap === b];
RESULT.empty = CreateSpriteSheet(CreateBitmap(32, 32), 64, 64).numberOfFrames;
RESULT.refused = [CreateSpriteSheet(b, 0, 16), CreateSpriteSheet(b, 16, -1),
                  CreateSpriteSheet(5, 16, 16), CreateSpriteSheet(s, 16, 16),
                  CreateSpriteSheet(b, '16', 16)];
RESULT.tall = CreateSpriteSheet(b, 1, 50).numberOfFrames;
var e = [];
try { CreateSpriteSheet(undefined, 16, 16); } catch (err) { e.push(err.name); }
try { DrawSprite(d, null, 0, 0, 0); } catch (err) { e.push(err.name); }
RESULT.errors = e;
done();
"""
    got, _ = run_script(make_game, body)
    assert got["frames"] == 3
    assert got["keys"] == ["numberOfFrames", "width", "height", "bitmap"]
    assert got["size"] == [32, 32]
    assert got["same_bitmap"] is True
    assert got["frame2"] == [True, True]
    assert got["read_only"] == [3, True]
    assert got["empty"] == 0
    assert got["refused"] == [None] * 5
    assert got["tall"] == 100
    assert got["errors"] == ["TypeError", "TypeError"]


def test_frame_index_bounds_and_frames_share_pixels(make_game):
    body = """
var b = CreateBitmap(8, 4), s = CreateSpriteSheet(b, 4, 4), d = CreateBitmap(4, 4);
ClearToColor(b, COLS[0]);
RectFill(b, 4, 0, 7, 3, COLS[1]);
var seen = [];
[-1, 0, 1, 2, 1e12, '1', NaN].forEach(function (i) {
  ClearToColor(d, 0);
  DrawSprite(d, s, 0, 0, i);
  seen.push(picture(d)[0]);
});
ClearToColor(d, 0);
DrawSprite(d, s, 0, 0, 0);
RectFill(b, 0, 0, 3, 3, COLS[2]);          // drawing on the source changes the frame
DrawSprite(d, s, 2, 0, 0);
seen.push(picture(d)[0]);
RESULT.seen = seen;
done();
"""
    got, _ = run_script(make_game, body)
    assert got["seen"] == ["....", "aaaa", "bbbb", "....", "....", "aaaa", "aaaa", "aacc"]


# Each batch mode: words per record, and the transform a record of the values
# below gives (angle a half turn, scale 2, flip vertical).
BATCH_MODES = [
    (0, 3, (0, 0, 1)), (1, 4, (0, 0, 2)), (2, 4, (0, 2, 1)), (3, 5, (0, 2, 2)),
    (4, 4, (1, 0, 1)), (5, 5, (1, 0, 2)), (6, 5, (1, 2, 1)), (7, 6, (1, 2, 2)),
    (9, 4, (0, 0, 2)), (15, 6, (1, 2, 2)), (-1, 6, (1, 2, 2)),
]


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_every_batch_mode_and_its_record_length(make_game, depth):
    # Four records per buffer: drawn at x 1, frame -1 (skipped), frame 1 = the
    # frame count (skipped), drawn at x 20; then one byte short of a fifth
    # record, which is ignored. The view starts at an odd byte offset. The
    # blended mode draws lit at level 256 and 0, which leave the frame as it
    # is at the truecolour depths (at 8 bits lighting goes through a colour
    # table, whose levels count the other way).
    modes = BATCH_MODES + ([(8, 4, (0, 0, 1))] if depth != 8 else [])
    body = """
var s = CreateSpriteSheet(sprite4(), 4, 4), d = CreateBitmap(30, 10), modes = %s;
RESULT.pictures = [];
function batch(mode, words) {
  var n = 4 * words * 5 - 1, ab = new ArrayBuffer(n + 1), bytes = new Uint8Array(ab, 1, n);
  var dv = new DataView(ab, 1), recs = [[1, 1, 0], [10, 1, -1], [10, 1, 1], [20, 1, 0], [10, 1, 0]];
  for (var r = 0; r < 5; r++) {
    var vals = recs[r].slice();
    if (mode == 8) vals.push(r == 0 ? 256 : 0);
    else {
      if (mode & SPRITE_ROTATE) vals.push(0x800000);
      if (mode & SPRITE_SCALE) vals.push(0x20000);
      if (mode & SPRITE_FLIP) vals.push(FLIP_V);
    }
    for (var k = 0; k < words; k++)
      if ((r * words + k) * 4 + 4 <= n) dv.setInt32((r * words + k) * 4, vals[k], true);
  }
  return bytes;
}
SetTruecolorBlender(0, 0, 0, 128);
for (var m = 0; m < modes.length; m++) {
  ClearToColor(d, 0);
  DrawSpriteBatch(d, s, modes[m][0], batch(modes[m][0], modes[m][1]));
  RESULT.pictures.push(picture(d));
}
done();
""" % json.dumps([[m, w] for m, w, _ in modes])
    got, r = run_script(make_game, body, depth)
    for i, (mode, words, (flip, quarters, scale)) in enumerate(modes):
        t = transformed(flip, quarters, scale)
        want = canvas(30, 10, [(1, 1, t), (20, 1, t)])
        assert got["pictures"][i] == want, (mode, words)
    assert "Invalid DrawSpriteBatch parameters" not in r.stdout


def test_batch_refusals_write_the_message(make_game):
    cases = [
        ("DrawSpriteBatch(5, s, 0, rec)", True),
        ("DrawSpriteBatch(d, b, 0, rec)", True),
        ("DrawSpriteBatch(d, s, 0, 5)", True),
        ("DrawSpriteBatch(d, s, 0, 'text')", True),
        ("DrawSpriteBatch(d, s, 0, new Uint8Array(0))", True),
        ("DrawSpriteBatch(d, s, 0, Uint8Array.allocPlain(0))", True),
        ("DrawSpriteBatch(d, s, 0, new Uint8Array(11))", False),   # no whole record
        ("DrawSpriteBatch(d, s, 7, new Uint8Array(23))", False),
        ("DrawSpriteBatch(d, s, 0, rec)", False),
        ("DrawSpriteBatch(d, s, 0, rec.buffer)", False),
        ("DrawSpriteBatch(d, s, 0, plain)", False),
    ]
    body = """
var b = sprite4(), s = CreateSpriteSheet(b, 4, 4), d = CreateBitmap(8, 8);
var rec = new Int32Array([2, 2, 0]), plain = Uint8Array.allocPlain(12);
plain.set(new Uint8Array(rec.buffer));
var out = [];
%s
RESULT.out = out;
done();
""" % "\n".join("ClearToColor(d, 0); Cout('case %d'); %s; out.push(GetPixel(d, 2, 2) == COLS[0]);" % (i, c)
                for i, (c, _) in enumerate(cases))
    got, r = run_script(make_game, body)
    lines = r.lines
    for i, (call, message) in enumerate(cases):
        at = lines.index("case %d" % i)
        following = lines[at + 1:at + 4]
        assert ("Invalid DrawSpriteBatch parameters" in following) == message, call
        drawn = call.endswith("rec)") or "rec.buffer" in call or "plain" in call
        assert got["out"][i] == (drawn and not message), call


def test_blended_frames(make_game):
    # Lit with level 0 leaves the frame as it is; only the low eight bits of
    # the level count. A negative level draws translucent at the blender's
    # opacity, here about half of the frame over black.
    body = """
var b = CreateBitmap(2, 2);
ClearToColor(b, MakeCol(200, 100, 50));
var s = CreateSpriteSheet(b, 2, 2), d = CreateBitmap(2, 2);
SetTruecolorBlender(0, 0, 0, 128);
function px(level) { ClearToColor(d, 0); DrawBlendedSprite(d, s, 0, 0, 0, level); return GetPixel(d, 1, 1); }
RESULT.plain = MakeCol(200, 100, 50);
RESULT.lit = [px(0), px(256), px(512)];
RESULT.trans = px(-1);
ClearToColor(d, 0);
DrawBlendedSprite(d, s, 0, 0, 1, 0);          // no frame 1
RESULT.outside = GetPixel(d, 0, 0);
done();
"""
    got, _ = run_script(make_game, body)
    assert got["lit"] == [got["plain"]] * 3
    t = got["trans"]
    r, g, b = (t >> 16) & 255, (t >> 8) & 255, t & 255
    assert abs(r - 100) <= 2 and abs(g - 50) <= 2 and abs(b - 25) <= 2, (r, g, b)
    assert got["outside"] == 0


def test_far_and_mixed_depth_draws_stay_inside(make_game):
    # Positions at the ends of int, scales beyond 16.16 and depth pairs the
    # library's drawers cannot read draw nothing; an 8-bit sprite still draws
    # plainly onto a 32-bit bitmap. Under the sanitizer build any read
    # outside a bitmap fails the run.
    body = """
var b = sprite4(), s = CreateSpriteSheet(b, 4, 4), d = CreateBitmap(12, 12);
var b8 = CreateBitmapEx(8, 4, 4), b16 = CreateBitmapEx(16, 4, 4), d8 = CreateBitmapEx(8, 12, 12);
ClearToColor(b8, 3); ClearToColor(b16, 0x1234);
var s8 = CreateSpriteSheet(b8, 4, 4), s16 = CreateSpriteSheet(b16, 4, 4);
var far = [2147483647, -2147483648, 32767, -32768, 40000, -40000, 1e12];
var counts = [];
function count(bmp) { var n = 0; for (var y = 0; y < bmp.h; y++) for (var x = 0; x < bmp.w; x++) if (GetPixel(bmp, x, y) != 0) n++; return n; }
ClearToColor(d, 0);
far.forEach(function (v) {
  DrawSprite(d, s, v, v, 0);
  DrawSprite(d, s, v, 0, 0);
  DrawTransformSprite(d, s, 7, v, v, 0, 0x400000, 0x10000, 2);
  DrawTransformSprite(d, s, 7, v, 0, 0, 0x400000, 0x7fffffff, 3);
  DrawTransformSprite(d, s, 7, v, v, 0, v, v, v);
  DrawTransformBitmap(d, b, 7, v, -v, v, v, v);
  DrawSpriteBatch(d, s, 7, new Int32Array([v, v, 0, v, v, v]));
});
counts.push(count(d));
ClearToColor(d, 0);
DrawSprite(d, s8, 0, 0, 0);
counts.push(count(d));
ClearToColor(d, 0);
DrawTransformSprite(d, s8, SPRITE_FLIP, 0, 0, 0, 1);
DrawTransformSprite(d, s8, SPRITE_ROTATE, 0, 0, 0, 0x400000);
DrawSprite(d, s16, 0, 0, 0);
DrawTransformBitmap(d, b16, SPRITE_FLIP, 0, 0, 3);
DrawBlendedSprite(d, s16, 0, 0, 0, 0);
counts.push(count(d));
ClearToColor(d8, 0);
DrawSprite(d8, s, 0, 0, 0);
DrawTransformSprite(d8, s, SPRITE_FLIP, 0, 0, 0, 2);
DrawTransformSprite(d8, s16, SPRITE_SCALE, 0, 0, 0, 0x30000);
counts.push(count(d8));
RESULT.counts = counts;
done();
"""
    got, _ = run_script(make_game, body)
    assert got["counts"] == [0, 16, 0, 0]


def test_demo_game_plays_and_quits(make_game):
    # The bundled demo: it comes up at twice its screen size, takes the
    # arrows and the dash button without a script error, and ENTER quits.
    demo = harness.REPO / "examples" / "demo"
    # Sound off: what the demo plays is heard in test_demo.py.
    config = (demo / "config.cfg").read_text() + "\n" + harness.NO_SOUND
    g = make_game(main_js=(demo / "main.js").read_text(), config=config)
    with g.start() as running:
        assert running.geometry()["w"] == 640 and running.geometry()["h"] == 400
        running.wait_for_image(lambda img: len(harness.colors(img)) > 20)
        for key in ("Right", "Down", "c", "Left", "Up"):
            running.press(key, 0.3)
        img = running.screenshot()
        # The score bar: black across the top, text in it.
        bar = img.crop((0, 0, 640, 20))
        assert (0, 0, 0) in harness.colors(bar) and len(harness.colors(bar)) > 2
        running.press("Return", 0.3)
        r = running.wait(timeout=15)
    r.expect(0)
    assert "Error" not in r.stdout, r.stdout


def test_turned_sprites_near_the_fixed_point_limits(make_game):
    # The turning path works in 16.16 fixed point: a sprite whose corners
    # stay below 32768 pixels still draws where it belongs, also partly off
    # the left edge; one that would reach past that limit draws nothing.
    body = """
var s = CreateSpriteSheet(sprite4(), 4, 4), d = CreateBitmap(32768, 4);
function row(x0, x1, y) { var r = ''; for (var x = x0; x <= x1; x++) { var p = GetPixel(d, x, y), k = COLS.indexOf(p); r += p == 0 ? '.' : k >= 0 ? 'abcdefghijklmnop'[k] : '?'; } return r; }
ClearToColor(d, 0);
DrawTransformSprite(d, s, SPRITE_ROTATE, 32760, 0, 0, 0x400000);
DrawTransformSprite(d, s, SPRITE_FLIP | SPRITE_SCALE, -2, 0, 0, 0x10000, FLIP_H);
RESULT.near = [row(32758, 32767, 0), row(0, 5, 0)];
ClearToColor(d, 0);
DrawTransformSprite(d, s, SPRITE_ROTATE, 32765, 0, 0, 0x400000);
RESULT.past = row(32758, 32767, 0) + row(32758, 32767, 3);
done();
"""
    got, _ = run_script(make_game, body)
    assert got["near"] == ["..miea....", "ba...."]
    assert got["past"] == "." * 20
