"""Player input from real key presses, and the presentation of the virtual
screen in the window, seen in screenshots."""

import pytest

import harness

# The virtual screen starts filled with pixel value 1: at 32 bits a blue of 1.
FILL = (0, 0, 1)

SHOW_INPUT = """
var last = '';
function Loop() {
  var now = JSON.stringify([buttons, dpad]);
  if (now != last) { Cout('input ' + now); last = now; }
}
"""


@pytest.mark.parametrize("keys, mask, x, y", [
    (["c", "Return"], 5, 0, 0),                 # A and START
    (["Left", "Right"], 0, 0, 0),               # opposite directions cancel
    (["Right", "Down"], 0, 1, 1),
    (["Left", "Up", "x"], 2, -1, -1),
    (["Shift_R", "d", "s", "a", "f"], 8 + 16 + 32 + 64 + 128, 0, 0),
])
def test_default_controls(make_game, keys, mask, x, y):
    g = make_game(main_js=SHOW_INPUT)
    want = "input [[%s],[%s]]" % (",".join([str(mask)] * 4),
                                  ",".join(['{"x":%d,"y":%d}' % (x, y)] * 4))
    with g.start() as running:
        running.wait_for_output("input [[0,0,0,0],")
        for k in keys:
            running.key_down(k)
        try:
            running.wait_for_output(want, timeout=5)
        finally:
            for k in reversed(keys):
                running.key_up(k)
        running.kill()


def test_configured_keys_and_devices(make_game):
    # Player 1 on other keys, player 2 on the joystick only (none exists, so
    # nothing), players 3 and 4 on the defaults.
    controls = {"player1_keyboard_b0": "0x1F",      # KEY_4
                "player1_keyboard_dl": 1,           # KEY_A
                "player2_device": 1}
    cfg = harness.config_text({"controls": controls})
    g = make_game(main_js=SHOW_INPUT, config=cfg)
    with g.start() as running:
        running.wait_for_output("input [[0,0,0,0],")
        running.key_down("4")
        running.key_down("a")
        try:
            # "a" is player 1's left and every keyboard player's L button (64).
            running.wait_for_output('input [[65,0,64,64],[{"x":-1,"y":0},{"x":0,"y":0}', timeout=5)
        finally:
            running.key_up("a")
            running.key_up("4")
        running.kill()


@pytest.mark.parametrize("screen, window, box", [
    ((320, 200), (320, 200), (0, 0, 320, 200)),
    ((320, 200), (640, 480), (0, 40, 640, 440)),
    ((320, 200), (800, 600), (80, 100, 720, 500)),
    ((320, 200), (320, 240), (0, 20, 320, 220)),
    ((321, 200), (640, 400), (160, 100, 481, 300)),
    ((640, 480), (320, 240), None),
])
def test_presentation_scale_and_place(make_game, screen, window, box):
    cfg = harness.config_text({"gfx": {"screen_w": screen[0], "screen_h": screen[1],
                                       "window_w": window[0], "window_h": window[1]}})
    g = make_game(main_js="var n = 0; function Loop() { n++; if (n == 20) Cout('shown'); }", config=cfg)
    with g.start() as running:
        running.wait_for_output("shown")
        img = running.screenshot()
        running.kill()
    assert img.size == window
    px = img.load()
    for y in range(window[1]):
        for x in range(window[0]):
            inside = box is not None and box[0] <= x < box[2] and box[1] <= y < box[3]
            if inside != (px[x, y] == FILL):
                raise AssertionError("pixel (%d, %d) is %s; the picture should cover %s"
                                     % (x, y, px[x, y], box))
