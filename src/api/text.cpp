// Text and fonts: writing text with the script font, its alignment and
// background, and loading fonts and making them current.
#include "api/api.h"
#include "api/drawing_util.h"
#include "media/file_checks.h"
#include "host.h"

namespace {

// Program state, kept across restarts.
int text_align = 0;        // 1 right, 2 centre, anything else left
int text_bg_color = 0;     // -1: no background box

} // namespace

duk_ret_t js_TextOut(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    const char *text = duk_get_string(ctx, 1);
    int x = duk_get_int(ctx, 2), y = duk_get_int(ctx, 3), color = duk_get_int(ctx, 4);
    if (!bmp || !text)
        return 0;
    // The library advances x glyph by glyph in int and clips each glyph with
    // int sums, which overflow for far-off positions and then write outside
    // the bitmap; text that cannot touch the bitmap is not drawn at all.
    int64_t len = text_length(script_font, text);
    int64_t left = x - (text_align == 1 ? len : text_align == 2 ? len / 2 : 0);
    if (left >= bmp->cr || left + len <= bmp->cl ||
        y >= bmp->cb || (int64_t)y + text_height(script_font) <= bmp->ct)
        return 0;
    // An image font's background box is a rectfill, which would follow the
    // drawing mode; the box is opaque like a mono font's.
    SolidDrawing solid;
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
    const char *name = get_file_name(ctx, 0);
    FONT *f = name ? load_font_checked(name, nullptr, nullptr) : nullptr;
    if (!f) {
        duk_push_null(ctx);
        return 1;
    }
    push_owned_object(ctx, f, KIND_FONT);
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
