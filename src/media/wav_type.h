// Saving the sound library's samples as WAV files.
#pragma once

#include <allegro.h>

// Writes the sample to a new plain file; 1 when every write and the close
// succeeded, else 0. A sample too large for the format, or of a bit count
// other than 8 and 16, creates no file.
int save_wav(const char *filename, SAMPLE *spl);
