// Checks run in front of the graphics library's own loaders for outside files.
// The library trusts the sizes and counts it reads (it writes past palettes,
// dereferences bitmaps it failed to create, calls through empty type slots),
// so every file is read once here first and refused, as if unreadable, when
// its structure cannot be what the format describes.
#pragma once

#include <allegro.h>

// 1 when the library may load the image: its extension is not bmp, pcx, tga
// or lbm (other types have loaders of our own), or its header and sizes pass.
int image_file_acceptable(const char *path);

// image_file_acceptable, then load_bitmap; null when refused or not loaded.
BITMAP *load_bitmap_checked(const char *path, RGB *pal);

// The same check for fonts drawn in images (and the data-file check for
// fonts taken from a data file), then load_font.
FONT *load_font_checked(const char *path, RGB *pal, void *param);

// Walks a data file through the packfile layer, compressed or not ("#" is the
// one appended to the executable); 1 when every object is sound.
int datafile_acceptable(const char *name);

// datafile_acceptable, then load_datafile; null when refused or not loaded.
DATAFILE *load_datafile_checked(const char *name);
