"""The tile layer seen from scripts: which cells of a map block are drawn, and
where the walk stops, for the edge cases of the cell reading rules; index
arithmetic that must not wrap; and a layer whose getters drop its buffer."""

import json

import pytest

import harness

# A sheet of four 2 x 2 frames of solid colours "a" to "d"; the map is 4 x 3
# with base 1 (value 1 shows frame 0). Each case draws at (1, 1) onto a 12 x 10
# bitmap and gives back its picture as rows of letters.
PRELUDE = """
var COLS = [MakeCol(250, 0, 0), MakeCol(0, 250, 0), MakeCol(0, 0, 250), MakeCol(250, 250, 0)];
var tiles = CreateBitmap(8, 2);
for (var k = 0; k < 4; k++) RectFill(tiles, 2 * k, 0, 2 * k + 1, 1, COLS[k]);
var sheet = CreateSpriteSheet(tiles, 2, 2);
var MAP = [1, 2, 3, 4,
           0, -1, 5, 2,
           4, 3, 2, 1];
function cells(values, extra) { return new Int16Array(values.concat(extra || [])); }
function bytes(values) { return new Uint8Array(cells(values).buffer); }
var dest = CreateBitmap(12, 10);
function picture() {
  var rows = [];
  for (var y = 0; y < dest.h; y++) {
    var r = '';
    for (var x = 0; x < dest.w; x++) {
      var p = GetPixel(dest, x, y), k = COLS.indexOf(p);
      r += p == 0 ? '.' : k >= 0 ? 'abcd'[k] : '?';
    }
    rows.push(r);
  }
  return rows;
}
var RESULT = [];
function draw(layer, base, col0, row0, ncols, nrows, x0, y0) {
  ClearToColor(dest, 0);
  DrawTileLayer(dest, layer, sheet, base, col0, row0, ncols, nrows,
                x0 === undefined ? 1 : x0, y0 === undefined ? 1 : y0);
  RESULT.push(picture());
}
"""


def run_cases(make_game, calls, extra="", depth=32):
    js = PRELUDE + extra + "\n".join(calls) + "\nCout('RESULT ' + JSON.stringify(RESULT));\nQuit();\n"
    g = make_game(main_js=js, config=harness.config_text({"gfx": {"color_depth": depth}}))
    r = g.run()
    r.expect(0)
    line = [l for l in r.lines if l.startswith("RESULT ")]
    assert line, r.describe()
    return json.loads(line[0][len("RESULT "):])


def blocks(drawn, x0=1, y0=1):
    """The expected picture: each (column, row, frame letter) of the block as a
    2 x 2 square at its place."""
    out = [["."] * 12 for _ in range(10)]
    for c, r, f in drawn:
        for dy in range(2):
            for dx in range(2):
                x, y = x0 + 2 * c + dx, y0 + 2 * r + dy
                if 0 <= x < 12 and 0 <= y < 10:
                    out[y][x] = f
    return ["".join(row) for row in out]


FULL = [(0, 0, "a"), (1, 0, "b"), (2, 0, "c"), (3, 0, "d"), (3, 1, "b"),
        (0, 2, "d"), (1, 2, "c"), (2, 2, "b"), (3, 2, "a")]

CASES = [
    # every cell whose value is 1 .. 4; 0, -1 and 5 stay empty
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, 4, 3)", FULL),
    # the fourth row of column 0 is index 12 = W x H: it passes the limit but
    # not the buffer's 12 cells, so the call stops in column 0
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, 4, 4)", [(0, 0, "a"), (0, 2, "d")]),
    # a 13th cell is read; in column 1 index 13 exceeds W x H and stops the call
    ("draw({data: cells(MAP, [3]), width: 4, height: 3}, 1, 0, 0, 4, 4)",
     [(0, 0, "a"), (0, 2, "d"), (0, 3, "c"), (1, 0, "b"), (1, 2, "c")]),
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, -1, 4, 3)", []),
    # columns past W reach the next map row
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 3, 0, 2, 2)", [(0, 0, "d"), (0, 1, "b"), (1, 1, "d")]),
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, 0, 3)", []),
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, 4, 0)", []),
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, -4, -3)", []),
    ("draw({data: new Uint8Array([1]), width: 4, height: 3}, 1, 0, 0, 4, 3)", []),
    ("draw({data: cells([-5, -4, -2, -1]), width: 4, height: 1}, -5, 0, 0, 4, 1)",
     [(0, 0, "a"), (1, 0, "b"), (2, 0, "d")]),
    # the same bytes as a byte view at an odd offset, an ArrayBuffer, a plain buffer
    ("var ab = new ArrayBuffer(25); new Uint8Array(ab, 1).set(bytes(MAP));"
     "draw({data: new Uint8Array(ab, 1, 24), width: 4, height: 3}, 1, 0, 0, 4, 3)", FULL),
    ("draw({data: cells(MAP).buffer, width: 4, height: 3}, 1, 0, 0, 4, 3)", FULL),
    ("var pb = Uint8Array.allocPlain(24); pb.set(bytes(MAP));"
     "draw({data: pb, width: 4, height: 3}, 1, 0, 0, 4, 3)", FULL),
    # no width: every row of a column reads the same cell, index 1 exceeds 0
    ("draw({data: cells(MAP), height: 3}, 1, 0, 0, 4, 3)", [(0, 0, "a"), (0, 1, "a"), (0, 2, "a")]),
    ("draw({data: cells(MAP), width: '4', height: 3}, 1, 0, 0, 4, 1)", [(0, 0, "a")]),
    ("draw({data: MAP, width: 4, height: 3}, 1, 0, 0, 4, 3)", []),
    ("draw(7, 1, 0, 0, 4, 3)", []),
    ("draw('layer', 1, 0, 0, 4, 3)", []),
    # W x H of 2^32 is 0 in 32 bits, which would stop the walk after a cell
    ("draw({data: cells(MAP), width: 65536, height: 65536}, 1, 0, 0, 3, 1)",
     [(0, 0, "a"), (1, 0, "b"), (2, 0, "c")]),
    # 2 x (2^31 - 1) + 3 wraps to index 1 in 32 bits; in fact it is far past W x H
    ("draw({data: cells(MAP), width: 2147483647, height: 2}, 1, 3, 2, 1, 1)", []),
    ("draw({data: cells(MAP), width: -2147483648, height: -2147483648}, 1, 0, 1, 1, 1)", []),
    # destination positions beyond int are beyond the bitmap
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, 4, 3, 2147483646, -2147483648)", []),
    ("draw({data: cells(MAP), width: 4, height: 3}, 1, 0, 0, 4, 3, -3, -1)",
     [(c, r, f) for c, r, f in FULL]),
]


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_cell_reading_and_stop_rules(make_game, depth):
    got = run_cases(make_game, [c for c, _ in CASES], depth=depth)
    for i, (call, drawn) in enumerate(CASES):
        x0, y0 = (-3, -1) if call.endswith("-3, -1)") else (1, 1)
        assert got[i] == blocks(drawn, x0, y0), call


def test_objects_refused_and_raising(make_game):
    extra = """
var layer = {data: cells(MAP), width: 4, height: 3}, e = [];
[[undefined, layer, sheet], [dest, undefined, sheet], [dest, layer, null], [dest, null, sheet]].forEach(function (a) {
  try { DrawTileLayer(a[0], a[1], a[2], 1, 0, 0, 4, 3, 0, 0); e.push('none'); } catch (err) { e.push(err.name); }
});
ClearToColor(dest, 0);
DrawTileLayer(dest, layer, tiles, 1, 0, 0, 4, 3, 0, 0);   // a bitmap is no sheet
DrawTileLayer(5, layer, sheet, 1, 0, 0, 4, 3, 0, 0);
RESULT.push(e, picture());
"""
    got = run_cases(make_game, [], extra)
    assert got[0] == ["TypeError", "TypeError", "TypeError", "TypeError"]
    assert got[1] == blocks([], 0, 0)


def test_getters_that_drop_the_buffer(make_game):
    # The layer's width getter drops every reference to the cells and collects
    # garbage; the height getter hands over a new, smaller buffer. The call
    # still reads the buffer it took, which stays alive while it is read:
    # under the sanitizer build a read of freed memory fails the run.
    extra = """
var layer = {
  data: cells(MAP),
  get width() { this.data = null; Duktape.gc(); Duktape.gc(); return 4; },
  get height() { this.data = new Int16Array(1); Duktape.gc(); return 3; }
};
draw(layer, 1, 0, 0, 4, 3);
var view = {
  data: new Uint8Array(cells(MAP).buffer, 2, 22),
  get width() { this.data = null; Duktape.gc(); return 4; },
  height: 3
};
draw(view, 1, 0, 0, 4, 3);
"""
    got = run_cases(make_game, [], extra)
    assert got[0] == blocks(FULL)
    # The view starts one cell later, so the map reads shifted by one cell and
    # holds 11 cells: the walk stops at index 11 in the last column.
    shifted = [2, 3, 4, 0, -1, 5, 2, 4, 3, 2, 1]
    drawn = []
    for c in range(4):
        stop = False
        for r in range(3):
            k = r * 4 + c
            if k >= len(shifted):
                stop = True
                break
            v = shifted[k]
            if 1 <= v <= 4:
                drawn.append((c, r, "abcd"[v - 1]))
        if stop:
            break
    assert got[1] == blocks(drawn)


# A 40 x 30 map of values -1 .. 5 (base 1: 0, -1 and 5 are empty), so that a
# block drawn at a far offset shows a different part of it at each place.
BIG_W, BIG_H = 40, 30
BIG = [((k * 7919) >> 3) % 7 - 1 for k in range(BIG_W * BIG_H)]


def walked(cells, w, h, base, col0, row0, ncols, nrows, x0, y0):
    """The picture of the plain walk: every cell of the block in turn, column
    by column, until the first index past W x H or outside the buffer."""
    drawn = []
    for c in range(ncols):
        for r in range(nrows):
            k = (row0 + r) * w + col0 + c
            if k > w * h or k < 0 or k >= len(cells):
                return blocks(drawn, x0, y0)
            if 1 <= cells[k] - base + 1 <= 4:
                drawn.append((c, r, "abcd"[cells[k] - base]))
    return blocks(drawn, x0, y0)


# (cells kept of BIG, width, height, base, col0, row0, ncols, nrows, x0, y0);
# the 12 x 10 bitmap shows at most 6 x 5 tiles of each block.
SHAPES = [
    (1200, 40, 30, 1, 0, 0, 40, 30, -20, -15),     # the middle of the block
    (1200, 40, 30, 1, 0, 0, 40, 30, -70, 3),       # its last columns
    (1200, 40, 30, 1, 0, 0, 40, 30, 5, -50),       # its last rows
    (1200, 40, 30, 1, 1, 0, 40, 30, 11, 9),        # one corner pixel in view
    (1200, 40, 30, 1, 0, 0, 40, 30, 12, 0),        # just right of the bitmap
    (1200, 40, 30, 1, 0, 0, 40, 30, -80, 0),       # just left of it
    # the buffer ends in column 0 at row 29: unseen, then seen
    (1150, 40, 30, 1, 0, 0, 40, 30, 0, -40),
    (1150, 40, 30, 1, 0, 0, 40, 30, 0, -50),
    # column 12 stops at row 29: seen (then nothing later is drawn), or unseen
    # with the columns in view after it
    (1172, 40, 30, 1, 0, 0, 40, 30, -20, -50),
    (1172, 40, 30, 1, 0, 0, 40, 30, -40, -50),
    # index W x H = 800 is read in column 0; 801 in column 1 stops the call
    (1200, 40, 20, 1, 0, 0, 40, 21, 0, -34),
    (1200, 40, 20, 1, 0, 0, 40, 21, -2, -34),
    (1200, 40, 20, 1, 0, 0, 40, 30, 0, -34),
    # a negative width walks the map upwards until the index drops below 0,
    # in column 0 at row 102: unseen, seen, or in a column out of view
    (1200, -3, -400, 1, 5, -100, 8, 500, 0, -190),
    (1200, -3, -400, 1, 5, -100, 8, 500, 0, -200),
    (1200, -3, -400, 1, 5, -100, 8, 500, -4, -190),
    # columns past W and a negative first column reach neighbouring map rows
    (1200, 40, 30, 1, -5, 2, 60, 28, -70, -20),
    (1200, 40, 30, 1, 0, 0, 2000, 1, -2390, 0),
    (1200, 1, 1200, 1, 0, 0, 3, 1000, 0, -1990),
    (1000, 1, 1200, 1, 0, 0, 3, 2147483647, 0, -1990),
    (1200, 40, 30, 2, 3, 4, 20, 20, -30, -24),
]


@pytest.mark.parametrize("depth", [8, 32])
def test_blocks_reaching_far_outside_the_bitmap(make_game, depth):
    # Only part of each block can be seen; the picture and the stop are those
    # of walking every cell, whether the stopping cell is in view or not.
    calls = ["draw({data: cells(BIG.slice(0, %d)), width: %d, height: %d}, %d, %d, %d, %d, %d, %d, %d)" % s
             for s in SHAPES]
    got = run_cases(make_game, calls, "var BIG = %s;\n" % json.dumps(BIG), depth=depth)
    for i, s in enumerate(SHAPES):
        want = walked(BIG[:s[0]], *s[1:])
        assert got[i] == want, s


def test_huge_blocks_return_at_once(make_game):
    # Billions of cells, nearly all of them out of view; the run must end
    # within the harness's time limit.
    extra = """
var wide = new Int16Array(1000000);
for (var k = 990; k < 1010; k++) wide[k] = 1 + k % 4;
"""
    calls = [
        # width 0: every row of column 0 is cell 0; column 1 stops the call
        "draw({data: cells([2]), width: 0, height: 1}, 1, 0, 0, 2, 2147483647, 1, 1)",
        "draw({data: cells([2]), width: 0, height: 1}, 1, 0, 0, 2, 2147483647, 1, -2147483648)",
        "draw({data: cells([2]), width: 0, height: 1}, 1, 0, 0, 2, 2147483647, 1, 2147483647)",
        "draw({data: cells([2]), width: 0, height: 1}, 1, 0, 0, 2147483647, 2147483647, -1, 1)",
        "draw({data: cells([2]), width: 0, height: 1}, 1, 0, 0, 2, 2147483647, -2147483648, 1)",
        "draw({data: cells([2]), width: 0, height: 1}, 1, -1, 0, 2147483647, 2147483647, 1, 1)",
        # width 1: a million columns of a thousand rows before index 10^6 stops
        "draw({data: wide, width: 1, height: 1000000}, 1, 0, 0, 2147483647, 1000, 1, -1989)",
    ]
    got = run_cases(make_game, calls, extra)
    column0 = [(0, r, "b") for r in range(5)]
    assert got[0] == blocks(column0)
    assert got[1] == blocks(column0, 1, 0)   # rows near 2^30 are in view
    assert got[2] == blocks([])
    # column 0 at x -1 shows its right half; column 1 (index 1) stops the call
    assert got[3] == blocks(column0, -1, 1)
    assert got[4] == blocks([])
    assert got[5] == blocks([])               # index -1 first
    assert got[6] == blocks([(c, r, "abcd"[(r + c) % 4]) for c in range(6) for r in range(994, 1000)],
                            1, -1989)
