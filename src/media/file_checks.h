// Checks run in front of the graphics library's own loaders for outside files.
// The library trusts the sizes and counts it reads (it writes past palettes
// and bitmaps, dereferences bitmaps it failed to create, calls through empty
// type slots), so every file is read here first and refused, as if
// unreadable, when its structure is not what its format describes or is
// something the library's loader mishandles.
#pragma once

#include <allegro.h>

// 1 when the library may load the image: its name can name a file
// (file_name_usable), and its extension is not bmp, pcx, tga or lbm (other
// types have loaders of our own) or its header and sizes pass.
// A run-length BMP whose rows run on into their padding passes: it is loaded
// from a copy cut to the picture's width.
int image_file_acceptable(const char *path);

// image_file_acceptable, then load_bitmap; null when refused or not loaded.
BITMAP *load_bitmap_checked(const char *path, RGB *pal);

// load_font for a font drawn in a picture (the picture must pass the image
// check and hold at least one glyph box), taken from a data file (which must
// pass the data-file check), named by a "txt" font script (every file it
// names must pass, to a bounded depth of scripts), or in the "fnt" format.
FONT *load_font_checked(const char *path, RGB *pal, void *param);

// Walks a data file, compressed or not ("#" is the one appended to the
// executable); 1 when every object is sound.
int datafile_acceptable(const char *name);

// datafile_acceptable, then load_datafile; null when refused or not loaded.
DATAFILE *load_datafile_checked(const char *name);
