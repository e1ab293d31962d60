"""Songs as a listener hears them on a machine without a MIDI synthesiser:
the program's digital output is written to a file (tests/asound.conf's
murvane_file device) and its loudness compared over windows. With freepats
installed and no patch set named by the game, the library's automatic MIDI
detection falls to its software driver, so three notes are three bursts of
sound and a song without notes is silence; a game's own [sound] keys win.
The patch index lives in the user's cache folder, never in the game's."""

import os
from pathlib import Path

import pytest

import harness
import songs

FREEPATS = Path("/etc/timidity/freepats.cfg")

pytestmark = pytest.mark.skipif(not FREEPATS.exists(), reason="freepats is not installed")


def one_track_song(events, division=96):
    """A one-track song of (delta, bytes) events at the default 120 beats a
    minute (half a second a beat)."""
    return songs.smf([songs.track(events)], division, fmt=0)


BEAT = 96
# Piano: three notes of one beat, each after a rest of one beat, then a beat
# of nothing before the end.
NOTES = one_track_song([(0, b"\xc0\x00"),
             (BEAT, b"\x90\x3c\x64"), (BEAT, b"\x80\x3c\x00"),
             (BEAT, b"\x90\x40\x64"), (BEAT, b"\x80\x40\x00"),
             (BEAT, b"\x90\x43\x64"), (BEAT, b"\x80\x43\x00"),
             (BEAT, b"\xb0\x07\x64")])
# As long, with a program and a controller but no note.
NO_NOTES = one_track_song([(0, b"\xc0\x00"), (6 * BEAT, b"\xb0\x07\x64")])

# Plays the song to its end (the position turns negative again), then quits.
PLAYER = """
var song = LoadMIDI('song.mid'), steps = 0, started = false;
PlayMIDI(song, false);
function Loop() {
  steps++;
  var pos = GetMIDIPos();
  if (pos >= 0) started = true;
  if ((started && pos < 0) || steps > 900) {
    Cout('RESULT ' + JSON.stringify({loaded: song !== null, started: started}));
    Quit();
  }
}
"""

LOUD = 300.0      # sample units; a piano note here reaches thousands
QUIET = 20.0      # the driver's silence is exact zeros


def bursts(loudness):
    """Runs of loud windows, each ended by a quiet one (or the end)."""
    count, in_burst = 0, False
    for v in loudness:
        if v >= LOUD and not in_burst:
            count, in_burst = count + 1, True
        elif v < QUIET:
            in_burst = False
    return count


CASES = [
    # name, extra [sound] keys, song, bursts heard, index made
    ("automatic driver", "", NOTES, 3, True),
    ("automatic driver, no notes", "", NO_NOTES, 0, True),
    ("software driver named", "midi_card = DIGI\n", NOTES, 3, True),
    ("songs off", "midi_card = 0\n", NOTES, 0, False),
    ("own patch set", "patches = /nonexistent/default.cfg\n", NOTES, 0, False),
]


@pytest.mark.parametrize("name,keys,song,heard,indexed", CASES, ids=[c[0] for c in CASES])
def test_songs_heard_through_the_software_driver(make_game, tmp_path, name, keys, song, heard, indexed):
    config = harness.WINDOW_DRIVER + "\n" + harness.FILE_SOUND + keys
    g = make_game(main_js=PLAYER, config=config, files={"song.mid": song})
    before = sorted(p.name for p in g.dir.iterdir())
    cache = tmp_path / "cache"
    pcm = tmp_path / "out.raw"
    r = g.run(timeout=30, env={"XDG_CACHE_HOME": str(cache), harness.PCM_FILE_ENV: str(pcm)})
    assert harness.result(r) == {"loaded": True, "started": True}

    loudness = harness.pcm_loudness(pcm.read_bytes())
    assert len(loudness) > 20, "the program wrote almost no sound"
    assert bursts(loudness) == heard, [round(v) for v in loudness]
    if heard == 0:
        assert max(loudness) < QUIET, [round(v) for v in loudness]

    # The game's folder and its configuration gain nothing.
    assert sorted(p.name for p in g.dir.iterdir()) == before
    assert g.read_text("config.cfg") == config

    index = cache / "murvane" / "freepats" / "default.cfg"
    assert index.exists() == indexed
    if indexed:
        lines = index.read_text().splitlines()
        patches = [l.split() for l in lines if l and l[0].isdigit()]
        assert ["129", "begin_multipatch"] in patches and lines[-1] == "end_multipatch"
        for number, path in (p for p in patches if p[1] != "begin_multipatch"):
            assert 0 <= int(number) <= 128 and os.path.isabs(path) and os.path.isfile(path)
        # Written under a temporary name and renamed: nothing else is left.
        assert os.listdir(index.parent) == ["default.cfg"]
