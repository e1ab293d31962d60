// Input, timing, fixed point and run control: the script's direct view of the
// devices, printing, and the end or restart of a run.
#include <cstdio>

#include "api/api.h"
#include "host.h"

duk_ret_t js_Cout(duk_context *ctx)
{
    // Room for the longest "%f" text of a double (317 characters).
    char buf[400];
    duk_idx_t n = duk_get_top(ctx);
    for (duk_idx_t i = 0; i < n; i++) {
        char *text = buf;
        value_to_text(&text, sizeof buf, ctx, i);
        log_line(text);
        log_line(i + 1 < n ? " " : "\n");
    }
    fflush(stdout);
    return 0;
}

duk_ret_t js_Quit(duk_context *ctx)
{
    (void)ctx;
    quit_requested = 1;
    return 0;
}

duk_ret_t js_Restart(duk_context *ctx)
{
    (void)ctx;
    quit_requested = 1;
    restart_requested = 1;
    return 0;
}
