"""Circles, ellipses and arcs on both sides of the radii where the runtime
stops handing them to the library and walks the visible rows itself: one
pixel more radius changes each row by at most a pixel at each end, at depths
8 and 32, read back with GetPixel."""

import pytest

import harness

PRELUDE = """
var DEPTH = %(depth)d;
if (DEPTH == 8) {
  var pal = Uint8Array.allocPlain(1024);
  pal[4] = 63;
  SetPalette(pal);
}
var RED = DEPTH == 8 ? 1 : MakeCol(255, 0, 0);
// [count, first x, last x] of the lit pixels of rows y0 to y1
function runs(b, y0, y1) {
  var out = [];
  for (var y = y0; y <= y1; y++) {
    var n = 0, first = -1, last = -1;
    for (var x = 0; x < b.w; x++)
      if (GetPixel(b, x, y) != 0) { n++; if (first < 0) first = x; last = x; }
    out.push([n, first, last]);
  }
  return out;
}
function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }
"""


def run_js(make_game, body, depth):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE % {"depth": depth} + body, config=cfg)
    return harness.result(g.run())


def assert_rows_close(below, above, what, outward=False):
    """The same rows are lit, and each row's ends differ by at most a pixel
    (with outward, moved out or not at all: one more radius about the same
    centre)."""
    for y, ((n0, f0, l0), (n1, f1, l1)) in enumerate(zip(below, above)):
        assert (n0 == 0) == (n1 == 0), (what, y, below[y], above[y])
        if n0:
            moves = (0, 1) if outward else (-1, 0, 1)
            assert f0 - f1 in moves and l1 - l0 in moves, (what, y, below[y], above[y])


@pytest.mark.parametrize("depth", [8, 32])
def test_circles_and_arcs_across_the_limit(make_game, depth):
    """The top of a filled circle is 363 pixels wide (181 a side) at radius
    32767, drawn by the library, and stays so at 32768 and beyond; outlines
    and arcs keep their rows where they were."""
    body = """
    // wide enough for the outline's runs on every row
    var b = CreateBitmap(2000, 16), out = {fill: [], outline: [], arc: []};
    [32766, 32767, 32768, 32769].forEach(function (r) {
      ClearToColor(b, 0); CircleFill(b, 1000, 5 + r, r, RED); out.fill.push(runs(b, 0, 15));
      ClearToColor(b, 0); Circle(b, 1000, 5 + r, r, RED); out.outline.push(runs(b, 0, 15));
    });
    [46338, 46339, 46340, 46341].forEach(function (r) {
      // from the right to the left through the top, angles of 256 to a turn
      ClearToColor(b, 0); Arc(b, 1000, 5 + r, 0, 128 * 65536, r, RED); out.arc.push(runs(b, 0, 15));
    });
    done(out);
    """
    got = run_js(make_game, body, depth)
    # the top row reaches out to the largest k with k^2 < r: 181 for the
    # circles, 215 for the arcs
    for what, side in (("fill", 181), ("outline", 181), ("arc", 215)):
        shapes = got[what]
        for rows in shapes:
            assert all(n == 0 for n, _, _ in rows[:5])
            assert rows[5] == [2 * side + 1, 1000 - side, 1000 + side]
            assert all(n > 0 for n, _, _ in rows[5:])
        for below, above in zip(shapes, shapes[1:]):
            assert_rows_close(below, above, what, outward=True)
    # an outline's row ends where the filled circle's does
    for fill, outline in zip(got["fill"], got["outline"]):
        assert [(f, l) for _, f, l in fill] == [(f, l) for _, f, l in outline]


@pytest.mark.parametrize("depth", [8, 32])
def test_flat_ellipses_across_the_limit(make_game, depth):
    """Ellipses whose squares overflow the library's int arithmetic long
    before a radius of 32768: EllipseFill by 5 at 15449 drew a diamond of 1 to
    9 pixels a row around the centre; it fills the rows as at 15447. A height
    of 3 with the right end in view: the end stays put from 20724 (the
    library) to 20725, and from 32767 to 32768."""
    body = """
    var b = CreateBitmap(1024, 12), out = {centre: [], outline: [], end: []};
    [15447, 15448, 15449].forEach(function (r) {
      ClearToColor(b, 0); EllipseFill(b, 512, 6, r, 5, RED); out.centre.push(runs(b, 0, 11));
      ClearToColor(b, 0); Ellipse(b, 1014 - r, 6, r, 5, RED); out.outline.push(runs(b, 0, 11));
    });
    [20724, 20725, 32767, 32768].forEach(function (r) {
      ClearToColor(b, 0); EllipseFill(b, 1014 - r, 6, r, 3, RED); out.end.push(runs(b, 0, 11));
    });
    // radii at the ends of the int range return at once
    EllipseFill(b, 0, 0, 2147483647, 2147483647, RED); Ellipse(b, 5, 5, -2147483648, 2147483647, RED);
    Arc(b, 5, 5, 0, -1, -2147483648, RED); CircleFill(b, 5, 5, -2147483648, RED);
    done(out);
    """
    got = run_js(make_game, body, depth)
    for rows in got["centre"]:
        assert [n for n, _, _ in rows] == [0] + [1024] * 11
    outlines = got["outline"]
    for rows in outlines:
        assert rows[0][0] == 0 and rows[6][2] == 1014
    for below, above in zip(outlines, outlines[1:]):
        assert_rows_close(below, above, "outline")
    ends = got["end"]
    for rows in ends:
        # the end row whole, the rows next to it from the left edge to some
        # way before the end, the two rows beyond those too far left to show
        assert rows[6] == [1015, 0, 1014]
        assert rows[5] == rows[7] and rows[5][1] == 0 and 0 < rows[5][2] < 1014
        assert [n for n, _, _ in rows[:5] + rows[8:]] == [0] * 9
    assert_rows_close(ends[0], ends[1], "end at the library's limit")
    assert_rows_close(ends[2], ends[3], "end at 32768")


@pytest.mark.parametrize("depth", [8, 32])
def test_circles_of_negative_radius_stay_in_the_bitmap(make_game, depth):
    """A negative radius puts the library's single step: a row through the
    centre and the points above and below it (filled), or the four axis
    points. Near the left edge of a sub-bitmap the library also put one of
    them into the parent, beside the sub-bitmap."""
    body = """
    var p = CreateBitmap(60, 60); ClearToColor(p, 0);
    var s = CreateSubBitmap(p, 20, 20, 20, 20);
    var out = {};
    CircleFill(s, 4, 10, -5, RED); out.fill = runs(p, 0, 59);
    ClearToColor(p, 0); Circle(s, 4, 10, -5, RED); out.outline = runs(p, 0, 59);
    done(out);
    """
    got = run_js(make_game, body, depth)
    lit = {y: (f, l, n) for y, (n, f, l) in enumerate(got["fill"]) if n}
    assert lit == {25: (24, 24, 1), 30: (20, 29, 10), 35: (24, 24, 1)}
    lit = {y: (f, l, n) for y, (n, f, l) in enumerate(got["outline"]) if n}
    assert lit == {25: (24, 24, 1), 30: (29, 29, 1), 35: (24, 24, 1)}
