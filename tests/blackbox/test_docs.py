"""The documentation against the program: the script API reference names
every registered function with its declared argument count and every
constant, and each script of the first-game guide runs as the guide says."""

import json
import re
import shutil
import subprocess
import time

import pytest

import harness

DOCS = harness.REPO / "docs"
API_PAGES = sorted((DOCS / "api").glob("*.md"))
GUIDE = DOCS / "first-game"

# "### `Name(a, b, c)`"; a list ending in "..." marks a variable count.
HEADING = re.compile(r"^### `([A-Za-z_]\w*)\(([^`]*)\)`\s*$")
# How the program prints a script error: "file        :line:   Name: message".
ERROR_LINE = re.compile(r":\s*\d+\s*:   \S+: ")


def documented_functions():
    """{name: (declared count, page)} from the reference headings (outside
    fenced code); a name documented twice fails here."""
    found = {}
    for page in API_PAGES:
        fenced = False
        for line in page.read_text(encoding="utf-8").splitlines():
            if line.startswith("```"):
                fenced = not fenced
                continue
            m = HEADING.match(line)
            if fenced or not m:
                continue
            name, args = m.group(1), m.group(2).strip()
            names = [a.strip() for a in args.split(",")] if args else []
            count = 0 if names and names[-1].startswith("...") else len(names)
            assert name not in found, "%s documented in %s and %s" % (name, found[name][1], page.name)
            found[name] = (count, page.name)
    return found


def runtime_globals(make_game):
    """[functions as [name, length]], [read-only names] of a fresh heap."""
    js = """
var fns = [], consts = [];
Object.keys(this).forEach(function (k) {
  var d = Object.getOwnPropertyDescriptor(this, k);
  if (typeof d.value == "function") fns.push([k, d.value.length]);
  else if (!d.writable) consts.push(k);
}, this);
Cout(JSON.stringify([fns, consts]));
Quit();
"""
    r = make_game(main_js=js).run()
    r.expect(0)
    return tuple(json.loads(r.lines[0]))


def test_reference_matches_the_registered_functions(make_game):
    functions, _ = runtime_globals(make_game)
    assert len(functions) == 108
    documented = documented_functions()
    registered = dict(functions)
    missing = sorted(set(registered) - set(documented))
    unknown = sorted(set(documented) - set(registered))
    wrong = sorted("%s: %d documented (%s), %d registered" % (n, documented[n][0], documented[n][1], c)
                   for n, c in registered.items() if n in documented and documented[n][0] != c)
    assert not (missing or unknown or wrong), (
        "not in docs/api: %s; documented but not registered: %s; argument counts differ: %s"
        % (missing, unknown, wrong))


def test_reference_lists_every_constant(make_game):
    _, constants = runtime_globals(make_game)
    assert len(constants) == 151
    text = (DOCS / "api" / "constants.md").read_text(encoding="utf-8")
    missing = [c for c in constants if "`%s`" % c not in text]
    assert not missing, "not in docs/api/constants.md: %s" % missing


EXAMPLE = re.compile(r"^- \*\*Example:\*\* `(.+)`$")


def test_reference_examples_compile(make_game):
    examples = [(page.name, m.group(1)) for page in API_PAGES
                for m in map(EXAMPLE.match, page.read_text(encoding="utf-8").splitlines()) if m]
    assert len(examples) >= 108
    js = """
var bad = [];
EXAMPLES.forEach(function (e) {
  try { new Function(e[1]); } catch (err) { bad.push(e[0] + ": " + e[1] + ": " + err); }
});
Cout(JSON.stringify(bad));
Quit();
""".replace("EXAMPLES", json.dumps(examples))
    r = make_game(main_js=js).run()
    r.expect(0)
    assert json.loads(r.lines[0]) == []


def guide_game(make_game, step, names=("main.js",)):
    files = {n: (GUIDE / step / n).read_text(encoding="utf-8") for n in names}
    return make_game(files=files)


def no_error_lines(text):
    bad = [l for l in text.splitlines() if ERROR_LINE.search(l)]
    assert not bad, "script errors: %s" % bad


def hold(running, key, seconds):
    running.key_down(key)
    try:
        time.sleep(seconds)
    finally:
        running.key_up(key)


# Every step of the guide clears the screen to this colour.
GUIDE_BACKGROUND = (30, 40, 90)


def shows_the_game(img):
    return GUIDE_BACKGROUND in harness.colors(img)


def differs_from(img):
    return lambda now: harness.pixel_diff(now, img)


@pytest.mark.parametrize("step", ["step1", "step2", "step3"])
def test_guide_step_runs_and_quits_on_enter(make_game, step):
    g = guide_game(make_game, step)
    with g.start() as running:
        first = running.wait_for_image(shows_the_game)
        if step != "step1":
            # The sprite walks: the picture changes while an arrow is held.
            running.key_down(harness.DEFAULT_KEYS["RIGHT"])
            try:
                running.wait_for_image(differs_from(first))
            finally:
                running.key_up(harness.DEFAULT_KEYS["RIGHT"])
        running.press(harness.DEFAULT_KEYS["START"])
        r = running.wait()
    r.expect(0)
    no_error_lines(r.stdout)


def play_one_round(running):
    """Walks right through the first coin, ends the round with Enter and
    gives the high-score file's text."""
    running.wait_for_image(shows_the_game)
    hold(running, harness.DEFAULT_KEYS["RIGHT"], 1.5)
    running.press(harness.DEFAULT_KEYS["START"])
    return running.wait_for_file("highscore.txt", "\r\n")


def test_guide_step4_saves_the_high_score(make_game):
    g = guide_game(make_game, "step4")
    with g.start() as running:
        saved = play_one_round(running)
        running.press(harness.DEFAULT_KEYS["START"])
        r = running.wait()
    r.expect(0)
    no_error_lines(r.stdout)
    assert int(saved) >= 1          # the first coin lies in the walk's path
    # A later run starts from the saved score.
    g.write("highscore.txt", "1000\r\n")
    with g.start() as running:
        play_one_round(running)
        running.press(harness.DEFAULT_KEYS["START"])
        r = running.wait()
    r.expect(0)
    assert g.read_text("highscore.txt") == "1000\r\n"


def test_guide_step5_runs_packed_into_a_data_file(make_game):
    g = guide_game(make_game, "step5", ("main.js", "assets.js"))
    r = g.run(args=["-main=assets.js"])
    r.expect(0)
    assert r.lines[0] == "wrote hero.bmp and beep.wav"
    assert g.path("hero.bmp").exists() and g.path("beep.wav").exists()
    with g.start() as running:
        running.wait_for_output("assets from hero.bmp and beep.wav")
        running.wait_for_image(shows_the_game)
        running.kill()

    dat = shutil.which("dat")
    if dat is None:
        pytest.skip("the dat tool (liballegro4-dev) is not installed")
    # The guide's commands; without a type the tool may take a picture for a font.
    for kind, name in (("DATA", "main.js"), ("BMP", "hero.bmp"), ("SAMP", "beep.wav")):
        subprocess.run([dat, "-a", "-t", kind, "murvdata.dat", name], cwd=g.dir, check=True,
                       capture_output=True, timeout=30)
    for name in ("main.js", "assets.js", "hero.bmp", "beep.wav"):
        g.path(name).unlink()

    with g.start() as running:
        running.wait_for_output("assets from the data file")
        play_one_round(running)
        running.press(harness.DEFAULT_KEYS["START"])
        r = running.wait()
    r.expect(0)
    no_error_lines(r.stdout)
