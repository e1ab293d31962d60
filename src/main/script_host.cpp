// Script host start: a new engine heap with the read-only constants, the
// globals, the script functions, and the main script's top level.
#include <cstdio>
#include <cstring>

#include "api/api.h"
#include "host.h"

// Builds a table of named integers, turns it into global properties of a fresh engine heap, adds
// plain globals such as `buttons` and `dpad` that logic_step refreshes later, and runs the script
// text once. runtime_main calls start_script at the first start and again at each restart, after
// destroying the former heap. script_text, script_path and virtual_screen must be set by then. The
// context stays in script_context for the main loop, and a non-zero result ends the run.
const char *key_names[128];

namespace {

// Key names in key-code order, codes 1 to 126.
const char *const key_name_list[126] = {
    "KEY_A", "KEY_B", "KEY_C", "KEY_D", "KEY_E", "KEY_F",
    "KEY_G", "KEY_H", "KEY_I", "KEY_J", "KEY_K", "KEY_L",
    "KEY_M", "KEY_N", "KEY_O", "KEY_P", "KEY_Q", "KEY_R",
    "KEY_S", "KEY_T", "KEY_U", "KEY_V", "KEY_W", "KEY_X",
    "KEY_Y", "KEY_Z", "KEY_0", "KEY_1", "KEY_2", "KEY_3",
    "KEY_4", "KEY_5", "KEY_6", "KEY_7", "KEY_8", "KEY_9",
    "KEY_0_PAD", "KEY_1_PAD", "KEY_2_PAD", "KEY_3_PAD", "KEY_4_PAD", "KEY_5_PAD",
    "KEY_6_PAD", "KEY_7_PAD", "KEY_8_PAD", "KEY_9_PAD", "KEY_F1", "KEY_F2",
    "KEY_F3", "KEY_F4", "KEY_F5", "KEY_F6", "KEY_F7", "KEY_F8",
    "KEY_F9", "KEY_F10", "KEY_F11", "KEY_F12", "KEY_ESC", "KEY_TILDE",
    "KEY_MINUS", "KEY_EQUALS", "KEY_BACKSPACE", "KEY_TAB", "KEY_OPENBRACE", "KEY_CLOSEBRACE",
    "KEY_ENTER", "KEY_COLON", "KEY_QUOTE", "KEY_BACKSLASH", "KEY_BACKSLASH2", "KEY_COMMA",
    "KEY_STOP", "KEY_SLASH", "KEY_SPACE", "KEY_INSERT", "KEY_DEL", "KEY_HOME",
    "KEY_END", "KEY_PGUP", "KEY_PGDN", "KEY_LEFT", "KEY_RIGHT", "KEY_UP",
    "KEY_DOWN", "KEY_SLASH_PAD", "KEY_ASTERISK", "KEY_MINUS_PAD", "KEY_PLUS_PAD", "KEY_DEL_PAD",
    "KEY_ENTER_PAD", "KEY_PRTSCR", "KEY_PAUSE", "KEY_ABNT_C1", "KEY_YEN", "KEY_KANA",
    "KEY_CONVERT", "KEY_NOCONVERT", "KEY_AT", "KEY_CIRCUMFLEX", "KEY_COLON2", "KEY_KANJI",
    "KEY_EQUALS_PAD", "KEY_BACKQUOTE", "KEY_SEMICOLON", "KEY_COMMAND", "KEY_UNKNOWN1", "KEY_UNKNOWN2",
    "KEY_UNKNOWN3", "KEY_UNKNOWN4", "KEY_UNKNOWN5", "KEY_UNKNOWN6", "KEY_UNKNOWN7", "KEY_UNKNOWN8",
    "KEY_LSHIFT", "KEY_RSHIFT", "KEY_LCONTROL", "KEY_RCONTROL", "KEY_ALT", "KEY_ALTGR",
    "KEY_LWIN", "KEY_RWIN", "KEY_MENU", "KEY_SCRLOCK", "KEY_NUMLOCK", "KEY_CAPSLOCK",};

// `type` selects which of the three values define_constants pushes. The name is copied into the
// record, so it does not depend on the caller's string.
struct ScriptConstant {
    int32_t int_value;
    int32_t number_value;
    const char *string_value;
    int32_t type;   // 0 integer, 1 number, 2 string
    char name[128];
};

const int max_constants = 1000;

int add_constant(ScriptConstant *table, int n, const char *name, int32_t value)
{
    // A full table drops the entry and returns the count unchanged, so callers can chain calls
    // without checking. The present tables fill 151 records: 22 fixed, 126 keys and 3 text modes.
    if (n >= max_constants)
        return n;
    ScriptConstant &c = table[n];
    c.int_value = value;
    c.number_value = 0;
    c.string_value = nullptr;
    c.type = 0;
    snprintf(c.name, sizeof c.name, "%s", name);
    return n + 1;
}

int build_constants(ScriptConstant *table)
{
    // Each button has a bit number and the matching mask: BUTTON_X_NUM is 4 and BUTTON_X is 1 << 4
    // = 16. read_player_input builds its `buttons` value with the same bits, so both must change
    // together.
    static const struct { const char *name; int32_t value; } fixed[] = {
        {"BUTTON_A_NUM", 0}, {"BUTTON_A", 1},
        {"BUTTON_B_NUM", 1}, {"BUTTON_B", 2},
        {"BUTTON_X_NUM", 4}, {"BUTTON_X", 16},
        {"BUTTON_Y_NUM", 5}, {"BUTTON_Y", 32},
        {"BUTTON_START_NUM", 2}, {"BUTTON_START", 4},
        {"BUTTON_SELECT_NUM", 3}, {"BUTTON_SELECT", 8},
        {"BUTTON_L_NUM", 6}, {"BUTTON_L", 64},
        {"BUTTON_R_NUM", 7}, {"BUTTON_R", 128},
        {"NUM_BUTTONS", 8},
        {"FLIP_H", 2}, {"FLIP_V", 1},
        {"SPRITE_FLIP", 4}, {"SPRITE_ROTATE", 2}, {"SPRITE_SCALE", 1},
    };
    int n = 0;
    for (const auto &f : fixed)
        n = add_constant(table, n, f.name, f.value);
    // The value is the key code itself. Slot 127, KEY_MAX, lies past this loop and is not given to
    // scripts.
    for (int i = 1; i <= 126; i++)
        if (key_names[i])
            n = add_constant(table, n, key_names[i], i);
    n = add_constant(table, n, "TEXT_LEFT", 0);
    n = add_constant(table, n, "TEXT_RIGHT", 1);
    n = add_constant(table, n, "TEXT_CENTER", 2);
    return n;
}

void define_constants(duk_context *ctx, const ScriptConstant *table, int n)
{
    duk_push_global_object(ctx);
    for (int i = 0; i < n; i++) {
        const ScriptConstant &c = table[i];
        duk_push_string(ctx, c.name);
        switch (c.type) {
        case 0: duk_push_int(ctx, c.int_value); break;
        case 1: duk_push_number(ctx, c.number_value); break;
        default: duk_push_string(ctx, c.string_value); break;
        }
        // The key and value lie above the global object, hence index -3, and the call pops both.
        // WRITABLE and CONFIGURABLE are named only by their HAVE flags, which sets them to false:
        // scripts can list a constant but not change or delete it. Defining a name twice with
        // different values would throw here, outside a protected call, and end in on_script_fatal.
        duk_def_prop(ctx, -3,
                     DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE |
                     DUK_DEFPROP_SET_ENUMERABLE | DUK_DEFPROP_HAVE_CONFIGURABLE);
    }
    duk_pop(ctx);
}

} // namespace

void fill_key_names(const char **table)
{
    for (int i = 0; i < 127; i++)
        table[i] = nullptr;
    // The list starts at code 1, so entry 0, "KEY_A", goes to slot 1, and slot 0 stays null.
    for (int i = 0; i < 126; i++)
        table[i + 1] = key_name_list[i];
    table[127] = "KEY_MAX";
}

int start_script()
{
    if (!key_names[0])
        fill_key_names(key_names);

    // The table is large (1000 records); it lives only while the heap is set up.
    static ScriptConstant constants[max_constants];
    int constant_count = build_constants(constants);

    script_context = duk_create_heap(nullptr, nullptr, nullptr, nullptr, on_script_fatal);
    if (!script_context) {
        puts("Could not create the script engine heap");
        return 1;
    }
    duk_context *ctx = script_context;

    // The engine's own "performance" global is enumerable; listing the global
    // object must begin with the runtime's constants.
    duk_push_global_object(ctx);
    if (duk_has_prop_string(ctx, -1, "performance")) {
        duk_push_string(ctx, "performance");
        // HAVE_ENUMERABLE without the enumerable flag only hides the property from listings; its
        // value stays. No value is pushed, so the object is at -2.
        duk_def_prop(ctx, -2, DUK_DEFPROP_HAVE_ENUMERABLE);
    }
    duk_pop(ctx);

    define_constants(ctx, constants, constant_count);

    push_bitmap_object(ctx, virtual_screen);
    duk_put_global_string(ctx, "screen");
    duk_push_int(ctx, 0);
    duk_put_global_string(ctx, "fps");

    register_script_api();

    duk_push_array(ctx);
    duk_put_global_string(ctx, "buttons");
    duk_push_array(ctx);
    // hand_over_input fetches dpad[0] to dpad[3] and writes x and y into them, so the four objects
    // must exist before the first step. `buttons` can start empty because its elements are written
    // directly.
    for (int k = 0; k < 4; k++) {
        duk_push_object(ctx);
        duk_push_int(ctx, 0);
        duk_put_prop_string(ctx, -2, "x");
        duk_push_int(ctx, 0);
        duk_put_prop_string(ctx, -2, "y");
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(k));
    }
    duk_put_global_string(ctx, "dpad");

    // The explicit length is used because text taken from a data file is a plain block of bytes
    // with no promised terminator.
    duk_push_lstring(ctx, script_text, static_cast<duk_size_t>(script_length));
    duk_push_string(ctx, script_path);
    int rc = duk_pcompile(ctx, 0);
    // Compiling leaves either the function or the error on the stack, and so does calling with a
    // result or error. One value therefore remains on both paths below.
    if (rc == 0)
        rc = duk_pcall(ctx, 0);
    if (rc != 0) {
        puts(duk_safe_to_string(ctx, -1));
        duk_pop(ctx);
        return 1;
    }
    duk_pop(ctx);
    return 0;
}
