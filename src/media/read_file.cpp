// The whole-file reader: one buffer, zero-terminated, never left behind on failure.
#include "media/read_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <allegro.h>

#include "media/platform/textmode.h"

int read_whole_file(const char *path, char **out, uint8_t binary)
{
    FILE *f = open_file(path, binary ? "rb" : "r");
    if (!f)
        return -2;
    if (fseek(f, 0, SEEK_END) != 0) {
        fclose(f);
        return -6;
    }
    // In text mode this is the raw length, an upper bound on what the read gives: a, CR, LF, b,
    // CR, LF measures 6 but reads as 4 characters.
    long size = ftell(f);
    if (size < 0) {
        fclose(f);
        return -3;
    }
    // The count is an int: a file beyond that cannot be handed on whole.
    if (size >= 0x7fffffffL) {
        fclose(f);
        return -4;
    }
    char *buf = static_cast<char *>(malloc(static_cast<size_t>(size) + 1));
    if (!buf) {
        fclose(f);
        return -4;
    }
    if (fseek(f, 0, SEEK_SET) != 0) {
        free(buf);
        fclose(f);
        return -1;
    }
    size_t n = fread(buf, 1, static_cast<size_t>(size), f);
    // An empty file and a read that fails at once both end here; one that stops later still
    // succeeds with the shorter count. Until this check has passed, *out is left untouched.
    if (n == 0) {
        free(buf);
        fclose(f);
        return -5;
    }
    buf[n] = 0;
    *out = buf;
    fclose(f);
    return static_cast<int>(n);
}

int file_name_usable(const char *name)
{
    if (!name)
        return 0;
    // The scan is bounded, and the longest name accepted has PATH_MAX - 1 bytes, leaving room for
    // the terminator.
    size_t length = strnlen(name, PATH_MAX);
    if (length >= PATH_MAX)
        return 0;
    if (length < LIBRARY_NAME_BUFFER)
        return 1;
    return !strchr(name, '#') && !need_uconvert(name, U_CURRENT, get_filename_encoding());
}

const char *file_extension(const char *name)
{
    const char *p = name, *extension = nullptr;
    for (;;) {
        // Kept from before ugetxc advances p, so a name without extension yields its terminator,
        // an empty string, not null.
        const char *at = p;
        int c = ugetxc(&p);
        if (c == 0)
            return extension ? extension : at;
        // For a.b/c.tar.gz the slash discards b/c.tar.gz, then tar.gz gives way to gz.
        if (c == '.')
            extension = p;
        else if (c == '/' || c == OTHER_PATH_SEPARATOR || c == DEVICE_SEPARATOR)
            extension = nullptr;
    }
}
