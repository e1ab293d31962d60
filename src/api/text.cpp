// Text and fonts: writing text with the script font, its alignment and
// background, and loading fonts and making them current.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include "api/api.h"
#include "file_checks.h"
#include "host.h"

namespace {

// Program state, kept across restarts.
int text_align = 0;        // 1 right, 2 centre, anything else left
int text_bg_color = 0;     // -1: no background box

// Glyphs of a colour font are bitmaps that the library draws with the
// destination's sprite drawer, which reads them in the destination's pixel
// format; only 8-bit glyphs draw onto every depth.
int font_draws_on(const FONT *f, BITMAP *dest)
{
    if (!is_color_font(const_cast<FONT *>(f)))
        return 1;
    int depth = bitmap_color_depth(dest);
    for (const FONT_COLOR_DATA *range = static_cast<const FONT_COLOR_DATA *>(f->data); range;
         range = range->next) {
        for (int i = 0; i < range->end - range->begin; i++) {
            BITMAP *glyph = range->bitmaps[i];
            if (glyph && bitmap_color_depth(glyph) != 8 && bitmap_color_depth(glyph) != depth)
                return 0;
        }
    }
    return 1;
}

// Run protected, so that the font is released should the engine raise.
duk_ret_t build_font_object(duk_context *ctx, void *udata)
{
    duk_idx_t obj = push_font_object(ctx, static_cast<FONT *>(udata));
    set_font_finalizer(ctx, obj);
    return 1;
}

} // namespace

duk_ret_t js_TextOut(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    const char *text = duk_get_string(ctx, 1);
    int x = duk_get_int(ctx, 2), y = duk_get_int(ctx, 3), color = duk_get_int(ctx, 4);
    if (!bmp || !text || !font_draws_on(script_font, bmp))
        return 0;
    if (text_align == 1)
        textout_right_ex(bmp, script_font, text, x, y, color, text_bg_color);
    else if (text_align == 2)
        textout_centre_ex(bmp, script_font, text, x, y, color, text_bg_color);
    else
        textout_ex(bmp, script_font, text, x, y, color, text_bg_color);
    return 0;
}

duk_ret_t js_SetTextAllign(duk_context *ctx)
{
    text_align = duk_get_int(ctx, 0);
    return 0;
}

duk_ret_t js_SetTextBgColor(duk_context *ctx)
{
    text_bg_color = duk_get_int(ctx, 0);
    return 0;
}

duk_ret_t js_LoadFont(duk_context *ctx)
{
    const char *name = duk_get_string(ctx, 0);
    FONT *f = name ? load_font_checked(name, nullptr, nullptr) : nullptr;
    if (!f) {
        duk_push_null(ctx);
        return 1;
    }
    if (duk_safe_call(ctx, build_font_object, f, 0, 1) != DUK_EXEC_SUCCESS) {
        destroy_font(f);
        (void)duk_throw(ctx);
    }
    return 1;
}

duk_ret_t js_SetFont(duk_context *ctx)
{
    FONT *f = get_font_ptr(ctx, 0);
    if (!f)
        return 0;
    script_font = f;
    duk_dup(ctx, 0);
    duk_put_global_string(ctx, "currentFont");
    return 0;
}
