"""Samples seen from scripts: their objects, data and parameters, WAV and VOC
files loaded and WAV files saved (read back with Python's wave module),
playback on ALSA's null device with values far out of range, and damaged
sample files."""

import json
import random
import shutil
import struct
import subprocess
import wave


import harness

PRELUDE = """
function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }
function bytes(n, v) { var b = new Uint8Array(n); for (var i = 0; i < n; i++) b[i] = v === undefined ? i & 255 : v; return b; }
function same(a, b) { if (a.length != b.length) return false; for (var i = 0; i < a.length; i++) if (a[i] != b[i]) return false; return true; }
function dataBytes(s) { var d = GetSampleData(s); return new Uint8Array(d.buffer, d.byteOffset, d.byteLength); }
"""


def run_js(make_game, body, sound=False, files=None, timeout=harness.DEFAULT_TIMEOUT):
    g = make_game(main_js=PRELUDE + body, config=harness.config_text(sound=sound), files=files)
    r = g.run(timeout=timeout)
    return harness.result(r), r


def wav_bytes(channels, width, rate, frames):
    """A WAV file from Python's wave module; `frames` is the raw PCM data."""
    import io
    buf = io.BytesIO()
    w = wave.open(buf, "wb")
    w.setnchannels(channels)
    w.setsampwidth(width)
    w.setframerate(rate)
    w.writeframes(frames)
    w.close()
    return buf.getvalue()


def voc_bytes(rate_byte, data):
    """A Creative Voice file with one 8-bit mono sound block (type 1)."""
    head = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129)
    n = len(data) + 2
    block = bytes([1, n & 255, (n >> 8) & 255, n >> 16, rate_byte, 0]) + data
    return head + block + b"\x00"


def check_wav_file(path, channels, bits, rate, frames):
    """Reads a saved sample back as Python's wave module and, when installed,
    sox do; checks that the RIFF, data and file sizes agree with the format.
    Gives the raw frames."""
    with wave.open(str(path), "rb") as w:
        assert (w.getnchannels(), w.getsampwidth() * 8, w.getframerate(), w.getnframes()) == \
            (channels, bits, rate, frames), path
        raw = w.readframes(frames)
    data = path.read_bytes()
    block = channels * bits // 8
    assert len(raw) == frames * block, path
    assert (len(data), struct.unpack("<I", data[4:8])[0], struct.unpack("<I", data[40:44])[0]) == \
        (44 + len(raw), 36 + len(raw), len(raw)), path
    assert struct.unpack("<HH", data[32:36]) == (block, bits), path
    if shutil.which("sox"):
        info = subprocess.run(["sox", "--i", str(path)], capture_output=True, text=True, timeout=30)
        assert info.returncode == 0, info.stderr
        fields = {k.strip(): v.strip() for k, v in
                  (line.split(":", 1) for line in info.stdout.splitlines() if ":" in line)}
        assert int(fields["Channels"]) == channels, info.stdout
        assert int(fields["Sample Rate"]) == rate, info.stdout
        assert fields["Precision"] == "%d-bit" % bits, info.stdout
        assert ("= %d samples" % frames) in fields.get("Duration", "= 0 samples"), info.stdout
    return raw


def test_new_samples_are_silence_and_other_bit_counts_are_refused(make_game):
    # Before each new sample, one of the same size is filled and dropped, so
    # that the allocator has used memory of that size to hand out again.
    formats = [(8, 0, 8000, 1000), (8, 1, 11025, 999), (16, 0, 22050, 1000), (16, 1, 44100, 777), (16, 1, 8000, 0)]
    body = """
    var out = [];
    %s.forEach(function (f, i) {
      var size = f[3] * (f[0] / 8) * (f[1] ? 2 : 1);
      for (var k = 0; k < 3; k++) {
        var junk = CreateSample(f[0], f[1], f[2], f[3]);
        SetSampleData(junk, bytes(size, 0x55));
        junk = null;
        Duktape.gc();
      }
      var s = CreateSample(f[0], f[1], f[2], f[3]);
      var d = dataBytes(s), silent = true;
      for (var j = 0; j < d.length; j++)
        if (d[j] != (f[0] == 8 || j & 1 ? 0x80 : 0)) silent = false;
      out.push([d.length, silent]);
      SaveSample('new' + i + '.wav', s);
    });
    var bits = [0, 1, 4, 7, 9, 12, 15, 17, 24, 32, -8, -16, 8.5, 'x', 8, 16];
    out.push(bits.map(function (b) { var s = CreateSample(b, false, 8000, 10); return s && s.bits; }));
    out.push(CreateSample(12, true, 8000, 10), CreateSample(24, false, 8000, 0));
    out.push([0, -1, -8000, 'x', 1, 44100].map(function (f) { var s = CreateSample(8, false, f, 10); return s && s.freq; }));
    done(out);
    """ % json.dumps(formats)
    got, r = run_js(make_game, body)
    assert got[:len(formats)] == [[f[3] * f[0] // 8 * (2 if f[1] else 1), True] for f in formats]
    # 8.5 reads as 8; a string as 0.
    assert got[len(formats)] == [None] * 12 + [8, None, 8, 16]
    assert got[len(formats) + 1:len(formats) + 3] == [None, None]
    # A rate below 1 (a string reads as 0) is refused.
    assert got[len(formats) + 3] == [None, None, None, None, 1, 44100]
    for i, (bits, stereo, rate, frames) in enumerate(formats):
        raw = check_wav_file(r.path("new%d.wav" % i), 2 if stereo else 1, bits, rate, frames)
        assert raw == (b"\x80" if bits == 8 else b"\x00\x00") * (frames * (2 if stereo else 1))


def test_objects_data_and_sizes(make_game):
    body = """
    var out = [];
    // (bits, stereo, frames): byte size, elements, which sizes SetSampleData takes
    [[16, false, 100], [16, true, 100], [8, false, 101], [8, true, 3]].forEach(function (c) {
      var s = CreateSample(c[0], c[1], 8000, c[2]);
      var d = GetSampleData(s), size = d.byteLength;
      var taken = [size - 1, size, size + 1, size / 2].filter(function (n) {
        var before = dataBytes(s), b = bytes(n, 7);
        SetSampleData(s, b);
        var now = dataBytes(s), changed = !same(before, now);
        if (changed && !same(now, b)) throw new Error('partial copy');
        SetSampleData(s, before);
        return changed;
      });
      out.push([JSON.stringify(Object.keys(s)), s.bits, s.stereo, s.freq, s.len,
                d instanceof Uint16Array, size, d.length, taken]);
    });
    var s = CreateSample(16, 1, 22050, 2);
    SetSampleData(s, bytes(8));
    var d = GetSampleData(s);
    out.push(Array.prototype.slice.call(d));
    d[0] = 9; out.push(GetSampleData(s)[0]);                  // a copy
    var plain = Uint8Array.allocPlain(8); plain[7] = 1;
    SetSampleData(s, plain); out.push(GetSampleData(s)[3]);   // plain buffers too
    SetSampleData(s, "12345678"); out.push(GetSampleData(s)[3]);
    out.push(CreateSample(8, 0, 8000, -1), CreateSample(8, 0, 8000, 0).len, GetSampleData(CreateSample(16, 0, 8000, 0)).length);
    out.push(GetSampleData(5), GetSampleParams({}), PlaySample("x", 1, 2, 3, 4), PlaySample(screen, 255, 128, 1000, 0));
    try { GetSampleData(undefined); out.push('no error'); } catch (e) { out.push(e.name); }
    try { StopSample(null); out.push('no error'); } catch (e) { out.push(e.name); }
    s.len = 99; out.push(s.len, Object.getOwnPropertyDescriptor(s, 'ptr').enumerable);
    done(out);
    """
    got, _ = run_js(make_game, body)
    assert got[:4] == [
        ['["bits","stereo","freq","len"]', 16, 0, 8000, 100, True, 200, 100, [200]],
        ['["bits","stereo","freq","len"]', 16, 1, 8000, 100, True, 400, 200, [400]],
        ['["bits","stereo","freq","len"]', 8, 0, 8000, 101, True, 101, 50, [101]],
        ['["bits","stereo","freq","len"]', 8, 1, 8000, 3, True, 6, 3, [6]],
    ]
    assert got[4] == [0x0100, 0x0302, 0x0504, 0x0706]
    assert got[5:8] == [0x0100, 0x0100, 0x0100]
    assert got[8:11] == [None, 0, 0]
    assert got[11:15] == [None, None, -1, -1]
    assert got[15:] == ["TypeError", "TypeError", 2, False]


def test_params(make_game):
    body = """
    var out = [], s = CreateSample(8, false, 8000, 1000);
    function p() { return JSON.stringify(GetSampleParams(s)); }
    out.push(p(), JSON.stringify(Object.keys(GetSampleParams(s))));
    SetSampleParams(s, {loop_end: 50}); out.push(p());
    SetSampleParams(s, {priority: "7", loop_start: 3.9}); out.push(p());
    SetSampleParams(s, null); SetSampleParams(s, 5); SetSampleParams(3, {priority: 1}); out.push(p());
    SetSampleParams(s, Object.create({priority: 40})); out.push(p());            // inherited
    var q = GetSampleParams(s); q.priority = 1; out.push(p());                      // a new object
    // Brought into the range the mixer stays inside the data with.
    SetSampleParams(s, {priority: 999, loop_start: -3, loop_end: 5000}); out.push(p());
    SetSampleParams(s, {priority: -1, loop_start: 2000, loop_end: -9}); out.push(p());
    out.push(s.len, JSON.stringify(Object.keys(s)));
    var order = [];
    SetSampleParams(s, {get loop_end() { order.push('e'); return 10; }, get priority() { order.push('p'); return 5; },
                        get loop_start() { order.push('s'); return 1; }});
    out.push(order.join(''), p());
    // Each field is set as its property is read: a getter that throws on
    // loop_end leaves priority and loop_start set, and one on priority
    // changes nothing.
    try { SetSampleParams(s, {priority: 9, loop_start: 4, get loop_end() { throw new Error('x'); }}); } catch (e) { out.push(e.message); }
    out.push(p());
    try { SetSampleParams(s, {get priority() { throw new Error('y'); }, loop_start: 0, loop_end: 0}); } catch (e) { out.push(e.message); }
    out.push(p());
    done(out);
    """
    got, _ = run_js(make_game, body)
    assert got == [
        '{"priority":128,"loop_start":0,"loop_end":1000}', '["priority","loop_start","loop_end"]',
        '{"priority":128,"loop_start":0,"loop_end":50}',
        '{"priority":0,"loop_start":3,"loop_end":50}',
        '{"priority":0,"loop_start":3,"loop_end":50}',
        '{"priority":40,"loop_start":3,"loop_end":50}',
        '{"priority":40,"loop_start":3,"loop_end":50}',
        '{"priority":255,"loop_start":0,"loop_end":1000}',
        '{"priority":0,"loop_start":1000,"loop_end":0}',
        1000, '["bits","stereo","freq","len"]',
        'pse', '{"priority":5,"loop_start":1,"loop_end":10}',
        'x', '{"priority":9,"loop_start":4,"loop_end":10}',
        'y', '{"priority":9,"loop_start":4,"loop_end":10}',
    ]


# (file, bytes, expected bits, stereo, rate, frames, data as the library holds it)
def _load_cases():
    pcm16 = struct.pack("<6h", 0, -32768, 32767, 1, -2, 1000)
    lib16 = [(v ^ 0x8000) for v in struct.unpack("<6H", pcm16)]
    return [
        ("m8.wav", wav_bytes(1, 1, 8000, bytes([0, 128, 255])), 8, 0, 8000, 3, [0, 128, 255]),
        ("s16.wav", wav_bytes(2, 2, 44100, pcm16), 16, 1, 44100, 3, lib16),
        ("m16.WAV", wav_bytes(1, 2, 22050, pcm16), 16, 0, 22050, 6, lib16),
        ("s8.wav", wav_bytes(2, 1, 11025, bytes([1, 2, 3, 4])), 8, 1, 11025, 2, [1, 2, 3, 4]),
        # rate byte 131: 1000000 / (256 - 131) = 8000
        ("v8.voc", voc_bytes(131, bytes([10, 20, 30, 40, 50])), 8, 0, 8000, 5, [10, 20, 30, 40, 50]),
    ]


def test_load_files_and_save_them_as_wav(make_game):
    cases = _load_cases()
    body = "var out = [];\n"
    for name, _, bits, *_ in cases:
        body += """
        (function () {
          var s = LoadSample(%(n)s);
          var d = s && GetSampleData(s);
          var v = d && (s.bits == 8 ? Array.prototype.slice.call(new Uint8Array(d.buffer, d.byteOffset, d.byteLength))
                                    : Array.prototype.slice.call(d));
          out.push(s && [s.bits, s.stereo, s.freq, s.len, v]);
          if (s) SaveSample('saved_' + %(n)s.replace(/\\.(wav|voc)$/i, '.Wav'), s);
        })();
        """ % {"n": json.dumps(name)}
    body += """
    out.push(LoadSample('missing.wav'), LoadSample(5), LoadSample('empty.wav'), LoadSample('text.wav'));
    var s = LoadSample('m8.wav');
    ['x.voc', 'noext', 'x.wave', 'wav', 'dir.wav/x', 'nosuchdir/x.wav'].forEach(function (n) { SaveSample(n, s); });
    out.push(SaveSample('ok.wav', s), SaveSample(5, s));
    SaveSample('ok.wav', 'not a sample');
    done(out);
    """
    files = {name: data for name, data, *_ in cases}
    files.update({"empty.wav": b"", "text.wav": b"RIFF0000WAVEnothing here", "dir.wav/keep": b""})
    got, r = run_js(make_game, body, files=files)
    for (name, _, bits, stereo, rate, frames, data), have in zip(cases, got):
        assert have == [bits, stereo, rate, frames, data], name
    assert got[len(cases):len(cases) + 4] == [None, None, None, None]
    assert got[len(cases) + 4:] == [None, None]

    for name, _, bits, stereo, rate, frames, data in cases:
        saved = "saved_" + name.rsplit(".", 1)[0] + ".Wav"
        raw = check_wav_file(r.path(saved), 2 if stereo else 1, bits, rate, frames)
        if bits == 8:
            assert list(raw) == data, saved
        else:
            assert [v ^ 0x8000 for v in struct.unpack("<%dH" % (len(raw) // 2), raw)] == data, saved
        assert len(r.read_bytes(saved)) == 44 + len(raw), saved
    assert r.exists("ok.wav")
    for n in ["x.voc", "noext", "x.wave", "wav", "nosuchdir/x.wav", "dir.wav/x"]:
        assert not r.exists(n), n
    assert sorted(p.name for p in r.cwd.iterdir() if p.suffix.lower() == ".wav" and p.name.startswith("saved_")) == \
        sorted("saved_" + n.rsplit(".", 1)[0] + ".Wav" for n, *_ in cases)


def test_playback_on_the_null_device(make_game):
    body = """
    var out = [];
    var s = CreateSample(16, true, 44100, 4000);
    var d = new Uint16Array(8000); for (var i = 0; i < d.length; i++) d[i] = (i * 977) & 0xffff;
    SetSampleData(s, d);
    var v = PlaySample(s, 255, 128, 1000, false);
    out.push(v >= 0);
    AdjustSample(s, 10, 0, 2000, true);
    StopSample(s);
    // A loop of one frame played far faster than the mixer's rate, and every
    // value out of range, with the mixer running meanwhile.
    var tiny = CreateSample(8, false, 96000, 2);
    SetSampleParams(tiny, {loop_start: 0, loop_end: 1});
    var big = CreateSample(16, false, 2147483647, 10);
    var odd = [[1e9, -5, 1e9, true], [-1e9, 1e9, -1e9, true], [255, 128, 2147483647, true], [0, 0, 0, false],
               [255, 255, -1000, true], [128, 128, 1, true]];
    var voices = 0;
    odd.forEach(function (a) {
      [tiny, big, s].forEach(function (x) {
        if (PlaySample(x, a[0], a[1], a[2], a[3]) >= 0) voices++;
        AdjustSample(x, a[0], a[1], a[2], a[3]);
      });
    });
    out.push(voices > 0);
    // A longer loop set after the start does not widen what AdjustSample
    // allows the voice that still runs the one-frame loop.
    PlaySample(tiny, 255, 128, 1000, true);
    SetSampleParams(tiny, {loop_start: 0, loop_end: 2});
    AdjustSample(tiny, 255, 128, 2147483647, true);
    // An empty sample is never handed to the mixer.
    out.push(PlaySample(CreateSample(8, false, 8000, 0), 255, 128, 1000, true));
    // A playing sample whose object is dropped is released with its voices.
    PlaySample(CreateSample(8, false, 8000, 100000), 255, 128, 1000, true);
    Duktape.gc();
    var steps = 0;
    function Loop() { if (++steps == 30) done(out); }
    """
    got, _ = run_js(make_game, body, sound=True)
    assert got == [True, True, -1]


def test_restart_releases_playing_samples(make_game):
    body = """
    var f = ReadTextFile('count.txt');
    var n = f ? parseInt(f, 10) : 0;
    WriteTextFile('count.txt', String(n + 1));
    var keep = CreateSample(8, false, 8000, 50000);
    Cout('voice ' + (PlaySample(keep, 255, 128, 1000, true) >= 0));
    var steps = 0;
    function Loop() { if (++steps == 5) { if (n < 2) Restart(); else done('ok'); } }
    """
    got, r = run_js(make_game, body, sound=True)
    assert got == "ok"
    assert r.lines.count("voice true") == 3


def _mutations(data, count, seed):
    rnd = random.Random(seed)
    out = []
    for _ in range(count):
        b = bytearray(data)
        kind = rnd.randrange(4)
        if kind == 0:
            for _ in range(rnd.randrange(1, 6)):
                b[rnd.randrange(len(b))] = rnd.randrange(256)
        elif kind == 1:
            b = b[:rnd.randrange(len(b))]
        elif kind == 2:
            i = rnd.randrange(len(b) - 4)
            b[i:i + 4] = struct.pack("<I", rnd.choice([0, 1, 0x7fffffff, 0x80000000, 0xffffffff, rnd.randrange(1 << 32)]))
        else:
            i = rnd.randrange(len(b))
            b[i:i] = bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 16)))
        out.append(bytes(b))
    return out


def test_damaged_sample_files(make_game):
    wav = wav_bytes(2, 2, 22050, bytes(range(64)))
    voc = voc_bytes(131, bytes(range(40)))
    files = {}
    for i, m in enumerate(_mutations(wav, 150, 1)):
        files["w%d.wav" % i] = m
    for i, m in enumerate(_mutations(voc, 150, 2)):
        files["v%d.voc" % i] = m
    body = """
    var loaded = 0;
    for (var i = 0; i < 150; i++) {
      ['w' + i + '.wav', 'v' + i + '.voc'].forEach(function (n) {
        var s = LoadSample(n);
        if (!s) return;
        loaded++;
        GetSampleData(s);
        PlaySample(s, 255, 128, 1000, i & 1);
        SaveSample('out.wav', s);
      });
    }
    Duktape.gc();
    var steps = 0;
    function Loop() { if (++steps == 10) done(loaded); }
    """
    got, _ = run_js(make_game, body, sound=True, files=files, timeout=60)
    assert 0 < got < 300


def _riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def _chunk(tag, payload, length=None):
    return tag + struct.pack("<i", len(payload) if length is None else length) + payload


FMT_16_MONO = _chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16))

# (name, file bytes, what LoadSample gives: None or [bits, stereo, freq, len])
DAMAGED_CASES = [
    ("negative data size", _riff([FMT_16_MONO, _chunk(b"data", b"\0" * 8, -8)]), None),
    ("data size beyond the file", _riff([FMT_16_MONO, _chunk(b"data", b"\0" * 8, 0x7ffffff0)]), None),
    ("two data chunks", _riff([FMT_16_MONO, _chunk(b"data", b"\0" * 4), _chunk(b"data", b"\0" * 6)]), None),
    ("chunk size cut off", _riff([FMT_16_MONO])[:-16] + b"data\x04\x00", None),
    ("format cut off", _riff([FMT_16_MONO])[:-6], None),
    ("data before the format: the defaults", _riff([_chunk(b"data", b"\x80" * 5), FMT_16_MONO]), [8, 0, 22050, 5]),
    ("odd 16-bit data", _riff([FMT_16_MONO, _chunk(b"data", b"\0" * 5)]), [16, 0, 8000, 2]),
    ("VOC length byte missing", voc_bytes(131, b"abc")[:0x16 + 7], None),
    ("VOC block longer than the file", voc_bytes(131, b"abc")[:-3], None),
    ("VOC empty block", voc_bytes(131, b""), [8, 0, 8000, 0]),
]


def test_damaged_sample_file_table(make_game):
    files = {"d%d.%s" % (i, "voc" if name.startswith("VOC") else "wav"): data
             for i, (name, data, _) in enumerate(DAMAGED_CASES)}
    body = "var out = [];\n"
    for n in files:
        body += "var s = LoadSample(%s); out.push(s && [s.bits, s.stereo, s.freq, s.len]);\n" % json.dumps(n)
        body += "if (s) { GetSampleData(s); PlaySample(s, 255, 128, 1000, true); }\n"
    body += "var steps = 0; function Loop() { if (++steps == 5) done(out); }\n"
    got, _ = run_js(make_game, body, sound=True, files=files)
    for (name, _, want), have in zip(DAMAGED_CASES, got):
        assert have == want, name
