// GIF capture: an animation recorded frame by frame from 32-bit pixels at a
// fixed frame rate, which becomes per-frame delays in hundredths of a second.
#pragma once

#include <cstdint>

#include "codecs/gif_encode.h"

typedef void (*GifPixelHook)(uint8_t *pixels, int count);

struct GifCapture {
    GifEncoder encoder;       // first, so a capture's address is its encoder's
    int32_t period;           // time between frames in 1/10000 s
    int32_t delay_remainder;  // frame time written that made no whole 1/100 s yet
    GifPixelHook pixel_hook;  // applied to a copy of each frame before encoding
    int32_t needs_palette;    // the next frame computes the palette
    uint8_t *converted;       // width x height x 4 bytes for the hook; null without one
};

struct GifCaptureOptions {
    int16_t width;
    int16_t height;
    int16_t repeat;               // loop count; negative: no loop extension
    int32_t num_colors;           // clamped by the encoder to 2 .. 256
    int32_t fps;
    int32_t dither;               // 1: error diffusion
    const uint8_t *palette;       // optional fixed colours, 3 bytes each
    GifPaletteHook palette_hook;  // optional, as the encoder's
    GifPixelHook pixel_hook;      // optional
};

// 0 when the file was created and recording has started; 1 otherwise
// (a frame rate of 0 or below, sizes the encoder refuses, memory that cannot
// be allocated, or a file that cannot be created). Nothing is left open then.
int gif_capture_start(GifCapture *cap, const char *filename, GifCaptureOptions options);

// Appends one frame of width x height pixels of 4 bytes, one contiguous run.
// The pixels are only read: the pixel hook converts a copy of them.
void gif_capture_frame(GifCapture *cap, const uint8_t *pixels);

// Writes the trailer, closes the file and releases the capture's buffers; the
// owner then releases `cap`.
void gif_capture_end(GifCapture *cap);
