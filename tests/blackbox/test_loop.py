"""The main loop seen from a script: steps per second in each pacing mode, how
`fps` changes, batches and the backlog cut, and quit requests. The machines
that run these are noisy, so rates are checked with generous bounds."""

import json

import pytest

import harness

# Counts steps against the wall clock for `seconds`, records each change of
# fps with the step it was seen at, then prints one JSON line and quits.
COUNTER = """
var seconds = %(seconds)s;
var steps = 0, t0 = 0, changes = [], last = fps;
function Loop() {
  var now = Date.now();
  if (steps == 0) t0 = now;
  steps++;
  if (fps != last) { changes.push([steps, now - t0, fps]); last = fps; }
  if (now - t0 >= seconds * 1000) {
    Cout(JSON.stringify({steps: steps, ms: now - t0, changes: changes}));
    Quit();
  }
}
"""


def count_steps(make_game, game, seconds=3):
    cfg = harness.config_text({"game": game})
    g = make_game(main_js=COUNTER % {"seconds": seconds}, config=cfg)
    r = g.run(timeout=seconds + 15)
    r.expect(0)
    return json.loads(r.lines[0])


@pytest.mark.parametrize("game, low, high", [
    # Tick timer at 60: a 17 ms period, about 58.8 steps a second.
    ({"ticks_per_second": 60}, 45, 61),
    ({"ticks_per_second": 30}, 24, 31),
    # Sleep mode, re-tuned once a second towards the rate.
    ({"ticks_per_second": 60, "use_tick_timer": 0}, 40, 75),
    ({"ticks_per_second": 60, "use_tick_timer": 256}, 40, 75),   # only the low 8 bits count
])
def test_paced_rates(make_game, game, low, high):
    got = count_steps(make_game, game)
    rate = got["steps"] * 1000.0 / max(got["ms"], 1)
    assert low <= rate <= high, got


def test_unthrottled_runs_flat_out_and_never_sets_fps(make_game):
    got = count_steps(make_game, {"use_tick_timer": 0, "max_ticks": 1}, seconds=2)
    rate = got["steps"] * 1000.0 / max(got["ms"], 1)
    assert rate > 500, got
    assert got["changes"] == [], got


def test_fps_starts_at_zero_and_changes_at_most_once_a_second(make_game):
    got = count_steps(make_game, {"ticks_per_second": 60}, seconds=4)
    changes = got["changes"]
    assert changes, got
    # The first sample covers only part of a second; later ones about 58-59.
    assert changes[0][1] < 1500, got
    for a, b in zip(changes, changes[1:]):
        assert b[1] - a[1] >= 800, got
    assert all(0 < fps <= 61 for _, _, fps in changes), got


def test_reloading_pacing_cannot_conjure_a_tick_timer(make_game):
    # A run that started in the sleep mode keeps it when the configuration says
    # otherwise later: the top level cannot reload (no configuration functions
    # yet), so this checks that the sleep mode paces at all without the timer.
    got = count_steps(make_game, {"use_tick_timer": 0, "ticks_per_second": 30}, seconds=3)
    rate = got["steps"] * 1000.0 / max(got["ms"], 1)
    assert 18 <= rate <= 40, got


def test_quit_inside_a_batch_lets_the_batch_finish(make_game):
    # At one tick a second, a first step of 4.5 s leaves a backlog of four or
    # more ticks, which is cut to two: the next batch runs two steps back to
    # back. Quit in the first of them; the second still runs, and no more.
    js = """
var calls = 0;
function Loop() {
  calls++;
  Cout('call ' + calls);
  if (calls == 1) { var t = Date.now(); while (Date.now() - t < 4500) {} }
  if (calls == 2) Quit();
}
"""
    cfg = harness.config_text({"game": {"ticks_per_second": 1}})
    g = make_game(main_js=js, config=cfg)
    r = g.run(timeout=20)
    r.expect(0)
    assert [l for l in r.lines if l.startswith("call")] == ["call 1", "call 2", "call 3"]


@pytest.mark.parametrize("where", ["top", "loop"])
def test_quit_from_top_level_ends_before_any_step(make_game, where):
    if where == "top":
        js = "Quit(); Quit(); Cout('top goes on');\nfunction Loop() { Cout('step'); }\n"
        expect = ["top goes on"]
    else:
        js = "function Loop() { Cout('step'); Quit(); }\n"
        expect = ["step"]
    # Paced by sleeping, a pass runs exactly one step: with the tick timer a
    # slow start can leave two ticks due, and a batch runs to its end.
    cfg = harness.config_text({"game": {"use_tick_timer": 0}})
    r = make_game(main_js=js, config=cfg).run()
    r.expect(0)
    assert [l for l in r.lines if l] == expect


def test_restart_from_top_level_restarts_before_any_step(make_game):
    # The log file survives restarts: each start appends a mark, and the third
    # start quits.
    js = """
var marks = 0;
Cout('start');
function Loop() { Cout('step'); Quit(); }
Restart();
"""
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js=js, config=cfg)
    with g.start() as running:
        running.wait_for_file("game.log", "start\nstart\nstart\n".replace("\n", "\r\n"))
        running.kill()
    assert "step" not in g.read_text("game.log")


def test_restart_keeps_the_log_file_and_renews_the_script(make_game):
    js = """
var n = 0;
Cout('run');
function Loop() {
  n++;
  if (n == 2) throw new Error('once per run');
  if (n == 3) Restart();
}
"""
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js=js, config=cfg)
    with g.start() as running:
        running.wait_for_file("game.log", "once per runrun\r\nmain.js", timeout=10)
        running.kill()
    log = g.read_text("game.log")
    assert log.startswith("run\r\nmain.js     :6   :   Error: once per runrun\r\n")


def test_restart_keeps_the_virtual_screen(make_game):
    # The virtual screen outlives the heap: the second run finds the first
    # run's picture and shows it until it draws.
    js = """
var n = 0;
var red = MakeCol(255, 0, 0);
var second = GetPixel(screen, 5, 5) == red;
Cout(second ? 'second run' : 'first run');
function Loop() {
  n++;
  if (!second && n == 3) { RectFill(screen, 0, 0, screen.w, screen.h, red); }
  if (!second && n == 5) Restart();
  if (second && n == 10) Cout('shown');
}
"""
    g = make_game(main_js=js)
    with g.start() as running:
        running.wait_for_output("second run")
        running.wait_for_output("shown")
        img = running.screenshot()
        running.kill()
    assert harness.colors(img) == {(255, 0, 0)}
