"""Script errors while the game runs: the error line, where it goes, and the
values a script owns (`buttons`, `dpad`, `fps`) that it may have broken."""

import pytest

import harness


def run_steps(make_game, body, steps=3, config=None, top=""):
    """Runs `body` as the body of Loop for a few steps, then quits."""
    js = top + """
var __n = 0;
function Loop() {
  __n++;
  if (__n > %d) { Quit(); return; }
%s
}
""" % (steps, body)
    g = make_game(main_js=js, config=config or harness.DEFAULT_CONFIG)
    r = g.run()
    r.expect(0)
    return g, r


def test_error_line_of_an_error_object(make_game):
    # Loop's throw stands on line 12 of main.js.
    js = "\n" * 5 + "var n = 0;\n\n\n\nfunction Loop() {\n  n++;\n  if (n == 1) throw new Error('boom');\n  Quit();\n}\n"
    r = make_game(main_js=js).run()
    r.expect(0)
    assert r.lines == ["main.js     :12  :   Error: boom"]


def test_long_file_name_is_not_cut(make_game):
    g = make_game(files={"a_long_script_name.js": "function Loop() { Quit(); null.x; }\n"})
    r = g.run(args=["-main=a_long_script_name.js"])
    r.expect(0)
    assert len(r.lines) == 1
    assert r.lines[0].startswith("a_long_script_name.js:1   :   TypeError: ")


@pytest.mark.parametrize("thrown", ["'text'", "42", "undefined", "null", "{message: 7}"])
def test_other_thrown_values_read_as_absent(make_game, thrown):
    _, r = run_steps(make_game, "throw %s;" % thrown, steps=2)
    assert r.lines == ["(null)      :0   :   (null): (null)"] * 2


def test_throwing_getter_on_the_error_object(make_game):
    body = """
  var e = new Error('kept');
  Object.defineProperty(e, 'fileName', {get: function() { throw new Error('getter'); }});
  throw e;"""
    _, r = run_steps(make_game, body, steps=1)
    # Only the field whose getter threw is absent; the line is the throw's own.
    assert r.lines == ["(null)      :7   :   Error: kept"]


def test_log_file_gets_each_message_without_line_ends(make_game):
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g, r = run_steps(make_game, "throw new Error('e' + __n);", steps=2, config=cfg)
    assert r.lines == ["main.js     :6   :   Error: e1", "main.js     :6   :   Error: e2"]
    assert g.read_text("game.log") == "main.js     :6   :   Error: e1main.js     :6   :   Error: e2"


def test_cout_pieces_go_to_standard_output_and_log(make_game):
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js="Cout('a', 1); Cout(); Cout('b'); Quit();", config=cfg)
    r = g.run()
    r.expect(0)
    assert r.stdout == "a\n \n1.000000\n\n\nb\n\n\n"
    assert g.read_text("game.log") == "a 1.000000\r\nb\r\n"


def test_console_enabled_takes_messages_off_standard_output(make_game):
    cfg = harness.config_text({"devconsole": {"enable": 1}, "game": {"log_to_file": "game.log"}})
    g, r = run_steps(make_game, "throw new Error('quiet');", steps=1, config=cfg)
    assert r.stdout == ""
    assert "Error: quiet" in g.read_text("game.log")


@pytest.mark.parametrize("top, first_line", [
    ("buttons = 7;", "TypeError"),
    ("dpad = null;", "TypeError"),
    ("dpad.length = 2;", "TypeError"),
    ("Object.defineProperty(dpad[0], 'x', {set: function() { throw new Error('setter'); }});",
     "Error: setter"),
])
def test_broken_input_values_are_reported_and_loop_still_runs(make_game, top, first_line):
    g, r = run_steps(make_game, "Cout('loop ' + __n);", steps=2, top=top)
    lines = [l for l in r.lines if l]
    # Each step: the hand-over's error first, then Loop (the third step's
    # Loop only quits).
    assert len(lines) == 5, r.stdout
    assert first_line in lines[0] and lines[1] == "loop 1"
    assert first_line in lines[2] and lines[3] == "loop 2"
    assert first_line in lines[4]


def test_dpad_cut_short_stops_the_remaining_writes(make_game):
    # The write into dpad[2] fails after buttons[2]; buttons[3] is never written.
    _, r = run_steps(make_game, "Cout(buttons.length);", steps=1, top="dpad.length = 2;")
    lines = [l for l in r.lines if l]
    assert "TypeError" in lines[0]
    assert lines[1] == "3.000000"


def test_read_only_fps_is_reported_like_an_error_of_loop(make_game):
    js = """
Object.defineProperty(this, 'fps', {value: 5, writable: false});
var n = 0;
function Loop() { n++; if (n == 90) Quit(); }
"""
    r = make_game(main_js=js).run(timeout=15)
    r.expect(0)
    assert r.lines and all("TypeError" in l for l in r.lines if l), r.stdout


def test_missing_loop_reports_a_type_error_every_step(make_game):
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js="var Loop = 5;", config=cfg)
    with g.start() as running:
        first = running.wait_for_file("game.log", "TypeError", timeout=10)
        # The next step reports the same error again.
        running.wait_for_file("game.log", first + first[:20], timeout=10)
        running.kill()
    assert g.read_text("game.log").count("TypeError") >= 2


def test_log_file_is_complete_while_the_game_runs(make_game):
    cfg = harness.config_text({"game": {"log_to_file": "game.log"}})
    g = make_game(main_js="var n = 0;\nfunction Loop() { n++; if (n == 2) throw new Error('seen'); }\n",
                  config=cfg)
    with g.start() as running:
        log = running.wait_for_file("game.log", "Error: seen", timeout=10)
        assert running.alive()
        running.kill()
    assert log == "main.js     :2   :   Error: seen"
