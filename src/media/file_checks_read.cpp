// Reading for the loader checks: whole files through the packfile layer, and
// packfiles over bytes already read.
#include "media/file_checks_read.h"

#include <string.h>

namespace {

// Closing frees nothing: the MemoryFile and the bytes it points to stay with the caller.
int memory_fclose(void *) { return 0; }
int memory_getc(void *p)
{
    MemoryFile *m = (MemoryFile *)p;
    // Bytes are unsigned, so 0xFF comes back as 255 and can't be mistaken for EOF.
    return m->at < m->size ? m->data[m->at++] : EOF;
}
int memory_ungetc(int c, void *p)
{
    // The data is const, so c is not stored: stepping back one place makes the byte already there
    // the next one read.
    MemoryFile *m = (MemoryFile *)p;
    if (m->at == 0)
        return EOF;
    m->at--;
    return c;
}
long memory_fread(void *out, long n, void *p)
{
    MemoryFile *m = (MemoryFile *)p;
    long left = m->size - m->at;
    if (n > left)
        n = left;
    if (n <= 0)
        return 0;
    memcpy(out, m->data + m->at, n);
    m->at += n;
    return n;
}
int memory_putc(int, void *) { return EOF; }
long memory_fwrite(AL_CONST void *, long, void *) { return 0; }
int memory_fseek(void *p, int offset)
{
    MemoryFile *m = (MemoryFile *)p;
    // Comparing with the bytes left avoids the overflow that at + offset could reach. An offset
    // equal to them is accepted and lands on the end.
    if (offset < 0 || offset > m->size - m->at)
        return -1;
    m->at += offset;
    return 0;
}
int memory_feof(void *p)
{
    MemoryFile *m = (MemoryFile *)p;
    // True once the last byte is taken, without waiting for a read to fail.
    return m->at >= m->size;
}
int memory_ferror(void *) { return 0; }

PACKFILE_VTABLE memory_vtable = {
    memory_fclose, memory_getc, memory_ungetc, memory_fread,
    memory_putc, memory_fwrite, memory_fseek, memory_feof, memory_ferror,
};

} // namespace

PACKFILE *open_memory_packfile(MemoryFile *m)
{
    return pack_fopen_vtable(&memory_vtable, m);
}

int read_packfile_bytes(const char *path, std::vector<unsigned char> &out)
{
    PACKFILE *f = pack_fopen(path, F_READ);
    if (!f)
        return 0;
    unsigned char block[16384];
    long n;
    // An empty file adds nothing and still returns 1.
    while ((n = pack_fread(block, sizeof block, f)) > 0)
        out.insert(out.end(), block, block + n);
    pack_fclose(f);
    return 1;
}
