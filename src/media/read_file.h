// Whole-file reader shared by start-up, the file functions and the GIF loader.
#pragma once

#include <cstdint>

// Reads a whole file into a new buffer of size + 1 bytes, zero-terminated after
// the bytes read; binary != 0 reads raw bytes, else DOS text mode (CR LF -> LF).
// Returns the count read (> 0) or -2 open, -6 seek end, -3 tell, -4 alloc,
// -1 seek start, -5 nothing read. The caller frees *out with free().
int read_whole_file(const char *path, char **out, uint8_t binary);
