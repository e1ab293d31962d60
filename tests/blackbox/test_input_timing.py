"""Keyboard state and buffer from real key presses, the joystick view with
no joystick, the time-stamp slots across a restart, and the fixed-point
conversions."""



import harness

PRELUDE = harness.RESULT_PRELUDE


result = harness.result


def run_js(make_game, body):
    g = make_game(main_js=PRELUDE + body)
    return result(g.run())


# (call, result); JSON has no NaN, so none is expected.
FIXED_CASES = [
    ("IntToFix(1)", 65536), ("IntToFix(-1)", -65536), ("IntToFix(0)", 0),
    ("IntToFix(32767)", 2147418112), ("IntToFix(32768)", -2147483648),
    ("IntToFix(-32768)", -2147483648), ("IntToFix(65536)", 0),
    ("IntToFix(1.9)", 65536), ("IntToFix(-1.9)", -65536), ("IntToFix('5')", 0),
    ("IntToFix(1e12)", -65536), ("IntToFix(NaN)", 0),
    ("FixToInt(98304)", 2), ("FixToInt(-98304)", -1), ("FixToInt(32768)", 1),
    ("FixToInt(-32768)", 0), ("FixToInt(32767)", 0), ("FixToInt(-32769)", -1),
    ("FixToInt(2147483647)", 32768), ("FixToInt(-2147483648)", -32768),
    ("FixToInt(65536.9)", 1), ("FixToInt(true)", 0),
    ("FixToFloat(98304)", 1.5), ("FixToFloat(1)", 0.0000152587890625),
    ("FixToFloat(-65536)", -1), ("FixToFloat(-2147483648)", -32768),
    ("FixToFloat(2147483647)", 32767.9999847412109375), ("FixToFloat('1')", 0),
    ("FloatToFix(0.5 / 65536)", 1), ("FloatToFix(-0.5 / 65536)", -1),
    ("FloatToFix(0.4 / 65536)", 0), ("FloatToFix(1.5)", 98304), ("FloatToFix(-1.5)", -98304),
    ("FloatToFix(0)", 0), ("FloatToFix(-0)", 0),
    ("FloatToFix(32767)", 2147418112), ("FloatToFix(32767.5)", 2147483647),
    ("FloatToFix(-32767)", -2147418112), ("FloatToFix(-32767.5)", -2147483647),
    ("FloatToFix(-32768)", -2147483647),
    # Through single precision: the nearest float of 30000.00001 is 30000.
    ("FloatToFix(30000.00001)", 1966080000), ("FloatToFix(32767.000001)", 2147418112),
    ("FloatToFix(1e300)", 2147483647), ("FloatToFix(-1e300)", -2147483647),
    ("FloatToFix(Infinity)", 2147483647), ("FloatToFix(-Infinity)", -2147483647),
    ("FloatToFix(3.4e38)", 2147483647), ("FloatToFix(1e39)", 2147483647),
    ("FloatToFix(NaN)", -2147483648), ("FloatToFix('1')", -2147483648),
    ("FloatToFix()", -2147483648), ("FloatToFix(null)", -2147483648),
]


def test_fixed_point_conversions(make_game):
    calls = ", ".join(c for c, _ in FIXED_CASES)
    got = run_js(make_game, "done([%s]);" % calls)
    wrong = [(c, g, e) for (c, e), g in zip(FIXED_CASES, got) if g != e]
    assert not wrong


def test_fixed_point_round_trip_of_every_integer_in_range(make_game):
    got = run_js(make_game, """
        var bad = [];
        for (var i = -32768; i <= 32767; i++) {
          var f = IntToFix(i);
          if (FixToInt(f) !== i || FixToFloat(f) !== i || FloatToFix(i) !== (i == -32768 ? -2147483647 : f))
            bad.push(i);
        }
        done(bad);
    """)
    assert got == []


def test_joystick_without_a_joystick(make_game):
    got = run_js(make_game, """
        var e = null;
        try { Joystick({valueOf: function() { throw new RangeError('conv'); }}); } catch (x) { e = x.name; }
        done([Joystick(0), Joystick(-1), Joystick('0'), Joystick(), Joystick(8), Joystick(1e12), e]);
    """)
    assert got == [None] * 6 + ["RangeError"]


def test_keys_out_of_range_and_an_empty_buffer(make_game):
    got = run_js(make_game, """
        done([Key(0), Key(127), Key(-1), Key('1'), Key(1e12), Key(KEY_A), ReadKey(), ReadKeyASCII()]);
    """)
    assert got == [False] * 6 + [0, -1]


KEYS_GAME = """
var phase = 0, held = false;
function Loop() {
  var now = Key(KEY_A);
  if (now != held) { Cout('held ' + now); held = now; }
  if (phase == 0) {
    var k = ReadKey();
    if (k != 0) { Cout('readkey ' + k + ' then ' + ReadKeyASCII()); phase = 1; }
  } else if (phase == 1) {
    var c = ReadKeyASCII();
    if (c != -1) { Cout('ascii ' + c + ' then ' + ReadKey()); phase = 2; }
  }
}
Cout('ready');
"""


def test_key_state_and_the_keyboard_buffer(make_game):
    g = make_game(main_js=KEYS_GAME)
    with g.start() as running:
        running.wait_for_output("ready")
        running.key_down("a")
        try:
            running.wait_for_output("held true", timeout=5)
        finally:
            running.key_up("a")
        # One press: ReadKey takes it, so ReadKeyASCII finds the buffer empty.
        running.wait_for_output("readkey 1 then -1", timeout=5)
        running.wait_for_output("held false", timeout=5)
        running.press("a")
        out = running.wait_for_output("ascii 97 then 0", timeout=5)
        running.kill()
    assert out.count("readkey") == 1


TSC_GAME = PRELUDE + """
// Decimal texts of up to 20 digits compared as numbers.
function less(a, b) { return a.length != b.length ? a.length < b.length : a < b; }
var digits = /^[0-9]{1,20}$/;
if (!FileExists('first')) {
  RDTSC(3);
  var a = RDTSCEnd(3), b = RDTSCEnd(3);
  RDTSC(8); RDTSC(-1);
  WriteTextFile('first', JSON.stringify([digits.test(a), less(a, b), less(b, RDTSCEnd(7)),
                                         digits.test(RDTSCEnd(8)), RDTSC(0) === undefined]));
  Restart();
} else {
  // Slot 3 kept its value across the restart; slot 7 was never set, so it
  // gives the counter itself, and so do slots out of range.
  var kept = RDTSCEnd(3), never = RDTSCEnd(7), out = RDTSCEnd(100);
  done([JSON.parse(ReadTextFile('first')), digits.test(kept), less(kept, never),
        !less(out, never)]);
}
"""


def test_time_stamp_slots(make_game):
    got = run_js(make_game, TSC_GAME[len(PRELUDE):])
    assert got == [[True, True, True, True, True], True, True, True]
