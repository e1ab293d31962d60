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

// Rounds towards minus infinity; d > 0.
int64_t floor_div(int64_t n, int64_t d)
{
    int64_t q = n / d;
    return q * d > n ? q - 1 : q;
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

    // The walk goes column by column, each top to bottom, and stops the whole
    // call at the first index outside 0 .. min(W x H, cells - 1). Only cells
    // that can touch the clipping rectangle are visited; the first stopping
    // cell is found arithmetically instead, since the index grows by W per
    // row and by 1 per column. Sums are wide: no argument can overflow them.
    typedef __int128 wide;
    int64_t ncells = (int64_t)(bytes / 2);
    int64_t limit = (int64_t)map_w * map_h;
    int64_t last = limit < ncells - 1 ? limit : ncells - 1;   // highest index read
    if (last < 0)
        return 0;   // the very first cell stops the call
    int64_t tile_w = sheet->tile_w, tile_h = sheet->tile_h;
    int64_t count = sheet->count;
    int64_t first = (int64_t)row0 * map_w + col0;   // index of column 0, row 0

    // Column c stays inside when its lowest and highest index do; as c grows
    // both grow by one, so the columns that stay inside form one range.
    wide span = (wide)(nrows - 1) * map_w;
    wide low_off = span < 0 ? span : 0, high_off = span > 0 ? span : 0;
    wide inside_lo = -(first + low_off), inside_hi = last - first - high_off;
    int64_t stop_col = ncols, stop_row = nrows;   // the cell that stops the call
    if (inside_lo > 0 || inside_lo > inside_hi)
        stop_col = 0;
    else if (inside_hi + 1 < ncols)
        stop_col = inside_hi < 0 ? 0 : (int64_t)(inside_hi + 1);
    if (stop_col < ncols) {
        int64_t top = first + stop_col;
        if (top < 0 || top > last)
            stop_row = 0;
        else if (map_w > 0)
            stop_row = (last - top) / map_w + 1;
        else if (map_w < 0)
            stop_row = top / -(int64_t)map_w + 1;
    }

    // Columns and rows whose tile can reach the clipping rectangle.
    int64_t c_lo = floor_div((int64_t)dest->cl - x0, tile_w);
    int64_t c_hi = floor_div((int64_t)dest->cr - x0 - 1, tile_w);
    int64_t r_lo = floor_div((int64_t)dest->ct - y0, tile_h);
    int64_t r_hi = floor_div((int64_t)dest->cb - y0 - 1, tile_h);
    if (c_lo < 0) c_lo = 0;
    if (r_lo < 0) r_lo = 0;
    if (c_hi > stop_col) c_hi = stop_col;
    if (c_hi > ncols - 1) c_hi = ncols - 1;
    for (int64_t c = c_lo; c <= c_hi; c++) {
        int64_t rows_end = c == stop_col ? stop_row : nrows;
        int64_t r_end = r_hi + 1 < rows_end ? r_hi + 1 : rows_end;
        int64_t x = x0 + c * tile_w;
        for (int64_t r = r_lo; r < r_end; r++) {
            int64_t frame = (int64_t)read_cell(cells, first + r * map_w + c) - base;
            if (frame < 0 || frame >= count)
                continue;
            draw_sheet_frame(dest, sheet, (int)x, (int)(y0 + r * tile_h), (int)frame, 0, 0, 0);
        }
    }
    return 0;
}
