#!/usr/bin/python3
"""Figures for songs played by the library's software MIDI driver (freepats):
logic steps per second and the process's CPU share at 60 ticks a second with
a song playing, beside the same run without one and with sound off, and the
time of the first PlayMIDI (which loads the song's patches). Prints a table;
passes or fails nothing.

Digital output goes to tests/asound.conf's null device, which takes samples
faster than real time, so the mixing share is larger than on a sound card.

Usage: /usr/bin/python3 bench/song_bench.py [--seconds N] [--runs N] [--bin PATH]
"""

import argparse
import json
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "blackbox"))
import harness  # noqa: E402
from songs import smf, track, vlq  # noqa: E402

# Counts steps for the given time; with a song, it is started before the
# first step and the time of that call is reported.
COUNTER = """
var song = %s, steps = 0, t0 = 0, play_ms = -1;
if (song) { var a = Date.now(); PlayMIDI(song, true); play_ms = Date.now() - a; }
function Loop() {
  var now = Date.now();
  if (steps == 0) t0 = now;
  steps++;
  if (now - t0 >= %d) {
    Cout(JSON.stringify({steps: steps, ms: now - t0, play_ms: play_ms, pos: GetMIDIPos()}));
    Quit();
  }
}
"""


def busy_song(bars=8, division=96):
    """A song that keeps several voices sounding: a four-note chord on strings
    every beat, an eighth-note melody on the flute, a bass note a beat, and
    kick and hi-hat on the drum channel, at 120 beats a minute."""
    events = []          # (tick, order, bytes): note offs sort before note ons
    for ch, program in ((0, 48), (1, 73), (2, 32)):
        events.append((0, 0, bytes([0xC0 | ch, program])))
    chords = [(60, 64, 67, 72), (57, 60, 64, 69), (53, 57, 60, 65), (55, 59, 62, 67)]
    scale = [72, 74, 76, 79, 81, 79, 76, 74]
    for bar in range(bars):
        chord = chords[bar % 4]
        for beat in range(4):
            t = (bar * 4 + beat) * division
            for n in chord:
                events.append((t, 1, bytes([0x90, n, 60])))
                events.append((t + division - 4, 0, bytes([0x80, n, 0])))
            events.append((t, 1, bytes([0x92, chord[0] - 24, 80])))
            events.append((t + division - 4, 0, bytes([0x82, chord[0] - 24, 0])))
            events.append((t, 1, bytes([0x99, 36 if beat % 2 == 0 else 38, 90])))
            for half in range(2):
                th = t + half * division // 2
                m = scale[(beat * 2 + half + bar) % len(scale)]
                events.append((th, 1, bytes([0x91, m, 70])))
                events.append((th + division // 2 - 4, 0, bytes([0x81, m, 0])))
                events.append((th, 1, bytes([0x99, 42, 50])))
    events.sort(key=lambda e: (e[0], e[1]))
    deltas, last = [], 0
    for t, _, e in events:
        deltas.append((t - last, e))
        last = t
    return smf([track(deltas, end_delta=division)], division, fmt=0)


MODES = [
    # name, [sound] keys, song
    ("sound off", "digi_card = 0\nmidi_card = 0\n", False),
    ("digital on, no song", "digi_card = ALSA\n", False),
    ("song, no MIDI driver", "digi_card = ALSA\nmidi_card = 0\n", True),
    ("song, software MIDI driver", "digi_card = ALSA\n", True),
]


def run_once(binary, display, folder, js, sound_keys, cache, timeout):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "main.js").write_text(js)
    (folder / "song.mid").write_bytes(busy_song())
    (folder / "config.cfg").write_text(harness.WINDOW_DRIVER + "\n[sound]\n" + sound_keys
                                       + "\n[game]\nticks_per_second = 60\n")
    env = harness.child_env(display, {"XDG_CACHE_HOME": str(cache)})
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    proc = subprocess.run([str(binary)], cwd=str(folder), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return json.loads(proc.stdout.decode().splitlines()[0]), wall, cpu


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--bin", default=None)
    args = ap.parse_args()
    binary = Path(args.bin).resolve() if args.bin else harness.murvane_bin()
    xvfb = harness.Xvfb()
    try:
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            print("program: %s" % binary)
            print("%-28s %10s %7s %14s %6s" % ("mode", "steps/s", "CPU", "PlayMIDI ms", "pos"))
            for name, keys, with_song in MODES:
                js = COUNTER % ("LoadMIDI('song.mid')" if with_song else "null",
                                int(args.seconds * 1000))
                rates, shares, plays, pos = [], [], [], None
                for i in range(args.runs):
                    folder = tmp / ("%s_%d" % (name.replace(" ", "_").replace(",", ""), i))
                    got, wall, cpu = run_once(binary, xvfb.display, folder, js, keys,
                                              tmp / "cache", args.seconds + 30)
                    rates.append(got["steps"] * 1000.0 / max(got["ms"], 1))
                    shares.append(100.0 * cpu / wall)
                    plays.append(got["play_ms"])
                    pos = got["pos"]
                play = ("%d (first %d)" % (median(plays), plays[0])) if with_song else "-"
                print("%-28s %10.1f %6.1f%% %14s %6s" % (name, median(rates), median(shares),
                                                         play, pos if with_song else "-"))
    finally:
        xvfb.stop()


if __name__ == "__main__":
    main()
