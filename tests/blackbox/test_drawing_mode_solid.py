"""Drawing that is no geometric primitive stays solid in the translucent mode:
text on its background box in an image font, GIF frames drawn over a bitmap,
GIF images loaded as bitmaps and as fonts. Each is drawn once in the solid
mode and again in the translucent mode, with and without a blender (a colour
map at 8 bits) selected, at depths 8, 16 and 32; the second picture must be
the first, the run must not crash, and the primitives must still blend
afterwards. The console, drawn over the picture, is checked the same way."""

import io
import json

import pytest

import harness

# An image font in the library's layout: yellow (index 255) surrounds every
# glyph; glyphs for " ", "!" and '"'. "." is the mask colour (index 0, bright
# pink), "r" and "g" two inks, so that the library takes it for a colour font.
GLYPHS = [
    ["...", "...", "...", "...", "..."],
    ["rgr.", "r..g", "rrgg", "g..r", "g..r"],
    [".gg.", "r..r", "....", "g..g", ".rr."],
]
GLYPH_H = 5
RGB = {".": (255, 0, 255), "r": (255, 0, 0), "g": (0, 255, 0), "#": (255, 255, 0)}
INDEX = {".": 0, "r": 1, "g": 2, "#": 255}


def font_cells():
    w = 1 + sum(len(g[0]) + 1 for g in GLYPHS)
    cells = [["#"] * w for _ in range(GLYPH_H + 2)]
    x = 1
    for g in GLYPHS:
        for j, row in enumerate(g):
            for i, c in enumerate(row):
                cells[1 + j][x + i] = c
        x += len(g[0]) + 1
    return cells


def encoded(img, fmt, **kw):
    out = io.BytesIO()
    img.save(out, fmt, **kw)
    return out.getvalue()


def paletted_font():
    from PIL import Image
    cells = font_cells()
    img = Image.new("P", (len(cells[0]), len(cells)), 255)
    pal = [0] * 768
    for k, i in INDEX.items():
        pal[3 * i:3 * i + 3] = RGB[k]
    img.putpalette(pal)
    for y, row in enumerate(cells):
        for x, c in enumerate(row):
            img.putpixel((x, y), INDEX[c])
    return img


def rgb_font():
    from PIL import Image
    cells = font_cells()
    img = Image.new("RGB", (len(cells[0]), len(cells)))
    for y, row in enumerate(cells):
        for x, c in enumerate(row):
            img.putpixel((x, y), RGB[c])
    return img


def animation():
    """Two 6 x 4 frames, the second a cut-out with a transparent index."""
    from PIL import Image
    first = Image.new("RGB", (6, 4), (0, 0, 255))
    for x in range(6):
        first.putpixel((x, 1), (255, 255, 255))
    second = first.copy()
    second.putpixel((2, 2), (255, 0, 0))
    second.putpixel((4, 0), (0, 255, 0))
    return encoded(first, "GIF", save_all=True, append_images=[second], duration=[50, 50],
                   disposal=1, optimize=False)


def fixtures():
    return {
        "font.pcx": encoded(paletted_font(), "PCX"),
        "font.gif": encoded(paletted_font(), "GIF", optimize=False),
        "font.png": encoded(rgb_font(), "PNG"),
        "anim.gif": animation(),
    }


SCRIPT = """
var RESULT = {};
var DEPTH = %(depth)d, MODE = '%(mode)s', GROUP = '%(group)s';
// A 3-3-2 palette at 8 bits.
var pal = Uint8Array.allocPlain(1024);
for (var i = 0; i < 256; i++) {
  pal[4 * i] = ((i >> 5) & 7) * 9; pal[4 * i + 1] = ((i >> 2) & 7) * 9; pal[4 * i + 2] = (i & 3) * 21;
}
if (DEPTH == 8) SetPalette(pal);
var anim = ReadFile('anim.gif');
var box = DEPTH == 8 ? 3 : MakeCol(0, 0, 255), paper = MakeCol(40, 200, 120);
RESULT.box = box;

function picture(b) {
  var p = [];
  for (var y = 0; y < b.h; y++) for (var x = 0; x < b.w; x++) p.push(GetPixel(b, x, y));
  return p;
}
function page() { var b = CreateBitmap(24, 9); ClearToColor(b, paper); return b; }
function text(font, align, bg, colour) {
  var b = page();
  if (font) SetFont(font);
  SetTextAllign(align);
  SetTextBgColor(bg);
  TextOut(b, '!" !', 12, 2, colour);
  return picture(b);
}
function load_fonts() {
  return { pcx: LoadFont('font.pcx'), png: LoadFont('font.png'), gif: LoadFont('font.gif') };
}
// Fonts for the text cases are loaded in the solid mode.
var fonts = GROUP == 'text' ? load_fonts() : {};
RESULT.loaded = [];

var GROUPS = {
  text: function () {
    var out = {
      default_font_box: text(null, 0, box, paper ^ 1),   // first: no SetFont yet
      pcx_box0: text(fonts.pcx, 0, 0, -1),
      pcx_box: text(fonts.pcx, 0, box, -1),
      pcx_right: text(fonts.pcx, 1, box, -1),
      pcx_centre: text(fonts.pcx, 2, box, -1),
      gif_font_box: text(fonts.gif, 0, box, -1),
      pcx_no_box: text(fonts.pcx, 0, -1, -1),
      pcx_coloured: text(fonts.pcx, 0, box, paper ^ 1),
    };
    if (fonts.png) out.png_box = text(fonts.png, 0, box, -1);
    return out;
  },
  gif_frames: function () {
    var b = page(), first;
    DrawGifFrame(b, anim, 0);
    first = picture(b);
    DrawGifFrame(b, anim, 1);
    return { first: first, second: picture(b) };
  },
  // Loaded in the mode being tried; the fonts drawn without a box, which
  // draws only their glyphs.
  loading: function () {
    var f = load_fonts(), b = LoadBitmap('anim.gif');
    RESULT.loaded.push([f.pcx, f.png, f.gif, b].map(function (v) { return v !== null; }));
    var out = { bitmap: b && picture(b) };
    for (var k in f) if (f[k]) out[k] = text(f[k], 0, -1, -1);
    return out;
  },
};

RESULT.solid = GROUPS[GROUP]();
if (MODE == 'blender') {
  SetTruecolorBlender(0, 0, 0, 128);
  var map = CreateTransTable(pal, 128, 128, 128);   // held: dropped, it is deselected
  if (DEPTH == 8) SetColorMap(map);
}
if (MODE != 'solid') SetPrimitiveDrawingMode(1);
if (GROUP == 'text') {
  // Releasing the fonts makes the default font current again.
  currentFont = null;
  Duktape.gc(); Duktape.gc();
  fonts = load_fonts();
}
RESULT.tried = GROUPS[GROUP]();

// The script's mode is still in force for the primitives.
var dot = CreateBitmap(1, 1), white = MakeCol(255, 255, 255), black = MakeCol(0, 0, 0);
ClearToColor(dot, white);
PutPixel(dot, 0, 0, black);
RESULT.dot = [GetPixel(dot, 0, 0), white, black];
Cout('RESULT ' + JSON.stringify(RESULT));
Quit();
"""

# Text cases whose solid picture is checked besides being compared.
BOXED = ["pcx_box0", "pcx_box", "pcx_right", "pcx_centre", "gif_font_box"]
PAGE_W, PAGE_H = 24, 9
CELL_W = 4 + 4 + 3 + 4                       # the text '!" !'


def check_text_pictures(solid, box):
    # The text cell holds the two inks and the box colour, the paper lies all
    # around it; without a box the paper shows through the glyphs.
    for name in BOXED + (["png_box"] if "png_box" in solid else []):
        pic = solid[name]
        left = {"pcx_right": 12 - CELL_W, "pcx_centre": 12 - CELL_W // 2}.get(name, 12)
        inside = set()
        for y in range(PAGE_H):
            for x in range(PAGE_W):
                p = pic[y * PAGE_W + x]
                if left <= x < left + CELL_W and 2 <= y < 2 + GLYPH_H:
                    inside.add(p)
                else:
                    assert p == pic[0], (name, x, y)
        assert len(inside) == 3 and pic[0] not in inside, name
    space = 2 * PAGE_W + 12 + 8 + 1          # inside the space glyph
    assert solid["pcx_box0"][space] == 0
    assert solid["pcx_box"][space] == box
    assert solid["pcx_no_box"][space] == solid["pcx_no_box"][0]


@pytest.mark.parametrize("group", ["text", "gif_frames", "loading"])
@pytest.mark.parametrize("mode", ["solid", "no_blender", "blender"])
@pytest.mark.parametrize("depth", [8, 16, 32])
def test_drawing_stays_solid_in_the_translucent_mode(make_game, depth, mode, group):
    g = make_game(main_js=SCRIPT % {"depth": depth, "mode": mode, "group": group},
                  config=harness.config_text({"gfx": {"color_depth": depth}}), files=fixtures())
    r = g.run()
    assert r.returncode == 0, r.describe()
    got = harness.result(r)
    solid, tried = got["solid"], got["tried"]
    differ = sorted(k for k in set(solid) | set(tried) if solid.get(k) != tried.get(k))
    # At 8 bits the PNG loader's own palette puts the yellow of the glyph
    # borders elsewhere than index 255, where the library looks for them.
    png = depth != 8
    if group == "loading":
        assert got["loaded"] == [[True, png, True, True]] * 2
    assert differ == []
    if group == "text":
        assert ("png_box" in solid) == png
        check_text_pictures(solid, got["box"])
    elif group == "gif_frames":
        # The 6 x 4 frame in blue and white over the paper, then the second
        # frame's two new pixels.
        first, second = solid["first"], solid["second"]
        inside = {first[y * PAGE_W + x] for y in range(4) for x in range(6)}
        outside = {first[y * PAGE_W + x] for y in range(PAGE_H) for x in range(PAGE_W)
                   if x >= 6 or y >= 4}
        assert len(inside) == 2 and len(outside) == 1 and not inside & outside
        changed = [(i % PAGE_W, i // PAGE_W) for i in range(len(first)) if first[i] != second[i]]
        assert changed == [(4, 0), (2, 2)]

    dot, white, black = got["dot"]
    if mode == "solid":
        assert dot == black
    elif mode == "no_blender":
        assert dot == white                      # nothing to blend with: not drawn
    else:
        assert dot not in (white, black)         # blended


# The console writes its lines over the picture on the display, each on its
# background colour; the script's drawing mode must not reach it either.
CONSOLE_GAME = """
var steps = 0, map;
function Loop() {
  if (steps++ > 0) return;
  ClearToColor(screen, MakeCol(40, 200, 120));
  if (MODE == 'blender') {
    var pal = Uint8Array.allocPlain(1024);
    for (var i = 0; i < 1024; i++) pal[i] = (i * 7) & 63;
    SetTruecolorBlender(0, 0, 0, 128);
    map = CreateTransTable(pal, 128, 128, 128);
    SetColorMap(map);
  }
  if (MODE != 'solid') SetPrimitiveDrawingMode(1);
  Cout('running');
}
"""


@pytest.mark.parametrize("depth", [8, 32])
def test_console_stays_solid_in_the_translucent_mode(make_game, depth):
    config = harness.config_text({"gfx": {"color_depth": depth},
                                  "devconsole": {"enable": 1, "height": 40,
                                                 "fgcolor": 15 if depth == 8 else 0xFFFFFF},
                                  "game": {"log_to_file": "game.log"}})
    pictures = {}
    for mode in ("solid", "no_blender", "blender"):
        g = make_game(main_js="var MODE = '%s';\n" % mode + CONSOLE_GAME, config=config)
        with g.start() as running:
            running.wait_for_file("game.log", "running")
            running.press("F1")
            # The console's first rows are its background colour (black).
            pictures[mode] = running.wait_for_image(
                lambda img: img.convert("RGB").getpixel((0, 0)) == (0, 0, 0))
            assert running.alive()
            running.kill()
        # Its background, its text and the game's picture below it.
        assert len(harness.colors(pictures[mode])) >= 3, mode
    harness.assert_same_image(pictures["no_blender"], pictures["solid"], label="no blender")
    harness.assert_same_image(pictures["blender"], pictures["solid"], label="blender")
