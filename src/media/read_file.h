// Whole-file reader shared by start-up, the file functions and the GIF loader,
// and the rules for the file names that every file function is handed.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads a whole file into a new buffer of size + 1 bytes, zero-terminated after
// the bytes read; binary != 0 reads raw bytes, else DOS text mode (CR LF -> LF).
// Returns the count read (> 0) or -2 open, -6 seek end, -3 tell, -4 alloc,
// -1 seek start, -5 nothing read. The caller frees *out with free().
int read_whole_file(const char *path, char **out, uint8_t binary);

// The size of the name buffers inside the library's file layer.
constexpr size_t LIBRARY_NAME_BUFFER = 1024;

// 1 when the name can reach the platform and the library's file layer as it
// stands: shorter than the platform's path limit and, from the library's
// 1024-byte name buffers on, free of what it copies into them (a "#", which
// its packfile layer splits the name at, or characters it converts for the
// platform). Other names can name no file, or not the one written.
int file_name_usable(const char *name);

// The name's extension, where the library's get_extension finds it (after
// the last "." of the part after the last "/", read as the library reads
// its text, else the end of the name), in one pass instead of its pass per
// character.
const char *file_extension(const char *name);
