// The "gif" bitmap file type: load_gif gives the first image at
// the logical screen size, save_gif writes one 256-colour frame.
#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdio>
#include <cstdlib>

#include "media/file_types.h"
#include "codecs/gif_decode.h"
#include "codecs/gif_encode.h"
#include "media/gif_frame_pixels.h"
#include "media/pixels.h"
#include "media/read_file.h"

namespace {

// The slot that is set also selects the depth: a non-null bitmap8 means an 8-bit load. The
// callback stores the bitmap it makes through that pointer, which is how load_gif receives it.
struct GifLoadContext {
    BITMAP **bitmap32; // exactly one slot is in use per load
    BITMAP **bitmap8;
    RGB *pal;          // filled with the 8-bit slot only
};

int gif_frame_to_new_bitmap(void *context, const GifFrame *f)
{
    GifLoadContext *ctx = static_cast<GifLoadContext *>(context);
    const bool eight = ctx->bitmap8 != nullptr;
    BITMAP **slot = eight ? ctx->bitmap8 : ctx->bitmap32;
    // The bitmap takes the canvas size, which the first frame may cover only in part; the
    // background fill below supplies the rest.
    if (!*slot)
        *slot = create_bitmap_ex(eight ? 8 : 32, f->canvas_w, f->canvas_h);
    BITMAP *bmp = *slot;
    // The slot stays null, which load_gif reports as a failed load.
    if (!bmp)
        return 1;

    int colours[256];
    if (eight) {
        // An 8-bit bitmap keeps the palette indices themselves, so this table maps each index to
        // itself and the colours go to pal.
        for (int i = 0; i < 256; ++i)
            colours[i] = i;
    } else {
        gif_palette_colours(f, colours, makecol32);
    }
    // The index is brought into the palette from above, then from below: 200 with 16 entries
    // becomes 15, and an empty palette gives -1, then 0. The order matters for that last case.
    int k = f->background_index;
    if (k > f->palette_size - 1)
        k = f->palette_size - 1;
    if (k < 0)
        k = 0;
    clear_to_color(bmp, colours[k]);
    // Every pixel of the image is drawn: no transparency test on loading.
    gif_put_frame_pixels(bmp, f, colours, -1);

    if (eight) {
        for (int i = 0; i < f->palette_size; ++i) {
            // Allegro palette components run from 0 to 63, so 255 becomes 63. Entries past the
            // image's palette are not written.
            ctx->pal[i].r = f->palette[3 * i] >> 2;
            ctx->pal[i].g = f->palette[3 * i + 1] >> 2;
            ctx->pal[i].b = f->palette[3 * i + 2] >> 2;
        }
    }
    return 1;
}

BITMAP *load_gif(const char *filename, RGB *pal)
{
    char *buffer = nullptr;
    int length = read_whole_file(filename, &buffer, 1);
    if (length <= 0)
        return nullptr;
    // Stands in when the caller wants no palette, so that the callback can write through pal
    // without a test.
    PALETTE own;
    if (!pal)
        pal = own;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(buffer);

    if (get_color_depth() == 8) {
        BITMAP *b8 = nullptr;
        GifLoadContext ctx{nullptr, &b8, pal};
        // The decoder's result is not used: a null bitmap is what tells the caller that no image
        // came out.
        gif_decode(data, length, gif_frame_to_new_bitmap, &ctx, 0);
        free(buffer);
        return b8;
    }
    BITMAP *b32 = nullptr;
    GifLoadContext ctx{&b32, nullptr, pal};
    gif_decode(data, length, gif_frame_to_new_bitmap, &ctx, 0);
    free(buffer);
    if (!b32)
        return nullptr;
    // The conversion mode is global to the library, so it is saved here and put back whether or
    // not the bitmap is made. The total mode lets blit convert from 32 bits to the current depth,
    // which create_bitmap uses.
    int conversion = get_color_conversion();
    set_color_conversion(COLORCONV_TOTAL);
    BITMAP *result = create_bitmap(b32->w, b32->h);
    if (result)
        blit(b32, result, 0, 0, 0, 0, b32->w, b32->h);
    set_color_conversion(conversion);
    destroy_bitmap(b32);
    return result;
}

int save_gif(const char *filename, BITMAP *bmp, const RGB *)
{
    if (!bmp || bmp->w < 1 || bmp->h < 1 || bmp->w > GIF_ENCODER_MAX_SIDE || bmp->h > GIF_ENCODER_MAX_SIDE)
        return 1;
    // The pixels are reordered in place further down, so this is done on a copy and the caller's
    // bitmap stays as it was.
    BITMAP *tmp = create_bitmap_ex(32, bmp->w, bmp->h);
    if (!tmp)
        return 1;
    int conversion = get_color_conversion();
    set_color_conversion(COLORCONV_TOTAL);
    blit(bmp, tmp, 0, 0, 0, 0, bmp->w, bmp->h);

    const int w = tmp->w, h = tmp->h;
    const size_t row_bytes = 4 * static_cast<size_t>(w);
    // Rows of a bitmap made by create_bitmap_ex follow one another; gather
    // them all the same should that ever not hold.
    bool contiguous = true;
    for (int y = 1; y < h && contiguous; ++y)
        contiguous = tmp->line[y] == tmp->line[0] + y * row_bytes;
    // The encoder takes one block of pixels. When the rows are contiguous this is the storage of
    // tmp itself, released by destroy_bitmap; only a block from malloc is freed separately.
    uint8_t *pixels = contiguous ? tmp->line[0] : static_cast<uint8_t *>(malloc(row_bytes * h));
    // Failure is assumed, and only a frame that was written turns it to 0, so a failed allocation
    // or open returns 1.
    int result = 1;
    if (pixels) {
        if (!contiguous)
            for (int y = 0; y < h; ++y)
                __builtin_memcpy(pixels + y * row_bytes, tmp->line[y], row_bytes);
        library_pixels_to_rgb(pixels, static_cast<int>(row_bytes * h));
        GifEncoder enc;
        if (gif_encoder_open(&enc, filename, static_cast<int16_t>(w), static_cast<int16_t>(h), 0, 256) == 0) {
            int frame = gif_encode_frame(&enc, pixels, 0, 1);
            // Closed before the frame's result is looked at, so that both outcomes release the
            // encoder and a failed file is closed when it is removed.
            gif_encoder_close(&enc);
            if (frame == 0)
                result = 0;
            else
                remove(filename); // a file without its image is no GIF of the bitmap
        }
        if (!contiguous)
            free(pixels);
    }
    set_color_conversion(conversion);
    destroy_bitmap(tmp);
    return result;
}

} // namespace

void register_gif_type()
{
    register_bitmap_file_type("gif", load_gif, save_gif);
}
