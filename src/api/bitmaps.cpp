// Bitmaps the script owns: created at the current or a chosen depth, cut out
// of others as sub-bitmaps, loaded from and saved to image files, and the
// palette of the latest load.
#include <cstring>

#include "api/api.h"
#include "api/drawing_util.h"
#include "media/file_checks.h"
#include "host.h"

static_assert(sizeof(PALETTE) == 1024, "palette buffers are the library's own layout");

// Outside the engine heap, so it survives a restart.
PALETTE last_bitmap_palette;
PALETTE save_bitmap_palette;

namespace {

duk_ret_t create_at_depth(duk_context *ctx, int depth, int w, int h)
{
    if (!bitmap_size_ok(w, h, depth)) {
        duk_push_null(ctx);
        return 1;
    }
    BITMAP *bmp = create_bitmap_ex(depth, w, h);
    if (!bmp) {
        duk_push_null(ctx);
        return 1;
    }
    // The library leaves the pixels as the allocator found them: a bitmap
    // saved, captured or read before it is drawn on would give away earlier
    // memory of the process.
    clear_bitmap(bmp);
    push_owned_object(ctx, bmp, KIND_BITMAP);
    return 1;
}

} // namespace

duk_ret_t js_CreateBitmap(duk_context *ctx)
{
    return create_at_depth(ctx, get_color_depth(), duk_get_int(ctx, 0), duk_get_int(ctx, 1));
}

duk_ret_t js_CreateBitmapEx(duk_context *ctx)
{
    return create_at_depth(ctx, duk_get_int(ctx, 0), duk_get_int(ctx, 1), duk_get_int(ctx, 2));
}

duk_ret_t js_CreateSubBitmap(duk_context *ctx)
{
    BITMAP *parent = get_bitmap_ptr(ctx, 0);
    int x = duk_get_int(ctx, 1), y = duk_get_int(ctx, 2);
    int w = duk_get_int(ctx, 3), h = duk_get_int(ctx, 4);
    if (!parent || x < 0 || y < 0 || x >= parent->w || y >= parent->h || w <= 0 || h <= 0) {
        duk_push_null(ctx);
        return 1;
    }
    // The library cuts the size back with int sums (x + width) that overflow
    // for large sizes; cut it here, where x and y are known to be inside.
    if (w > parent->w - x)
        w = parent->w - x;
    if (h > parent->h - y)
        h = parent->h - y;
    BITMAP *sub = create_sub_bitmap(parent, x, y, w, h);
    if (!sub) {
        duk_push_null(ctx);
        return 1;
    }
    duk_idx_t obj = push_owned_object(ctx, sub, KIND_BITMAP);
    duk_dup(ctx, 0);
    def_readonly_prop(ctx, obj, "parent");
    return 1;
}

duk_ret_t js_LoadBitmap(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    BITMAP *bmp = name ? load_bitmap_checked(name, last_bitmap_palette) : nullptr;
    if (!bmp) {
        duk_push_null(ctx);
        return 1;
    }
    push_owned_object(ctx, bmp, KIND_BITMAP);
    return 1;
}

duk_ret_t js_SaveBitmap(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    BITMAP *bmp = get_bitmap_ptr(ctx, 1);
    if (!name || !bmp)
        return 0;
    const RGB *pal = nullptr;
    if (configured_color_depth == 8) {
        get_palette(save_bitmap_palette);
        pal = save_bitmap_palette;
    }
    save_bitmap(name, bmp, pal);
    return 0;
}

duk_ret_t js_LastBitmapPalette(duk_context *ctx)
{
    void *buf = duk_push_fixed_buffer(ctx, sizeof(PALETTE));
    memcpy(buf, last_bitmap_palette, sizeof(PALETTE));
    return 1;
}
