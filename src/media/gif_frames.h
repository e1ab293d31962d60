// Frame operations over a GIF held in memory, behind the script functions
// DrawGifFrame and GetGifDelays.
#pragma once

#include <cstdint>

struct BITMAP;

// Number of delay slots that gif_frame_delays fills.
constexpr int GIF_DELAY_TABLE_SIZE = 1024;

// Decodes every image; stores the delay of frames 0 .. 1023 in `delays` and
// returns the number of frames delivered (highest index reported plus 1).
int gif_frame_delays(const uint8_t *data, int size, int *delays);

// Draws frame `frame` over `bmp` (disposal 2 clears the bitmap first,
// transparent pixels leave it unchanged), decoding no frame before it.
// Returns gif_decode's result, which callers ignore.
int draw_gif_frame(const uint8_t *data, int size, int frame, BITMAP *bmp);
