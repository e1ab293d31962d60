/* Test plug-in module: its entry function registers a global C function, as
 * modules that add script functions of their own do, and it says when it is
 * unloaded. It keeps the two table entries that function needs, since the
 * table lives only during the entry call. */
#include <stdio.h>

#include "duktape.h"

typedef void (*Entry)(void);

static int loads;
static duk_int_t (*get_int)(duk_context *, duk_idx_t);
static void (*push_int)(duk_context *, duk_int_t);

/* registrarAdd(a, b): a + b, plus 1000 for every load since this module was
 * mapped, which shows whether it was unloaded in between. */
static duk_ret_t registrar_add(duk_context *ctx)
{
    push_int(ctx, get_int(ctx, 0) + get_int(ctx, 1) + 1000 * loads);
    return 1;
}

int MurvaneInit(Entry *table, const char *tag, duk_context *ctx)
{
    duk_idx_t (*push_c_function)(duk_context *, duk_c_function, duk_idx_t) =
        (duk_idx_t (*)(duk_context *, duk_c_function, duk_idx_t))table[63];
    duk_bool_t (*put_global_string)(duk_context *, const char *) =
        (duk_bool_t (*)(duk_context *, const char *))table[212];

    (void)tag;
    loads++;
    get_int = (duk_int_t (*)(duk_context *, duk_idx_t))table[104];
    push_int = (void (*)(duk_context *, duk_int_t))table[44];
    push_c_function(ctx, registrar_add, 2);
    put_global_string(ctx, "registrarAdd");
    return 0;
}

__attribute__((destructor)) static void unloaded(void)
{
    printf("registrar unloaded\n");
    fflush(stdout);
}
