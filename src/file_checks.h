// Checks in front of the library's own loaders: files whose headers or
// structure the loaders would choke on are refused as if unreadable.
#pragma once

#include <allegro.h>

int image_file_acceptable(const char *path);
BITMAP *load_bitmap_checked(const char *path, RGB *pal);
FONT *load_font_checked(const char *path, RGB *pal, void *param);
int datafile_acceptable(const char *name);
DATAFILE *load_datafile_checked(const char *name);
