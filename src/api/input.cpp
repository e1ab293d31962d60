// Input, timing, fixed point and run control: the script's direct view of the
// devices, printing, and the end or restart of a run.
#include <cstdio>

#include "api/api.h"
#include "host.h"

namespace {

// A name the library may leave out; null where it does.
void push_name(duk_context *ctx, const char *name)
{
    // Either branch leaves exactly one value on the stack, which the property put after each call
    // relies on.
    if (name)
        duk_push_string(ctx, name);
    else
        duk_push_null(ctx);
}

inline int clamp_count(int n, int limit)
{
    // Results serve as loop bounds over fixed-size arrays: with a limit of 4, -1 gives 0, 3 stays
    // 3 and 9 gives 4.
    return n < 0 ? 0 : (n > limit ? limit : n);
}

} // namespace

duk_ret_t js_Key(duk_context *ctx)
{
    int code = duk_get_int(ctx, 0);
    // The range test must come before the lookup, since the code comes straight from the script
    // and would otherwise index outside key. This reads the current state and takes nothing from
    // the key buffer, unlike ReadKey and ReadKeyASCII.
    duk_push_boolean(ctx, code >= 0 && code < KEY_MAX && key[code]);
    return 1;
}

duk_ret_t js_ReadKey(duk_context *ctx)
{
    // readkey() waits when the buffer is empty, so keypressed() is asked first and 0 stands for no
    // key. The scancode is the high byte: 0x0161 gives 1. The whole key press is taken from the
    // buffer, so a ReadKeyASCII call after it sees the next one.
    duk_push_int(ctx, keypressed() ? readkey() >> 8 : 0);
    return 1;
}

duk_ret_t js_ReadKeyASCII(duk_context *ctx)
{
    // The low byte is the character: 0x0161 gives 0x61, the letter a. No key gives -1 rather than
    // 0, because keys without a character have a low byte of 0.
    duk_push_int(ctx, keypressed() ? readkey() & 0xff : -1);
    return 1;
}

duk_ret_t js_Joystick(duk_context *ctx)
{
    // Converts rather than just reads: the string "1" selects joystick 1, where duk_get_int would
    // give 0.
    int n = duk_to_int(ctx, 0);
    // An index must be within both the detected count and the size of the joy array; anything else
    // returns null instead of an object.
    if (n < 0 || n >= num_joysticks || n >= MAX_JOYSTICKS) {
        duk_push_null(ctx);
        return 1;
    }
    // A reference to the library's own record: nothing is polled here, so the script gets the
    // values last stored there.
    const JOYSTICK_INFO &j = joy[n];
    // The clamped counts only bound the loops below; num_sticks and num_buttons are reported to
    // the script as the library gives them.
    int buttons = clamp_count(j.num_buttons, MAX_JOYSTICK_BUTTONS);
    int sticks = clamp_count(j.num_sticks, MAX_JOYSTICK_STICKS);

    // The index returned by the push counts from the bottom of the stack, so obj stays valid while
    // further values are pushed above it. Each put below pops the value it stores.
    duk_idx_t obj = duk_push_object(ctx);
    duk_push_int(ctx, j.flags);
    duk_put_prop_string(ctx, obj, "flags");
    duk_push_int(ctx, j.num_sticks);
    duk_put_prop_string(ctx, obj, "num_sticks");
    duk_push_int(ctx, j.num_buttons);
    duk_put_prop_string(ctx, obj, "num_buttons");

    duk_idx_t arr = duk_push_array(ctx);
    for (int i = 0; i < buttons; i++) {
        duk_push_object(ctx);
        duk_push_int(ctx, j.button[i].b);
        // With the value on top, the button object is at -2; the put removes the value and brings
        // the object back to the top.
        duk_put_prop_string(ctx, -2, "b");
        push_name(ctx, j.button[i].name);
        duk_put_prop_string(ctx, -2, "name");
        duk_put_prop_index(ctx, arr, static_cast<duk_uarridx_t>(i));
    }
    duk_put_prop_string(ctx, obj, "button");

    // Storing the button array popped it, so arr has to be set anew for the stick array.
    arr = duk_push_array(ctx);
    for (int i = 0; i < sticks; i++) {
        const JOYSTICK_STICK_INFO &s = j.stick[i];
        duk_idx_t st = duk_push_object(ctx);
        duk_push_int(ctx, s.flags);
        duk_put_prop_string(ctx, st, "flags");
        duk_push_int(ctx, s.num_axis);
        duk_put_prop_string(ctx, st, "num_axis");
        push_name(ctx, s.name);
        duk_put_prop_string(ctx, st, "name");
        duk_idx_t axes = duk_push_array(ctx);
        int axis_count = clamp_count(s.num_axis, MAX_JOYSTICK_AXIS);
        for (int a = 0; a < axis_count; a++) {
            duk_push_object(ctx);
            // Dividing by 128.0 keeps the fraction: 64 becomes 0.5 and -128 becomes -1.0, where an
            // integer division would turn 64 into 0.
            duk_push_number(ctx, s.axis[a].pos / 128.0);
            duk_put_prop_string(ctx, -2, "pos");
            duk_push_int(ctx, s.axis[a].d1);
            duk_put_prop_string(ctx, -2, "d1");
            duk_push_int(ctx, s.axis[a].d2);
            duk_put_prop_string(ctx, -2, "d2");
            push_name(ctx, s.axis[a].name);
            duk_put_prop_string(ctx, -2, "name");
            duk_put_prop_index(ctx, axes, static_cast<duk_uarridx_t>(a));
        }
        // The nested values are stored from the inside out: axes into the stick, the stick into
        // its array, that array into obj. Each put pops one level, so obj is on top at the end as
        // the return value.
        duk_put_prop_string(ctx, st, "axis");
        duk_put_prop_index(ctx, arr, static_cast<duk_uarridx_t>(i));
    }
    duk_put_prop_string(ctx, obj, "stick");
    return 1;
}

duk_ret_t js_Cout(duk_context *ctx)
{
    // Room for the longest "%f" text of a double (317 characters).
    char buf[400];
    // The count is taken once, before any conversion can use the stack. Without arguments the loop
    // is skipped and not even a newline is logged.
    duk_idx_t n = duk_get_top(ctx);
    for (duk_idx_t i = 0; i < n; i++) {
        // Set again for each argument, because value_to_text receives the pointer's address and
        // can make it point elsewhere.
        char *text = buf;
        value_to_text(&text, sizeof buf, ctx, i);
        log_line(text);
        // Three arguments get a space after the first and second and a newline after the third.
        log_line(i + 1 < n ? " " : "\n");
    }
    fflush(stdout);
    return 0;
}

duk_ret_t js_Quit(duk_context *ctx)
{
    (void)ctx;
    // Only a flag is set, so the call returns normally and the script statements after it still
    // run.
    quit_requested = 1;
    return 0;
}

duk_ret_t js_Restart(duk_context *ctx)
{
    (void)ctx;
    // A restart raises the same flag as Quit and adds restart_requested, which tells the two
    // requests apart.
    quit_requested = 1;
    restart_requested = 1;
    return 0;
}
