// Sprite sheets and transformed drawing: cutting a bitmap into frames, drawing
// frames plainly, lit, translucent, flipped, turned and scaled, one per call
// or many from a buffer of records, and whole bitmaps through the same path.
#include "api/sprites.h"

#include <cstdlib>

#include "api/api.h"
#include "api/drawing_util.h"
#include "host.h"

namespace {

// Bits of the mode word. Present values always come as angle, scale, flip.
const int MODE_SCALE = 1;
const int MODE_ROTATE = 2;
const int MODE_FLIP = 4;
const int MODE_BLENDED = 8;   // DrawSpriteBatch only, and only as the whole word

const int64_t FIX_LIMIT = INT32_MAX;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

} // namespace

SpriteSheet *create_sprite_sheet(BITMAP *parent, int tile_w, int tile_h)
{
    int columns = parent->w / tile_w, rows = parent->h / tile_h;
    int64_t count = (int64_t)columns * rows;
    if (count > INT32_MAX)
        return nullptr;
    SpriteSheet *sheet = static_cast<SpriteSheet *>(calloc(1, sizeof(SpriteSheet)));
    if (!sheet)
        return nullptr;
    sheet->frames = static_cast<BITMAP **>(calloc(count ? (size_t)count : 1, sizeof(BITMAP *)));
    if (!sheet->frames) {
        free(sheet);
        return nullptr;
    }
    sheet->parent = parent;
    sheet->tile_w = tile_w;
    sheet->tile_h = tile_h;
    sheet->columns = columns;
    sheet->rows = rows;
    for (int32_t i = 0; i < count; i++) {
        BITMAP *frame = create_sub_bitmap(parent, tile_w * (i % columns), tile_h * (i / columns),
                                          tile_w, tile_h);
        if (!frame) {
            destroy_sprite_sheet(sheet);
            return nullptr;
        }
        sheet->frames[i] = frame;
        sheet->count = i + 1;   // what destroy_sprite_sheet releases if a later frame fails
    }
    return sheet;
}

void destroy_sprite_sheet(SpriteSheet *sheet)
{
    if (!sheet)
        return;
    for (int32_t i = 0; i < sheet->count; i++)
        destroy_bitmap(sheet->frames[i]);
    free(sheet->frames);
    free(sheet);
}

void draw_sprite_transformed(BITMAP *dest, BITMAP *sprite, int x, int y,
                             int flip, int32_t angle, int32_t scale)
{
    int w = sprite->w, h = sprite->h;
    int dd = bitmap_color_depth(dest), sd = bitmap_color_depth(sprite);
    if (w <= 0 || h <= 0)
        return;
    flip &= 3;
    if (angle == 0 && scale == 0) {
        if (!area_visible(dest, x, y, w, h))
            return;
        if (flip == 0) {
            if (sprite_depths_ok(dest, sprite))
                draw_sprite(dest, sprite, x, y);
            return;
        }
        // The flipping drawers read the sprite in the destination's format.
        if (sd != dd)
            return;
        if (flip == 3)
            draw_sprite_vh_flip(dest, sprite, x, y);
        else if (flip == 1)
            draw_sprite_v_flip(dest, sprite, x, y);
        else
            draw_sprite_h_flip(dest, sprite, x, y);
        return;
    }
    if (sd != dd)
        return;

    // The library works in 16.16 fixed point: the centre, the pivot and every
    // corner of the turned, scaled sprite must fit in 32 bits. A sprite that
    // does not is far outside any bitmap or absurdly large; it is not drawn.
    int64_t s = scale ? scale : 0x10000;
    int64_t ws = (int64_t)w * s, hs = (int64_t)h * s;
    if (abs64(ws) > FIX_LIMIT || abs64(hs) > FIX_LIMIT || w >= 65536 || h >= 65536)
        return;
    int64_t cx = (int64_t)x * 65536 + ws / 2;
    int64_t cy = (int64_t)y * 65536 + hs / 2;
    int64_t reach = (abs64(ws) + abs64(hs)) / 2 + 1;   // a corner's furthest offset from the centre
    if (2 * reach > FIX_LIMIT || abs64(cx) + reach > FIX_LIMIT || abs64(cy) + reach > FIX_LIMIT)
        return;

    // A half turn after a vertical flip is a horizontal flip; a half turn
    // alone is both. Angles wrap at a full turn (0x1000000).
    uint32_t turn = (uint32_t)angle + ((flip & 2) ? 0x800000u : 0u);
    int v_flip = flip == 1 || flip == 2;
    dest->vtable->pivot_scaled_sprite_flip(dest, sprite, (fixed)cx, (fixed)cy,
                                           (fixed)w * 32768, (fixed)h * 32768,
                                           (fixed)(turn & 0xFFFFFFu), (fixed)s, v_flip);
}

void draw_sheet_frame(BITMAP *dest, SpriteSheet *sheet, int x, int y, int index,
                      int flip, int32_t angle, int32_t scale)
{
    draw_sprite_transformed(dest, sheet->frames[index], x, y, flip, angle, scale);
}

void draw_sheet_frame_blended(BITMAP *dest, SpriteSheet *sheet, int x, int y, int index,
                              int level)
{
    BITMAP *frame = sheet->frames[index];
    int dd = bitmap_color_depth(dest), sd = bitmap_color_depth(frame);
    if (!area_visible(dest, x, y, frame->w, frame->h) || !blending_ready(dd, sd))
        return;
    if (level >= 0) {
        if (dd == sd)
            draw_lit_sprite(dest, frame, x, y, level & 0xFF);
    } else if (trans_depths_ok(dest, frame)) {
        draw_trans_sprite(dest, frame, x, y);
    }
}

namespace {

struct SheetBuild {
    SpriteSheet *sheet;
};

// Builds the sheet object from the bitmap object at index 0; run protected so
// that the native sheet can be released should the engine raise.
duk_ret_t build_sheet_object(duk_context *ctx, void *udata)
{
    SpriteSheet *sheet = static_cast<SheetBuild *>(udata)->sheet;
    duk_idx_t obj = push_wrapped_object(ctx, sheet, KIND_SPRITE_SHEET);
    duk_push_int(ctx, sheet->count);
    def_readonly_prop(ctx, obj, "numberOfFrames");
    duk_push_int(ctx, sheet->tile_w);
    def_readonly_prop(ctx, obj, "width");
    duk_push_int(ctx, sheet->tile_h);
    def_readonly_prop(ctx, obj, "height");
    duk_dup(ctx, 0);
    def_readonly_prop(ctx, obj, "bitmap");
    set_sprite_sheet_finalizer(ctx, obj);
    return 1;
}

// The optional values of the transformed draws, from argument next on.
void read_transform(duk_context *ctx, int mode, duk_idx_t next,
                    int32_t *angle, int32_t *scale, int *flip)
{
    *angle = *scale = *flip = 0;
    if (mode & MODE_ROTATE)
        *angle = duk_get_int(ctx, next++);
    if (mode & MODE_SCALE)
        *scale = duk_get_int(ctx, next++);
    if (mode & MODE_FLIP)
        *flip = duk_get_int(ctx, next);
}

} // namespace

duk_ret_t js_CreateSpriteSheet(duk_context *ctx)
{
    BITMAP *parent = get_bitmap_ptr(ctx, 0);
    int tile_w = duk_get_int(ctx, 1), tile_h = duk_get_int(ctx, 2);
    SpriteSheet *sheet = parent && tile_w > 0 && tile_h > 0
                             ? create_sprite_sheet(parent, tile_w, tile_h) : nullptr;
    if (!sheet) {
        duk_push_null(ctx);
        return 1;
    }
    SheetBuild build = {sheet};
    duk_dup(ctx, 0);   // the bitmap object at index 0 of the protected call
    if (duk_safe_call(ctx, build_sheet_object, &build, 1, 1) != DUK_EXEC_SUCCESS) {
        destroy_sprite_sheet(sheet);
        (void)duk_throw(ctx);
    }
    return 1;
}

duk_ret_t js_DrawSprite(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    SpriteSheet *sheet = get_sprite_sheet_ptr(ctx, 1);
    int x = duk_get_int(ctx, 2), y = duk_get_int(ctx, 3), index = duk_get_int(ctx, 4);
    if (dest && sheet && index >= 0 && index < sheet->count)
        draw_sheet_frame(dest, sheet, x, y, index, 0, 0, 0);
    return 0;
}

duk_ret_t js_DrawBlendedSprite(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    SpriteSheet *sheet = get_sprite_sheet_ptr(ctx, 1);
    int x = duk_get_int(ctx, 2), y = duk_get_int(ctx, 3), index = duk_get_int(ctx, 4);
    int level = duk_get_int(ctx, 5);
    if (dest && sheet && index >= 0 && index < sheet->count)
        draw_sheet_frame_blended(dest, sheet, x, y, index, level);
    return 0;
}

duk_ret_t js_DrawTransformSprite(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    SpriteSheet *sheet = get_sprite_sheet_ptr(ctx, 1);
    int mode = duk_get_int(ctx, 2);
    int x = duk_get_int(ctx, 3), y = duk_get_int(ctx, 4), index = duk_get_int(ctx, 5);
    int32_t angle, scale;
    int flip;
    read_transform(ctx, mode, 6, &angle, &scale, &flip);
    if (dest && sheet && index >= 0 && index < sheet->count)
        draw_sheet_frame(dest, sheet, x, y, index, flip, angle, scale);
    return 0;
}

duk_ret_t js_DrawTransformBitmap(duk_context *ctx)
{
    // A variable count: the stack holds exactly the arguments passed. Each
    // getter's value is popped again, so that a source not passed raises and
    // every integer not passed reads as 0.
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    duk_pop(ctx);
    BITMAP *src = get_bitmap_ptr(ctx, 1);
    duk_pop(ctx);
    int mode = duk_get_int(ctx, 2);
    int x = duk_get_int(ctx, 3), y = duk_get_int(ctx, 4);
    int32_t angle, scale;
    int flip;
    read_transform(ctx, mode, 5, &angle, &scale, &flip);
    if (dest && src)
        draw_sprite_transformed(dest, src, x, y, flip, angle, scale);
    return 0;
}

duk_ret_t js_DrawSpriteBatch(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    SpriteSheet *sheet = get_sprite_sheet_ptr(ctx, 1);
    int mode = duk_get_int(ctx, 2);
    duk_size_t length = 0;
    // The buffer stays at argument 3 on the stack, alive while it is read.
    const unsigned char *words = static_cast<const unsigned char *>(duk_get_buffer_data(ctx, 3, &length));
    if (!dest || !sheet || !words || length == 0) {
        log_line("Invalid DrawSpriteBatch parameters");
        return 0;
    }
    int blended = mode == MODE_BLENDED;
    int per_record = blended ? 4 : 3 + !!(mode & MODE_ROTATE) + !!(mode & MODE_SCALE) + !!(mode & MODE_FLIP);
    size_t records = length / (4u * per_record);
    int32_t count = sheet->count;
    for (size_t r = 0; r < records; r++) {
        const unsigned char *rec = words + r * 4u * per_record;
        int32_t x = read_le32(rec, 0), y = read_le32(rec, 1), index = read_le32(rec, 2);
        if (index < 0 || index >= count)
            continue;
        if (blended) {
            draw_sheet_frame_blended(dest, sheet, x, y, index, read_le32(rec, 3));
            continue;
        }
        int k = 3;
        int32_t angle = (mode & MODE_ROTATE) ? read_le32(rec, k++) : 0;
        int32_t scale = (mode & MODE_SCALE) ? read_le32(rec, k++) : 0;
        int32_t flip = (mode & MODE_FLIP) ? read_le32(rec, k) : 0;
        draw_sheet_frame(dest, sheet, x, y, index, flip, angle, scale);
    }
    return 0;
}
