"""Objects of the start-up data file by name: bitmaps, fonts, samples and
songs as borrowed objects that survive collections and restarts, plain data
as strings and as buffers over the data file's memory, nested data files, and
every refusal (wrong type, wrong path, over-long name part)."""

import struct
import subprocess
import wave

import pytest
from PIL import Image

import harness

PRELUDE = harness.RESULT_PRELUDE

FUNCTIONS = ["GetDataBitmap", "GetDataFont", "GetDataMIDI", "GetDataSample",
             "GetDataString", "GetDataBuffer"]


result = harness.result


def dat(folder, *args):
    subprocess.run(["dat"] + list(args), cwd=str(folder), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)


def build_datafile(folder, name="murvdata.dat"):
    """One object of every kind the functions tell apart, made with the
    library's own tool, which names each after its file (hero.bmp: HERO_BMP)."""
    src = folder / "dat-src"
    (src / "levels").mkdir(parents=True)
    img = Image.new("RGB", (5, 3), (255, 0, 0))
    img.putpixel((0, 0), (0, 0, 255))
    img.save(src / "hero.bmp")
    w = wave.open(str(src / "beep.wav"), "wb")
    w.setnchannels(1)
    w.setsampwidth(1)
    w.setframerate(11025)
    w.writeframes(bytes(range(200)))
    w.close()
    track = bytes([0, 0x90, 60, 64, 0x60, 0x80, 60, 64, 0, 0xFF, 0x2F, 0])
    (src / "song.mid").write_bytes(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96)
                                   + b"MTrk" + struct.pack(">I", len(track)) + track)
    # An 8x8 BIOS font whose "A" is a solid block.
    glyphs = bytearray(2048)
    glyphs[65 * 8:66 * 8] = b"\xff" * 8
    (src / "font.fnt").write_bytes(bytes(glyphs))
    (src / "text.txt").write_bytes(b"hello")
    (src / "zeros.bin").write_bytes(b"a\x00b\x00")
    (src / "tiles.txt").write_bytes(b"top tiles")
    (src / "levels" / "tiles.txt").write_bytes(b"TILES")
    out = str(folder / name)
    dat(src, "-a", "-t", "BMP", out, "hero.bmp")
    dat(src, "-a", "-t", "SAMP", out, "beep.wav")
    dat(src, "-a", "-t", "MIDI", out, "song.mid")
    dat(src, "-a", "-t", "FONT", out, "font.fnt")
    dat(src, "-a", "-t", "DATA", out, "text.txt", "zeros.bin", "tiles.txt")
    dat(src, "-a", "-r", "-t", "DATA", out, "levels")


@pytest.fixture
def data_game(make_game):
    def make(body):
        g = make_game(main_js=PRELUDE + body)
        build_datafile(g.dir)
        return g
    return make


DESCRIBE = """
function describe(v) {
  if (v === null) return null;
  if (typeof v === 'string') return ['string', v.split('').map(function(c) { return c.charCodeAt(0); })];
  if (Duktape.info(v).type == 7) return ['buffer', v.length];
  var o = {}; Object.keys(v).forEach(function(k) { o[k] = v[k]; });
  return ['object', typeof v.ptr, o];
}
"""

LONG = "x" * 600


@pytest.mark.parametrize("call, expected", [
    ("GetDataBitmap('hero_bmp')", ["object", "pointer", {"w": 5, "h": 3}]),
    ("GetDataBitmap('HERO_BMP')", ["object", "pointer", {"w": 5, "h": 3}]),
    ("GetDataFont('Font_Fnt')", ["object", "pointer", {}]),
    ("GetDataMIDI('song_mid')", ["object", "pointer", {}]),
    ("GetDataSample('beep_wav')", ["object", "pointer",
                                   {"bits": 8, "stereo": 0, "freq": 11025, "len": 200}]),
    ("GetDataString('text_txt')", ["string", [104, 101, 108, 108, 111]]),
    ("GetDataString('zeros_bin')", ["string", [97, 0, 98, 0]]),
    ("GetDataBuffer('zeros_bin')", ["buffer", 4]),
    ("GetDataString('tiles_txt')", ["string", list(b"top tiles")]),
    ("GetDataString('levels/tiles_txt')", ["string", list(b"TILES")]),
    ("GetDataString('LEVELS#TILES_TXT')", ["string", list(b"TILES")]),
    ("GetDataString('levels\\\\tiles_txt')", ["string", list(b"TILES")]),
    ("GetDataString('tiles_txt/levels')", None),
    ("GetDataString('levels/hero_bmp')", None),
    ("GetDataString('levels')", None),
    ("GetDataString('nothing')", None),
    ("GetDataString('')", None),
    ("GetDataFont('hero_bmp')", None),
    ("GetDataBitmap('font_fnt')", None),
    ("GetDataSample('song_mid')", None),
    ("GetDataMIDI('beep_wav')", None),
    ("GetDataBitmap(5)", None),
    ("GetDataBitmap()", None),
    ("GetDataString('%s')" % LONG, None),
    ("GetDataString('levels/%s')" % LONG, None),
    ("GetDataString('%s/tiles_txt')" % LONG, None),
    ("GetDataString('%s')" % ("a/" * 600 + "b"), None),
] + [("%s('%s')" % (f, n), None) for f in ("GetDataString", "GetDataBuffer")
     for n in ("hero_bmp", "font_fnt", "beep_wav", "song_mid", "levels")]
  + [("%s('%s')" % (f, LONG), None) for f in FUNCTIONS])
def test_lookups(data_game, call, expected):
    g = data_game(DESCRIBE + "done(describe(%s));" % call)
    assert result(g.run()) == expected


def test_without_a_data_file_everything_is_null(make_game):
    calls = ", ".join("%s('%s')" % (f, n) for f in FUNCTIONS for n in ("hero_bmp", "text_txt", "main_js"))
    g = make_game(main_js=PRELUDE + "done([%s]);" % calls)
    assert result(g.run()) == [None] * 18


def test_buffers_view_the_data_in_place(data_game):
    g = data_game("""
        var a = GetDataBuffer('text_txt'), b = GetDataBuffer('text_txt');
        a[0] = 65;
        var view = GetDataBuffer('zeros_bin').subarray(1);
        view[0] = 66;
        done([a === b, b[0], GetDataString('text_txt'), GetDataString('zeros_bin'),
              GetDataBitmap('hero_bmp') === GetDataBitmap('hero_bmp')]);
    """)
    assert result(g.run()) == [False, 65, "Aello", "aBb\u0000", False]


def test_borrowed_objects_survive_collections_and_restarts(data_game):
    # Each run draws with the data file's bitmap and font, drops the objects
    # and collects; the second run (after a restart) sees the changes that
    # the first made to the data file's bitmap and bytes.
    g = data_game("""
        var second = FileExists('mark');
        function check() {
          var bmp = GetDataBitmap('hero_bmp');
          ClearToColor(screen, 0);
          Blit(bmp, screen, 0, 0, 10, 10, 5, 3);
          var sheet = CreateSpriteSheet(bmp, 1, 1);
          DrawSprite(screen, sheet, 20, 20, 0);
          SetFont(GetDataFont('font_fnt'));
          TextOut(screen, 'A', 40, 40, MakeCol(255, 255, 0));
          var f = GetDataFont('font_fnt'), m = GetDataMIDI('song_mid'), s = GetDataSample('beep_wav');
          bmp = sheet = f = m = s = null;
          currentFont = null;
          Duktape.gc(); Duktape.gc();
          // Compare what the blit and the sprite made of the same picture.
          var first = GetPixel(screen, 10, 10);
          return [first != 0 && GetPixel(screen, 14, 12) != 0, GetPixel(screen, 20, 20) == first,
                  GetPixel(screen, 47, 47) == MakeCol(255, 255, 0), GetPixel(screen, 48, 48) == 0,
                  GetPixel(GetDataBitmap('hero_bmp'), 1, 1) == 7,
                  GetDataString('text_txt')];
        }
        var got = check();
        if (!second) {
          WriteTextFile('mark', '1');
          WriteTextFile('first', JSON.stringify(got));
          PutPixel(GetDataBitmap('hero_bmp'), 1, 1, 7);
          GetDataBuffer('text_txt')[4] = 33;
          Restart();
        } else {
          done([JSON.parse(ReadTextFile('first')), got]);
        }
    """)
    first, second = result(g.run())
    assert first == [True, True, True, True, False, "hello"]
    assert second == [True, True, True, True, True, "hell!"]
