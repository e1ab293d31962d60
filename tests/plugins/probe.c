/* Test plug-in module: checks the table and the tag its entry function is
 * given, records the words its functions receive, and says when it is
 * unloaded. Every function takes and returns full call words. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <allegro.h>
#include "duktape.h"

typedef uintptr_t W;
typedef void (*Entry)(void);

static int init_count;
static W words[13];
static int word_count = -1;
/* Kept from the entry function, as a module that calls the engine later does. */
static duk_context *saved_ctx;
static void (*saved_error_raw)(duk_context *, duk_errcode_t, const char *, duk_int_t, const char *, ...);

/* Entries checked against the engine functions that the program exports. */
static const struct {
    int index;
    Entry fn;
} known[] = {
    {0, (Entry)duk_destroy_heap},     {11, (Entry)duk_throw_raw},
    {20, (Entry)duk_get_top},         {44, (Entry)duk_push_int},
    {46, (Entry)duk_push_string},     {106, (Entry)duk_get_string},
    {183, (Entry)duk_get_prop_string}, {208, (Entry)duk_get_global_string},
    {212, (Entry)duk_put_global_string}, {259, (Entry)duk_debugger_attach},
    {265, (Entry)duk_components_to_time},
};

int MurvaneInit(Entry *table, const char *tag, duk_context *ctx)
{
    char report[256];
    size_t i, good = 0;
    void (*push_string)(duk_context *, const char *) = (void (*)(duk_context *, const char *))table[46];
    void (*put_global)(duk_context *, const char *) = (void (*)(duk_context *, const char *))table[212];
    duk_bool_t (*get_global)(duk_context *, const char *) = (duk_bool_t (*)(duk_context *, const char *))table[208];
    duk_bool_t (*get_boolean)(duk_context *, duk_idx_t) = (duk_bool_t (*)(duk_context *, duk_idx_t))table[102];
    void (*pop)(duk_context *) = (void (*)(duk_context *))table[72];
    void (*error_raw)(duk_context *, duk_errcode_t, const char *, duk_int_t, const char *, ...) =
        (void (*)(duk_context *, duk_errcode_t, const char *, duk_int_t, const char *, ...))table[13];

    init_count++;
    saved_ctx = ctx;
    saved_error_raw = error_raw;
    for (i = 0; i < sizeof known / sizeof known[0]; i++)
        good += table[known[i].index] == known[i].fn;
    snprintf(report, sizeof report, "tag=%s entries=%zu/%zu loads=%d", tag, good,
             sizeof known / sizeof known[0], init_count);
    push_string(ctx, report);
    put_global(ctx, "probeInit");

    get_global(ctx, "probeInitThrows");
    if (get_boolean(ctx, -1))
        error_raw(ctx, DUK_ERR_RANGE_ERROR, "probe.c", 1, "probe refuses to load (%d)", init_count);
    pop(ctx);
    return 7;
}

static W record(int n, const W *w)
{
    if (n > 0)
        memcpy(words, w, n * sizeof *w);
    word_count = n;
    return 100 + n;
}

W record0(void) { return record(0, NULL); }
W record2(W a, W b) { W w[] = {a, b}; return record(2, w); }
W record13(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l, W m)
{
    W w[] = {a, b, c, d, e, f, g, h, i, j, k, l, m};
    return record(13, w);
}

/* The recorded words, low half. */
W recorded_count(void) { return (W)word_count; }
W recorded_low(W i) { return i < 13 ? (uint32_t)words[i] : 0; }

W str_length(const char *s) { return strlen(s); }
W str_byte(const char *s, W i) { return (unsigned char)s[i]; }
/* Changes its copy of the text; the script's string must stay as it was. */
W str_scribble(char *s) { s[0] = '#'; return (unsigned char)s[1]; }

W fill_bytes(unsigned char *p, W n, W value)
{
    memset(p, (int)value, n);
    return n;
}

W bitmap_w(BITMAP *b) { return b ? (W)b->w : (W)-1; }
W bitmap_h(BITMAP *b) { return b ? (W)b->h : (W)-1; }

/* Float mode helpers: words hold float bit patterns. */
static float as_float(W w) { uint32_t u = (uint32_t)w; float f; memcpy(&f, &u, 4); return f; }
static W as_word(float f) { uint32_t u; memcpy(&u, &f, 4); return u; }

W float_product(W a, W b) { return as_word(as_float(a) * as_float(b)); }
/* The word it received, as a float number: shows the bit pattern passed. */
W word_as_float(W a) { return as_word((float)(uint32_t)a); }
W float_weighted_sum13(W a, W b, W c, W d, W e, W f, W g, W h, W i, W j, W k, W l, W m)
{
    W w[] = {a, b, c, d, e, f, g, h, i, j, k, l, m};
    float sum = 0;
    int n;
    for (n = 0; n < 13; n++)
        sum += (n + 1) * as_float(w[n]);
    return as_word(sum);
}
/* Raises an engine error from inside a wrapper call. */
W raise_range_error(const char *text, W other)
{
    saved_error_raw(saved_ctx, DUK_ERR_RANGE_ERROR, "probe.c", 2, "%s", text);
    return other;
}

W return_one(void) { return 1; }
W return_word(W a) { return a; }

__attribute__((destructor)) static void unloaded(void)
{
    printf("probe unloaded\n");
    fflush(stdout);
}
