// GIF89a encoder: a file opened with its header, frames of 32-bit
// pixels (red, green, blue, one ignored byte) coded with LZW, a trailer at close.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codecs/gif_quant.h"

typedef void (*GifPaletteHook)(uint8_t *bytes, int count);

struct GifEncoder {
    FILE *file;                  // null when closed
    uint8_t palette[256 * 3];    // the global colour table
    int16_t width;
    int16_t height;
    int16_t repeat;              // loop count; negative: no loop extension
    int32_t num_colors;          // 2 .. 256
    int32_t pal_size;            // tables hold 2^(pal_size + 1) entries
    int32_t frame;               // frames written so far
    uint8_t *indices;            // width x height palette indices
    uint8_t *prev;               // delta reference, only below 256 colours
    KdNode *nodes;               // 256 nodes, node i for entry i
    KdNode *root;                // current k-d tree; null before the first frame
    int32_t dither;              // error diffusion on or off
    GifPaletteHook palette_hook; // optional, called on every frame
    // Set while `root` is a tree over a frame's local table,
    // so that a later frame without a palette of its own maps through the
    // global table that decoders will read it with.
    int32_t tree_is_local;
};

struct LzwBitWriter {
    FILE *file;
    int32_t code_size;  // 9 .. 12
    uint8_t block[255]; // sub-block bytes not yet written
    uint8_t block_len;
    int32_t bit_buf;    // pending bits, earliest lowest
    int32_t bit_count;  // 0 .. 7 between calls
};

// Largest frame side, and the limit on a frame's byte count (4 x w x h).
constexpr int GIF_ENCODER_MAX_SIDE = 32767;
constexpr long long GIF_ENCODER_MAX_FRAME_BYTES = 0x7fffffffLL;

// 0 when the file was created and the header written; 1 otherwise (sizes
// outside 1 .. 32767 or a frame too large to address, buffers that cannot be
// allocated, or a file that cannot be created, which prints its message).
// On failure `enc` is not written and no file is left behind.
int gif_encoder_open(GifEncoder *enc, const char *filename, int16_t width, int16_t height,
                     int16_t repeat, int32_t num_colors);

// Writes one frame of width x height x 4 bytes; the pixels are only read.
// Returns 0 when the frame was written, 1 when nothing was written (closed
// record, or working memory that cannot be allocated).
int gif_encode_frame(GifEncoder *enc, const uint8_t *pixels, int16_t delay_cs, int32_t compute_palette);

// Writes the trailer, closes the file and releases the buffers.
void gif_encoder_close(GifEncoder *enc);

// Appends one code of code_size bits, writing full 255-byte sub-blocks.
void lzw_put_code(LzwBitWriter *w, int32_t code);

// The colour-table size field for a requested colour count (clamped 2 .. 256).
int32_t gif_palette_size_field(int32_t num_colors);
