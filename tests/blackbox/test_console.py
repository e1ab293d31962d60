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


# White text on black, so that a picture shows where the console has text.
BRIGHT = harness.config_text({"devconsole": {"enable": 1, "fgcolor": "0xFFFFFF", "bgcolor": 0},
                              "game": {"log_to_file": "game.log"}})
BOTTOM_LINE = 92      # top row of the console's bottom line (height 100)


def text_rows(img, top):
    """Whether the 8-pixel console line starting at row `top` holds text."""
    w = img.size[0]
    return any(img.getpixel((x, y)) == (255, 255, 255)
               for y in range(top, top + 8) for x in range(w))


def test_input_line_is_empty_after_enter(make_game):
    g = make_game(main_js=GAME, config=BRIGHT)
    with g.start() as running:
        open_console(running)
        for typed in ["1+1", "'" + "a" * 98 + "'"]:   # one line, then three
            type_text(running, typed)
            running.wait_for_image(lambda img: text_rows(img, BOTTOM_LINE))
            running.press("Return")
            # The value shows on the line above the bottom one...
            after = running.wait_for_image(
                lambda img: text_rows(img, BOTTOM_LINE - 8) and not text_rows(img, BOTTOM_LINE))
            # ...and the empty input line stays empty: a key typed and erased
            # again leaves the same picture, and Backspace has nothing to take.
            type_text(running, "x")
            running.wait_for_image(lambda img: text_rows(img, BOTTOM_LINE))
            running.press("BackSpace")
            running.wait_for_image(lambda img: not text_rows(img, BOTTOM_LINE))
            running.press("BackSpace")
            harness.assert_same_image(running.screenshot(), after, save_dir=g.dir)
        running.kill()


def test_switching_the_console_off_while_open_lets_the_game_go_on(make_game):
    js = GAME + """
var base = 0, quitAt = 0;
var step = Loop;
Loop = function () {
  step();
  if (quitAt && steps >= quitAt) { Cout('went on ' + (steps - base)); Quit(); }
};
"""
    g = make_game(main_js=js, config=CONFIG)
    with g.start() as running:
        open_console(running)
        type_text(running, 'SetConfig({devconsole: {enable: 0}}); '
                           'ReloadConfigs(["devconsole"]); base = steps; quitAt = steps + 30')
        running.press("Return")
        r = running.wait(timeout=15)
    r.expect(0)
    # With the console off, messages go to standard output again.
    assert "went on 30" in r.lines
