// GIF89a encoder: header at open, per frame the palette choice,
// nearest-colour mapping (optionally with error diffusion), delta coding and
// LZW with its fixed hash and clear rule; the trailer at close.
#include "codecs/gif_encode.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int HASH_SLOTS = 5003;
constexpr int CLEAR_CODE = 256;
constexpr int END_CODE = 257;

// Nearest-colour results of one frame, keyed by the 24-bit target colour:
// the search is deterministic for a given tree, so a cached answer is exact.
constexpr int CACHE_BITS = 16;
constexpr int CACHE_SLOTS = 1 << CACHE_BITS;
constexpr uint32_t CACHE_EMPTY = 0xffffffffu;

// A slot of the string table: the key (c x 4096 + prefix, 20 bits) and
// the code (12 bits) packed in one word, all ones for an empty slot (a key
// of 0xFFFFF with code 4095 cannot occur: code 4095's prefix is older).
constexpr uint32_t SLOT_EMPTY = 0xffffffffu;

// Slots 0 .. 7 are mirrored after the last slot, so that eight slots read at
// once from any slot follow the wrap from slot 5002 to slot 0.
constexpr int SLOT_MIRROR = 8;

struct FrameWork {
    alignas(16) uint32_t slots[HASH_SLOTS + SLOT_MIRROR];
    uint32_t cache_key[CACHE_SLOTS];
    uint8_t cache_index[CACHE_SLOTS];
    uint8_t local_table[256 * 3];
};

void put_u16(FILE *f, int v)
{
    uint8_t b[2] = {static_cast<uint8_t>(v & 0xff), static_cast<uint8_t>((v >> 8) & 0xff)};
    fwrite(b, 1, 2, f);
}

void build_tree(GifEncoder *enc, const uint8_t *table, int s, int n)
{
    for (int i = s; i < s + n; ++i) {
        KdNode &node = enc->nodes[i];
        node.c[0] = table[3 * i];
        node.c[1] = table[3 * i + 1];
        node.c[2] = table[3 * i + 2];
        node.index = i;
    }
    enc->root = kd_build(enc->nodes + s, n, 0);
}

inline uint8_t nearest_index(const GifEncoder *enc, FrameWork *work, int r, int g, int b)
{
    uint32_t key = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    uint32_t slot = (key * 2654435761u) >> (32 - CACHE_BITS);
    if (work->cache_key[slot] == key)
        return work->cache_index[slot];
    int32_t target[3] = {r, g, b};
    const KdNode *best = nullptr;
    int32_t best_dist = 2147483647;
    kd_nearest(enc->root, target, 0, &best, &best_dist);
    uint8_t index = static_cast<uint8_t>(best->index);
    work->cache_key[slot] = key;
    work->cache_index[slot] = index;
    return index;
}

inline uint8_t clamp_byte(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void clear_table(uint32_t *slots)
{
    for (int i = 0; i < HASH_SLOTS + SLOT_MIRROR; ++i)
        slots[i] = SLOT_EMPTY;
}

inline void store_slot(uint32_t *slots, int slot, uint32_t value)
{
    slots[slot] = value;
    if (slot < SLOT_MIRROR)
        slots[HASH_SLOTS + slot] = value;
}

// The table's linear probe from `slot`: the first slot, in probe order,
// that is empty or holds `key`. Eight slots are compared at a time; the
// order, and so the slot found, is that of probing one by one.
inline int probe(const uint32_t *slots, int slot, uint32_t key)
{
#if defined(__SSE2__)
    const __m128i empty = _mm_set1_epi32(-1);
    const __m128i want = _mm_set1_epi32(static_cast<int>(key));
    for (;;) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + slot));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(slots + slot + 4));
        __m128i ha = _mm_or_si128(_mm_cmpeq_epi32(a, empty), _mm_cmpeq_epi32(_mm_srli_epi32(a, 12), want));
        __m128i hb = _mm_or_si128(_mm_cmpeq_epi32(b, empty), _mm_cmpeq_epi32(_mm_srli_epi32(b, 12), want));
        int mask = _mm_movemask_ps(_mm_castsi128_ps(ha)) | (_mm_movemask_ps(_mm_castsi128_ps(hb)) << 4);
        if (mask) {
            int found = slot + __builtin_ctz(static_cast<unsigned>(mask));
            return found >= HASH_SLOTS ? found - HASH_SLOTS : found;
        }
        slot += SLOT_MIRROR;
        if (slot >= HASH_SLOTS)
            slot -= HASH_SLOTS;
    }
#else
    uint32_t e;
    while ((e = slots[slot]) != SLOT_EMPTY && (e >> 12) != key)
        if (++slot == HASH_SLOTS)
            slot = 0;
    return slot;
#endif
}

void append_byte(LzwBitWriter *w, uint8_t byte)
{
    w->block[w->block_len++] = byte;
    if (w->block_len == 255) {
        fputc(255, w->file);
        fwrite(w->block, 1, 255, w->file);
        w->block_len = 0;
    }
}

// A code 0 after the end code pushes the end code's last bits out; bits left
// over are dropped. A byte of that code's padding alone never opens a new
// sub-block, though: the end code would then stand in a sub-block that a
// further one follows, and decoders that want the terminator right after it
// (this one does) would refuse the image.
void flush_after_end_code(LzwBitWriter *w)
{
    bool end_bits = w->bit_count > 0;
    w->bit_count += w->code_size;
    while (w->bit_count >= 8) {
        if (!end_bits && w->block_len == 0)
            break;
        append_byte(w, static_cast<uint8_t>(w->bit_buf & 0xff));
        w->bit_buf >>= 8;
        w->bit_count -= 8;
        end_bits = false;
    }
}

void lzw_encode(FILE *file, const uint8_t *indices, long long npix, FrameWork *work)
{
    uint32_t *slots = work->slots;
    clear_table(slots);
    LzwBitWriter w;
    w.file = file;
    w.code_size = 9;
    w.block_len = 0;
    w.bit_buf = 0;
    w.bit_count = 0;
    lzw_put_code(&w, CLEAR_CODE);
    int next = 258;
    int limit = 511;
    int32_t prefix = indices[0];
    for (long long i = 1; i < npix; ++i) {
        int32_t c = indices[i];
        uint32_t key = static_cast<uint32_t>(c * 4096 + prefix);
        int slot = probe(slots, (c * 16) ^ prefix, key);
        uint32_t e = slots[slot];
        if (e != SLOT_EMPTY) {
            prefix = static_cast<int32_t>(e & 0xfff);
            continue;
        }
        lzw_put_code(&w, prefix);
        if (next > 4095) {
            clear_table(slots);
            lzw_put_code(&w, CLEAR_CODE);
            w.code_size = 9;
            next = 258;
            limit = 511;
        } else {
            if (next > limit) {
                ++w.code_size;
                limit = w.code_size == 12 ? 4096 : (1 << w.code_size) - 1;
            }
            store_slot(slots, slot, key << 12 | static_cast<uint32_t>(next));
            ++next;
        }
        prefix = c;
    }
    lzw_put_code(&w, prefix);
    lzw_put_code(&w, END_CODE);
    flush_after_end_code(&w);
    if (w.block_len > 0) {
        fputc(w.block_len, file);
        fwrite(w.block, 1, w.block_len, file);
    }
}

} // namespace

int32_t gif_palette_size_field(int32_t num_colors)
{
    int n = num_colors < 2 ? 2 : num_colors > 256 ? 256 : num_colors;
    int used = n < 256 ? n + 1 : 256;
    int k = 1;
    while ((1 << k) < used)
        ++k;
    return k - 1;
}

void lzw_put_code(LzwBitWriter *w, int32_t code)
{
    w->bit_buf |= code << w->bit_count;
    w->bit_count += w->code_size;
    while (w->bit_count >= 8) {
        append_byte(w, static_cast<uint8_t>(w->bit_buf & 0xff));
        w->bit_buf >>= 8;
        w->bit_count -= 8;
    }
}

int gif_encoder_open(GifEncoder *enc, const char *filename, int16_t width, int16_t height,
                     int16_t repeat, int32_t num_colors)
{
    if (!enc || !filename || width < 1 || height < 1 ||
        4LL * width * height > GIF_ENCODER_MAX_FRAME_BYTES)
        return 1;
    int32_t n = num_colors < 2 ? 2 : num_colors > 256 ? 256 : num_colors;
    GifEncoder rec;
    memset(&rec, 0, sizeof rec);
    rec.width = width;
    rec.height = height;
    rec.repeat = repeat;
    rec.num_colors = n;
    rec.pal_size = gif_palette_size_field(n);

    size_t npix = static_cast<size_t>(width) * static_cast<size_t>(height);
    rec.indices = static_cast<uint8_t *>(malloc(npix));
    rec.prev = n < 256 ? static_cast<uint8_t *>(malloc(npix)) : nullptr;
    rec.nodes = static_cast<KdNode *>(calloc(256, sizeof(KdNode)));
    if (!rec.indices || (n < 256 && !rec.prev) || !rec.nodes) {
        free(rec.indices);
        free(rec.prev);
        free(rec.nodes);
        return 1;
    }
    rec.file = fopen(filename, "wb");
    if (!rec.file) {
        printf("Error: Could not WriteGif to %s\n", filename);
        free(rec.indices);
        free(rec.prev);
        free(rec.nodes);
        return 1;
    }
    fwrite("GIF89a", 1, 6, rec.file);
    put_u16(rec.file, width);
    put_u16(rec.file, height);
    fputc(0xF0 | rec.pal_size, rec.file);
    fputc(0, rec.file);
    fputc(0, rec.file);
    *enc = rec;
    return 0;
}

int gif_encode_frame(GifEncoder *enc, const uint8_t *pixels, int16_t delay_cs, int32_t compute_palette)
{
    if (!enc || !enc->file || !pixels)
        return 1;
    const int n = enc->num_colors;
    const int s = n < 256 ? 1 : 0;
    const long long npix = static_cast<long long>(enc->width) * enc->height;
    const long long nbytes = 4 * npix;
    const int width = enc->width;
    const int table_entries = 2 << enc->pal_size;

    // Everything the frame needs is allocated before any of it is written.
    FrameWork *work = static_cast<FrameWork *>(malloc(sizeof(FrameWork)));
    uint8_t *working = nullptr;
    if (work && enc->dither)
        working = static_cast<uint8_t *>(malloc(static_cast<size_t>(nbytes)));
    if (!work || (enc->dither && !working)) {
        free(work);
        free(working);
        return 1;
    }
    for (int i = 0; i < CACHE_SLOTS; ++i)
        work->cache_key[i] = CACHE_EMPTY;

    const bool local = enc->frame > 0 && compute_palette;
    uint8_t *table = enc->palette;
    if (local) {
        memset(work->local_table, 0, sizeof work->local_table);
        table = work->local_table;
    }
    if (compute_palette) {
        quantise_palette(pixels, static_cast<int>(npix), n, table + 3 * s);
        build_tree(enc, table, s, n);
        enc->tree_is_local = local;
    } else if (enc->frame == 0 || enc->tree_is_local || !enc->root) {
        build_tree(enc, enc->palette, s, n);
        enc->tree_is_local = 0;
    }
    if (enc->prev && (enc->frame == 0 || compute_palette))
        memset(enc->prev, 0, static_cast<size_t>(npix));

    uint8_t *indices = enc->indices;
    if (!enc->dither) {
        for (long long i = 0; i < npix; ++i) {
            const uint8_t *p = pixels + 4 * i;
            indices[i] = nearest_index(enc, work, p[0], p[1], p[2]);
        }
    } else {
        memcpy(working, pixels, static_cast<size_t>(nbytes));
        const long long row = 4LL * width;
        for (long long pos = 0; pos < nbytes; pos += 4) {
            uint8_t x = nearest_index(enc, work, working[pos], working[pos + 1], working[pos + 2]);
            indices[pos / 4] = x;
            for (int k = 0; k < 3; ++k) {
                int e = working[pos + k] - table[3 * x + k];
                if (pos + 4 < nbytes)
                    working[pos + 4 + k] = clamp_byte(working[pos + 4 + k] + e * 7 / 16);
                if (pos + row + 4 < nbytes) {
                    working[pos + row - 4 + k] = clamp_byte(working[pos + row - 4 + k] + e * 3 / 16);
                    working[pos + row + k] = clamp_byte(working[pos + row + k] + e * 5 / 16);
                    working[pos + row + 4 + k] = clamp_byte(working[pos + row + 4 + k] + e / 16);
                }
            }
        }
        free(working);
    }

    if (enc->palette_hook)
        enc->palette_hook(table + 3 * s, 3 * n);

    FILE *f = enc->file;
    if (enc->frame == 0) {
        fwrite(enc->palette, 1, 3 * static_cast<size_t>(table_entries), f);
        if (enc->repeat >= 0) {
            fwrite("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 1, 16, f);
            put_u16(f, enc->repeat);
            fputc(0, f);
        }
    }
    const bool delta = enc->frame > 0 && n < 256 && !compute_palette;
    if (delta) {
        uint8_t *prev = enc->prev;
        for (long long i = 0; i < npix; ++i) {
            if (indices[i] == prev[i])
                indices[i] = 0;
            else
                prev[i] = indices[i];
        }
    }
    fwrite("\x21\xF9\x04", 1, 3, f);
    fputc(delta ? 0x05 : 0x00, f);
    put_u16(f, delay_cs);
    fputc(0, f);
    fputc(0, f);

    fwrite("\x2C\x00\x00\x00\x00", 1, 5, f);
    put_u16(f, enc->width);
    put_u16(f, enc->height);
    if (local) {
        fputc(0x80 | enc->pal_size, f);
        fwrite(table, 1, 3 * static_cast<size_t>(table_entries), f);
    } else {
        fputc(0, f);
    }
    fputc(8, f);
    lzw_encode(f, indices, npix, work);
    fputc(0, f);
    free(work);
    ++enc->frame;
    return 0;
}

void gif_encoder_close(GifEncoder *enc)
{
    if (!enc)
        return;
    free(enc->indices);
    free(enc->prev);
    free(enc->nodes);
    enc->indices = nullptr;
    enc->prev = nullptr;
    enc->nodes = nullptr;
    enc->root = nullptr;
    if (enc->file) {
        fputc(0x3B, enc->file);
        fclose(enc->file);
        enc->file = nullptr;
    }
}
