"""Bitmaps seen from scripts: creation and its refusals, sub-bitmaps cut back
to their parent with the "parent" link, and saving and loading per file type
and extension case at colour depths 8, 16 and 32, with the saved files read
by Pillow."""

import io
import json

import pytest
from PIL import Image

import harness

PRELUDE = """
var DEPTH = %(depth)d;
function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }
"""

DEPTHS = [8, 16, 32]


def run_js(make_game, body, depth=32, files=None):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE % {"depth": depth} + body, config=cfg, files=files)
    r = g.run()
    return harness.result(r), g


# (call, expected "w x h" or None for null)
CREATE_CASES = [
    ("CreateBitmap(3, 2)", "3x2"),
    ("CreateBitmap(0, 0)", "0x0"),
    ("CreateBitmap(-1, 5)", None),
    ("CreateBitmap(5, -1)", None),
    ("CreateBitmap(65536, 65536)", None),
    ("CreateBitmap(2147483647, 2147483647)", None),
    ("CreateBitmap('4', 4)", "0x4"),
    ("CreateBitmapEx(8, 4, 3)", "4x3"),
    ("CreateBitmapEx(15, 4, 3)", "4x3"),
    ("CreateBitmapEx(16, 4, 3)", "4x3"),
    ("CreateBitmapEx(24, 4, 3)", "4x3"),
    ("CreateBitmapEx(32, 4, 3)", "4x3"),
    ("CreateBitmapEx(12, 4, 3)", None),
    ("CreateBitmapEx(0, 4, 3)", None),
    ("CreateBitmapEx(-32, 4, 3)", None),
    ("CreateBitmapEx(32, 23171, 23171)", None),     # 2147529924 bytes
    ("CreateBitmapEx(8, 46341, 46341)", None),      # 2147488281 bytes
    ("CreateBitmapEx(24, 1, 715827883)", None),     # 2147483649 bytes
    ("CreateBitmap(0, 2147483647)", None),          # no pixels, but 16 GB of row pointers
    ("CreateBitmapEx(8, 0, 300000000)", None),
    ("CreateBitmapEx(8, 0, 3000)", "0x3000"),
]


def test_creation_and_its_refusals(make_game):
    body = "var out = [];\n"
    for call, _ in CREATE_CASES:
        body += "var b = %s; out.push(b === null ? null : b.w + 'x' + b.h);\n" % call
    body += """
    var b = CreateBitmapEx(24, 5, 4);
    out.push(JSON.stringify(Object.keys(b)));
    b.w = 99; out.push(b.w);
    out.push(String(delete b.ptr), typeof b.ptr);
    done(out);
    """
    got, _ = run_js(make_game, body)
    n = len(CREATE_CASES)
    for (call, want), have in zip(CREATE_CASES, got[:n]):
        assert have == want, call
    assert got[n:] == ['["w","h"]', 5, "false", "pointer"]


@pytest.mark.parametrize("depth", [8, 32])
def test_created_bitmaps_hold_pixels_at_every_depth(make_game, depth):
    body = """
    var out = {};
    [8, 15, 16, 24, 32].forEach(function (d) {
      var b = CreateBitmapEx(d, 3, 3), v = d == 8 ? 200 : (d == 15 ? 0x7abc : d == 16 ? 0xabcd : 0x123456);
      ClearToColor(b, 0); PutPixel(b, 2, 2, v);
      out[d] = [GetPixel(b, 2, 2) == v, GetPixel(b, 0, 0), GetPixel(b, 3, 0)];
    });
    out.cur = CreateBitmap(1, 1) !== null;
    done(out);
    """
    got, _ = run_js(make_game, body, depth)
    for d in ("8", "15", "16", "24", "32"):
        assert got[d] == [True, 0, -1], d


@pytest.mark.parametrize("depth", DEPTHS)
def test_new_bitmaps_are_cleared(make_game, depth):
    # Bitmaps of the same size filled and dropped first, so that the
    # allocator has used memory to hand out again.
    body = """
    var out = [];
    [[CreateBitmap, [64, 48]], [CreateBitmapEx, [8, 64, 48]], [CreateBitmapEx, [32, 64, 48]],
     [CreateBitmapEx, [16, 301, 7]]].forEach(function (c) {
      for (var k = 0; k < 3; k++) {
        var junk = c[0].apply(null, c[1]);
        ClearToColor(junk, 0x55);
        junk = null;
        Duktape.gc();
      }
      var b = c[0].apply(null, c[1]), nonzero = 0;
      for (var y = 0; y < b.h; y++)
        for (var x = 0; x < b.w; x++)
          if (GetPixel(b, x, y) != 0) nonzero++;
      out.push(nonzero);
    });
    var s = CreateBitmap(40, 30);
    SaveBitmap('new.bmp', s);
    done(out);
    """
    got, g = run_js(make_game, body, depth)
    assert got == [0, 0, 0, 0]
    with Image.open(g.path("new.bmp")) as im:
        # At depth 8 the file holds palette indices.
        assert set(im.getdata()) == ({0} if depth == 8 else {(0, 0, 0)})


# (x, y, w, h, expected "w x h" or None) on a 100 x 100 parent.
SUB_CASES = [
    (10, 10, 1000, 1000, "90x90"),
    (0, 0, 100, 100, "100x100"),
    (99, 99, 2147483647, 2147483647, "1x1"),
    (50, 20, 5, 7, "5x7"),
    (-1, 0, 5, 5, None),
    (0, -1, 5, 5, None),
    (100, 0, 5, 5, None),
    (0, 100, 5, 5, None),
    (0, 0, 0, 5, None),
    (0, 0, 5, -5, None),
    (-2147483648, 0, 5, 5, None),
]


def test_sub_bitmaps_are_cut_to_their_parent(make_game):
    body = "var p = CreateBitmap(100, 100); ClearToColor(p, 0); var out = [];\n"
    for x, y, w, h, _ in SUB_CASES:
        body += "var s = CreateSubBitmap(p, %d, %d, %d, %d); out.push(s === null ? null : s.w + 'x' + s.h);\n" % (
            x, y, w, h)
    body += """
    out.push(CreateSubBitmap({}, 0, 0, 5, 5), CreateSubBitmap(5, 0, 0, 5, 5));
    try { CreateSubBitmap(undefined, 0, 0, 5, 5); out.push('no error'); } catch (e) { out.push(e.name); }
    var s = CreateSubBitmap(p, 10, 20, 30, 40);
    out.push(JSON.stringify(Object.keys(s)), s.parent === p);
    s.parent = null; out.push(s.parent === p);
    // Drawing on either shows in both; the sub-bitmap's edges clip.
    RectFill(s, -5, -5, 100, 100, 7);
    var inside = 0, outside = 0;
    for (var y = 0; y < 100; y++) for (var x = 0; x < 100; x++) {
      var on = GetPixel(p, x, y) == 7, want = x >= 10 && x < 40 && y >= 20 && y < 60;
      if (on && want) inside++; if (on && !want) outside++;
    }
    out.push(inside, outside);
    PutPixel(p, 10, 20, 3); out.push(GetPixel(s, 0, 0), GetPixel(s, 30, 0));
    // A sub-bitmap of a sub-bitmap is cut to the inner parent.
    var ss = CreateSubBitmap(s, 25, 35, 50, 50); out.push(ss.w + 'x' + ss.h, ss.parent === s);
    // The parent stays alive through the link alone.
    var kept = CreateSubBitmap(CreateBitmap(8, 8), 2, 2, 4, 4);
    Duktape.gc(); Duktape.gc();
    ClearToColor(kept.parent, 5); out.push(GetPixel(kept, 3, 3));
    done(out);
    """
    got, _ = run_js(make_game, body, 8)
    n = len(SUB_CASES)
    for case, have in zip(SUB_CASES, got[:n]):
        assert have == case[4], case
    assert got[n:] == [None, None, "TypeError", '["w","h","parent"]', True, True,
                       30 * 40, 0, 3, -1, "5x5", True, 5]


# ---------------------------------------------------------------------------
# saving and loading

# A 6 x 4 picture of colours whose components survive 16-bit depth and the
# 15-bit colours of 16-bit TGA files.
PICTURE = [[(248, 0, 0), (0, 252, 0), (0, 0, 248), (248, 252, 248), (0, 0, 0), (128, 64, 32)],
           [(0, 0, 0), (248, 0, 0), (0, 252, 0), (0, 0, 248), (248, 252, 248), (128, 64, 32)],
           [(128, 64, 32)] * 6,
           [(0, 0, 0)] * 3 + [(248, 0, 0)] * 3]
COLOURS = sorted({c for row in PICTURE for c in row})

DRAW_PICTURE = """
var COLOURS = %s, PICTURE = %s;
if (DEPTH == 8) {
  var pal = Uint8Array.allocPlain(1024);
  COLOURS.forEach(function (c, i) { for (var k = 0; k < 3; k++) pal[(i + 1) * 4 + k] = c[k] >> 2; });
  SetPalette(pal);
}
function colour(c) {
  if (DEPTH == 8) { for (var i = 0; i < COLOURS.length; i++) if (String(COLOURS[i]) == String(c)) return i + 1; }
  return MakeCol(c[0], c[1], c[2]);
}
var pic = CreateBitmap(6, 4);
PICTURE.forEach(function (row, y) { row.forEach(function (c, x) { PutPixel(pic, x, y, colour(c)); }); });
function same(b) {
  if (!b || b.w != 6 || b.h != 4) return false;
  for (var y = 0; y < 4; y++) for (var x = 0; x < 6; x++) if (GetPixel(b, x, y) != GetPixel(pic, x, y)) return false;
  return true;
}
""" % (json.dumps(COLOURS), json.dumps(PICTURE))

NAMES = ["a.bmp", "b.BMP", "c.pcx", "d.Pcx", "e.tga", "f.TGA"]
# Types registered by the codecs: their conversions through 32 bits and a
# computed palette are theirs to test; here the extension picks the type.
CODEC_NAMES = ["g.png", "h.PNG", "i.gif", "j.Gif"]


def close(a, b, tol):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


@pytest.mark.parametrize("depth", DEPTHS)
def test_save_and_load_round_trips(make_game, depth):
    body = DRAW_PICTURE + """
    var names = %s, out = {};
    names.forEach(function (n) { SaveBitmap(n, pic); out[n] = same(LoadBitmap(n)); });
    %s.forEach(function (n) { SaveBitmap(n, pic); var l = LoadBitmap(n); out[n] = l && l.w + 'x' + l.h; });
    SaveBitmap('g.lbm', pic); SaveBitmap('h.jpg', pic); SaveBitmap('noext', pic);
    SaveBitmap(5, pic); SaveBitmap(undefined, pic);
    out.loads = [LoadBitmap('missing.bmp'), LoadBitmap('h.jpg'), LoadBitmap('noext'), LoadBitmap(42)];
    try { SaveBitmap('x.bmp', undefined); out.undef = 'no error'; } catch (e) { out.undef = e.name; }
    out.plain = String(SaveBitmap('y.bmp', {}));
    done(out);
    """ % (json.dumps(NAMES), json.dumps(CODEC_NAMES))
    got, g = run_js(make_game, body, depth)
    for n in NAMES:
        assert got[n] is True, n
    for n in CODEC_NAMES:
        assert got[n] == "6x4", n
    assert got["loads"] == [None, None, None, None]
    assert got["undef"] == "TypeError" and got["plain"] == "undefined"
    for n in ("g.lbm", "h.jpg", "noext", "5", "y.bmp"):
        assert not g.path(n).exists(), n
    # The files themselves hold the picture.
    for n in NAMES + ["g.png", "h.PNG"]:
        img = Image.open(g.path(n)).convert("RGB")
        assert img.size == (6, 4), n
        for y, row in enumerate(PICTURE):
            for x, c in enumerate(row):
                assert close(img.getpixel((x, y)), c, 7), (n, x, y, img.getpixel((x, y)), c)


def test_files_made_elsewhere_load_with_their_palette(make_game):
    """An 8-bit image written by Pillow: its pixels come back, and its palette
    becomes LastBitmapPalette (components 0 to 63); LoadPalette gives the same
    palette without touching LastBitmapPalette."""
    img = Image.new("P", (4, 2))
    pal = [0] * 768
    for i, c in enumerate([(0, 0, 0), (252, 0, 0), (0, 252, 0), (0, 0, 252), (100, 148, 200)]):
        pal[i * 3:i * 3 + 3] = c
    img.putpalette(pal)
    img.putdata([1, 2, 3, 4, 4, 3, 2, 1])
    files = {}
    for name, fmt in (("pic.bmp", "BMP"), ("pic.pcx", "PCX"), ("pic.tga", "TGA")):
        buf = io.BytesIO()
        img.save(buf, fmt)
        files[name] = buf.getvalue()
    body = """
    var out = {first: Array.prototype.slice.call(new Uint8Array(LastBitmapPalette())).every(function (v) { return v == 0; }),
               size: LastBitmapPalette().byteLength};
    var lp = LoadPalette('pic.pcx');
    out.lp = lp && Array.prototype.slice.call(new Uint8Array(lp), 0, 24);
    out.untouched = new Uint8Array(LastBitmapPalette())[5] == 0;
    ['pic.bmp', 'pic.pcx', 'pic.tga'].forEach(function (n) {
      var b = LoadBitmap(n);
      var p = new Uint8Array(LastBitmapPalette());
      var px = [];
      for (var x = 0; x < 4; x++) px.push(GetPixel(b, x, 0));
      out[n] = {px: px, pal: Array.prototype.slice.call(p, 0, 24)};
    });
    out.nopal = [LoadPalette('missing.pcx'), LoadPalette(7), LoadPalette('pic.jpg')];
    done(out);
    """
    got, _ = run_js(make_game, body, 8, files=files)
    want_pal = [0, 0, 0, 0, 63, 0, 0, 0, 0, 63, 0, 0, 0, 0, 63, 0, 25, 37, 50, 0]
    assert got["first"] and got["size"] == 1024
    assert got["lp"][:3] == want_pal[:3] and [got["lp"][i] for i in (4, 9, 14, 16, 17, 18)] == [63, 63, 63, 25, 37, 50]
    assert got["untouched"]
    for n in ("pic.bmp", "pic.pcx", "pic.tga"):
        pal = got[n]["pal"]
        assert [pal[i] for i in (4, 9, 14, 16, 17, 18)] == [63, 63, 63, 25, 37, 50], n
        assert got[n]["px"] == [1, 2, 3, 4], n
    assert got["nopal"] == [None, None, None]


def test_saving_at_depth_8_writes_the_current_palette(make_game):
    body = """
    var pal = Uint8Array.allocPlain(1024);
    pal[4] = 63; pal[9] = 63; pal[14] = 63; pal[16] = 10; pal[17] = 20; pal[18] = 30;
    SetPalette(pal);
    var b = CreateBitmap(4, 1);
    for (var i = 0; i < 4; i++) PutPixel(b, i, 0, i + 1);
    SaveBitmap('p.bmp', b); SaveBitmap('p.pcx', b);
    done(0);
    """
    _, g = run_js(make_game, body, 8)
    for n in ("p.bmp", "p.pcx"):
        img = Image.open(g.path(n)).convert("RGB")
        got = [img.getpixel((x, 0)) for x in range(4)]
        want = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (41, 81, 121)]
        assert all(close(a, b, 4) for a, b in zip(got, want)), (n, got)


def ilbm(width, height, pixels, palette):
    """An uncompressed 8-plane IFF ILBM picture (pixels: rows of indices,
    palette: 256 (r, g, b) of 0 to 255)."""
    import struct
    row_bytes = (width + 15) // 16 * 2
    body = bytearray()
    for row in pixels:
        for plane in range(8):
            bits = bytearray(row_bytes)
            for x, v in enumerate(row):
                if v >> plane & 1:
                    bits[x // 8] |= 0x80 >> (x % 8)
            body += bits
    bmhd = struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, 8, 0, 0, 0, 0, 1, 1, width, height)
    cmap = bytes(c for rgb in palette for c in rgb)

    def chunk(tag, data):
        pad = b"\0" if len(data) % 2 else b""
        return tag + struct.pack(">I", len(data)) + data + pad
    form = b"ILBM" + chunk(b"BMHD", bmhd) + chunk(b"CMAP", cmap) + chunk(b"BODY", bytes(body))
    return b"FORM" + struct.pack(">I", len(form)) + form


def test_lbm_loads_but_is_never_written(make_game):
    palette = [(0, 0, 0)] * 256
    palette[1], palette[2], palette[3] = (252, 0, 0), (0, 252, 0), (100, 148, 200)
    pixels = [[1, 2, 3, 0, 1], [3, 3, 2, 2, 1]]
    body = """
    var out = {};
    ['pic.lbm', 'PIC.LBM'].forEach(function (n) {
      var b = LoadBitmap(n), p = new Uint8Array(LastBitmapPalette()), px = [];
      if (b) for (var y = 0; y < 2; y++) for (var x = 0; x < 5; x++) px.push(GetPixel(b, x, y));
      out[n] = {size: b && b.w + 'x' + b.h, px: px, pal: [p[4], p[9], p[12], p[13], p[14]]};
    });
    SaveBitmap('out.lbm', LoadBitmap('pic.lbm'));
    done(out);
    """
    data = ilbm(5, 2, pixels, palette)
    got, g = run_js(make_game, body, 8, files={"pic.lbm": data, "PIC.LBM": data})
    for n in ("pic.lbm", "PIC.LBM"):
        assert got[n] == {"size": "5x2", "px": [v for row in pixels for v in row],
                          "pal": [63, 63, 25, 37, 50]}, n
    assert not g.path("out.lbm").exists()
