// GIF frame operations over data in memory: the delays of every
// frame, one frame drawn over a bitmap, and the pixel drawing they share
// with the loader.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include "codecs/gif_decode.h"
#include "media/gif_frame_pixels.h"
#include "media/gif_frames.h"
#include "media/solid_drawing.h"

// All 256 entries are filled, so the drawing loops can use any pixel byte as an index without a
// test. The caller picks `make` to suit the depth of the bitmap it will draw on.
void gif_palette_colours(const GifFrame *f, int colours[256], int (*make)(int, int, int))
{
    int black = make(0, 0, 0);
    for (int i = 0; i < 256; ++i) {
        if (i < f->palette_size) {
            const uint8_t *e = f->palette + 3 * i;
            colours[i] = make(e[0], e[1], e[2]);
        } else {
            colours[i] = black;
        }
    }
}

void gif_put_frame_pixels(BITMAP *bmp, const GifFrame *f, const int colours[256], int transparent)
{
    // The unclipped origin is kept apart from the clipped bounds, because source rows and columns
    // are counted from it.
    int x0 = f->frame_x, y0 = f->frame_y;
    int x1 = f->frame_x + f->frame_w, y1 = f->frame_y + f->frame_h;
    if (x1 > bmp->w)
        x1 = bmp->w;
    if (y1 > bmp->h)
        y1 = bmp->h;
    // putpixel writes nothing outside the clip rectangle.
    int cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    // cr and cb lie one past the last column and row, like x1 and y1, so they can be compared
    // directly.
    if (bmp->clip) {
        if (cx0 < bmp->cl) cx0 = bmp->cl;
        if (cy0 < bmp->ct) cy0 = bmp->ct;
        if (cx1 > bmp->cr) cx1 = bmp->cr;
        if (cy1 > bmp->cb) cy1 = bmp->cb;
    }
    if (cx0 >= cx1 || cy0 >= cy1)
        return;
    // Frame pixels replace what lies below them, in every drawing mode.
    SolidDrawing solid;
    const int depth = bitmap_color_depth(bmp);
    // Only memory bitmaps have their lines written through plain pointers; other bitmaps, and
    // depths such as 16 or 24, go through putpixel.
    const bool direct = is_memory_bitmap(bmp) && (depth == 8 || depth == 32);
    const size_t fw = static_cast<size_t>(f->frame_w);
    for (int y = cy0; y < cy1; ++y) {
        int row = y - y0;
        // The loop runs over screen rows and looks up where each is stored, so clipped rows cost
        // nothing. In an interlaced image of 8 rows, screen row 4 is the second one stored, source
        // row 1.
        if (f->interlaced)
            row = gif_interlaced_stream_row(row, f->frame_h);
        // Columns cut off at the left are skipped in the source too: a frame at x 10 clipped to
        // start at 14 begins 4 pixels into its row.
        const uint8_t *src = f->pixels + static_cast<size_t>(row) * fw + static_cast<size_t>(cx0 - x0);
        if (direct && depth == 32) {
            uint32_t *dst = reinterpret_cast<uint32_t *>(bmp->line[y]) + cx0;
            for (int x = cx0; x < cx1; ++x, ++src, ++dst)
                if (transparent < 0 || *src != transparent)
                    *dst = static_cast<uint32_t>(colours[*src]);
        } else if (direct) {
            uint8_t *dst = bmp->line[y] + cx0;
            for (int x = cx0; x < cx1; ++x, ++src, ++dst)
                if (transparent < 0 || *src != transparent)
                    *dst = static_cast<uint8_t>(colours[*src]);
        } else {
            for (int x = cx0; x < cx1; ++x, ++src)
                if (transparent < 0 || *src != transparent)
                    putpixel(bmp, x, y, colours[*src]);
        }
    }
}

namespace {

struct GifDrawContext {
    BITMAP *bmp;
    int frame;
};

struct GifDelayContext {
    int *delays; // GIF_DELAY_TABLE_SIZE entries
    int count;   // highest frame_index reported plus 1
};

// Returning 0 lets the decoder go on to the next frame; returning 1 ends the decoding once the
// wanted one is drawn.
int gif_frame_to_bitmap(void *context, const GifFrame *f)
{
    GifDrawContext *ctx = static_cast<GifDrawContext *>(context);
    if (f->frame_index != ctx->frame)
        return 0;
    int colours[256];
    gif_palette_colours(f, colours, makecol);
    if (f->disposal == 2) {
        // The clear must come before the frame is drawn, or it would wipe it. It uses the
        // transparent entry when there is one, else the background entry, and the mask keeps the
        // index within the 256 colours.
        int k = f->transparent_index >= 0 ? f->transparent_index : f->background_index;
        clear_to_color(ctx->bmp, colours[k & 0xff]);
    }
    gif_put_frame_pixels(ctx->bmp, f, colours, f->transparent_index);
    return 1;
}

int gif_delay_collector(void *context, const GifFrame *f)
{
    GifDelayContext *ctx = static_cast<GifDelayContext *>(context);
    // Later frames are counted but not stored: 1500 frames fill 1024 delays and give a count of
    // 1500, so the count can exceed the entries that `delays` holds.
    if (f->frame_index < GIF_DELAY_TABLE_SIZE)
        ctx->delays[f->frame_index] = f->delay_cs;
    if (f->frame_index + 1 > ctx->count)
        ctx->count = f->frame_index + 1;
    return 0;
}

} // namespace

int gif_frame_delays(const uint8_t *data, int size, int *delays)
{
    // With a count starting at 0, data that yields no frame returns 0 and leaves `delays`
    // untouched.
    GifDelayContext ctx{delays, 0};
    gif_decode(data, size, gif_delay_collector, &ctx, 0);
    return ctx.count;
}

int draw_gif_frame(const uint8_t *data, int size, int frame, BITMAP *bmp)
{
    if (!bmp)
        return 0;
    GifDrawContext ctx{bmp, frame};
    return gif_decode(data, size, gif_frame_to_bitmap, &ctx, frame);
}
