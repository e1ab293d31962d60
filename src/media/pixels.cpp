// Pixel byte order and the layout-following conversion.
#include "media/pixels.h"

#include <allegro.h>

void swap_pixels_to_rgb(uint8_t *pixels, int count)
{
    if (!pixels || count < 4)
        return;
    // count is in bytes: 10 gives 2 pixels.
    int n = count / 4;
    for (int i = 0; i < n; ++i, pixels += 4) {
        uint8_t b0 = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = b0;
        pixels[3] = 0;
    }
}

void library_pixels_to_rgb(uint8_t *pixels, int count)
{
    if (!pixels || count < 4)
        return;
    const int rs = _rgb_r_shift_32, gs = _rgb_g_shift_32, bs = _rgb_b_shift_32;
    int n = count / 4;
    for (int i = 0; i < n; ++i, pixels += 4) {
        uint32_t v;
        // The whole pixel is copied out first, because the writes below go over the same four
        // bytes. memcpy also spares the buffer any alignment rule.
        __builtin_memcpy(&v, pixels, 4);
        // The cast keeps the low 8 bits after the shift: with red at shift 16, 0x00112233 gives
        // 0x11.
        pixels[0] = static_cast<uint8_t>(v >> rs);
        pixels[1] = static_cast<uint8_t>(v >> gs);
        pixels[2] = static_cast<uint8_t>(v >> bs);
        pixels[3] = 0;
    }
}
