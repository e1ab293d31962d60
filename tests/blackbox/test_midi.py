"""MIDI songs seen from scripts, with no MIDI device (the library's silent
driver, under which its player still runs): the player's position and time,
pausing, seeking, loops, measuring, currentMIDI keeping a song alive, raw
output, and damaged song files and raw bytes. Songs are written here by a
small Standard MIDI File writer."""

import random
import struct

import harness
from songs import raw_track, smf, track

PRELUDE = """
function done(v) { Cout('RESULT ' + JSON.stringify(v)); Quit(); }
var steps = 0, waits = [];
// Runs f after n more logic steps.
function after(n, f) { waits.push([steps + n, f]); }
function Loop() {
  steps++;
  var due = waits.filter(function (w) { return w[0] <= steps; });
  waits = waits.filter(function (w) { return w[0] > steps; });
  due.forEach(function (w) { w[1](); });
}
"""


def rmid(song):
    body = b"RMID" + b"data" + struct.pack("<I", len(song)) + song
    return b"RIFF" + struct.pack("<I", len(body)) + body


def song_of_beats(beats, division=96):
    """`beats` beats at the default 120 beats a minute, a note on or off every
    quarter beat (the player moves its position only when an event is due)."""
    events = [(0, b"\xc0\x05")]
    for i in range(beats * 4):
        events.append((0 if i == 0 else division // 4, b"\x90\x3c\x64" if i % 2 == 0 else b"\x80\x3c\x00"))
    events.append((division // 4, b"\x80\x3c\x00"))
    return smf([track(events)], division)


SONGS = {
    "three.mid": song_of_beats(6),           # 3 seconds
    "long.mid": song_of_beats(240),          # 2 minutes
    "wrapped.rmi": rmid(song_of_beats(6)),
}


def run_js(make_game, body, files=None, timeout=harness.DEFAULT_TIMEOUT):
    all_files = dict(SONGS)
    all_files.update(files or {})
    g = make_game(main_js=PRELUDE + body, files=all_files)
    r = g.run(timeout=timeout)
    return harness.result(r), r


def test_objects_play_and_stop(make_game):
    body = """
    var out = [];
    out.push(GetMIDIPos() < 0, 'currentMIDI' in this);
    var m = LoadMIDI('three.mid'), w = LoadMIDI('wrapped.rmi');
    out.push(JSON.stringify(Object.keys(m)), typeof m.ptr, w !== null);
    out.push(LoadMIDI('missing.mid'), LoadMIDI(5), LoadMIDI('main.js'));
    PlayMIDI(5, true); PlayMIDI({}, true); PlayLoopedMIDI(screen, 1, 2);
    out.push('currentMIDI' in this, GetMIDIPos() < 0);
    PlayMIDI(m, false);
    out.push(currentMIDI === m, GetMIDIPos() >= 0);
    PlayMIDI(w, 0); out.push(currentMIDI === w);
    PlayMIDI("three.mid", 0); out.push(currentMIDI === w);
    StopMIDI();
    out.push(GetMIDIPos() < 0, currentMIDI === w);
    try { PlayMIDI(undefined); out.push('no error'); } catch (e) { out.push(e.name); }
    try { GetMIDILength(null); out.push('no error'); } catch (e) { out.push(e.name); }
    done(out);
    """
    got, _ = run_js(make_game, body)
    assert got == [True, False, "[]", "pointer", True, None, None, None, False, True,
                   True, True, True, True, True, True, "TypeError", "TypeError"]


def test_position_pause_seek_and_loops(make_game):
    body = """
    var out = {}, m = LoadMIDI('long.mid');
    PlayMIDI(m, false);
    after(60, function () {
      // One second at 120 beats a minute: about two beats.
      out.pos = GetMIDIPos(); out.time = GetMIDITime();
      PauseMIDI();
      var p = GetMIDIPos();
      after(30, function () {
        out.paused = GetMIDIPos() - p;
        ResumeMIDI();
        after(30, function () {
          out.resumed = GetMIDIPos() > p;
          SeekMIDI(100);
          out.seek = [GetMIDIPos(), GetMIDITime()];
          SeekMIDI(-5);
          out.back = GetMIDIPos();
          // A loop from beat 1 to beat 3, set on a playing song.
          PlayMIDI(m, true);
          SetMIDILoop(1, 3);
          var seen = [];
          for (var i = 1; i <= 6; i++) after(i * 20, function () { seen.push(GetMIDIPos()); });
          after(130, function () {
            out.loop = seen;
            PlayLoopedMIDI(LoadMIDI('three.mid'), 2, 4);
            var seen2 = [];
            for (var i = 1; i <= 6; i++) after(60 + i * 20, function () { seen2.push(GetMIDIPos()); });
            after(200, function () { out.looped = seen2; done(out); });
          });
        });
      });
    });
    """
    got, _ = run_js(make_game, body, timeout=40)
    assert 1 <= got["pos"] <= 4 and 0 <= got["time"] <= 2
    assert got["paused"] == 0 and got["resumed"]
    # A seek stops at the last event before its target.
    assert 99 <= got["seek"][0] <= 100 and 49 <= got["seek"][1] <= 50
    assert 0 <= got["back"] <= 1
    assert all(1 <= p <= 3 for p in got["loop"]), got["loop"]
    assert all(2 <= p <= 4 for p in got["looped"]), got["looped"]


def test_loop_points_back_to_the_whole_song(make_game):
    body = """
    var out = [], m = LoadMIDI('two.mid');
    PlayMIDI(m, true);
    SetMIDILoop(-1, 2);
    var first = [], second = [];
    for (var i = 1; i <= 12; i++) after(i * 6, function () { first.push(GetMIDIPos()); });
    after(75, function () {
      SetMIDILoop(-1, -1);
      for (var i = 1; i <= 15; i++) after(i * 6, function () { second.push(GetMIDIPos()); });
      after(95, function () { done([first, second]); });
    });
    """
    (first, second), _ = run_js(make_game, body, files={"two.mid": song_of_beats(4)})
    assert all(0 <= p <= 2 for p in first), first
    assert max(second) >= 3 and all(0 <= p <= 4 for p in second), second


def test_loops_that_end_where_they_start_run_to_the_song_end(make_game):
    # The library's player would wrap for ever inside its timer callback,
    # and the game with it.
    body = """
    var seen = [];
    var cases = [function (m) { PlayMIDI(m, true); SetMIDILoop(-1, 1); },
                 function (m) { PlayMIDI(m, true); SetMIDILoop(0, 1); },
                 function (m) { PlayLoopedMIDI(m, 3, 3); },
                 function (m) { PlayLoopedMIDI(m, 5, 2); },
                 function (m) { PlayMIDI(m, true); SetMIDILoop(2, 1); }];
    function next(i) {
      if (i == cases.length) { done(seen); return; }
      cases[i](LoadMIDI('long.mid'));
      var p = [];
      for (var k = 1; k <= 3; k++) after(k * 20, function () { p.push(GetMIDIPos()); });
      after(70, function () { seen.push(p); next(i + 1); });
    }
    next(0);
    """
    got, _ = run_js(make_game, body)
    # The song moves on (the player's timer and the game's steps are not in
    # lock step on a loaded machine, so only the whole window must advance).
    for p in got:
        assert p[0] <= p[1] <= p[2] and p[0] < p[2], got


def test_length_and_the_song_it_replaces(make_game):
    body = """
    var out = [], m = LoadMIDI('three.mid'), l = LoadMIDI('long.mid');
    PlayMIDI(l, true);
    after(10, function () {
      out.push(GetMIDILength(m), currentMIDI === l, GetMIDIPos() < 0);
      out.push(GetMIDILength(l), GetMIDILength(5), GetMIDILength(LoadMIDI('wrapped.rmi')));
      done(out);
    });
    """
    got, _ = run_js(make_game, body)
    # Whole seconds as the player counts them up to the song's last event.
    assert got[0] in (2, 3) and got[1:3] == [True, True]
    assert got[3] in (119, 120) and got[4] == -1 and got[5] == got[0]


def test_current_song_keeps_its_object_alive(make_game):
    body = """
    if (ReadTextFile('restarted.txt')) { Cout('after restart ' + (GetMIDIPos() < 0)); done([]); } else {
    var out = [];
    PlayMIDI(LoadMIDI('long.mid'), false);
    Duktape.gc(); Duktape.gc();
    var p = GetMIDIPos();
    after(40, function () {
      out.push(GetMIDIPos() > p);
      currentMIDI = null;
      Duktape.gc(); Duktape.gc();
      out.push(GetMIDIPos() < 0);
      // A restart releases the song that LoadMIDI made and is playing.
      PlayMIDI(LoadMIDI('long.mid'), true);
      Cout('FIRST ' + JSON.stringify(out));
      WriteTextFile('restarted.txt', 'yes');
      Restart();
    });
    }
    """
    got, r = run_js(make_game, body)
    assert got == []
    assert r.lines[0] == "FIRST [true,true]"
    assert "after restart true" in r.lines


def test_raw_output(make_game):
    body = """
    var out = [];
    function plain(a) { var b = Uint8Array.allocPlain(a.length); b.set(a); return b; }
    [[0x90, 60, 100], [0xc0, 5], [0x40], [0xf8, 0x40], [0xff, 0x2f, 0x00], [0xff, 0x51, 3, 7, 0xa1, 0x20],
     [0x90, 0xff, 0xff], [0xf0, 0x7f], [], [0xb0, 7, 100, 10, 64]].forEach(function (a) {
      MIDIOut(new Uint8Array(a)); MIDIOut(plain(a));
    });
    MIDIOut(5); MIDIOut('abc'); MIDIOut();
    var m = LoadMIDI('long.mid');
    PlayMIDI(m, false);
    MIDIOut(new Uint8Array([0x90, 60, 100, 0xff, 0x51, 3, 0, 0, 1]));
    after(5, function () { out.push(GetMIDIPos() >= 0); done(out); });
    """
    got, _ = run_js(make_game, body)
    assert got == [True]


# (name, file bytes, loads)
NOTE = b"\x00\x90\x3c\x64\x60\x80\x3c\x00"
MIDI_CASES = [
    ("format 0", smf([track([(0, b"\x90\x3c\x64"), (96, b"\x80\x3c\x00")])], fmt=0), True),
    ("two tracks, drums", smf([track([]), track([(0, b"\x99\x24\x64"), (48, b"\x89\x24\x00")])]), True),
    ("no end of track", smf([raw_track(NOTE)]), False),
    ("program above 127", smf([track([(0, b"\xc0\x85")])]), False),
    ("note above 127", smf([track([(0, b"\x90\xc8\x64")])]), False),
    ("no tick rate", smf([track([(0, b"\x90\x3c\x64")])], division=0), False),
    ("track longer than the file", smf([raw_track(NOTE + b"\x00\xff\x2f\x00")])[:-3], False),
    ("meta event running off the track", smf([raw_track(b"\x00\xff\x01\x7f" + b"\x00\xff\x2f\x00")]), False),
    ("empty track", smf([raw_track(b"")]), False),
    ("vast rests", smf([track([(0, b"\x90\x3c\x64"), (0x0fffffff, b"\x80\x3c\x00")] * 4)], division=1), False),
    ("no tracks", smf([]), False),
    ("not a song", b"MThx" + b"\0" * 20, False),
    # The library read the cut length as -1 and asked for that much memory.
    ("ends inside a track's length", smf([track([])])[:20], False),
    # A negative chunk length moved the library's reader back for ever.
    ("RIFF chunk of negative length", b"RIFF" + struct.pack("<I", 100) + b"LIST" + struct.pack("<i", -8)
     + rmid(smf([track([])]))[8:], False),
    ("wrapped in RIFF", rmid(smf([track([(0, b"\x90\x3c\x64")])])), True),
]


def test_damaged_song_table(make_game):
    files = {"c%d.mid" % i: data for i, (_, data, _) in enumerate(MIDI_CASES)}
    body = "var out = [];\n"
    for i in range(len(MIDI_CASES)):
        body += "var m = LoadMIDI('c%d.mid'); out.push(m !== null); if (m) { PlayMIDI(m, true); GetMIDILength(m); }\n" % i
    body += "after(5, function () { done(out); });\n"
    got, _ = run_js(make_game, body, files=files)
    for (name, _, want), have in zip(MIDI_CASES, got):
        assert have == want, name


def _mutations(data, count, seed):
    rnd = random.Random(seed)
    out = []
    for _ in range(count):
        b = bytearray(data)
        for _ in range(rnd.randrange(1, 5)):
            kind = rnd.randrange(3)
            if kind == 0:
                b[rnd.randrange(len(b))] = rnd.randrange(256)
            elif kind == 1:
                i = rnd.randrange(len(b))
                b[i:i] = bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 8)))
            else:
                i = rnd.randrange(len(b))
                del b[i:i + rnd.randrange(1, 8)]
        out.append(bytes(b))
    return out


def test_damaged_song_mutations(make_game):
    song = smf([track([(0, b"\xff\x51\x03\x07\xa1\x20"), (0, b"\xc0\x05"), (0, b"\x90\x3c\x64"),
                       (24, b"\x3e\x64"), (24, b"\xe0\x00\x40"), (24, b"\xf0\x02\x01\xf7"),
                       (24, b"\x80\x3c\x00")]),
                track([(0, b"\x99\x24\x64"), (48, b"\xb9\x07\x64"), (48, b"\x89\x24\x00")])])
    mutants = _mutations(song, 200, 3) + [rmid(m) for m in _mutations(song, 50, 4)]
    files = {"m%d.mid" % i: m for i, m in enumerate(mutants)}
    body = """
    var loaded = 0;
    for (var i = 0; i < %d; i++) {
      var m = LoadMIDI('m' + i + '.mid');
      if (!m) continue;
      loaded++;
      GetMIDILength(m);
      PlayMIDI(m, true);
      SeekMIDI(3);
    }
    after(10, function () { done(loaded); });
    """ % len(mutants)
    got, _ = run_js(make_game, body, files=files, timeout=60)
    assert 0 < got < len(mutants)
