// Helpers shared by the drawing families: checked bitmap sizes, records read
// from script buffers, the depth pairs the library's drawers accept, whether
// lit or translucent drawing has a table or blender to work with, and the
// guard that keeps drawing other than the primitives solid.
#pragma once

#include <cstdint>
#include <cstring>

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include "duktape.h"
#include "media/solid_drawing.h"

// Bytes per pixel of a depth the library supports, else 0.
inline int depth_bytes(int depth)
{
    switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// 1 when create_bitmap_ex(depth, w, h) can be asked without overflowing the
// library's own int size arithmetic (w x h x bytes per pixel). Its table of
// row pointers counts too: a bitmap of no width but 2^31 rows asks for 16 GB
// of them, which it then writes.
inline int bitmap_size_ok(int w, int h, int depth)
{
    int bpp = depth_bytes(depth);
    if (w < 0 || h < 0 || !bpp)
        return 0;
    if ((int64_t)w * h > INT32_MAX / bpp)   // w x h cannot overflow 64 bits
        return 0;
    int64_t rows = h < 2 ? 2 : h;
    return (int64_t)w * h * bpp + rows * (int64_t)sizeof(unsigned char *) <= INT32_MAX;
}

// Word i of a block of little-endian signed 32-bit words. The block may be a
// view at any byte offset, hence the copy.
inline int32_t read_le32(const unsigned char *words, int64_t i)
{
    uint32_t v;
    memcpy(&v, words + i * 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return (int32_t)v;
}

// The library's sprite and masked drawers read the source in the destination's
// pixel format without checking; these are the pairs it actually handles.
inline int sprite_depths_ok(BITMAP *dest, BITMAP *src)
{
    int d = bitmap_color_depth(dest), s = bitmap_color_depth(src);
    return s == 8 || s == d;
}

inline int trans_depths_ok(BITMAP *dest, BITMAP *src)
{
    int d = bitmap_color_depth(dest), s = bitmap_color_depth(src);
    if (s == 32)
        return d != 8;   // 8-bit bitmaps have no RGBA drawer
    return s == d || (d == 32 && s == 8);
}

// Lit and translucent drawing read the colour map at 8-bit depth and the
// truecolour blender at the others; start-up selects neither, and reading a
// missing one would jump through a null pointer. src_depth is the source's
// depth for sprites, 0 for primitives.
inline int blending_ready(int dest_depth, int src_depth)
{
    switch (dest_depth) {
    case 8: return color_map != nullptr;
    case 15: return _blender_func15 && (src_depth != 32 || _blender_func15x);
    case 16: return _blender_func16 && (src_depth != 32 || _blender_func16x);
    case 24: return _blender_func24 && (src_depth != 32 || _blender_func24x);
    case 32: return _blender_func32 != nullptr;
    default: return 0;
    }
}

// Primitives blend in the translucent drawing mode: 1 when they may draw.
// Everything else draws solid whatever the mode (SolidDrawing).
inline int primitive_mode_ready(BITMAP *dest)
{
    return _drawing_mode != DRAW_MODE_TRANS || blending_ready(bitmap_color_depth(dest), 0);
}

// 1 when a w x h picture placed at (x, y) can touch dest's clipping
// rectangle. The library's drawers clip with int sums such as x + width that
// overflow for far-off positions; a position that passes keeps them small.
inline int area_visible(BITMAP *dest, int x, int y, int w, int h)
{
    return (int64_t)x < dest->cr && (int64_t)x + w > dest->cl &&
           (int64_t)y < dest->cb && (int64_t)y + h > dest->ct;
}
