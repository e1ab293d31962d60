// GIF decoder: header check, a counting pass that sizes one work
// buffer, and a decoding pass that hands each image to the frame callback.
// Every read is bounded by the input size; every size is checked before use.
#include "codecs/gif_decode.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t TABLE_WORDS = 4096;
constexpr int MAX_CODE_WIDTH = 12;

struct Stream {
    const uint8_t *data;
    size_t size;
};

// Passes over sub-blocks from `pos` (a size byte). On success `*next` is the
// byte after the zero size byte, and at least one byte lies there.
bool skip_sub_blocks(const Stream &s, size_t pos, size_t *next)
{
    for (;;) {
        if (pos >= s.size)
            return false;
        size_t n = s.data[pos++];
        if (n == 0) {
            if (pos >= s.size)
                return false;
            *next = pos;
            return true;
        }
        pos += n;
    }
}

// Image descriptor and colour table at `pos` (the 0x2C byte).
struct ImageHeader {
    int x, y, w, h;
    int packed;
    const uint8_t *palette;
    int palette_size;
    size_t data_pos; // the LZW minimum-code-size byte
};

// False when the descriptor or its local table does not fit with one byte
// after it, or when the image has no colour table at all.
bool read_image_header(const Stream &s, size_t pos, const uint8_t *global, int global_size,
                       ImageHeader *ih)
{
    if (pos + 10 >= s.size)
        return false;
    const uint8_t *d = s.data + pos + 1;
    ih->x = d[0] | (d[1] << 8);
    ih->y = d[2] | (d[3] << 8);
    ih->w = d[4] | (d[5] << 8);
    ih->h = d[6] | (d[7] << 8);
    ih->packed = d[8];
    size_t p = pos + 10;
    if (ih->packed & 0x80) {
        int entries = 2 << (ih->packed & 7);
        ih->palette = s.data + p;
        ih->palette_size = entries;
        p += 3 * static_cast<size_t>(entries);
        if (p >= s.size)
            return false;
    } else {
        if (!global)
            return false;
        ih->palette = global;
        ih->palette_size = global_size;
    }
    ih->data_pos = p;
    return true;
}

size_t work_buffer_bytes(size_t area)
{
    return 4 * TABLE_WORDS + area + 2;
}

// Decodes one image's LZW data into `pix` (area bytes plus 2 spare). On
// success `*end` is the position after the image's data.
bool decode_image(const Stream &s, size_t p, uint32_t *table, uint8_t *pix, size_t area, size_t *end)
{
    const uint8_t *d = s.data;
    if (p + 3 >= s.size)
        return false;
    int m = d[p];
    if (m < 2 || m > 8 || d[p + 1] == 0)
        return false;
    const unsigned clear = 1u << m;
    const unsigned eoi = clear + 1;
    if (((d[p + 2] | (d[p + 3] << 8)) & ((clear << 1) - 1)) != clear)
        return false;

    memset(table, 0, (clear + 1) * sizeof(uint32_t));
    unsigned width = m + 1;
    unsigned mask = (1u << width) - 1;
    unsigned next = clear + 2;
    int prev = -1;          // -1: the code just read was a clear code
    bool seen_clear = false;
    bool full = false;      // a string did not fit: write and extend no more
    size_t out = 0;
    uint32_t bits = 0;
    unsigned nbits = 0;

    size_t q = p + 1;
    for (;;) {
        size_t n = d[q];
        if (n == 0) {
            *end = q + 1;
            return true;
        }
        if (q + 1 + n > s.size)
            return false;
        if (q + 1 + n == s.size) {
            *end = s.size;
            return true;
        }
        const uint8_t *b = d + q + 1;
        const uint8_t *b_end = b + n;
        q += 1 + n;
        while (b < b_end) {
            bits |= static_cast<uint32_t>(*b++) << nbits;
            nbits += 8;
            while (nbits >= width) {
                unsigned code = bits & mask;
                bits >>= width;
                nbits -= width;
                if (code == clear) {
                    seen_clear = true;
                    width = m + 1;
                    mask = (1u << width) - 1;
                    next = clear + 2;
                    prev = -1;
                    continue;
                }
                if (!seen_clear)
                    return false;
                if (code == eoi) {
                    *end = q + 1;
                    return d[q] == 0;
                }
                if (prev < 0) {
                    // The first code after a clear adds nothing and must be a
                    // root: there is no previous string to extend.
                    if (code >= clear)
                        return false;
                    if (!full) {
                        if (out > area)
                            full = true;
                        else
                            pix[out++] = static_cast<uint8_t>(code);
                    }
                    prev = static_cast<int>(code);
                    continue;
                }
                if (code < next || next == TABLE_WORDS) {
                    if (!full) {
                        size_t len = ((table[code] >> 12) & 0xfff) + 1;
                        if (out + len - 1 > area) {
                            full = true;
                        } else {
                            uint8_t *w = pix + out + len - 1;
                            unsigned c = code;
                            while (c >= clear) {
                                uint32_t e = table[c];
                                *w-- = static_cast<uint8_t>(e >> 24);
                                c = e & 0xfff;
                            }
                            *w = static_cast<uint8_t>(c);
                            uint8_t first = pix[out];
                            out += len;
                            if (next < TABLE_WORDS) {
                                uint32_t plen = (table[prev] >> 12) & 0xfff; // len(prev) - 1
                                table[next] = static_cast<uint32_t>(prev) | ((plen + 1) << 12) |
                                              (static_cast<uint32_t>(first) << 24);
                                if (next == mask && width < MAX_CODE_WIDTH) {
                                    ++width;
                                    mask = (1u << width) - 1;
                                }
                                ++next;
                            }
                        }
                    }
                } else if (code == next) {
                    if (!full) {
                        size_t len = ((table[prev] >> 12) & 0xfff) + 1;
                        if (out + len - 1 > area) {
                            full = true;
                        } else {
                            uint8_t *w = pix + out + len - 1;
                            unsigned c = static_cast<unsigned>(prev);
                            while (c >= clear) {
                                uint32_t e = table[c];
                                *w-- = static_cast<uint8_t>(e >> 24);
                                c = e & 0xfff;
                            }
                            *w = static_cast<uint8_t>(c);
                            uint8_t first = pix[out];
                            pix[out + len] = first; // may be the second spare byte
                            out += len + 1;
                            table[next] = static_cast<uint32_t>(prev) | (static_cast<uint32_t>(len) << 12) |
                                          (static_cast<uint32_t>(first) << 24);
                            if (next == mask && width < MAX_CODE_WIDTH) {
                                ++width;
                                mask = (1u << width) - 1;
                            }
                            ++next;
                        }
                    }
                } else {
                    return false;
                }
                prev = static_cast<int>(code);
            }
        }
    }
}

} // namespace

int gif_decode(const uint8_t *data, int size, GifFrameCallback callback, void *context, int skip)
{
    if (!data || size < 14 || skip < 0)
        return 0;
    if (memcmp(data, "GIF8", 4) != 0 || (data[4] != '7' && data[4] != '9') || data[5] != 'a')
        return 0;
    Stream s{data, static_cast<size_t>(size)};
    int global_size = (data[10] & 0x80) ? (2 << (data[10] & 7)) : 0;
    size_t start = 13 + 3 * static_cast<size_t>(global_size);
    if (s.size <= start)
        return 0;
    const uint8_t *global = global_size ? data + 13 : nullptr;

    GifFrame rec;
    memset(&rec, 0, sizeof rec);
    rec.canvas_w = data[6] | (data[7] << 8);
    rec.canvas_h = data[8] | (data[9] << 8);
    rec.background_index = data[11];
    // An empty screen, or one whose 32-bit bitmap Allegro could not size.
    if (rec.canvas_w == 0 || rec.canvas_h == 0 ||
        static_cast<size_t>(rec.canvas_w) * rec.canvas_h > GIF_MAX_BYTES / 4)
        return 0;

    // First pass: count the images and find the largest width and height.
    int count = 0;
    bool truncated = false;
    size_t max_w = 0, max_h = 0;
    for (size_t pos = start;;) {
        uint8_t b = data[pos];
        if (b == 0x3B)
            break;
        if (b == 0x2C) {
            ImageHeader ih;
            if (!read_image_header(s, pos, global, global_size, &ih)) {
                truncated = true;
                break;
            }
            size_t w = ih.w > static_cast<int>(max_w) ? ih.w : max_w;
            size_t h = ih.h > static_cast<int>(max_h) ? ih.h : max_h;
            // An empty image, or one that would take the work buffer past the
            // limit, is refused like an image without a colour table.
            if (ih.w == 0 || ih.h == 0 || w * h > GIF_MAX_BYTES - work_buffer_bytes(0)) {
                truncated = true;
                break;
            }
            ++count;
            max_w = w;
            max_h = h;
            if (!skip_sub_blocks(s, ih.data_pos + 1, &pos)) {
                truncated = true;
                break;
            }
        } else if (!skip_sub_blocks(s, pos + 2, &pos)) {
            truncated = true;
            break;
        }
    }
    rec.frame_total = truncated ? -count : count;

    int reached = 0; // n of the result: last image index reached plus 1
    size_t area = max_w * max_h;
    if (area > 0 && skip < count) {
        uint8_t *work = static_cast<uint8_t *>(calloc(1, work_buffer_bytes(area)));
        if (work) {
            uint32_t *table = reinterpret_cast<uint32_t *>(work);
            uint8_t *pix = work + 4 * TABLE_WORDS;
            int frame_index = -1;
            bool have_gce = false;
            int gce_packed = 0, gce_delay = 0, gce_transparent = 0;
            size_t pos = start;
            while (pos < s.size) {
                uint8_t b = data[pos];
                if (b == 0x3B)
                    break;
                if (b == 0x2C) {
                    ++frame_index;
                    ImageHeader ih;
                    // Images past the first pass's count were refused there.
                    if (frame_index >= count || !read_image_header(s, pos, global, global_size, &ih)) {
                        --frame_index;
                        break;
                    }
                    if (frame_index < skip) {
                        if (!skip_sub_blocks(s, ih.data_pos + 1, &pos))
                            break;
                        continue;
                    }
                    size_t end;
                    if (!decode_image(s, ih.data_pos, table, pix, area, &end)) {
                        --frame_index;
                        break;
                    }
                    rec.palette_size = ih.palette_size;
                    rec.interlaced = (ih.packed & 0x40) ? 1 : 0;
                    rec.frame_w = ih.w;
                    rec.frame_h = ih.h;
                    rec.frame_x = ih.x;
                    rec.frame_y = ih.y;
                    if (have_gce) {
                        rec.transparent_index = (gce_packed & 1) ? gce_transparent : -1;
                        rec.delay_cs = (gce_packed & 2) ? -gce_delay - 1 : gce_delay;
                        rec.disposal = (gce_packed & 0x10) ? 0 : (gce_packed >> 2) & 3;
                    } else {
                        rec.transparent_index = -1;
                        rec.delay_cs = 0;
                        rec.disposal = 0;
                    }
                    rec.frame_index = frame_index;
                    rec.pixels = pix;
                    rec.palette = ih.palette;
                    GifFrame copy = rec;
                    if (callback(context, &copy) != 0)
                        break;
                    have_gce = false;
                    pos = end;
                } else if (b == 0x21 && pos + 1 < s.size && data[pos + 1] == 0xF9) {
                    // A control extension shorter than its four data bytes is
                    // taken as absent.
                    if (pos + 6 < s.size && data[pos + 2] >= 4) {
                        have_gce = true;
                        gce_packed = data[pos + 3];
                        gce_delay = data[pos + 4] | (data[pos + 5] << 8);
                        gce_transparent = data[pos + 6];
                    }
                    if (!skip_sub_blocks(s, pos + 2, &pos))
                        break;
                } else if (!skip_sub_blocks(s, pos + 2, &pos)) {
                    break;
                }
            }
            reached = frame_index + 1;
            free(work);
        }
    }
    return truncated ? skip - reached : reached;
}
