"""What a new heap holds when the main script's top level runs: the constants,
the globals, the 108 functions, and what a restart renews."""

import json
import pytest

import harness

# The registration table: name and declared argument count (None: variable).
FUNCTIONS = [
    ("Key", 1), ("ReadKey", 0), ("ReadKeyASCII", 0), ("Joystick", 1), ("Cout", None),
    ("Quit", 0), ("Restart", 0), ("Arc", 7), ("Circle", 5), ("CircleFill", 5),
    ("ClearToColor", 2), ("Ellipse", 6), ("EllipseFill", 6), ("FloodFill", 4), ("HLine", 5),
    ("Line", 6), ("PutPixel", 4), ("Rect", 6), ("RectFill", 6), ("Triangle", 8), ("VLine", 5),
    ("GetPixel", 3), ("PutPixelBatch", 3), ("CreateBitmap", 2), ("CreateBitmapEx", 3),
    ("CreateSubBitmap", 5), ("LoadBitmap", 1), ("SaveBitmap", 2), ("DrawBitmap", 4),
    ("DrawTransformBitmap", None), ("DrawBlendedBitmap", 5), ("LoadPalette", 1),
    ("LastBitmapPalette", 0), ("SetPalette", 1), ("MakeCol", 3), ("ReadFile", 1),
    ("ReadTextFile", 1), ("WriteFile", 2), ("WriteTextFile", 2), ("FileTime", 1),
    ("FileExists", 1), ("ListFiles", 1), ("ReloadConfigs", 1), ("GetConfig", 1),
    ("SetConfig", 1), ("TextOut", 5), ("SetTextAllign", 1), ("SetTextBgColor", 1),
    ("LoadFont", 1), ("SetFont", 1), ("Blit", 8), ("StretchBlit", 10), ("MaskedBlit", 8),
    ("MaskedStretchBlit", 10), ("CreateSpriteSheet", 3), ("DrawSprite", 5),
    ("DrawBlendedSprite", 6), ("DrawTransformSprite", 9), ("DrawSpriteBatch", 4),
    ("IntToFix", 1), ("FloatToFix", 1), ("FixToInt", 1), ("FixToFloat", 1), ("LoadSample", 1),
    ("SaveSample", 2), ("CreateSample", 4), ("PlaySample", 5), ("StopSample", 1),
    ("AdjustSample", 5), ("GetSampleData", 1), ("SetSampleData", 2), ("SetSampleParams", 2),
    ("GetSampleParams", 1), ("LoadMIDI", 1), ("GetMIDILength", 1), ("PauseMIDI", 0),
    ("ResumeMIDI", 0), ("StopMIDI", 0), ("SeekMIDI", 1), ("PlayMIDI", 2), ("PlayLoopedMIDI", 3),
    ("SetMIDILoop", 2), ("GetMIDIPos", 0), ("GetMIDITime", 0), ("MIDIOut", 1),
    ("DrawTileLayer", 13), ("SetPrimitiveDrawingMode", 1), ("SetColorMap", 1),
    ("CreateLightTable", 4), ("CreateTransTable", 4), ("CreateColorTable", 2),
    ("SetTruecolorBlender", 4), ("RDTSC", 1), ("RDTSCEnd", 1), ("LoadDLL", 1),
    ("GetDLLFunction", 4), ("GetDataBitmap", 1), ("GetDataFont", 1), ("GetDataMIDI", 1),
    ("GetDataSample", 1), ("GetDataString", 1), ("GetDataBuffer", 1), ("GifCapStart", 2),
    ("GifCapFrame", 2), ("GifCapEnd", 1), ("DrawGifFrame", 3), ("GetGifDelays", 1),
    ("WriteCipherSrc", 2),
]

KEYS_BY_CODE = (
    "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z 0 1 2 3 4 5 6 7 8 9 "
    "0_PAD 1_PAD 2_PAD 3_PAD 4_PAD 5_PAD 6_PAD 7_PAD 8_PAD 9_PAD "
    "F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 ESC TILDE MINUS EQUALS BACKSPACE TAB "
    "OPENBRACE CLOSEBRACE ENTER COLON QUOTE BACKSLASH BACKSLASH2 COMMA STOP SLASH SPACE "
    "INSERT DEL HOME END PGUP PGDN LEFT RIGHT UP DOWN SLASH_PAD ASTERISK MINUS_PAD "
    "PLUS_PAD DEL_PAD ENTER_PAD PRTSCR PAUSE ABNT_C1 YEN KANA CONVERT NOCONVERT AT "
    "CIRCUMFLEX COLON2 KANJI EQUALS_PAD BACKQUOTE SEMICOLON COMMAND UNKNOWN1 UNKNOWN2 "
    "UNKNOWN3 UNKNOWN4 UNKNOWN5 UNKNOWN6 UNKNOWN7 UNKNOWN8 LSHIFT RSHIFT LCONTROL "
    "RCONTROL ALT ALTGR LWIN RWIN MENU SCRLOCK NUMLOCK CAPSLOCK").split()

FIXED = [("BUTTON_A_NUM", 0), ("BUTTON_A", 1), ("BUTTON_B_NUM", 1), ("BUTTON_B", 2),
         ("BUTTON_X_NUM", 4), ("BUTTON_X", 16), ("BUTTON_Y_NUM", 5), ("BUTTON_Y", 32),
         ("BUTTON_START_NUM", 2), ("BUTTON_START", 4), ("BUTTON_SELECT_NUM", 3),
         ("BUTTON_SELECT", 8), ("BUTTON_L_NUM", 6), ("BUTTON_L", 64), ("BUTTON_R_NUM", 7),
         ("BUTTON_R", 128), ("NUM_BUTTONS", 8), ("FLIP_H", 2), ("FLIP_V", 1),
         ("SPRITE_FLIP", 4), ("SPRITE_ROTATE", 2), ("SPRITE_SCALE", 1)]
CONSTANTS = (FIXED + [("KEY_" + k, i + 1) for i, k in enumerate(KEYS_BY_CODE)]
             + [("TEXT_LEFT", 0), ("TEXT_RIGHT", 1), ("TEXT_CENTER", 2)])


def top_level_json(make_game, expr, config=harness.DEFAULT_CONFIG):
    """Runs a top level that prints JSON.stringify(expr) and quits."""
    g = make_game(main_js="Cout(JSON.stringify(%s)); Quit();\n" % expr, config=config)
    r = g.run()
    r.expect(0)
    return json.loads(r.lines[0])


def test_global_object_lists_constants_then_globals_then_functions(make_game):
    names = top_level_json(make_game, "Object.keys(this)")
    assert len(CONSTANTS) == 151
    assert names[:151] == [n for n, _ in CONSTANTS]
    assert names[151:153] == ["screen", "fps"]
    assert names[153:261] == [n for n, _ in FUNCTIONS]
    assert names[261:263] == ["buttons", "dpad"]


def test_constant_values_and_attributes(make_game):
    values = top_level_json(make_game, "Object.keys(this).slice(0, 151).map(function(k) {"
                            " var d = Object.getOwnPropertyDescriptor(this, k);"
                            " return [k, d.value, d.writable, d.enumerable, d.configurable]; }, this)")
    assert values == [[n, v, False, True, False] for n, v in CONSTANTS]


@pytest.mark.parametrize("expr, expected", [
    ("typeof KEY_MAX", "undefined"),
    ("(BUTTON_A = 7, BUTTON_A)", 1),
    ("(function() { 'use strict'; try { BUTTON_A = 7; } catch (e) { return e.name; } })()", "TypeError"),
    ("[delete TEXT_LEFT, TEXT_LEFT]", [False, 0]),
    ("[screen.w, screen.h, fps, buttons.length, dpad.length, dpad[3].y, dpad[0].x]",
     [320, 200, 0, 0, 4, 0, 0]),
    ("Object.keys(dpad[2])", ["x", "y"]),
    ("Object.keys(screen)", ["w", "h"]),
    ("typeof screen.ptr", "pointer"),
    ("[typeof Cout, typeof Key, Key.length, Joystick.length, DrawTileLayer.length,"
     " Cout.length, DrawTransformBitmap.length]", ["function", "function", 1, 1, 13, 0, 0]),
])
def test_top_level_sees(make_game, expr, expected):
    assert top_level_json(make_game, expr) == expected


def test_function_lengths_follow_the_table(make_game):
    lengths = top_level_json(make_game, "[%s].map(function(f) { return f.length; })"
                             % ",".join(n for n, _ in FUNCTIONS))
    assert lengths == [0 if c is None else c for _, c in FUNCTIONS]


def test_screen_size_follows_the_configuration(make_game):
    cfg = harness.config_text({"gfx": {"screen_w": 256, "screen_h": 144}})
    assert top_level_json(make_game, "[screen.w, screen.h]", config=cfg) == [256, 144]


def test_restart_renews_the_heap(make_game):
    g = make_game(main_js="""
var steps = 0;
Cout('start', typeof leftover, fps, typeof Cout);
function Loop() {
  steps++;
  if (steps == 70) { leftover = 1; Cout = null; Restart(); }
}
""")
    with g.start() as running:
        running.wait_for_output("start\n \nundefined\n \n0.000000\n \nfunction\n")
        # The second start prints the same line again: a fresh heap, with no
        # leftover global, fps back at 0 and Cout registered again.
        deadline_text = "function\n\n\nstart\n \nundefined\n \n0.000000\n \nfunction\n"
        running.wait_for_output(deadline_text, timeout=10)
        running.kill()
