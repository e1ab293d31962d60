// One logic step: the four players' input, its hand-over to the script, the
// call of Loop, and the presentation of the virtual screen.
#include "host.h"

PlayerInput player_input[4];

namespace {

inline int key_held(int code)
{
    return code >= 0 && code < KEY_MAX && key[code] ? 1 : 0;
}

// The script owns `buttons` and `dpad` and may have replaced them with values
// that refuse the writes; each unit runs protected so such a script gets an
// error report, never the fatal handler.
duk_ret_t hand_over_input(duk_context *ctx, void *)
{
    duk_get_global_string(ctx, "buttons");
    duk_get_global_string(ctx, "dpad");
    for (int i = 0; i < 4; i++) {
        duk_push_int(ctx, player_input[i].buttons);
        duk_put_prop_index(ctx, -3, static_cast<duk_uarridx_t>(i));
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        duk_push_number(ctx, player_input[i].dx);
        duk_put_prop_string(ctx, -2, "x");
        duk_push_number(ctx, player_input[i].dy);
        duk_put_prop_string(ctx, -2, "y");
        duk_pop(ctx);
    }
    duk_pop_2(ctx);
    return 0;
}

duk_ret_t hand_over_fps(duk_context *ctx, void *)
{
    duk_push_int(ctx, fps_sample.load());
    duk_put_global_string(ctx, "fps");
    return 0;
}

void run_protected(duk_context *ctx, duk_safe_call_function fn)
{
    if (duk_safe_call(ctx, fn, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
        format_script_error(ctx);
        report_script_error();
    }
    duk_pop(ctx);
}

} // namespace

void read_player_input(int p)
{
    const PlayerControls &pc = player_controls[p];
    PlayerInput &in = player_input[p];
    in.dx = 0;
    in.dy = 0;
    in.buttons = 0;
    if (pc.device % 2 == 0) {
        in.dx = key_held(pc.key_dir[1]) - key_held(pc.key_dir[0]);
        in.dy = key_held(pc.key_dir[3]) - key_held(pc.key_dir[2]);
        for (int b = 0; b < 8; b++)
            in.buttons |= key_held(pc.key_button[b]) << b;
    }
    if (pc.device > 0 && pc.joystick >= 0 && pc.joystick < num_joysticks) {
        const JOYSTICK_INFO &j = joy[pc.joystick];
        if (pc.stick >= 0 && pc.stick < j.num_sticks) {
            const JOYSTICK_STICK_INFO &s = j.stick[pc.stick];
            // Sticks with fewer than two axes contribute only what they have.
            if (s.num_axis > 0)
                in.dx += s.axis[0].pos * 0.0078125;
            if (s.num_axis > 1)
                in.dy += s.axis[1].pos * 0.0078125;
        }
        for (int b = 0; b < 8; b++) {
            int n = pc.joy_button[b];
            if (n >= 0 && n < j.num_buttons && j.button[n].b)
                in.buttons |= 1 << b;
        }
    }
}

Presentation compute_presentation(int ww, int wh, int sw, int sh)
{
    Presentation p = {0, 0, 0, 0, 0};
    if (sw < 1 || sh < 1)
        return p;
    if (ww == sw && wh == sh)
        return Presentation{1, 0, 0, sw, sh};
    int fx = (ww - ww % sw) / sw;
    int fy = (wh - wh % sh) / sh;
    int f = fx < fy ? fx : fy;
    if (f < 1)
        return p;
    p.scale = f;
    p.w = sw * f;
    p.h = sh * f;
    p.x = ww / 2 - p.w / 2;
    p.y = wh / 2 - p.h / 2;
    return p;
}

void present_screen()
{
    // A reload may set sizes the virtual screen was not made with: never read
    // outside it, and fall back to its own size when a size is unusable.
    int sw = screen_w, sh = screen_h;
    if (sw < 1 || sw > virtual_screen->w)
        sw = virtual_screen->w;
    if (sh < 1 || sh > virtual_screen->h)
        sh = virtual_screen->h;
    Presentation p = compute_presentation(window_w, window_h, sw, sh);
    if (p.scale == 1)
        blit(virtual_screen, screen, 0, 0, p.x, p.y, sw, sh);
    else if (p.scale > 1)
        stretch_blit(virtual_screen, screen, 0, 0, sw, sh, p.x, p.y, p.w, p.h);
}

void logic_step()
{
    duk_context *ctx = script_context;
    poll_joystick();
    for (int i = 0; i < 4; i++)
        read_player_input(i);

    run_protected(ctx, hand_over_input);
    if (fps_pending) {
        run_protected(ctx, hand_over_fps);
        fps_pending = 0;
    }

    duk_get_global_string(ctx, "Loop");
    if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        format_script_error(ctx);
        report_script_error();
    }
    duk_pop(ctx);

    present_screen();
    step_count.fetch_add(1);
}
