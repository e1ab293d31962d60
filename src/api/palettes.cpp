// Palettes, colour values and blending: the current palette, the primitives'
// drawing mode, the truecolour blender, and the 8-bit colour maps built from
// a palette (translucency, lighting, or one entry per call of a script
// function).
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "api/drawing_util.h"
#include "media/file_checks.h"
#include "host.h"

// The colour table build in progress: the library's blend callback has no
// user data, so it finds the script through these.
duk_context *blend_context;
uint8_t blend_failed;

namespace {

// A palette argument: a plain buffer of exactly 1024 bytes, copied out so
// that nothing the script does while it is in use can move it.
int read_palette(duk_context *ctx, duk_idx_t idx, RGB *pal)
{
    duk_size_t size = 0;
    void *data = duk_get_buffer(ctx, idx, &size);
    if (!data || size != sizeof(PALETTE))
        return 0;
    memcpy(pal, data, sizeof(PALETTE));
    return 1;
}

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void color_table_blend_callback(AL_CONST PALETTE pal, int x, int y, RGB *rgb)
{
    (void)pal;
    rgb->r = rgb->g = rgb->b = rgb->filler = 0;
    if (blend_failed)
        return;
    duk_context *ctx = blend_context;
    // Still inside the CreateColorTable call: its palette and blend function
    // are arguments 0 and 1.
    duk_dup(ctx, 1);
    duk_push_undefined(ctx);
    duk_dup(ctx, 0);
    duk_push_int(ctx, x);
    duk_push_int(ctx, y);
    if (duk_pcall_method(ctx, 3) == DUK_EXEC_SUCCESS) {
        int32_t c = duk_get_int(ctx, -1);
        rgb->r = (unsigned char)(c >> 16);
        rgb->g = (unsigned char)(c >> 8);
        rgb->b = (unsigned char)c;
    } else {
        log_line("CreateColorTable call has encountered the error below");
        format_script_error(ctx);
        report_script_error();
        blend_failed = 1;
    }
    duk_pop(ctx);
}

} // namespace

duk_ret_t js_LoadPalette(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    PALETTE pal;
    memset(pal, 0, sizeof pal);
    BITMAP *bmp = name ? load_bitmap_checked(name, pal) : nullptr;
    if (!bmp) {
        duk_push_null(ctx);
        return 1;
    }
    destroy_bitmap(bmp);
    void *buf = duk_push_fixed_buffer(ctx, sizeof pal);
    memcpy(buf, pal, sizeof pal);
    return 1;
}

duk_ret_t js_SetPalette(duk_context *ctx)
{
    PALETTE pal;
    if (!read_palette(ctx, 0, pal))
        return 0;
    // The library scales components through 64-entry tables.
    for (RGB &e : pal) {
        e.r = (unsigned char)clamp(e.r, 0, 63);
        e.g = (unsigned char)clamp(e.g, 0, 63);
        e.b = (unsigned char)clamp(e.b, 0, 63);
    }
    set_palette(pal);
    return 0;
}

duk_ret_t js_MakeCol(duk_context *ctx)
{
    duk_push_int(ctx, makecol(duk_get_int(ctx, 0), duk_get_int(ctx, 1), duk_get_int(ctx, 2)));
    return 1;
}

duk_ret_t js_SetPrimitiveDrawingMode(duk_context *ctx)
{
    drawing_mode(duk_get_int(ctx, 0) ? DRAW_MODE_TRANS : DRAW_MODE_SOLID, nullptr, 0, 0);
    return 0;
}

duk_ret_t js_SetTruecolorBlender(duk_context *ctx)
{
    set_trans_blender(duk_get_int(ctx, 0), duk_get_int(ctx, 1), duk_get_int(ctx, 2), duk_get_int(ctx, 3));
    return 0;
}

duk_ret_t js_SetColorMap(duk_context *ctx)
{
    if (COLOR_MAP *table = get_color_map_ptr(ctx, 0))
        color_map = table;
    return 0;
}

duk_ret_t js_CreateTransTable(duk_context *ctx)
{
    PALETTE pal;
    if (!read_palette(ctx, 0, pal))
        return 0;
    // The library's int arithmetic holds only for opacities of 0 to 255.
    int r = clamp(duk_get_int(ctx, 1), 0, 255);
    int g = clamp(duk_get_int(ctx, 2), 0, 255);
    int b = clamp(duk_get_int(ctx, 3), 0, 255);
    COLOR_MAP *table = static_cast<COLOR_MAP *>(malloc(sizeof(COLOR_MAP)));
    if (!table)
        return 0;
    create_trans_table(table, pal, r, g, b, nullptr);
    push_owned_object(ctx, table, KIND_COLOR_MAP);
    return 1;
}

duk_ret_t js_CreateLightTable(duk_context *ctx)
{
    PALETTE pal;
    if (!read_palette(ctx, 0, pal))
        return 0;
    int r = clamp(duk_get_int(ctx, 1), 0, 63);
    int g = clamp(duk_get_int(ctx, 2), 0, 63);
    int b = clamp(duk_get_int(ctx, 3), 0, 63);
    COLOR_MAP *table = static_cast<COLOR_MAP *>(malloc(sizeof(COLOR_MAP)));
    if (!table)
        return 0;
    create_light_table(table, pal, r, g, b, nullptr);
    push_owned_object(ctx, table, KIND_COLOR_MAP);
    return 1;
}

duk_ret_t js_CreateColorTable(duk_context *ctx)
{
    // A blend function may build a table of its own: that inner call must
    // leave this one's state as it found it.
    duk_context *outer_context = blend_context;
    uint8_t outer_failed = blend_failed;
    blend_failed = 0;
    blend_context = ctx;

    PALETTE pal;
    COLOR_MAP *table = nullptr;
    if (read_palette(ctx, 0, pal))
        table = static_cast<COLOR_MAP *>(malloc(sizeof(COLOR_MAP)));
    // Nothing below raises: the callback calls the script only in protected
    // calls, on the stack room every native call has.
    if (table)
        create_color_table(table, pal, color_table_blend_callback, nullptr);

    blend_context = outer_context;
    blend_failed = outer_failed;
    if (!table)
        return 0;
    push_owned_object(ctx, table, KIND_COLOR_MAP);
    return 1;
}
