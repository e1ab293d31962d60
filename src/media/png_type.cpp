// The "png" bitmap file type over LodePNG. Pixels pass through a
// 32-bit temporary converted by the library's own shifts, so red and blue are
// right whatever 32-bit layout the display left in force.
#include <allegro.h>
#include <lodepng.h>

#include <cstdlib>
#include <cstring>

#include "media/file_types.h"
#include "codecs/gif_decode.h"

namespace {

BITMAP *load_png(const char *filename, RGB *pal)
{
    int conversion = get_color_conversion();
    unsigned char *file = nullptr;
    size_t file_size = 0;
    if (lodepng_load_file(&file, &file_size, filename) != 0) {
        free(file);
        return nullptr;
    }
    // Sizes come from the header before anything is decoded: an empty image,
    // or one whose 32-bit bitmap would pass Allegro's size arithmetic, is refused.
    unsigned w = 0, h = 0;
    LodePNGState state;
    lodepng_state_init(&state);
    unsigned err = lodepng_inspect(&w, &h, &state, file, file_size);
    lodepng_state_cleanup(&state);
    if (err || w == 0 || h == 0 || static_cast<size_t>(w) * h > GIF_MAX_BYTES / 4) {
        free(file);
        return nullptr;
    }
    unsigned char *rgba = nullptr;
    err = lodepng_decode32(&rgba, &w, &h, file, file_size);
    free(file);
    if (err) {
        free(rgba);
        return nullptr;
    }
    BITMAP *tmp = create_bitmap_ex(32, static_cast<int>(w), static_cast<int>(h));
    if (!tmp) {
        free(rgba);
        return nullptr;
    }
    for (unsigned y = 0; y < h; ++y) {
        const unsigned char *src = rgba + static_cast<size_t>(y) * w * 4;
        uint32_t *dst = reinterpret_cast<uint32_t *>(tmp->line[y]);
        for (unsigned x = 0; x < w; ++x, src += 4)
            dst[x] = static_cast<uint32_t>(makecol32(src[0], src[1], src[2])); // alpha dropped
    }
    free(rgba);

    PALETTE own;
    if (!pal) {
        memset(own, 0, sizeof own);
        pal = own;
    }
    // Entry 0 is kept for the mask colour, as Allegro's own loaders keep it:
    // the blit below maps through bestfit_color, which gives index 0 only to
    // magic pink, so a colour the optimiser put there would never be used
    // and its pixels would take whatever colour lies nearest elsewhere.
    signed char reserved[256];
    memset(reserved, 0, sizeof reserved);
    reserved[0] = -1;
    pal[0].r = 63;
    pal[0].g = 0;
    pal[0].b = 63;
    generate_optimized_palette(tmp, pal, reserved);
    PALETTE saved;
    get_palette(saved);
    set_palette(pal);
    BITMAP *result = create_bitmap(static_cast<int>(w), static_cast<int>(h));
    if (result) {
        set_color_conversion(COLORCONV_TOTAL);
        blit(tmp, result, 0, 0, 0, 0, tmp->w, tmp->h);
        set_color_conversion(conversion);
    }
    set_palette(saved);
    destroy_bitmap(tmp);
    return result;
}

int save_png(const char *filename, BITMAP *bmp, const RGB *)
{
    if (!bmp)
        return 1;
    const int w = bmp->w, h = bmp->h;
    BITMAP *tmp = create_bitmap_ex(32, w, h);
    int conversion = get_color_conversion();
    unsigned char *rgb = static_cast<unsigned char *>(calloc(static_cast<size_t>(w) * h * 3, 1));
    if (!tmp || !rgb) {
        if (tmp)
            destroy_bitmap(tmp);
        free(rgb);
        return 1;
    }
    set_color_conversion(COLORCONV_TOTAL);
    blit(bmp, tmp, 0, 0, 0, 0, w, h);
    unsigned char *dst = rgb;
    for (int y = 0; y < h; ++y) {
        const uint32_t *src = reinterpret_cast<const uint32_t *>(tmp->line[y]);
        for (int x = 0; x < w; ++x, dst += 3) {
            int c = static_cast<int>(src[x]);
            dst[0] = static_cast<unsigned char>(getr32(c));
            dst[1] = static_cast<unsigned char>(getg32(c));
            dst[2] = static_cast<unsigned char>(getb32(c));
        }
    }
    // Truecolour, 8 bits per channel, no alpha, as the file is meant to be:
    // LodePNG's encode24 would by default pick a palette for a picture of
    // 256 colours or fewer. The result is not looked at: an unwritable file
    // still gives 0.
    LodePNGState state;
    lodepng_state_init(&state);
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = LCT_RGB;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGB;
    state.info_png.color.bitdepth = 8;
    unsigned char *png = nullptr;
    size_t png_size = 0;
    if (lodepng_encode(&png, &png_size, rgb, static_cast<unsigned>(w), static_cast<unsigned>(h), &state) == 0)
        lodepng_save_file(png, png_size, filename);
    free(png);
    lodepng_state_cleanup(&state);
    set_color_conversion(conversion);
    destroy_bitmap(tmp);
    free(rgb);
    return 0;
}

} // namespace

void register_png_type()
{
    register_bitmap_file_type("png", load_png, save_png);
}
