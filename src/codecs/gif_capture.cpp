// GIF capture over the encoder: the palette chosen once (given, or computed
// from the first frame), the pixel hook, and delays that carry the time below
// a hundredth of a second from frame to frame.
#include "codecs/gif_capture.h"

#include <cstdlib>
#include <cstring>

int gif_capture_start(GifCapture *cap, const char *filename, GifCaptureOptions options)
{
    // The delay arithmetic holds for positive rates only.
    if (options.fps <= 0)
        return 1;
    // The hook works on the capture's own copy of each frame, so that the
    // caller's pixels (often a bitmap the game keeps drawing on) stay as they
    // are. The copy is allocated before the file is created, so a failure
    // leaves no file; sizes the encoder refuses allocate nothing.
    const int64_t frame_bytes = 4LL * options.width * options.height;
    uint8_t *converted = nullptr;
    if (options.pixel_hook && options.width > 0 && options.height > 0 &&
        frame_bytes <= GIF_ENCODER_MAX_FRAME_BYTES) {
        converted = static_cast<uint8_t *>(malloc(static_cast<size_t>(frame_bytes)));
        if (!converted)
            return 1;
    }
    if (gif_encoder_open(&cap->encoder, filename, options.width, options.height, options.repeat,
                         options.num_colors) != 0) {
        free(converted);
        return 1;
    }
    cap->converted = converted;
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

void gif_capture_frame(GifCapture *cap, const uint8_t *pixels)
{
    GifEncoder &enc = cap->encoder;
    if (cap->pixel_hook) {
        const int bytes = static_cast<int>(enc.width) * enc.height * 4;
        memcpy(cap->converted, pixels, static_cast<size_t>(bytes));
        cap->pixel_hook(cap->converted, bytes);
        pixels = cap->converted;
    }
    const int32_t t = cap->delay_remainder + cap->period;
    const int16_t delay = static_cast<int16_t>(t / 100);
    cap->delay_remainder = t % 100;
    gif_encode_frame(&enc, pixels, delay, cap->needs_palette);
    cap->needs_palette = 0;
}

void gif_capture_end(GifCapture *cap)
{
    gif_encoder_close(&cap->encoder);
    free(cap->converted);
    cap->converted = nullptr;
}
