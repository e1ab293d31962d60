// The whole of a file as the library's packfile layer reads it, for the
// checks that walk a file before the library's loader does, and a packfile
// over bytes in memory, for handing a loader the very bytes that were checked.
#pragma once

#include <vector>

#include <allegro.h>

#include "media/read_file.h"

// Appends the file's bytes to out; 0 when it cannot be opened.
int read_packfile_bytes(const char *path, std::vector<unsigned char> &out);

// Read-only: writes fail, and a seek past the end or backwards fails without
// moving.
struct MemoryFile {
    const unsigned char *data;
    long size, at;
};

// A packfile reading from m, which must outlive it; null when none is made.
PACKFILE *open_memory_packfile(MemoryFile *m);
