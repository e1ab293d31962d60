// Tile layer: draws a block of a tile map, whose cells are 16-bit frame
// numbers in a script buffer, as frames of a sprite sheet.
#include <cstring>

#include "api/api.h"
#include "api/sprites.h"

namespace {

int16_t read_cell(const unsigned char *cells, int64_t k)
{
    uint16_t v;
    memcpy(&v, cells + k * 2, 2);   // the view may start at an odd offset
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap16(v);
#endif
    return (int16_t)v;
}

} // namespace

duk_ret_t js_DrawTileLayer(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    // The layer's properties are read one after the other; getters among them
    // may run script code, so the data value is kept on the stack and its
    // bytes are taken only once every getter has run.
    duk_get_prop_string(ctx, 1, "data");
    duk_idx_t data_idx = duk_get_top_index(ctx);
    duk_get_prop_string(ctx, 1, "width");
    int32_t map_w = duk_get_int(ctx, -1);
    duk_get_prop_string(ctx, 1, "height");
    int32_t map_h = duk_get_int(ctx, -1);
    SpriteSheet *sheet = get_sprite_sheet_ptr(ctx, 2);
    int32_t base = duk_get_int(ctx, 3);
    int32_t col0 = duk_get_int(ctx, 4), row0 = duk_get_int(ctx, 5);
    int32_t ncols = duk_get_int(ctx, 6), nrows = duk_get_int(ctx, 7);
    int32_t x0 = duk_get_int(ctx, 8), y0 = duk_get_int(ctx, 9);

    duk_size_t bytes = 0;
    const unsigned char *cells = static_cast<const unsigned char *>(duk_get_buffer_data(ctx, data_idx, &bytes));
    if (!cells || bytes < 2 || !dest || !sheet || ncols <= 0 || nrows <= 0)
        return 0;

    // Every sum and product in 64 bits: indices of any int arguments stay exact.
    int64_t ncells = (int64_t)(bytes / 2);
    int64_t limit = (int64_t)map_w * map_h;
    int64_t tile_w = sheet->tile_w, tile_h = sheet->tile_h;
    int64_t count = sheet->count;
    for (int64_t c = 0; c < ncols; c++) {
        int64_t x = x0 + c * tile_w;
        for (int64_t r = 0; r < nrows; r++) {
            int64_t index = (row0 + r) * map_w + col0 + c;
            if (index > limit || index < 0 || index >= ncells)
                return 0;
            int64_t frame = (int64_t)read_cell(cells, index) - base;
            if (frame < 0 || frame >= count)
                continue;
            int64_t y = y0 + r * tile_h;
            // A position beyond int is beyond every bitmap: nothing to draw.
            if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
                continue;
            draw_sheet_frame(dest, sheet, (int)x, (int)y, (int)frame, 0, 0, 0);
        }
    }
    return 0;
}
