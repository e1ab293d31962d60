"""The bundled demo (examples/demo) run headless as a player would: it starts,
its tune is heard, a dash sounds, G records a GIF that shows on screen and
is written to the game's folder, and Enter ends it, with nothing but the
saved-file line on standard output. Its sound is written to a file through
tests/asound.conf's murvane_file device."""

from pathlib import Path

import pytest

import harness

DEMO = harness.REPO / "examples" / "demo"
REC_RED = (255, 40, 40)        # the recording sign's colour, used nowhere else
LOUD = 300.0
QUIET = 20.0


def demo_game(make_game, sound_keys):
    config = (DEMO / "config.cfg").read_text() + "\n[sound]\ndigi_card = ALSA\n" \
        "alsa_device = murvane_file\n" + sound_keys
    return make_game(main_js=(DEMO / "main.js").read_text(), config=config)


def printed(r):
    return [l for l in r.lines if l.strip()]


@pytest.mark.skipif(not Path("/etc/timidity/freepats.cfg").exists(), reason="freepats is not installed")
def test_demo_plays_its_tune_and_records_a_gif(make_game, tmp_path):
    from PIL import Image
    g = demo_game(make_game, "")
    pcm = tmp_path / "out.raw"
    env = {"XDG_CACHE_HOME": str(tmp_path / "cache"), harness.PCM_FILE_ENV: str(pcm)}
    with g.start(env=env) as running:
        first = running.wait_for_image(lambda img: len(harness.colors(img)) > 20, timeout=15)
        assert REC_RED not in harness.colors(first)
        running.press("g")
        running.wait_for_image(lambda img: REC_RED in harness.colors(img), timeout=10)
        running.wait_for_output("GIF saved:", timeout=20)
        running.press(harness.DEFAULT_KEYS["START"])
        r = running.wait(timeout=15)
    r.expect(0)
    assert printed(r) == ["GIF saved: gem-garden-1.gif (80 frames, in the game folder)"], r.describe()

    # Four seconds at 20 frames a second, at the demo's screen size.
    with Image.open(g.path("gem-garden-1.gif")) as gif:
        assert gif.size == (320, 200) and gif.n_frames == 80
        gif.seek(40)
        assert len(gif.convert("RGB").getcolors(1 << 16)) > 20
    assert g.path("gem-garden-tune.mid").read_bytes()[:4] == b"MThd"

    # The tune sounds from the start, through the software MIDI driver.
    loudness = harness.pcm_loudness(pcm.read_bytes())
    assert len(loudness) > 20
    assert sum(v >= LOUD for v in loudness) > len(loudness) // 2, [round(v) for v in loudness]


def test_demo_sound_effects_play_with_the_music_off(make_game, tmp_path):
    # No song driver: only the samples the demo makes can be heard.
    g = demo_game(make_game, "midi_card = 0\n")
    pcm = tmp_path / "out.raw"
    with g.start(env={harness.PCM_FILE_ENV: str(pcm)}) as running:
        running.wait_for_image(lambda img: len(harness.colors(img)) > 20, timeout=15)
        running.key_down(harness.DEFAULT_KEYS["RIGHT"])
        try:
            running.press(harness.DEFAULT_KEYS["A"], hold=0.3)    # a dash
        finally:
            running.key_up(harness.DEFAULT_KEYS["RIGHT"])
        running.press(harness.DEFAULT_KEYS["START"])
        r = running.wait(timeout=15)
    r.expect(0)
    assert printed(r) == [], r.describe()
    loudness = harness.pcm_loudness(pcm.read_bytes())
    assert loudness and loudness[0] < QUIET, "sound before any key: %s" % [round(v) for v in loudness]
    assert max(loudness) >= LOUD, [round(v) for v in loudness]
