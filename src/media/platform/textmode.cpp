// Text-mode streams built on glibc's cookie streams: the conversion happens
// below stdio, so every stdio call on the stream sees DOS line ends handled.
#include "media/platform/textmode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace {

struct TextStream {
    FILE *raw;          // the underlying binary stream
    bool pending_cr;    // a CR was read at the end of the last chunk
};

ssize_t text_read(void *cookie, char *buf, size_t size)
{
    TextStream *ts = static_cast<TextStream *>(cookie);
    size_t n = 0;
    while (n < size) {
        int c;
        if (ts->pending_cr) {
            ts->pending_cr = false;
            c = fgetc(ts->raw);
            if (c == '\n') {
                buf[n++] = '\n';
                continue;
            }
            buf[n++] = '\r';
            if (c == EOF)
                break;
            ungetc(c, ts->raw);
            continue;
        }
        c = fgetc(ts->raw);
        if (c == EOF)
            break;
        if (c == '\r') {
            ts->pending_cr = true;
            continue;
        }
        buf[n++] = static_cast<char>(c);
    }
    if (n == 0 && ts->pending_cr) {
        ts->pending_cr = false;
        buf[n++] = '\r';
    }
    if (n == 0 && ferror(ts->raw))
        return -1;
    return static_cast<ssize_t>(n);
}

// Called when the outer stream flushes: the bytes go through to the file at
// once, so a flush of a text-mode stream (the log file's) reaches the disk.
ssize_t text_write(void *cookie, const char *buf, size_t size)
{
    TextStream *ts = static_cast<TextStream *>(cookie);
    char out[4096];
    size_t done = 0;
    while (done < size) {
        size_t n = 0, used = 0;
        while (done + used < size && n < sizeof out - 1) {
            char c = buf[done + used++];
            if (c == '\n')
                out[n++] = '\r';
            out[n++] = c;
        }
        if (fwrite(out, 1, n, ts->raw) != n) {
            fflush(ts->raw);
            return done ? static_cast<ssize_t>(done) : -1;
        }
        done += used;
    }
    if (fflush(ts->raw) != 0)
        return -1;
    return static_cast<ssize_t>(size);
}

int text_seek(void *cookie, off64_t *offset, int whence)
{
    TextStream *ts = static_cast<TextStream *>(cookie);
    ts->pending_cr = false;
    if (fseeko(ts->raw, *offset, whence) != 0)
        return -1;
    off_t pos = ftello(ts->raw);
    if (pos < 0)
        return -1;
    *offset = pos;
    return 0;
}

int text_close(void *cookie)
{
    TextStream *ts = static_cast<TextStream *>(cookie);
    int r = fclose(ts->raw);
    free(ts);
    return r;
}

} // namespace

FILE *open_file(const char *path, const char *mode)
{
    if (strchr(mode, 'b'))
        return fopen(path, mode);

    // The raw stream is binary; keep the access letters and '+', drop 't'.
    char raw_mode[8];
    size_t n = 0;
    for (const char *m = mode; *m && n < sizeof raw_mode - 2; m++)
        if (*m != 't')
            raw_mode[n++] = *m;
    raw_mode[n++] = 'b';
    raw_mode[n] = 0;

    FILE *raw = fopen(path, raw_mode);
    if (!raw)
        return nullptr;
    TextStream *ts = static_cast<TextStream *>(malloc(sizeof(TextStream)));
    if (!ts) {
        fclose(raw);
        errno = ENOMEM;
        return nullptr;
    }
    ts->raw = raw;
    ts->pending_cr = false;
    cookie_io_functions_t io = {text_read, text_write, text_seek, text_close};
    char cookie_mode[8];
    memcpy(cookie_mode, raw_mode, n - 1);
    cookie_mode[n - 1] = 0;
    FILE *f = fopencookie(ts, cookie_mode, io);
    if (!f) {
        fclose(raw);
        free(ts);
    }
    return f;
}
