// Drawing a decoded GIF frame into an Allegro bitmap, shared by the loader and
// the frame drawing. Defined in gif_frames_type.cpp.
#pragma once

#include "codecs/gif_decode.h"

struct BITMAP;

// colours[i] = make(red, green, blue) of palette entry i for i below the
// frame's palette size; indices at or beyond it get make(0, 0, 0), so no
// colour is ever read from outside the image's colour table.
void gif_palette_colours(const GifFrame *f, int colours[256], int (*make)(int, int, int));

// Puts the frame's pixels at their place, clipped to the bitmap before the
// loop runs; rows of an interlaced image go to the rows they stand for.
// Pixels equal to `transparent` (when 0 or more) are left alone. The result
// is that of a solid putpixel for every pixel, whatever the drawing mode.
void gif_put_frame_pixels(BITMAP *bmp, const GifFrame *f, const int colours[256], int transparent);
