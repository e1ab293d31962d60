// DOS text-mode files on Linux: a text-mode stream turns CR LF into LF when
// reading and LF into CR LF when writing, as the runtime's files always had.
#pragma once

#include <cstdio>

// fopen with DOS semantics: a mode with 'b' opens a plain binary stream; any
// other mode ("r", "w", "wt", "a", ...) opens a text-mode stream. Seeking and
// telling use raw file offsets, as on DOS.
FILE *open_file(const char *path, const char *mode);
