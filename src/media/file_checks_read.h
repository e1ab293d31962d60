// The whole of a file as the library's packfile layer reads it, for the
// checks that walk a file before the library's loader does.
#pragma once

#include <vector>

// Appends the file's bytes to out; 0 when it cannot be opened.
int read_packfile_bytes(const char *path, std::vector<unsigned char> &out);
