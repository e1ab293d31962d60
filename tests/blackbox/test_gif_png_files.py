"""GIF and PNG files through LoadBitmap and SaveBitmap, seen from scripts:
pictures made by Pillow and ImageMagick load with the right colours at
colour depths 8, 16 and 32 (interlaced GIFs with their rows in place), and the files that scripts save read back in Pillow and giftext.
Red and blue are checked apart at every depth: Allegro's 32-bit layout is not
always red in bits 16-23."""

import io
import json
import subprocess

import pytest

import harness

PRELUDE = """
var RESULT = {};
function done() { Cout('RESULT ' + JSON.stringify(RESULT)); Quit(); }
"""

# A picture of distinct colours, red and blue among them.
COLOURS = [(255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255),
           (10, 20, 30), (200, 100, 50), (0, 0, 0), (128, 0, 255)]
W, H = 8, 5


def picture():
    from PIL import Image
    img = Image.new("RGB", (W, H))
    img.putdata([COLOURS[(x + 3 * y) % len(COLOURS)] for y in range(H) for x in range(W)])
    return img


def encoded(img, fmt, **kw):
    out = io.BytesIO()
    img.save(out, fmt, **kw)
    return out.getvalue()


def as_gif(img, **kw):
    """The picture as a GIF with an adaptive palette, and its pixels as
    Pillow reads them back (the independent reference)."""
    from PIL import Image
    data = encoded(img.convert("P", palette=Image.ADAPTIVE, colors=256), "GIF", **kw)
    ref = Image.open(io.BytesIO(data)).convert("RGB")
    return data, [list(ref.getpixel((x, y))) for y in range(ref.size[1]) for x in range(ref.size[0])]


def run_script(make_game, body, depth, files=None):
    cfg = harness.config_text({"gfx": {"color_depth": depth}})
    g = make_game(main_js=PRELUDE + body, config=cfg, files=files)
    r = g.run()
    return harness.result(r), r


# Compares every pixel of a loaded bitmap with MakeCol of the expected colour
# (at depth 8, with the index's colour in the loader's palette).
CHECK = """
function check(name, expect, w, h) {
  var b = LoadBitmap(name);
  if (b === null) return 'null';
  if (b.w != w || b.h != h) return 'size ' + b.w + 'x' + b.h;
  var bad = [];
  for (var y = 0; y < h; y++)
    for (var x = 0; x < w; x++) {
      var c = expect[y * w + x];
      var got = GetPixel(b, x, y);
      if (DEPTH == 8) {
        var pal = new Uint8Array(LastBitmapPalette());
        var r = pal[4 * got] * 255 / 63, g = pal[4 * got + 1] * 255 / 63, bl = pal[4 * got + 2] * 255 / 63;
        if (Math.abs(r - c[0]) > 5 || Math.abs(g - c[1]) > 5 || Math.abs(bl - c[2]) > 5)
          bad.push([x, y, got, [r, g, bl]]);
      } else if (got != MakeCol(c[0], c[1], c[2])) {
        bad.push([x, y, got, MakeCol(c[0], c[1], c[2])]);
      }
    }
  return bad.length ? bad.slice(0, 5) : 'ok';
}
"""


@pytest.mark.parametrize("depth", [16, 32])
def test_load_gif_and_png_exact_colours(make_game, depth):
    img = picture()
    expect = [list(img.getpixel((x, y))) for y in range(H) for x in range(W)]
    gif, gif_expect = as_gif(img)
    files = {"p.gif": gif, "p.png": encoded(img, "PNG")}
    body = "var DEPTH = %d;\n%s\nvar E = %s;\nvar G = %s;\n" % (depth, CHECK, json.dumps(expect),
                                                           json.dumps(gif_expect)) + """
RESULT.gif = check('p.gif', G, %d, %d);
RESULT.png = check('p.png', E, %d, %d);
RESULT.missing = LoadBitmap('nothing.gif') === null && LoadBitmap('nothing.png') === null;
done();
""" % (W, H, W, H)
    got, _ = run_script(make_game, body, depth, files)
    assert got == {"gif": "ok", "png": "ok", "missing": True}


def test_load_gif_at_depth_8_uses_the_gif_palette(make_game):
    gif, expect = as_gif(picture())
    body = "var DEPTH = 8;\n%s\nvar E = %s;\n" % (CHECK, json.dumps(expect)) + """
RESULT.gif = check('p.gif', E, %d, %d);
done();
""" % (W, H)
    got, _ = run_script(make_game, body, 8, {"p.gif": gif})
    assert got == {"gif": "ok"}


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_interlaced_imagemagick_gif_rows_in_place(make_game, tmp_path, depth):
    # A vertical ramp of 20 rows, interlaced by ImageMagick: row y must load
    # at row y, whatever order the file stores it in.
    src = tmp_path / "ramp.gif"
    subprocess.run(["/usr/bin/convert", "-size", "3x20", "gradient:red-blue", "-interlace", "GIF", str(src)],
                   check=True)
    from PIL import Image
    ref = Image.open(src).convert("RGB")
    assert ref.size == (3, 20)
    expect = [list(ref.getpixel((x, y))) for y in range(20) for x in range(3)]
    body = "var DEPTH = %d;\n%s\nvar E = %s;\n" % (depth, CHECK, json.dumps(expect)) + """
RESULT.gif = check('ramp.gif', E, 3, 20);
done();
"""
    got, _ = run_script(make_game, body, depth, {"ramp.gif": src.read_bytes()})
    assert got == {"gif": "ok"}


@pytest.mark.parametrize("depth", [16, 32])
def test_saved_gif_and_png_read_back_by_pillow_and_giftext(make_game, depth):
    # Blocks of 8 x 8 pixels per colour: enough samples for the quantiser
    # to settle on the colours.
    body = "var C = %s;\n" % json.dumps(COLOURS) + """
var b = CreateBitmap(%d, %d);
for (var y = 0; y < b.h; y++)
  for (var x = 0; x < b.w; x++) {
    var c = C[((x >> 3) + 3 * (y >> 3)) %% C.length];
    PutPixel(b, x, y, MakeCol(c[0], c[1], c[2]));
  }
SaveBitmap('out.gif', b);
SaveBitmap('out.png', b);
RESULT.saved = true;
done();
""" % (8 * W, 8 * H)
    got, r = run_script(make_game, body, depth)
    assert got == {"saved": True}
    assert r.exists("out.gif") and r.exists("out.png")
    from PIL import Image
    want = picture().resize((8 * W, 8 * H), Image.NEAREST)
    gif_bytes = r.read_bytes("out.gif")
    assert gif_bytes[:6] == b"GIF89a" and gif_bytes[-1:] == b"\x3b"
    gif = Image.open(io.BytesIO(gif_bytes))
    assert getattr(gif, "n_frames", 1) == 1
    assert gif.info.get("loop") == 0
    assert len(gif.getpalette()) // 3 == 256
    gif_rgb = gif.convert("RGB")
    png = Image.open(io.BytesIO(r.read_bytes("out.png")))
    assert png.mode == "RGB"
    tol = 0 if depth == 32 else 8
    for y in range(8 * H):
        for x in range(8 * W):
            w = want.getpixel((x, y))
            g = gif_rgb.getpixel((x, y))
            p = png.getpixel((x, y))
            assert all(abs(a - b) <= 12 for a, b in zip(g, w)), ("gif", x, y, g, w)
            assert all(abs(a - b) <= tol for a, b in zip(p, w)), ("png", x, y, p, w)
    text = subprocess.run(["giftext", str(r.path("out.gif"))], capture_output=True, text=True, check=True).stdout
    assert text.count("Image #") == 1
    assert "DelayTime: 0" in text
