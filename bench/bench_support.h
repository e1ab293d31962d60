// Script calls for the benchmarks: a failing script ends the run with its error.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "duktape.h"

inline void eval_or_die(duk_context *ctx, const char *code)
{
    if (duk_peval_string(ctx, code) != 0) {
        fprintf(stderr, "script error: %s\n", duk_safe_to_string(ctx, -1));
        exit(1);
    }
    duk_pop(ctx);
}

inline void call_global(duk_context *ctx, const char *name)
{
    duk_get_global_string(ctx, name);
    if (duk_pcall(ctx, 0) != 0) {
        fprintf(stderr, "%s failed: %s\n", name, duk_safe_to_string(ctx, -1));
        exit(1);
    }
    duk_pop(ctx);
}
