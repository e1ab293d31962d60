// Drawing primitives, reading a pixel back, drawing one bitmap onto another,
// pixel batches from script buffers, and the four blits (source first).
#include <cmath>

#include "api/api.h"
#include "api/curves.h"
#include "api/drawing_util.h"

namespace {

int int_arg(duk_context *ctx, duk_idx_t idx)
{
    return duk_get_int(ctx, idx);
}

// A destination for a geometric primitive: null when the argument is no
// bitmap, or when the translucent mode has nothing to blend with yet.
BITMAP *primitive_target(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    if (!bmp || !primitive_mode_ready(bmp))
        return nullptr;
    return bmp;
}

// One axis of a blit: clips the span [s, s + len) of a source of size
// src_size, copied to d, against the source and the destination range
// [lo, hi). The same steps as the library's own clipping, but in 64 bits.
int clip_span(int64_t &s, int64_t &d, int64_t &len, int64_t src_size, int64_t lo, int64_t hi)
{
    if (s >= src_size || d >= hi)
        return 0;
    if (s < 0) {
        len += s;
        d -= s;
        s = 0;
    }
    if (s + len > src_size)
        len = src_size - s;
    if (d < lo) {
        int64_t cut = lo - d;
        len -= cut;
        s += cut;
        d = lo;
    }
    if (d + len > hi)
        len = hi - d;
    return len > 0;
}

struct BlitArea {
    int sx, sy, dx, dy, w, h;
};

int clip_blit(BITMAP *src, BITMAP *dest, int sx, int sy, int dx, int dy, int w, int h, BlitArea *out)
{
    int64_t s_x = sx, s_y = sy, d_x = dx, d_y = dy, len_x = w, len_y = h;
    if (!clip_span(s_x, d_x, len_x, src->w, dest->cl, dest->cr) ||
        !clip_span(s_y, d_y, len_y, src->h, dest->ct, dest->cb))
        return 0;
    *out = {(int)s_x, (int)s_y, (int)d_x, (int)d_y, (int)len_x, (int)len_y};
    return 1;
}

// One axis of a stretched copy: destination pixel i of [0, dlen) shows source
// pixel s + floor(i * slen / dlen). Keeps the destination pixels whose source
// lies inside [0, src_size), and gives the source span they read: the library
// reads whatever the source rectangle names, inside the bitmap or not. A
// destination span with a far-off end is also cut to [lo, hi), which the
// library's own clipping of near spans would do in overflowing ints.
int clip_stretch_span(int64_t &s, int64_t &slen, int64_t &d, int64_t &dlen,
                      int64_t src_size, int64_t lo, int64_t hi)
{
    typedef __int128 wide;
    auto ceil_div = [](wide a, wide b) -> wide {   // b > 0
        return a >= 0 ? (a + b - 1) / b : -((-a) / b);
    };
    wide i0 = 0, i1 = dlen;
    if (s < 0)
        i0 = ceil_div((wide)(-s) * dlen, slen);
    if (s + slen > src_size) {
        wide end = ceil_div((wide)(src_size - s) * dlen, slen);
        if (end < i1)
            i1 = end;
    }
    if (d <= -32768 || d + dlen >= 32768) {
        if (lo - d > i0)
            i0 = lo - d;
        if (hi - d < i1)
            i1 = hi - d;
    }
    if (i1 <= i0)
        return 0;
    wide first = s + (i0 * slen) / dlen;
    wide last = s + ((i1 - 1) * slen) / dlen;
    if (first < 0 || last >= src_size || first > last)
        return 0;
    // Keep the scale: the source span is as long as the kept destination
    // span covers, cut at the bitmap's edge.
    wide end = s + ceil_div(i1 * slen, dlen);
    if (end > src_size)
        end = src_size;
    if (end <= last)
        end = last + 1;
    d += (int64_t)i0;
    dlen = (int64_t)(i1 - i0);
    s = (int64_t)first;
    slen = (int64_t)(end - first);
    return 1;
}

// The library's line and triangle code step through every pixel or row from
// end to end, clipping each, in 16.16 fixed point and int differences that
// overflow: a shape with far-off corners takes seconds and is drawn wrongly.
// Such shapes are cut to the clipping rectangle (with a pixel to spare) first;
// shapes with near corners are drawn exactly as given.
int is_near(int v)
{
    return v > -32768 && v < 32768;
}

// Sutherland-Hodgman against the clipping rectangle; writes up to 9 points
// (x, y pairs) and gives their number.
int clip_far_triangle(BITMAP *bmp, const int *v, int *points)
{
    double poly[2][12][2];
    int n = 3;
    for (int i = 0; i < 3; i++) {
        poly[0][i][0] = v[2 * i];
        poly[0][i][1] = v[2 * i + 1];
    }
    const double lo[2] = {bmp->cl - 1.0, bmp->ct - 1.0};
    const double hi[2] = {bmp->cr + 0.0, bmp->cb + 0.0};
    int cur = 0;
    for (int edge = 0; edge < 4 && n > 0; edge++) {
        int axis = edge / 2, upper = edge % 2;
        double limit = upper ? hi[axis] : lo[axis];
        auto inside = [&](const double *p) { return upper ? p[axis] <= limit : p[axis] >= limit; };
        double (*in)[2] = poly[cur];
        double (*out)[2] = poly[cur ^ 1];
        int m = 0;
        for (int i = 0; i < n; i++) {
            const double *a = in[i], *b = in[(i + 1) % n];
            int ia = inside(a), ib = inside(b);
            if (ia) {
                out[m][0] = a[0];
                out[m][1] = a[1];
                m++;
            }
            if (ia != ib) {
                double t = (limit - a[axis]) / (b[axis] - a[axis]);
                out[m][0] = a[0] + t * (b[0] - a[0]);
                out[m][1] = a[1] + t * (b[1] - a[1]);
                out[m][axis] = limit;
                m++;
            }
        }
        n = m;
        cur ^= 1;
    }
    if (n > 9)
        n = 9;
    for (int i = 0; i < n; i++) {
        points[2 * i] = (int)lround(poly[cur][i][0]);
        points[2 * i + 1] = (int)lround(poly[cur][i][1]);
    }
    return n;
}

// 0 when no part of the line is visible.
int clip_far_line(BITMAP *bmp, int &x1, int &y1, int &x2, int &y2)
{
    if (is_near(x1) && is_near(y1) && is_near(x2) && is_near(y2))
        return 1;
    double ax = x1, ay = y1, dx = (double)x2 - x1, dy = (double)y2 - y1;
    double t0 = 0, t1 = 1;
    const double edges[4][2] = {
        {-dx, ax - (bmp->cl - 1.0)}, {dx, (bmp->cr + 0.0) - ax},
        {-dy, ay - (bmp->ct - 1.0)}, {dy, (bmp->cb + 0.0) - ay},
    };
    for (const auto &e : edges) {
        double p = e[0], q = e[1];
        if (p == 0) {
            if (q < 0)
                return 0;
            continue;
        }
        double t = q / p;
        if (p < 0) {
            if (t > t1)
                return 0;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return 0;
            if (t < t1)
                t1 = t;
        }
    }
    x1 = (int)lround(ax + t0 * dx);
    y1 = (int)lround(ay + t0 * dy);
    x2 = (int)lround(ax + t1 * dx);
    y2 = (int)lround(ay + t1 * dy);
    return 1;
}

void stretch(duk_context *ctx, int masked)
{
    BITMAP *src = get_bitmap_ptr(ctx, 0);
    BITMAP *dest = get_bitmap_ptr(ctx, 1);
    if (!src || !dest)
        return;
    int64_t sx = int_arg(ctx, 2), sy = int_arg(ctx, 3), sw = int_arg(ctx, 4), sh = int_arg(ctx, 5);
    int64_t dx = int_arg(ctx, 6), dy = int_arg(ctx, 7), dw = int_arg(ctx, 8), dh = int_arg(ctx, 9);
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    if (bitmap_color_depth(src) != bitmap_color_depth(dest))
        return;
    if (!clip_stretch_span(sx, sw, dx, dw, src->w, dest->cl, dest->cr) ||
        !clip_stretch_span(sy, sh, dy, dh, src->h, dest->ct, dest->cb))
        return;
    if (masked)
        masked_stretch_blit(src, dest, (int)sx, (int)sy, (int)sw, (int)sh, (int)dx, (int)dy, (int)dw, (int)dh);
    else
        stretch_blit(src, dest, (int)sx, (int)sy, (int)sw, (int)sh, (int)dx, (int)dy, (int)dw, (int)dh);
}

} // namespace

duk_ret_t js_PutPixel(duk_context *ctx)
{
    if (BITMAP *bmp = primitive_target(ctx))
        putpixel(bmp, int_arg(ctx, 1), int_arg(ctx, 2), int_arg(ctx, 3));
    return 0;
}

duk_ret_t js_GetPixel(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    if (!bmp)
        return 0;
    duk_push_int(ctx, getpixel(bmp, int_arg(ctx, 1), int_arg(ctx, 2)));
    return 1;
}

duk_ret_t js_VLine(duk_context *ctx)
{
    if (BITMAP *bmp = primitive_target(ctx))
        vline(bmp, int_arg(ctx, 1), int_arg(ctx, 2), int_arg(ctx, 3), int_arg(ctx, 4));
    return 0;
}

duk_ret_t js_HLine(duk_context *ctx)
{
    if (BITMAP *bmp = primitive_target(ctx))
        hline(bmp, int_arg(ctx, 1), int_arg(ctx, 2), int_arg(ctx, 3), int_arg(ctx, 4));
    return 0;
}

duk_ret_t js_Line(duk_context *ctx)
{
    BITMAP *bmp = primitive_target(ctx);
    if (!bmp)
        return 0;
    int x1 = int_arg(ctx, 1), y1 = int_arg(ctx, 2), x2 = int_arg(ctx, 3), y2 = int_arg(ctx, 4);
    if (clip_far_line(bmp, x1, y1, x2, y2))
        line(bmp, x1, y1, x2, y2, int_arg(ctx, 5));
    return 0;
}

duk_ret_t js_Rect(duk_context *ctx)
{
    if (BITMAP *bmp = primitive_target(ctx))
        rect(bmp, int_arg(ctx, 1), int_arg(ctx, 2), int_arg(ctx, 3), int_arg(ctx, 4), int_arg(ctx, 5));
    return 0;
}

duk_ret_t js_RectFill(duk_context *ctx)
{
    if (BITMAP *bmp = primitive_target(ctx))
        rectfill(bmp, int_arg(ctx, 1), int_arg(ctx, 2), int_arg(ctx, 3), int_arg(ctx, 4), int_arg(ctx, 5));
    return 0;
}

duk_ret_t js_Triangle(duk_context *ctx)
{
    BITMAP *bmp = primitive_target(ctx);
    if (!bmp)
        return 0;
    int v[6];
    for (int i = 0; i < 6; i++)
        v[i] = int_arg(ctx, 1 + i);
    int color = int_arg(ctx, 7);
    int near = 1;
    for (int c : v)
        near = near && is_near(c);
    if (near) {
        triangle(bmp, v[0], v[1], v[2], v[3], v[4], v[5], color);
        return 0;
    }
    int points[2 * 9];
    int n = clip_far_triangle(bmp, v, points);
    if (n >= 3)
        polygon(bmp, n, points, color);
    return 0;
}

namespace {

// Circles are ellipses with one radius: both come here, outline or filled.
duk_ret_t draw_ellipse_args(duk_context *ctx, bool circle_args, int filled)
{
    BITMAP *bmp = primitive_target(ctx);
    if (!bmp)
        return 0;
    int x = int_arg(ctx, 1), y = int_arg(ctx, 2), rx = int_arg(ctx, 3);
    int ry = circle_args ? rx : int_arg(ctx, 4);
    int color = int_arg(ctx, circle_args ? 4 : 5);
    // The library's own drawers where their int arithmetic holds and their
    // walk is short; its circles also put a pixel beyond the clipping
    // rectangle for some negative radii.
    if (circle_args) {
        if (rx >= 0 && rx < 32768)
            (filled ? circlefill : circle)(bmp, x, y, rx, color);
        else
            (filled ? wide_circlefill : wide_circle)(bmp, x, y, rx, color);
    } else if (ellipse_radii_in_library_range(rx, ry)) {
        (filled ? ellipsefill : ellipse)(bmp, x, y, rx, ry, color);
    } else {
        (filled ? wide_ellipsefill : wide_ellipse)(bmp, x, y, rx, ry, color);
    }
    return 0;
}

} // namespace

duk_ret_t js_Circle(duk_context *ctx) { return draw_ellipse_args(ctx, true, 0); }
duk_ret_t js_CircleFill(duk_context *ctx) { return draw_ellipse_args(ctx, true, 1); }
duk_ret_t js_Ellipse(duk_context *ctx) { return draw_ellipse_args(ctx, false, 0); }
duk_ret_t js_EllipseFill(duk_context *ctx) { return draw_ellipse_args(ctx, false, 1); }

duk_ret_t js_Arc(duk_context *ctx)
{
    BITMAP *bmp = primitive_target(ctx);
    if (!bmp)
        return 0;
    int x = int_arg(ctx, 1), y = int_arg(ctx, 2);
    fixed a1 = int_arg(ctx, 3), a2 = int_arg(ctx, 4);
    int r = int_arg(ctx, 5), color = int_arg(ctx, 6);
    if (arc_radius_in_library_range(r))
        arc(bmp, x, y, a1, a2, r, color);
    else
        wide_arc(bmp, x, y, a1, a2, r, color);
    return 0;
}

duk_ret_t js_FloodFill(duk_context *ctx)
{
    if (BITMAP *bmp = primitive_target(ctx))
        floodfill(bmp, int_arg(ctx, 1), int_arg(ctx, 2), int_arg(ctx, 3));
    return 0;
}

duk_ret_t js_ClearToColor(duk_context *ctx)
{
    // Not a blending primitive: the drawing mode plays no part.
    if (BITMAP *bmp = get_bitmap_ptr(ctx, 0))
        clear_to_color(bmp, int_arg(ctx, 1));
    return 0;
}

duk_ret_t js_PutPixelBatch(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    if (!bmp)
        return 0;
    int runs = duk_to_boolean(ctx, 1);
    duk_size_t size = 0;
    // The buffer stays at its argument slot, and so alive, for the whole call.
    const unsigned char *bytes = static_cast<const unsigned char *>(duk_get_buffer_data(ctx, 2, &size));
    if (!bytes || !primitive_mode_ready(bmp))
        return 0;
    const int64_t words = (int64_t)(size / 4);
    const int64_t width = bmp->w;
    int64_t i = 0;
    while (i + 3 <= words) {
        int32_t x = read_le32(bytes, i);
        int64_t y = read_le32(bytes, i + 1);
        int32_t c = read_le32(bytes, i + 2);
        i += 3;
        if (!runs) {
            putpixel(bmp, x, (int)y, c);
            continue;
        }
        if (c <= 0)
            continue;
        int64_t n = c;
        int64_t count = n < words - i ? n : words - i;
        for (int64_t k = 0; k < count; k++) {
            // Rows only grow; one past the int range is far below any bitmap.
            if (y <= INT32_MAX)
                putpixel(bmp, x, (int)y, read_le32(bytes, i + k));
            if ((int64_t)x + 1 >= width) {
                x = 0;
                y++;
            } else {
                x++;
            }
        }
        i += n;
    }
    return 0;
}

duk_ret_t js_DrawBitmap(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    BITMAP *src = get_bitmap_ptr(ctx, 1);
    if (!dest || !src || !sprite_depths_ok(dest, src))
        return 0;
    int x = int_arg(ctx, 2), y = int_arg(ctx, 3);
    if (area_visible(dest, x, y, src->w, src->h))
        draw_sprite(dest, src, x, y);
    return 0;
}

duk_ret_t js_DrawBlendedBitmap(duk_context *ctx)
{
    BITMAP *dest = get_bitmap_ptr(ctx, 0);
    BITMAP *src = get_bitmap_ptr(ctx, 1);
    if (!dest || !src)
        return 0;
    int x = int_arg(ctx, 2), y = int_arg(ctx, 3), level = int_arg(ctx, 4);
    int dd = bitmap_color_depth(dest), sd = bitmap_color_depth(src);
    if (!area_visible(dest, x, y, src->w, src->h) || !blending_ready(dd, sd))
        return 0;
    if (level >= 0) {
        if (dd == sd)
            draw_lit_sprite(dest, src, x, y, level & 255);
    } else if (trans_depths_ok(dest, src)) {
        draw_trans_sprite(dest, src, x, y);
    }
    return 0;
}

duk_ret_t js_Blit(duk_context *ctx)
{
    BITMAP *src = get_bitmap_ptr(ctx, 0);
    BITMAP *dest = get_bitmap_ptr(ctx, 1);
    BlitArea a;
    if (src && dest &&
        clip_blit(src, dest, int_arg(ctx, 2), int_arg(ctx, 3), int_arg(ctx, 4), int_arg(ctx, 5),
                  int_arg(ctx, 6), int_arg(ctx, 7), &a))
        blit(src, dest, a.sx, a.sy, a.dx, a.dy, a.w, a.h);
    return 0;
}

duk_ret_t js_MaskedBlit(duk_context *ctx)
{
    BITMAP *src = get_bitmap_ptr(ctx, 0);
    BITMAP *dest = get_bitmap_ptr(ctx, 1);
    if (!src || !dest || bitmap_color_depth(src) != bitmap_color_depth(dest))
        return 0;
    BlitArea a;
    if (clip_blit(src, dest, int_arg(ctx, 2), int_arg(ctx, 3), int_arg(ctx, 4), int_arg(ctx, 5),
                  int_arg(ctx, 6), int_arg(ctx, 7), &a))
        masked_blit(src, dest, a.sx, a.sy, a.dx, a.dy, a.w, a.h);
    return 0;
}

duk_ret_t js_StretchBlit(duk_context *ctx)
{
    stretch(ctx, 0);
    return 0;
}

duk_ret_t js_MaskedStretchBlit(duk_context *ctx)
{
    stretch(ctx, 1);
    return 0;
}
