// Structure walk of a data file in front of load_datafile. It reads through
// the same packfile layer and chunk calls as the loader, so compressed files
// (whole-file or per object) are seen exactly as the loader sees them: object
// counts, property and object lengths, the bodies of the types the library
// builds structures from, and the depth of nested data files.
#include "file_checks.h"

#include <stdint.h>

namespace {

// Nested data files load recursively; real games nest a few levels.
const int MAX_DATAFILE_DEPTH = 64;
const int64_t MAX_BITMAP_BYTES = 2147483647;

// A bounded reader over one packfile (the whole file or one object's chunk).
struct Reader {
    PACKFILE *f;
    int failed;
};

int read_bytes(Reader &r, unsigned char *out, long n)
{
    if (r.failed || pack_fread(out, n, r.f) != n)
        r.failed = 1;
    return !r.failed;
}

int64_t read_be(Reader &r, int bytes)
{
    unsigned char b[4] = {0, 0, 0, 0};
    if (!read_bytes(r, b, bytes))
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | b[i];
    return v;
}

int32_t read_be32s(Reader &r) { return (int32_t)(uint32_t)read_be(r, 4); }
int16_t read_be16s(Reader &r) { return (int16_t)(uint16_t)read_be(r, 2); }
unsigned read_be16(Reader &r) { return (unsigned)read_be(r, 2); }

// Skips n bytes that must all be present.
int skip_bytes(Reader &r, int64_t n)
{
    unsigned char block[4096];
    if (n < 0)
        r.failed = 1;
    while (!r.failed && n > 0) {
        long step = n < (int64_t)sizeof block ? (long)n : (long)sizeof block;
        read_bytes(r, block, step);
        n -= step;
    }
    return !r.failed;
}

// Reads to the end of the chunk; returns the number of bytes there were.
int64_t drain(Reader &r)
{
    unsigned char block[4096];
    int64_t total = 0;
    for (;;) {
        long n = pack_fread(block, sizeof block, r.f);
        if (n <= 0)
            break;
        total += n;
    }
    return total;
}

int64_t loaded_bytes_per_pixel(int file_bytes)
{
    int current = (get_color_depth() + 7) / 8;
    return file_bytes > current ? file_bytes : current;
}

// Bitmaps, compiled sprites and RLE sprites begin with depth, width and height.
int picture_header(Reader &r, int *pixel_bytes, int64_t *pixels)
{
    int bits = read_be16s(r);
    int64_t w = read_be16(r), h = read_be16(r);
    if (r.failed)
        return 0;
    switch (bits) {
    case 8: *pixel_bytes = 1; break;
    case 15: case 16: *pixel_bytes = 2; break;
    case 24: case 32: *pixel_bytes = 3; break;   // stored as 8.8.8 RGB
    case -32: *pixel_bytes = 4; break;           // stored with alpha
    default: return 0;
    }
    if (w < 1 || h < 1 || w * h > MAX_BITMAP_BYTES / loaded_bytes_per_pixel(*pixel_bytes))
        return 0;
    *pixels = w * h;
    return 1;
}

int bitmap_body(Reader &r)
{
    int pixel_bytes;
    int64_t pixels;
    if (!picture_header(r, &pixel_bytes, &pixels))
        return 0;
    return skip_bytes(r, pixels * pixel_bytes);
}

int rle_sprite_body(Reader &r)
{
    int pixel_bytes;
    int64_t pixels;
    if (!picture_header(r, &pixel_bytes, &pixels))
        return 0;
    int32_t size = read_be32s(r);
    return !r.failed && size >= 0 && skip_bytes(r, size);
}

int glyph(Reader &r, int mono)
{
    int64_t w = read_be16(r), h = read_be16(r);
    if (r.failed)
        return 0;
    return skip_bytes(r, mono ? (w + 7) / 8 * h : w * h);
}

int font_body(Reader &r)
{
    int kind = read_be16s(r);
    if (r.failed)
        return 0;
    switch (kind) {
    case 8: return skip_bytes(r, 95 * 8);      // old fixed 8x8
    case 16: return skip_bytes(r, 95 * 16);    // old fixed 8x16
    case -1:                                    // old proportional
        for (int i = 0; i < 95; i++)
            if (!glyph(r, 0))
                return 0;
        return 1;
    case 0:
        break;
    default:
        return 0;
    }
    int ranges = read_be16s(r);
    if (r.failed || ranges < 1)
        return 0;
    for (int i = 0; i < ranges; i++) {
        unsigned char mono;
        if (!read_bytes(r, &mono, 1) || mono > 1)
            return 0;
        int32_t start = read_be32s(r), end = read_be32s(r);
        if (r.failed || start < 0 || end < start)
            return 0;
        // Every glyph takes at least 4 bytes, so a false count runs out of file.
        for (int64_t c = start; c <= end; c++)
            if (!glyph(r, mono))
                return 0;
    }
    return 1;
}

int sample_body(Reader &r)
{
    int bits = read_be16s(r);
    read_be16(r);   // frequency: any value plays
    int32_t length = read_be32s(r);
    if (r.failed || length < 0)
        return 0;
    int channels = bits < 0 ? 2 : 1;
    if (bits < 0)
        bits = -bits;
    if (bits != 8 && bits != 16)
        return 0;
    return skip_bytes(r, (int64_t)length * (bits / 8) * channels);
}

int midi_body(Reader &r)
{
    read_be16(r);   // divisions
    for (int i = 0; i < 32; i++) {
        int32_t length = read_be32s(r);
        if (r.failed || length < 0 || !skip_bytes(r, length))
            return 0;
    }
    return 1;
}

int walk_objects(Reader &r, int depth);

// One object: its chunk is opened as the loader opens it, its body checked
// by type, and it must hold as many bytes as its header claims.
int object(Reader &r, int32_t type, int depth)
{
    PACKFILE *chunk = pack_fopen_chunk(r.f, FALSE);
    if (!chunk) {
        r.failed = 1;
        return 0;
    }
    int64_t declared = chunk->normal.todo;
    Reader body = {chunk, 0};
    int ok = 0;
    if (declared < 0) {
        ok = 0;
    } else if (type == DAT_FILE) {
        ok = depth < MAX_DATAFILE_DEPTH && walk_objects(body, depth + 1);
    } else if (type == DAT_BITMAP || type == DAT_C_SPRITE || type == DAT_XC_SPRITE) {
        ok = bitmap_body(body);
    } else if (type == DAT_RLE_SPRITE) {
        ok = rle_sprite_body(body);
    } else if (type == DAT_FONT) {
        ok = font_body(body);
    } else if (type == DAT_SAMPLE) {
        ok = sample_body(body);
    } else if (type == DAT_MIDI) {
        ok = midi_body(body);
    } else {
        // A plain block: the loader allocates the declared size and reads it.
        ok = drain(body) == declared;
    }
    pack_fclose_chunk(chunk);
    if (!ok)
        r.failed = 1;
    return ok;
}

// An object list: a count, then each object with the properties before it.
int walk_objects(Reader &r, int depth)
{
    int32_t count = read_be32s(r);
    if (r.failed || count < 0)
        return 0;
    for (int32_t i = 0; i < count; i++) {
        int32_t type;
        for (;;) {
            type = read_be32s(r);
            if (r.failed)
                return 0;
            if (type != DAT_PROPERTY)
                break;
            read_be32s(r);   // property id: any
            int32_t size = read_be32s(r);
            if (r.failed || size < 0 || !skip_bytes(r, size))
                return 0;
        }
        // The end marker has no loader; the library's empty type slots carry it.
        if (type == DAT_END)
            return 0;
        if (!object(r, type, depth))
            return 0;
    }
    return 1;
}

} // namespace

int datafile_acceptable(const char *name)
{
    if (!name)
        return 0;
    PACKFILE *f = pack_fopen(name, F_READ_PACKED);
    if (!f)
        return 0;
    Reader r = {f, 0};
    int ok = read_be32s(r) == DAT_MAGIC && !r.failed && walk_objects(r, 0);
    pack_fclose(f);
    return ok;
}

DATAFILE *load_datafile_checked(const char *name)
{
    if (!datafile_acceptable(name))
        return 0;
    return load_datafile(name);
}
