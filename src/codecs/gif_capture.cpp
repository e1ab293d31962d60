// GIF capture over the encoder: the palette chosen once (given, or computed
// from the first frame), the pixel hook, and delays that carry the time below
// a hundredth of a second from frame to frame.
#include "codecs/gif_capture.h"

#include <cstring>

int gif_capture_start(GifCapture *cap, const char *filename, GifCaptureOptions options)
{
    // The delay arithmetic holds for positive rates only.
    if (options.fps <= 0)
        return 1;
    if (gif_encoder_open(&cap->encoder, filename, options.width, options.height, options.repeat,
                         options.num_colors) != 0)
        return 1;
    GifEncoder &enc = cap->encoder;
    if (options.palette) {
        const int n = enc.num_colors;
        memcpy(enc.palette + (n < 256 ? 3 : 0), options.palette, 3 * static_cast<size_t>(n));
    }
    cap->needs_palette = options.palette ? 0 : 1;
    enc.dither = options.dither;
    enc.palette_hook = options.palette_hook;
    cap->pixel_hook = options.pixel_hook;
    cap->period = 10000 / options.fps;
    cap->delay_remainder = 0;
    return 0;
}

void gif_capture_frame(GifCapture *cap, uint8_t *pixels)
{
    GifEncoder &enc = cap->encoder;
    if (cap->pixel_hook)
        cap->pixel_hook(pixels, static_cast<int>(enc.width) * enc.height * 4);
    const int32_t t = cap->delay_remainder + cap->period;
    const int16_t delay = static_cast<int16_t>(t / 100);
    cap->delay_remainder = t % 100;
    gif_encode_frame(&enc, pixels, delay, cap->needs_palette);
    cap->needs_palette = 0;
}

void gif_capture_end(GifCapture *cap)
{
    gif_encoder_close(&cap->encoder);
}
