"""The developer console driven by real keys: opening it pauses the game,
typed lines are evaluated, and numbered program lines are kept and run.
What it prints through the message output also reaches the log file, which
the tests read."""

import harness

CONFIG = harness.config_text({"devconsole": {"enable": 1},
                              "game": {"log_to_file": "game.log"}})

# Logs a mark at its first step, and another every 30 steps, so a paused game
# shows as a log that stops growing.
GAME = """
var steps = 0;
function Loop() {
  steps++;
  if (steps == 1) Cout('running');
}
"""


def type_text(running, text):
    focus = running.window()
    harness.focus_window(running.display, focus)
    harness._xdotool(running.display, "type", "--delay", "40", text)


def open_console(running):
    running.wait_for_file("game.log", "running")
    running.press("F1")


def test_typed_lines_are_evaluated_in_the_game(make_game):
    g = make_game(main_js=GAME, config=CONFIG)
    with g.start() as running:
        open_console(running)
        type_text(running, "Cout(steps > 0, 6*7)")
        running.press("Return")
        running.wait_for_file("game.log", "true 42.000000\r\n")
        # A var typed in the console becomes a global of the game.
        type_text(running, "var made = 5")
        running.press("Return")
        type_text(running, "Cout(made + 1)")
        running.press("Return")
        running.wait_for_file("game.log", "6.000000\r\n")
        running.kill()


def test_program_lines_are_kept_and_run(make_game):
    g = make_game(main_js=GAME, config=CONFIG)
    with g.start() as running:
        open_console(running)
        for line in [":5 Cout('second')", ":1 Cout('first')", ":200 x", ":RUN"]:
            type_text(running, line)
            running.press("Return")
        log = running.wait_for_file("game.log", "second\r\n")
        running.kill()
    assert "Line number too high." in log
    assert log.index("first") < log.index("second")


def test_open_console_pauses_the_game_and_quit_still_works(make_game):
    js = GAME + "function Count() { Cout('steps ' + steps); }\n"
    g = make_game(main_js=js, config=CONFIG)
    with g.start() as running:
        open_console(running)
        type_text(running, "Count()")
        running.press("Return")
        first = running.wait_for_file("game.log", "steps ")
        type_text(running, "Count()")
        running.press("Return")
        log = running.wait_for_file("game.log", first + "steps ")
        counts = [l for l in log.replace("\r", "").split("\n") if l.startswith("steps ")]
        # No logic step ran between the two evaluations.
        assert len(set(counts)) == 1, counts
        type_text(running, "Quit()")
        running.press("Return")
        r = running.wait(timeout=10)
    r.expect(0)
    # With the console enabled nothing reaches standard output.
    assert r.stdout == ""
