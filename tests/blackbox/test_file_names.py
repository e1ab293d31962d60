"""Long file names as every function that takes one sees them: a name too
long to name a file (a megabyte, or just past the platform's path limit),
or one that the graphics library's 1024-byte name copies would cut, gives
at once what a file that cannot be opened or created gives; long names that
can name a file still work."""

import os
import struct

import harness

PATH_MAX = 4096

# Each function called with one name; the value shown as text so that
# undefined, null, false and an empty array stay apart.
CALLS_JS = r"""
var bmp = CreateBitmap(4, 4), spl = CreateSample(8, 0, 8000, 10);
function show(v) {
  if (v === undefined) return 'undefined';
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array of ' + v.length;
  if (typeof v === 'object' || typeof v === 'pointer' || typeof v === 'buffer') return typeof v;
  return String(v);
}
var calls = {
  LoadBitmap: function (n) { return LoadBitmap(n + '.bmp'); },
  LoadBitmapNoExtension: function (n) { return LoadBitmap(n); },
  SaveBitmap: function (n) { return SaveBitmap(n + '.bmp', bmp); },
  LoadPalette: function (n) { return LoadPalette(n + '.pcx'); },
  LoadFont: function (n) { return LoadFont(n); },
  LoadFontScript: function (n) { return LoadFont(n + '.txt'); },
  LoadSample: function (n) { return LoadSample(n + '.wav'); },
  SaveSample: function (n) { return SaveSample(n + '.wav', spl); },
  LoadMIDI: function (n) { return LoadMIDI(n + '.mid'); },
  ReadFile: function (n) { return ReadFile(n); },
  ReadTextFile: function (n) { return ReadTextFile(n); },
  WriteFile: function (n) { return WriteFile(n, ReadFile('main.js')); },
  WriteTextFile: function (n) { return WriteTextFile(n, 'text'); },
  FileTime: function (n) { return FileTime(n); },
  FileExists: function (n) { return FileExists(n); },
  ListFiles: function (n) { return ListFiles(n + '*'); },
  LoadDLL: function (n) { return LoadDLL(n); },
  GifCapStart: function (n) { return GifCapStart(n + '.gif', {width: 4, height: 4, fps: 10}); },
  WriteCipherSrc: function (n) { return WriteCipherSrc(n, 'key'); }
};
function results(n) {
  var out = {};
  for (var f in calls) out[f] = show(calls[f](n));
  return out;
}
function repeat(text, count) { return new Array(count + 1).join(text); }
"""

# What a name that can be neither opened nor created gives.
UNOPENABLE = {
    "LoadBitmap": "null", "LoadBitmapNoExtension": "null", "SaveBitmap": "undefined",
    "LoadPalette": "null", "LoadFont": "null", "LoadFontScript": "null",
    "LoadSample": "null", "SaveSample": "undefined", "LoadMIDI": "null",
    "ReadFile": "null", "ReadTextFile": "null", "WriteFile": "undefined",
    "WriteTextFile": "undefined", "FileTime": "0", "FileExists": "false",
    "ListFiles": "array of 0", "LoadDLL": "null", "GifCapStart": "null",
    "WriteCipherSrc": "undefined",
}


def test_names_that_name_no_file_answer_at_once(make_game):
    # Without a dot the library's extension search walked the whole name once
    # per character: a megabyte took minutes.
    js = harness.RESULT_PRELUDE + CALLS_JS + r"""
    var names = {
      megabyte: repeat('a', 1 << 20),
      megabyte_of_folders: repeat('d/', 1 << 19),
      path_limit: repeat('a', %d),
      cut_at_hash: repeat('a', 1100) + '#x',
      // The C library would stop at the NUL and take "main.js".
      nul_inside: 'main.js\u0000x'
    };
    var out = {unopenable: results('no_such_folder/missing')}, start = Date.now();
    for (var k in names) out[k] = results(names[k]);
    out.ms = Date.now() - start;
    done(out);
    """ % PATH_MAX
    g = make_game(main_js=js)
    before = set(os.listdir(g.dir))
    script = (g.dir / "main.js").read_bytes()
    got = harness.result(g.run(timeout=120))
    assert (g.dir / "main.js").read_bytes() == script
    assert got.pop("unopenable") == UNOPENABLE
    ms = got.pop("ms")
    for name, res in got.items():
        assert res == UNOPENABLE, name
    # A generous bound over all of them together: each answers in milliseconds.
    assert ms < 10000
    assert set(os.listdir(g.dir)) == before


def song():
    data = b"\x00\x90\x3c\x64\x60\x80\x3c\x00\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(data)) + data


def test_long_names_that_name_a_file_still_work(make_game):
    # Past the library's 1024-byte name copies, under the path limit, each
    # part under the platform's 255 bytes.
    folder = "/".join(c * 200 for c in "vwxyz")
    base = folder + "/" + "f" * 200
    assert 1024 < len(base + ".bmp") < PATH_MAX
    js = harness.RESULT_PRELUDE + r"""
    var base = '%s', bmp = CreateBitmap(3, 2), spl = CreateSample(8, 0, 8000, 10);
    SaveBitmap(base + '.bmp', bmp);
    SaveSample(base + '.wav', spl);
    WriteFile(base + '.bin', ReadFile('main.js'));
    var b = LoadBitmap(base + '.bmp'), s = LoadSample(base + '.wav');
    done({
      bitmap: b && [b.w, b.h],
      palette: LoadPalette(base + '.bmp') !== null,
      sample: s && s.len,
      song: LoadMIDI(base + '.mid') !== null,
      read: ReadFile(base + '.bin').length === ReadFile('main.js').length,
      exists: FileExists(base + '.bin'),
      time: FileTime(base + '.bin') > 0,
      // The library lists a pattern only within its 1024-byte name buffer;
      // a longer one lists nothing rather than a folder its cut names.
      listed: ListFiles('%s/*').indexOf('%s') >= 0,
      listed_past_buffer: ListFiles(base + '.*')
    });
    """ % (base, folder.rsplit("/", 1)[0], folder)
    g = make_game(main_js=js, files={base + ".mid": song()})
    got = harness.result(g.run())
    assert got == {"bitmap": [3, 2], "palette": True, "sample": 10, "song": True,
                   "read": True, "exists": True, "time": True,
                   "listed": True, "listed_past_buffer": []}
