// Checks in front of the sound library's WAV and VOC loaders, which allocate
// a sample from the size a file states before they read it (a negative or
// vast size reaches the allocator as it stands) and drop the sample of an
// earlier data chunk when a WAV file holds a second one.
#pragma once

#include <allegro.h>

// 1 when the library may load the file: its name can name a file
// (file_name_usable), and its extension is not wav or voc (the library loads
// no other type) or every size it will allocate from is at least 0 and
// covered by the bytes that follow, with one data chunk.
int sample_file_acceptable(const char *path);

// sample_file_acceptable, then load_sample; null when refused or not loaded.
SAMPLE *load_sample_checked(const char *path);
