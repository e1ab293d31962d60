// GIF decoder: hands every image of a GIF stream held in memory,
// decoded to palette indices, to a frame callback, one call per image.
#pragma once

#include <cstddef>
#include <cstdint>

// The record handed (as a copy valid during the call) to the frame callback.
struct GifFrame {
    int32_t canvas_w;          // logical screen width
    int32_t canvas_h;          // logical screen height
    int32_t palette_size;      // entries of the table that applies (2 .. 256)
    int32_t background_index;  // header byte 11
    int32_t transparent_index; // -1 when none
    int32_t interlaced;        // 1 or 0; rows stand in stream order either way
    int32_t disposal;          // 0 .. 3
    int32_t frame_w;
    int32_t frame_h;
    int32_t frame_x;
    int32_t frame_y;
    int32_t delay_cs;          // hundredths; -delay - 1 with the user-input flag
    int32_t frame_index;       // 0-based among all images, skipped ones included
    int32_t frame_total;       // images counted by the first pass; negated when truncated
    const uint8_t *pixels;     // frame_w x frame_h indices, stream row order
    const uint8_t *palette;    // palette_size x 3 bytes inside the input
};

// Returns 0 to go on decoding, anything else to stop.
typedef int (*GifFrameCallback)(void *context, const GifFrame *frame);

// Limit on the work buffer and on the 32-bit bitmap of the logical screen:
// Allegro's own size arithmetic overflows beyond 2^31 - 1 bytes. The fuzz
// build lowers it, since sanitizers pay for every byte of a large block.
#ifndef MURVANE_GIF_MAX_BYTES
#define MURVANE_GIF_MAX_BYTES 0x7fffffff
#endif
constexpr size_t GIF_MAX_BYTES = MURVANE_GIF_MAX_BYTES;

// Decodes the images from index `skip` on. Result: 0 when the header is
// refused; else n (the last image index reached plus 1) for a complete stream,
// skip - n for a truncated one.
int gif_decode(const uint8_t *data, int size, GifFrameCallback callback, void *context, int skip);

// The stream row that holds image row `y` of an interlaced image of `height`
// rows (GIF's four passes: every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1). For a row y of a plain image the stream row is y.
inline int gif_interlaced_stream_row(int y, int height)
{
    int pass1 = (height + 7) / 8;
    int pass2 = (height + 3) / 8;
    int pass3 = (height + 1) / 4;
    if ((y & 7) == 0)
        return y / 8;
    if ((y & 7) == 4)
        return pass1 + y / 8;
    if ((y & 3) == 2)
        return pass1 + pass2 + y / 4;
    return pass1 + pass2 + pass3 + y / 2;
}
