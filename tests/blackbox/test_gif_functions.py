"""The GIF script functions seen from scripts: animations recorded with
GifCapStart, GifCapFrame and GifCapEnd read back by Pillow and giftext (frame
count, delays, loop block, pixels), DrawGifFrame playing a GIF held in a plain
buffer, GetGifDelays, and the values that must do nothing: forged, finished
and foreign capture handles, wrong bitmaps, corrupt GIF buffers."""

import io
import json
import subprocess

import pytest

import harness

PRELUDE = """
var RESULT = {};
function done() { Cout('RESULT ' + JSON.stringify(RESULT)); Quit(); }
function plain(bytes) {
  var b = Uint8Array.allocPlain(bytes.length);
  for (var i = 0; i < bytes.length; i++) b[i] = bytes[i];
  return b;
}
function raises(f) {
  try { f(); return 'no error'; } catch (e) { return e.name; }
}
"""

RED, GREEN, BLUE, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (0, 0, 0)


def run_script(make_game, body, depth=32, files=None, screen=None):
    gfx = {"color_depth": depth}
    if screen:
        gfx.update({"screen_w": screen[0], "screen_h": screen[1],
                    "window_w": screen[0], "window_h": screen[1]})
    g = make_game(main_js=PRELUDE + body, config=harness.config_text({"gfx": gfx}), files=files)
    r = g.run()
    return harness.result(r), r


def giftext(path):
    return subprocess.run(["giftext", str(path)], capture_output=True, text=True, check=True).stdout


def pillow_frames(data):
    """Frame count, loop (None without a loop block), and per frame the
    duration in ms and the composited RGB picture."""
    from PIL import GifImagePlugin, Image
    # Pillow's setting is global: put it back for the other tests of the run.
    strategy = GifImagePlugin.LOADING_STRATEGY
    GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_ALWAYS
    try:
        im = Image.open(io.BytesIO(data))
        frames = []
        for i in range(getattr(im, "n_frames", 1)):
            im.seek(i)
            im.load()
            frames.append((im.info.get("duration", 0), im.convert("RGB")))
        return len(frames), im.info.get("loop"), frames
    finally:
        GifImagePlugin.LOADING_STRATEGY = strategy


def close(a, b, tol=12):
    return all(abs(x - y) <= tol for x, y in zip(a, b))


def hand_gif(delays, w=1, h=1, trailer=True):
    """A GIF89a stream of 1 x 1 images on a w x h screen with a two-entry
    global table (black, white), one control extension per image."""
    out = bytearray(b"GIF89a") + bytes([w & 255, w >> 8, h & 255, h >> 8, 0xF0, 0, 0])
    out += bytes([0, 0, 0, 255, 255, 255])
    for i, d in enumerate(delays):
        out += bytes([0x21, 0xF9, 4, 0, d & 255, (d >> 8) & 255, 0, 0])
        out += bytes([0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0])
        code = 4 | ((i & 1) << 3) | (5 << 6)      # clear, index, end at 3 bits
        out += bytes([2, 2, code & 255, code >> 8, 0])
    if trailer:
        out += b"\x3b"
    return bytes(out)


# Four quadrants of a 16 x 12 picture; frame k turns the colours by k.
QUADRANTS = [RED, GREEN, BLUE, WHITE]
QW, QH = 48, 32


def quadrant_colour(k, x, y):
    q = (1 if x >= QW // 2 else 0) + (2 if y >= QH // 2 else 0)
    return QUADRANTS[(q + k) % 4]


DRAW_QUADRANTS = """
var Q = %s;
function drawFrame(b, k) {
  // Drawn at the current depth and blitted over, so a 32-bit bitmap gets
  // the colours whatever the screen's depth.
  var src = CreateBitmap(b.w, b.h);
  for (var q = 0; q < 4; q++) {
    var c = Q[(q + k) %% 4], x = (q & 1) * b.w / 2, y = (q >> 1) * b.h / 2;
    RectFill(src, x, y, x + b.w / 2 - 1, y + b.h / 2 - 1, MakeCol(c[0], c[1], c[2]));
  }
  Blit(src, b, 0, 0, 0, 0, b.w, b.h);
}
""" % json.dumps(QUADRANTS)


@pytest.mark.parametrize("depth", [16, 32])
def test_capture_reads_back_in_pillow_and_giftext(make_game, depth):
    body = DRAW_QUADRANTS + """
var h = GifCapStart('anim.gif', {width: %d, height: %d, fps: 25, repeat: 2, numColors: 256});
RESULT.type = typeof h;
var b = CreateBitmapEx(32, %d, %d);
for (var k = 0; k < 3; k++) { drawFrame(b, k); GifCapFrame(h, b); }
if (DEPTH == 32) {
  // The bitmap keeps the last frame drawn (blue, white, red, green).
  RESULT.kept = [GetPixel(b, 0, 0) == MakeCol(0, 0, 255), GetPixel(b, b.w - 1, 0) == MakeCol(255, 255, 255),
                 GetPixel(b, 0, b.h - 1) == MakeCol(255, 0, 0), GetPixel(b, b.w - 1, b.h - 1) == MakeCol(0, 255, 0)];
}
GifCapEnd(h);
done();
""" % (QW, QH, QW, QH)
    got, r = run_script(make_game, "var DEPTH = %d;\n" % depth + body, depth)
    assert got["type"] == "pointer"
    if depth == 32:
        assert got["kept"] == [True] * 4
    data = r.read_bytes("anim.gif")
    assert data[:6] == b"GIF89a" and data[-1:] == b"\x3b"
    count, loop, frames = pillow_frames(data)
    assert (count, loop) == (3, 2)
    for k, (duration, img) in enumerate(frames):
        assert duration == 40, k
        for y in range(QH):
            for x in range(QW):
                want = quadrant_colour(k, x, y)
                assert close(img.getpixel((x, y)), want), (k, x, y, img.getpixel((x, y)), want)
    text = giftext(r.path("anim.gif"))
    assert text.count("Image #") == 3
    assert text.count("DelayTime: 4") == 3


def test_capture_of_the_screen_with_delta_frames(make_game):
    # 16 colours: from the third frame on, unchanged pixels are transparent
    # in the file, which Pillow composes back into the whole picture.
    body = """
var h = GifCapStart('screen.gif', {width: 32, height: 16, fps: 30, repeat: -1, numColors: 16});
for (var k = 0; k < 5; k++) {
  ClearToColor(screen, MakeCol(0, 0, 255));
  RectFill(screen, 0, 0, 3, 3, MakeCol(255, 255, 255));
  RectFill(screen, 4, 4, 7, 7, MakeCol(255, 0, 0));
  RectFill(screen, 4 * k, 8, 4 * k + 3, 11, MakeCol(0, 255, 0));
  GifCapFrame(h, screen);
}
GifCapEnd(h);
done();
"""
    _, r = run_script(make_game, body, 32, screen=(32, 16))
    data = r.read_bytes("screen.gif")
    count, loop, frames = pillow_frames(data)
    assert (count, loop) == (5, None)
    assert [d for d, _ in frames] == [30, 30, 30, 40, 30]
    assert b"NETSCAPE2.0" not in data
    for k, (_, img) in enumerate(frames):
        for y in range(16):
            for x in range(32):
                want = BLUE
                if x < 4 and y < 4:
                    want = WHITE
                elif 4 <= x < 8 and 4 <= y < 8:
                    want = RED
                elif 4 * k <= x < 4 * k + 4 and 8 <= y < 12:
                    want = GREEN
                assert close(img.getpixel((x, y)), want, 20), (k, x, y, img.getpixel((x, y)), want)


# Colours of a 32-bit bitmap, set as pixel values in the library's 32-bit
# layout for the display's depth, which the script finds from pure colours
# blitted over.
TWICE = [(200, 30, 10), (10, 30, 200), (48, 160, 80), WHITE, BLACK, (128, 128, 128), (200, 30, 10), (240, 200, 40)]


@pytest.mark.parametrize("depth", [8, 16, 32])
def test_capture_leaves_the_bitmap_as_drawn(make_game, depth):
    # The same bitmap captured twice without redrawing: it reads back as
    # drawn after each capture, both frames show its colours, and the file is
    # byte for byte the one made by drawing the picture afresh before each
    # frame. At depth 32 the screen itself, captured three times, likewise.
    body = """
function shift(r, g, bl) {
  var src = CreateBitmap(1, 1), t = CreateBitmapEx(32, 1, 1);
  PutPixel(src, 0, 0, MakeCol(r, g, bl));
  Blit(src, t, 0, 0, 0, 0, 1, 1);
  for (var s = 0; s < 32; s += 8) if (((GetPixel(t, 0, 0) >> s) & 255) == 255) return s;
  return -1;
}
var RS = shift(255, 0, 0), GS = shift(0, 255, 0), BS = shift(0, 0, 255);
RESULT.shifts = [RS, GS, BS];
var C = %s.map(function (c) { return c[0] << RS | c[1] << GS | c[2] << BS; });
// Colour i fills columns 2i and 2i + 1, so the quantiser sees each often.
var b = CreateBitmapEx(32, 16, 8);
function draw() { for (var i = 0; i < 8; i++) RectFill(b, 2 * i, 0, 2 * i + 1, 7, C[i]); }
function read(bmp) { var p = []; for (var i = 0; i < 8; i++) p.push(GetPixel(bmp, 2 * i + (i & 1), i) & 0xffffff); return p; }
var opts = {width: 16, height: 8, fps: 10, numColors: 256};
draw();
var h = GifCapStart('twice.gif', opts);
GifCapFrame(h, b); RESULT.after1 = read(b);
GifCapFrame(h, b); RESULT.after2 = read(b);
GifCapEnd(h);
var f = GifCapStart('fresh.gif', opts);
draw(); GifCapFrame(f, b);
draw(); GifCapFrame(f, b);
GifCapEnd(f);
RESULT.want = C;
if (DEPTH == 32) {
  var shown = [MakeCol(200, 30, 10), MakeCol(10, 30, 200), MakeCol(255, 255, 255)];
  ClearToColor(screen, shown[0]);
  RectFill(screen, 0, 0, 5, 7, shown[1]);
  RectFill(screen, 12, 4, 15, 7, shown[2]);
  var s = GifCapStart('screen.gif', opts);
  for (var k = 0; k < 3; k++) GifCapFrame(s, screen);
  GifCapEnd(s);
  RESULT.screen = [GetPixel(screen, 0, 0) == shown[1], GetPixel(screen, 8, 0) == shown[0],
                   GetPixel(screen, 15, 7) == shown[2]];
}
done();
""" % json.dumps(TWICE)
    got, r = run_script(make_game, "var DEPTH = %d;\n" % depth + body, depth, screen=(16, 8))
    assert sorted(got["shifts"]) == [0, 8, 16], got["shifts"]
    assert got["after1"] == got["want"] and got["after2"] == got["want"]
    twice = r.read_bytes("twice.gif")
    assert twice == r.read_bytes("fresh.gif")
    count, _, frames = pillow_frames(twice)
    assert count == 2
    for k, (_, img) in enumerate(frames):
        for i, want in enumerate(TWICE):
            for y in range(8):
                got_px = img.getpixel((2 * i + (y & 1), y))
                assert close(got_px, want, 6), (k, i, y, got_px, want)
    if depth == 32:
        assert got["screen"] == [True] * 3
        count, _, frames = pillow_frames(r.read_bytes("screen.gif"))
        assert count == 3
        for _, img in frames:
            for (x, y), want in zip([(0, 0), (8, 0), (15, 7)], [(10, 30, 200), (200, 30, 10), WHITE]):
                assert close(img.getpixel((x, y)), want, 6), (x, y, img.getpixel((x, y)), want)


def test_ended_handles_never_reach_a_later_capture(make_game):
    # Records of ended captures are not handed out again: an ended handle
    # given back to GifCapFrame or GifCapEnd does nothing, whichever capture
    # is open meanwhile.
    body = """
var opts = {width: 2, height: 2, fps: 10, numColors: 256};
var keep = CreateBitmapEx(32, 2, 2), other = CreateBitmapEx(32, 2, 2);
ClearToColor(keep, 0xc81e0a);
ClearToColor(other, 0x00ff00);
var ended = [];
for (var i = 0; i < 20; i++) {
  var h = GifCapStart('old' + i + '.gif', opts);
  GifCapFrame(h, keep);
  GifCapEnd(h);
  ended.push(h);
}
// A is ended while B is open; C starts after.
var a = GifCapStart('a.gif', opts), b = GifCapStart('b.gif', opts);
GifCapFrame(a, keep);
GifCapEnd(a);
ended.push(a);
var c = GifCapStart('c.gif', opts);
RESULT.reused = ended.filter(function (h) { return h === b || h === c; }).length;
GifCapFrame(b, keep);
GifCapFrame(c, keep);
for (var i = 0; i < ended.length; i++) { GifCapFrame(ended[i], other); GifCapEnd(ended[i]); GifCapFrame(ended[i], other); }
GifCapFrame(b, keep);
GifCapFrame(c, keep);
GifCapEnd(c);
GifCapFrame(b, keep);
GifCapEnd(b);
done();
"""
    got, r = run_script(make_game, body)
    assert got == {"reused": 0}
    for name, frames in [("b.gif", 3), ("c.gif", 2), ("a.gif", 1)] + [("old%d.gif" % i, 1) for i in range(20)]:
        data = r.read_bytes(name)
        assert data[-1:] == b"\x3b", name
        count, _, pics = pillow_frames(data)
        assert count == frames, name
        assert all(close(img.getpixel((1, 1)), (200, 30, 10)) for _, img in pics), name


def test_capture_start_refusals(make_game):
    body = """
var S = {width: 4, height: 4, fps: 10};
RESULT.no_fps = GifCapStart('nofps.gif', {width: 4, height: 4});
RESULT.fps0 = GifCapStart('fps0.gif', {width: 4, height: 4, fps: 0});
RESULT.fps_negative = GifCapStart('fpsneg.gif', {width: 4, height: 4, fps: -25});
RESULT.fps_string = GifCapStart('fpsstr.gif', {width: 4, height: 4, fps: '10'});
RESULT.no_size = GifCapStart('nosize.gif', {fps: 10});
RESULT.name_number = GifCapStart(5, S);
RESULT.options_number = GifCapStart('optnum.gif', 5);
RESULT.options_undefined = raises(function () { GifCapStart('optundef.gif'); });
RESULT.options_null = raises(function () { GifCapStart('optnull.gif', null); });
RESULT.no_folder = GifCapStart('nodir/x.gif', S);
// An option whose getter throws: the error reaches the script, nothing is made.
RESULT.getter = raises(function () {
  GifCapStart('getter.gif', {width: 4, height: 4, get fps() { throw new RangeError('no'); }});
});
done();
"""
    got, r = run_script(make_game, body)
    assert got == {"no_fps": None, "fps0": None, "fps_negative": None, "fps_string": None,
                   "no_size": None, "name_number": None, "options_number": None,
                   "options_undefined": "TypeError", "options_null": "TypeError",
                   "no_folder": None, "getter": "RangeError"}
    assert "Error: Could not WriteGif to nodir/x.gif" in r.lines
    for name in ["nofps.gif", "fps0.gif", "fpsneg.gif", "fpsstr.gif", "nosize.gif", "optnum.gif",
                 "optundef.gif", "optnull.gif", "getter.gif", "5"]:
        assert not r.exists(name), name


def test_bad_handles_and_wrong_bitmaps_do_nothing(make_game):
    body = """
var good = CreateBitmapEx(32, 4, 4);
ClearToColor(good, 0x808080);
var h = GifCapStart('one.gif', {width: 4, height: 4, fps: 10, numColors: 256});
GifCapFrame(h, good);
var wide = CreateBitmapEx(32, 8, 4);
var wrong = [CreateBitmapEx(16, 4, 4), CreateBitmapEx(8, 4, 4), CreateBitmapEx(32, 5, 4),
             CreateBitmapEx(32, 4, 3), CreateSubBitmap(wide, 0, 0, 4, 4), {}, 5, 'x',
             {ptr: good.ptr}];
for (var i = 0; i < wrong.length; i++) GifCapFrame(h, wrong[i]);
var handles = [null, 5, 'x', {}, good, good.ptr, [h], true];
for (var i = 0; i < handles.length; i++) { GifCapFrame(handles[i], good); GifCapEnd(handles[i]); }
RESULT.frame_undefined = raises(function () { GifCapFrame(h, undefined); });
RESULT.frame_null = raises(function () { GifCapFrame(h, null); });
RESULT.bad_handle_first = raises(function () { GifCapFrame(5); });
GifCapEnd(h);
GifCapEnd(h);
GifCapFrame(h, good);
// A capture that only ever saw wrong bitmaps: header and trailer alone.
var e = GifCapStart('empty.gif', {width: 4, height: 4, fps: 10, numColors: 64});
for (var i = 0; i < wrong.length; i++) GifCapFrame(e, wrong[i]);
GifCapEnd(e);
done();
"""
    got, r = run_script(make_game, body)
    assert got == {"frame_undefined": "TypeError", "frame_null": "TypeError",
                   "bad_handle_first": "TypeError"}
    data = r.read_bytes("one.gif")
    assert data[-1:] == b"\x3b"
    count, _, frames = pillow_frames(data)
    assert count == 1
    assert close(frames[0][1].getpixel((0, 0)), (128, 128, 128))
    assert giftext(r.path("one.gif")).count("Image #") == 1
    assert r.read_bytes("empty.gif") == b"GIF89a\x04\x00\x04\x00\xf6\x00\x00\x3b"


def test_captures_open_at_once_and_one_never_ended(make_game):
    # The capture still open at quit is never finished: its frames are in the
    # file, its trailer is not, and the run ends cleanly.
    body = """
var a = GifCapStart('a.gif', {width: 2, height: 2, fps: 50, numColors: 256});
var b = GifCapStart('b.gif', {width: 3, height: 1, fps: 1, numColors: 256, repeat: 7});
RESULT.distinct = a !== b;
var ba = CreateBitmapEx(32, 2, 2), bb = CreateBitmapEx(32, 3, 1);
for (var k = 0; k < 4; k++) {
  ClearToColor(ba, k * 0x101010); GifCapFrame(a, ba);
  ClearToColor(bb, k * 0x202020); GifCapFrame(b, bb);
  GifCapFrame(a, bb);   // another capture's size: nothing
}
GifCapEnd(a);
done();
"""
    got, r = run_script(make_game, body)
    assert got == {"distinct": True}
    a = r.read_bytes("a.gif")
    assert a[-1:] == b"\x3b"
    count, _, frames = pillow_frames(a)
    assert count == 4 and [d for d, _ in frames] == [20] * 4
    b = r.read_bytes("b.gif")
    assert b[-1:] != b"\x3b"
    assert b.count(b"\x21\xf9\x04") == 4


def draw_frames_gif():
    """A Pillow animation of 8 x 6 whose later frames are stored as cut-out
    rectangles with transparency, and its frames as Pillow composes them."""
    from PIL import Image
    pics = []
    for k in range(3):
        img = Image.new("RGB", (8, 6), BLUE)
        for x in range(8):
            img.putpixel((x, 0), WHITE)
        img.putpixel((2 + k, 3), RED)
        img.putpixel((1, 1 + k), GREEN)
        pics.append(img)
    out = io.BytesIO()
    pics[0].save(out, "GIF", save_all=True, append_images=pics[1:], duration=[100, 200, 300],
                 loop=0, disposal=1, optimize=False)
    data = out.getvalue()
    _, _, frames = pillow_frames(data)
    return data, [img for _, img in frames]


def test_draw_gif_frame_plays_the_animation(make_game):
    data, frames = draw_frames_gif()
    expect = [[list(img.getpixel((x, y))) for y in range(6) for x in range(8)] for img in frames]
    body = """
var G = plain(%s), E = %s;
function differs(b, e) {
  var bad = [];
  for (var y = 0; y < 6; y++)
    for (var x = 0; x < 8; x++) {
      var c = e[y * 8 + x];
      if (GetPixel(b, x, y) != MakeCol(c[0], c[1], c[2])) bad.push([x, y]);
    }
  return bad.slice(0, 4);
}
function picture(b) {
  var p = [];
  for (var y = 0; y < b.h; y++) for (var x = 0; x < b.w; x++) p.push(GetPixel(b, x, y));
  return p.join();
}
var b = CreateBitmap(8, 6);
ClearToColor(b, MakeCol(1, 2, 3));
RESULT.frames = [];
for (var k = 0; k < 3; k++) { DrawGifFrame(b, G, k); RESULT.frames.push(differs(b, E[k])); }
var before = picture(b);
DrawGifFrame(b, G, 3);
DrawGifFrame(b, G, -1);
DrawGifFrame(b, G, 1e12);
DrawGifFrame(b, new Uint8Array(G), 0);   // a typed array is no plain buffer
DrawGifFrame(b, plain([]), 0);
DrawGifFrame(b, 'GIF89a', 0);
DrawGifFrame({}, G, 0);
RESULT.unchanged = picture(b) == before;
RESULT.undefined_bitmap = raises(function () { DrawGifFrame(undefined, G, 0); });
done();
""" % (json.dumps(list(data)), json.dumps(expect))
    got, _ = run_script(make_game, body)
    assert got == {"frames": [[], [], []], "unchanged": True, "undefined_bitmap": "TypeError"}


def test_get_gif_delays(make_game):
    from PIL import Image
    out = io.BytesIO()
    pics = [Image.new("RGB", (4, 4), c) for c in (RED, GREEN, BLUE)]
    pics[0].save(out, "GIF", save_all=True, append_images=pics[1:], duration=[100, 200, 300])
    three = out.getvalue()
    one = io.BytesIO()
    pics[0].save(one, "GIF", duration=70)
    long_gif = hand_gif([i % 500 for i in range(1500)])
    body = """
var three = plain(%s), one = plain(%s), many = plain(%s), cut = plain(%s);
RESULT.three = GetGifDelays(three);
RESULT.one = GetGifDelays(one);
var m = GetGifDelays(many);
RESULT.many = [m.length, m[0], m[499], m[500], m[1023]];
RESULT.cut = GetGifDelays(cut);
RESULT.not_gif = GetGifDelays(plain([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]));
RESULT.header_only = GetGifDelays(plain([71, 73, 70, 56, 57, 97, 1, 0, 1, 0, 0, 0, 0, 59]));
RESULT.empty = GetGifDelays(plain([]));
RESULT.string = GetGifDelays('GIF89a');
RESULT.typed = GetGifDelays(new Uint8Array(three));
RESULT.missing = GetGifDelays();
done();
""" % (json.dumps(list(three)), json.dumps(list(one.getvalue())), json.dumps(list(long_gif)),
       json.dumps(list(hand_gif([5, 6, 7])[:-9])))
    got, _ = run_script(make_game, body)
    assert got == {"three": [10, 20, 30], "one": [7], "many": [1024, 0, 499, 0, 23],
                   "cut": [5, 6], "not_gif": [], "header_only": [], "empty": None,
                   "string": None, "typed": None, "missing": None}


def test_corrupt_gif_buffers_never_crash(make_game):
    # Every prefix of a real animation, and the animation with bytes spoilt
    # here and there, through both functions.
    data, _ = draw_frames_gif()
    spoilt = []
    for step in (7, 13, 29):
        d = bytearray(data)
        for i in range(13, len(d), step):
            d[i] ^= 0xA5
        spoilt.append(list(d))
    body = """
var G = %s, S = %s;
var b = CreateBitmap(8, 6), counts = [];
for (var n = 0; n <= G.length; n++) {
  var p = plain(G.slice(0, n));
  counts.push(GetGifDelays(p) === null ? -1 : GetGifDelays(p).length);
  for (var k = 0; k < 3; k++) DrawGifFrame(b, p, k);
}
for (var i = 0; i < S.length; i++) {
  var p = plain(S[i]);
  GetGifDelays(p);
  for (var k = 0; k < 4; k++) DrawGifFrame(b, p, k);
}
RESULT.first = counts[0];
RESULT.whole = counts[G.length];
done();
""" % (json.dumps(list(data)), json.dumps(spoilt))
    got, _ = run_script(make_game, body)
    assert got == {"first": -1, "whole": 3}


def test_captured_file_through_read_file(make_game):
    # The usual path: a GIF the script recorded, read back with ReadFile.
    body = """
function shade(v) { v &= 0xffffff; return v == 0 ? 'black' : v > 0xf0f0f0 && (v & 0xf0f0f0) == 0xf0f0f0 ? 'white' : v; }
if (typeof ReadFile('main.js') !== 'object') { RESULT.skip = true; done(); } else {
var h = GifCapStart('rec.gif', {width: 2, height: 2, fps: 30, numColors: 256});
var b = CreateBitmapEx(32, 2, 2), shown = CreateBitmap(2, 2);
for (var k = 0; k < 4; k++) {
  ClearToColor(b, 0); PutPixel(b, k & 1, k >> 1, 0xffffff); GifCapFrame(h, b);
}
GifCapEnd(h);
var data = ReadFile('rec.gif');
RESULT.delays = GetGifDelays(data);
DrawGifFrame(shown, data, 2);
RESULT.frame2 = [shade(GetPixel(shown, 0, 1)), shade(GetPixel(shown, 1, 1)), shade(GetPixel(shown, 0, 0))];
done();
}
"""
    got, _ = run_script(make_game, body)
    if got.get("skip"):
        pytest.skip("ReadFile is not built yet")
    assert got == {"delays": [3, 3, 3, 4], "frame2": ["white", "black", "black"]}


def test_restart_leaves_an_open_capture_unfinished(make_game):
    # Destroying the heap finishes nothing; the new heap records as usual.
    body = """
function Loop() {}
var b = CreateBitmapEx(32, 2, 2);
ClearToColor(b, 0xffffff);
if (!FileExists('first.gif')) {
  var e = GifCapStart('ended.gif', {width: 2, height: 2, fps: 10, numColors: 256});
  GifCapEnd(e);
  var h = GifCapStart('first.gif', {width: 2, height: 2, fps: 10, numColors: 256});
  GifCapFrame(h, b);
  Restart();
} else {
  // The new heap's captures may take the memory of the old heap's ended ones.
  for (var i = 0; i < 3; i++) {
    var h2 = GifCapStart('second' + i + '.gif', {width: 2, height: 2, fps: 10, numColors: 256});
    GifCapFrame(h2, b);
    GifCapEnd(h2);
    GifCapEnd(h2);
  }
  RESULT.second = true;
  done();
}
"""
    got, r = run_script(make_game, body)
    assert got == {"second": True}
    first = r.read_bytes("first.gif")
    assert first[-1:] != b"\x3b" and first.count(b"\x21\xf9\x04") == 1
    assert r.read_bytes("ended.gif")[-1:] == b"\x3b"
    for i in range(3):
        second = r.read_bytes("second%d.gif" % i)
        assert second[-1:] == b"\x3b" and pillow_frames(second)[0] == 1
