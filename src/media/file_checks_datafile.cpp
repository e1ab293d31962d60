// Structure walk of a data file in front of load_datafile: object counts,
// property and object lengths, the bodies of the types the library builds
// structures from, and the depth of nested data files.
//
// The file is read raw through the packfile layer ("#" is the data file
// appended to the executable) and its compressed parts are expanded here.
// The library's decompressor starts with part of its window unwritten, so a
// damaged stream that refers there expands to whatever the heap held: the
// loader would then see other bytes than any earlier read. Such streams are
// refused, and every other stream expands the same way in both.
#include "media/file_checks.h"
#include "media/file_checks_read.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace {

// Nested data files load recursively; real games nest a few levels.
const int MAX_DATAFILE_DEPTH = 64;
// Pixel memory of any bitmap the runtime makes stays within a signed 32-bit
// size; fuzz builds lower the limit so that each run stays quick.
#ifndef MURVANE_LOADER_MAX_BITMAP_BYTES
#define MURVANE_LOADER_MAX_BITMAP_BYTES 2147483647
#endif
const int64_t MAX_BITMAP_BYTES = MURVANE_LOADER_MAX_BITMAP_BYTES;
// The library counts sizes in signed 32-bit integers.
const size_t MAX_EXPANDED_BYTES = 2147483647;

// The library's LZSS: a 4096-byte window, matches of 3 to 18 bytes, output
// starting at 4078 with the 4078 bytes before it zero and the rest unwritten.
const int LZSS_WINDOW = 4096;
const int LZSS_LONGEST = 18;
const int LZSS_SHORTEST = 3;

// Expands `in` into `out` until it ends or `out` holds `limit` bytes, and
// stores in `used` the bytes of `in` read; 0 when a match reads a window
// byte that nothing has written yet.
int lzss_expand(const unsigned char *in, size_t size, size_t limit, std::vector<unsigned char> &out,
                size_t *used)
{
    unsigned char window[LZSS_WINDOW] = {0};
    unsigned char written[LZSS_WINDOW];
    for (int i = 0; i < LZSS_WINDOW; i++)
        written[i] = i < LZSS_WINDOW - LZSS_LONGEST;
    int r = LZSS_WINDOW - LZSS_LONGEST;
    size_t at = 0;
    unsigned flags = 0;
    while (out.size() < limit) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (at >= size)
                break;
            flags = in[at++] | 0xFF00;
        }
        if (flags & 1) {
            if (at >= size)
                break;
            unsigned char c = in[at++];
            out.push_back(c);
            window[r] = c;
            written[r] = 1;
            r = (r + 1) & (LZSS_WINDOW - 1);
        } else {
            if (at + 2 > size)
                break;
            int from = in[at] | (in[at + 1] & 0xF0) << 4;
            int length = (in[at + 1] & 0x0F) + LZSS_SHORTEST;
            at += 2;
            for (int k = 0; k < length && out.size() < limit; k++) {
                int p = (from + k) & (LZSS_WINDOW - 1);
                if (!written[p])
                    return 0;
                unsigned char c = window[p];
                out.push_back(c);
                window[r] = c;
                written[r] = 1;
                r = (r + 1) & (LZSS_WINDOW - 1);
            }
        }
    }
    *used = at;
    return 1;
}

// A bounded reader over bytes in memory.
struct Reader {
    const unsigned char *data;
    size_t size;
    size_t at;
    int failed;
};

const unsigned char *take(Reader &r, int64_t n)
{
    if (r.failed || n < 0 || (uint64_t)n > r.size - r.at) {
        r.failed = 1;
        return 0;
    }
    const unsigned char *p = r.data + r.at;
    r.at += (size_t)n;
    return p;
}

uint32_t read_be(Reader &r, int bytes)
{
    const unsigned char *p = take(r, bytes);
    uint32_t v = 0;
    for (int i = 0; p && i < bytes; i++)
        v = v << 8 | p[i];
    return v;
}

int32_t read_be32s(Reader &r) { return (int32_t)read_be(r, 4); }
int16_t read_be16s(Reader &r) { return (int16_t)(uint16_t)read_be(r, 2); }
unsigned read_be16(Reader &r) { return read_be(r, 2); }
int skip(Reader &r, int64_t n) { return take(r, n) != 0; }

int64_t loaded_bytes_per_pixel(int file_bytes)
{
    int current = (get_color_depth() + 7) / 8;
    return file_bytes > current ? file_bytes : current;
}

// Bitmaps, compiled sprites and RLE sprites begin with depth, width and height.
struct PictureHeader {
    int bits;
    int pixel_bytes;
    int64_t w, h;
};

int picture_header(Reader &r, PictureHeader &p)
{
    p.bits = read_be16s(r);
    p.w = read_be16(r);
    p.h = read_be16(r);
    if (r.failed)
        return 0;
    switch (p.bits) {
    case 8: p.pixel_bytes = 1; break;
    case 15: case 16: p.pixel_bytes = 2; break;
    case 24: case 32: p.pixel_bytes = 3; break;   // stored as 8.8.8 RGB
    case -32: p.pixel_bytes = 4; break;           // stored with alpha
    default: return 0;
    }
    return p.w >= 1 && p.h >= 1 && p.w * p.h <= MAX_BITMAP_BYTES / loaded_bytes_per_pixel(p.pixel_bytes);
}

int bitmap_body(Reader &r)
{
    PictureHeader p;
    return picture_header(r, p) && skip(r, p.w * p.h * p.pixel_bytes);
}

// An RLE sprite's rows, in the byte order of the machine that wrote them
// (little-endian): counts of 1, 2 or 4 bytes, a positive count followed by
// that many pixels, a negative one skipping pixels, and a row-end mark (0;
// the 16-bit mask colour for 15 and 16 bits; the 32-bit one above). The
// loader walks these marks to convert the pixels in place, so every row must
// end within the data, and no row may hold more pixels than the sprite is wide.
// Returns the bytes the rows take in the file, or -1; `memory` receives the
// bytes they take once loaded, where 24- and 32-bit pixels are 4 bytes each.
int64_t rle_rows(const unsigned char *data, int64_t size, int bits, int64_t w, int64_t h, int64_t *memory)
{
    int count_bytes, pixel_bytes;
    uint32_t row_end;
    switch (bits) {
    case 8: count_bytes = 1; pixel_bytes = 1; row_end = 0; break;
    case 15: case 16: count_bytes = 2; pixel_bytes = 2; row_end = 0xF81F; break;
    case 24: case 32: count_bytes = 4; pixel_bytes = 3; row_end = 0xFF00FF; break;
    default: count_bytes = 4; pixel_bytes = 4; row_end = 0xFF00FF; break;
    }
    int64_t at = 0, pixels = 0, counts = 0;
    for (int64_t y = 0; y < h; y++) {
        int64_t x = 0;
        for (;;) {
            if (at + count_bytes > size)
                return -1;
            uint32_t raw = 0;
            for (int i = count_bytes - 1; i >= 0; i--)
                raw = raw << 8 | data[at + i];
            at += count_bytes;
            counts++;
            if (raw == row_end)
                break;
            int64_t count = count_bytes == 1 ? (int8_t)raw : count_bytes == 2 ? (int16_t)raw : (int32_t)raw;
            int64_t length = count < 0 ? -count : count;
            if (x + length > w)
                return -1;
            x += length;
            if (count > 0) {
                if (count * pixel_bytes > size - at)
                    return -1;
                at += count * pixel_bytes;
                pixels += count;
            }
        }
    }
    *memory = count_bytes == 4 ? (counts + pixels) * 4 : at;
    return at;
}

int rle_sprite_body(Reader &r)
{
    PictureHeader p;
    if (!picture_header(r, p))
        return 0;
    int32_t size = read_be32s(r);
    if (r.failed || size < 0)
        return 0;
    int64_t memory;
    if (p.pixel_bytes <= 2) {
        // Stored as loaded: exactly `size` bytes of rows.
        const unsigned char *data = take(r, size);
        return data && rle_rows(data, size, p.bits, p.w, p.h, &memory) >= 0;
    }
    // Stored with 3-byte pixels (or 4 with alpha) and loaded into `size` bytes.
    int64_t used = rle_rows(r.data + r.at, (int64_t)(r.size - r.at), p.bits, p.w, p.h, &memory);
    return used >= 0 && memory <= size && skip(r, used);
}

int glyph(Reader &r, int mono)
{
    int64_t w = read_be16(r), h = read_be16(r);
    return !r.failed && skip(r, mono ? (w + 7) / 8 * h : w * h);
}

int font_body(Reader &r)
{
    int kind = read_be16s(r);
    if (r.failed)
        return 0;
    switch (kind) {
    case 8: return skip(r, 95 * 8);      // old fixed 8x8
    case 16: return skip(r, 95 * 16);    // old fixed 8x16
    case -1:                              // old proportional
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
        const unsigned char *mono = take(r, 1);
        int32_t start = read_be32s(r), end = read_be32s(r);
        if (r.failed || *mono > 1 || start < 0 || end < start)
            return 0;
        // Every glyph takes at least 4 bytes, so a false count runs out of body.
        for (int64_t c = start; c <= end; c++)
            if (!glyph(r, *mono))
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
    return skip(r, (int64_t)length * (bits / 8) * channels);
}

int midi_body(Reader &r)
{
    read_be16(r);   // divisions
    for (int i = 0; i < 32; i++)
        if (!skip(r, read_be32s(r)))
            return 0;
    return 1;
}

int walk_objects(Reader &r, int depth);

// One object: its two sizes, then its body, stored as is (both sizes equal)
// or compressed (the second size negated), checked by the object's type.
int object(Reader &r, int32_t type, int depth)
{
    int32_t stored = read_be32s(r), expanded = read_be32s(r);
    if (r.failed || stored < 0)
        return 0;
    const unsigned char *raw = take(r, stored);
    if (!raw)
        return 0;
    std::vector<unsigned char> buffer;
    Reader body = {raw, (size_t)stored, 0, 0};
    if (expanded < 0) {
        // The library leaves the file where the expansion stopped reading,
        // so an object must expand to its size from exactly its stored bytes.
        size_t size = (size_t)-(int64_t)expanded, used;
        if (!lzss_expand(raw, (size_t)stored, size, buffer, &used) || buffer.size() != size
            || used != (size_t)stored)
            return 0;
        body.data = buffer.data();
        body.size = buffer.size();
    } else if (expanded != stored) {
        return 0;
    }
    if (type == DAT_FILE)
        return depth < MAX_DATAFILE_DEPTH && walk_objects(body, depth + 1);
    if (type == DAT_BITMAP || type == DAT_C_SPRITE || type == DAT_XC_SPRITE)
        return bitmap_body(body);
    if (type == DAT_RLE_SPRITE)
        return rle_sprite_body(body);
    if (type == DAT_FONT)
        return font_body(body);
    if (type == DAT_SAMPLE)
        return sample_body(body);
    if (type == DAT_MIDI)
        return midi_body(body);
    return 1;   // a plain block: any bytes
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
            // The library ends an object's property list with the end
            // mark, so a property of that id cuts the list (and leaks).
            if (read_be32s(r) == DAT_END || !skip(r, read_be32s(r)))
                return 0;
        }
        // The end mark has no loader: the library's empty type slots carry it.
        if (type == DAT_END || !object(r, type, depth))
            return 0;
    }
    return 1;
}

// The data file appended to the program ("#"): the executable ends with the
// pack magic for executables and the appended block's size; the block is one
// chunk (two sizes, then the data file without its magic, compressed or not).
// It is read and expanded here too, since the library's own expansion of it
// could differ from the loader's when it refers to the unwritten window.
int read_appended(std::vector<unsigned char> &out)
{
    // Without a system driver (the library failed to start) the library
    // cannot name its executable and crashes when asked to.
    if (!system_driver)
        return 0;
    char path[1024];
    get_executable_name(path, sizeof path);
    std::vector<unsigned char> exe;
    if (!read_packfile_bytes(path, exe) || exe.size() < 16)
        return 0;
    Reader trailer = {exe.data(), exe.size(), exe.size() - 8, 0};
    uint32_t magic = read_be(trailer, 4), size = read_be(trailer, 4);
    if (magic != (uint32_t)F_EXE_MAGIC || size < 16 || size > exe.size())
        return 0;
    Reader chunk = {exe.data(), exe.size() - 8, exe.size() - size, 0};
    int32_t stored = read_be32s(chunk), expanded = read_be32s(chunk);
    const unsigned char *data = stored >= 0 ? take(chunk, stored) : 0;
    if (!data)
        return 0;
    if (expanded >= 0) {
        if (expanded != stored)
            return 0;
        out.assign(data, data + stored);
        return 1;
    }
    size_t used;
    size_t want = (size_t)-(int64_t)expanded;
    return lzss_expand(data, (size_t)stored, want, out, &used) && out.size() == want;
}


} // namespace

int datafile_acceptable(const char *name)
{
    if (!file_name_usable(name))
        return 0;
    std::vector<unsigned char> raw;
    int appended = strcmp(name, "#") == 0;
    if (!(appended ? read_appended(raw) : read_packfile_bytes(name, raw)))
        return 0;
    Reader head = {raw.data(), raw.size(), 0, 0};
    uint32_t magic = read_be(head, 4);
    if (head.failed)
        return 0;
    std::vector<unsigned char> expanded;
    Reader r = head;
    if (magic == (uint32_t)F_PACK_MAGIC) {
        size_t used;
        if (!lzss_expand(raw.data() + 4, raw.size() - 4, MAX_EXPANDED_BYTES, expanded, &used)
            || expanded.size() >= MAX_EXPANDED_BYTES)
            return 0;
        r = Reader{expanded.data(), expanded.size(), 0, 0};
    } else if (magic == (uint32_t)DAT_MAGIC && appended) {
        // The appended block holds the data file without its pack magic.
        r = Reader{raw.data(), raw.size(), 0, 0};
    } else if (magic != (uint32_t)F_NOPACK_MAGIC) {
        return 0;
    }
    return read_be(r, 4) == (uint32_t)DAT_MAGIC && !r.failed && walk_objects(r, 0);
}

DATAFILE *load_datafile_checked(const char *name)
{
    if (!datafile_acceptable(name))
        return 0;
    return load_datafile(name);
}
