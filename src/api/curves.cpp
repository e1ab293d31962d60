// Circles, ellipses and arcs of any radius. The library's drawers walk the
// whole outline one step at a time in int arithmetic: seconds for a radius of
// millions, and broken shapes once their products overflow. The walks here
// reach the library's own points, but each row of the clipping rectangle is
// found directly from closed forms of the library's step decisions, in 64- and
// 128-bit arithmetic, so rows nobody can see cost nothing.
#include <cmath>
#include <cstdint>

#include "api/curves.h"

namespace {

typedef __int128 wide;
typedef unsigned __int128 uwide;

wide wmax(wide a, wide b) { return a > b ? a : b; }
wide wmin(wide a, wide b) { return a < b ? a : b; }

// floor(sqrt(n)) for n < 2^127 (0 for n <= 0).
wide isqrt(wide n)
{
    if (n <= 0)
        return 0;
    uwide u = (uwide)n;
    uint64_t s = (uint64_t)sqrtl((long double)u);
    while ((uwide)s * s > u)
        s--;
    while ((uwide)(s + 1) * (s + 1) <= u)
        s++;
    return (wide)s;
}

// 1 when l > s * sqrt(n), for l > 0, 0 < s < 2^32 and 0 <= n < 2^126,
// without forming the 190-bit squares.
int exceeds_scaled_root(wide l, wide s, wide n)
{
    wide q = l / s, rem = l % s, root = isqrt(n);
    if (root != q)
        return root < q;
    if (rem == 0)
        return 0;
    // sqrt(n) < q + rem / s, squared and times s^2; n - q^2 <= 2q keeps it in range
    return (uwide)(s * s) * (uwide)(n - q * q) < (uwide)2 * (uwide)q * (uwide)rem * (uwide)s + (uwide)(rem * rem);
}

// Pixels x1..x2 of row y, cut to the clipping rectangle; none when x1 > x2.
void run(BITMAP *bmp, wide x1, wide x2, wide y, int color)
{
    if (y < bmp->ct || y >= bmp->cb)
        return;
    x1 = wmax(x1, bmp->cl);
    x2 = wmin(x2, bmp->cr - 1);
    if (x1 <= x2)
        hline(bmp, (int)x1, (int)y, (int)x2, color);
}

void point(BITMAP *bmp, wide x, wide y, int color)
{
    run(bmp, x, x, y, color);
}

// The pixels cx - k and cx + k of row y for k from k1 to k2; the centre
// pixel (k = 0) once, as the library puts it.
void mirrored_runs(BITMAP *bmp, wide cx, wide k1, wide k2, wide y, int color)
{
    if (k1 > k2)
        return;
    if (k1 == 0) {
        run(bmp, cx - k2, cx + k2, y, color);
        return;
    }
    run(bmp, cx - k2, cx - k1, y, color);
    run(bmp, cx + k1, cx + k2, y, color);
}

// The library's first test: nothing is drawn when the shape's box, a pixel
// wider on each side, misses the clipping rectangle.
int box_misses(BITMAP *bmp, wide x, wide y, wide rx, wide ry)
{
    return x - rx - 1 >= bmp->cr || y - ry - 1 >= bmp->cb || x + rx + 1 < bmp->cl || y + ry + 1 < bmp->ct;
}

// The rows of the clipping rectangle within h of row y.
int visible_rows(BITMAP *bmp, wide y, wide h, wide *first, wide *last)
{
    *first = wmax(y - h, bmp->ct);
    *last = wmin(y + h, bmp->cb - 1);
    return *first <= *last;
}

// ---- the library's circle walk ----------------------------------------------
// For r >= 1 it visits (k, c(k)) for k = 0, 1, ... while k <= c(k), and puts
// the eight mirror images of each. Its midpoint decision keeps c(k) the
// largest c with c(c - 1) < r^2 - k^2.

wide circle_c(wide r, wide k)
{
    return (isqrt(4 * (r * r - k * k) - 3) + 1) / 2;
}

// The last step k with c(k) >= t, for t >= 1; -1 when there is none.
wide circle_last_step_reaching(wide r, wide t)
{
    wide v = r * r - t * t + t - 1;
    return v < 0 ? -1 : isqrt(v);
}

// The last step: the largest k with 2k^2 - k <= r^2 - 1.
wide circle_last_step(wide r)
{
    return (isqrt(8 * (r * r - 1) + 1) + 1) / 4;
}

// ---- the library's ellipse walk ---------------------------------------------
// Two halves. The first starts at (a, 0) and counts rows y up, the second at
// (0, b) and counts columns x up; in each, the other coordinate (the walking
// one, of radius p; the counting one has radius s) steps down by at most one
// per step, when the point half a pixel further in is still outside. The value
// it would settle at on step j is
//   accepted(j) = the largest v <= p with s^2 (2v - 1)^2 <= 4p^2 (s^2 - j^2) - s^2,
// and where accepted() falls faster than one per step the walk lags behind it,
// one down per step. Real accepted() is concave in j, so its fall per step
// grows: the walk follows accepted() up to a peak step and lags from there on.
struct HalfWalk {
    wide p, s;
    wide peak, peak_sum;   // the walk is at peak_sum - j after the peak
};

wide walk_bound(const HalfWalk &w, wide j)
{
    return 4 * w.p * w.p * (w.s * w.s - j * j) - w.s * w.s;
}

wide accepted(const HalfWalk &w, wide j)
{
    if (j == 0)
        return w.p;
    if (w.s == 0 || j > w.s)
        return 0;
    wide n = walk_bound(w, j);
    if (n < w.s * w.s)
        return 0;
    return wmin((isqrt(n) / w.s + 1) / 2, w.p);
}

// 1 when real accepted() falls by more than one from step j - 1 to step j
// (for 1 <= j with walk_bound(j) >= 0): sqrt(n(j - 1)) - sqrt(n(j)) > 2s.
int falls_fast(const HalfWalk &w, wide j)
{
    wide l = w.p * w.p * (2 * j - 1) - w.s * w.s;
    return l > 0 && exceeds_scaled_root(l, w.s, walk_bound(w, j));
}

HalfWalk half_walk(wide p, wide s)
{
    HalfWalk w = {p, s, s, 0};
    if (p > 0 && s > 0) {
        // last step with a real bound, then the first fast fall before it
        wide lo = 0, hi = s;
        while (lo < hi) {
            wide mid = lo + (hi - lo + 1) / 2;
            if (walk_bound(w, mid) >= 0)
                lo = mid;
            else
                hi = mid - 1;
        }
        wide end = lo;
        lo = 1;
        hi = end + 1;
        while (lo < hi) {
            wide mid = lo + (hi - lo) / 2;
            if (falls_fast(w, mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        w.peak = lo - 1;
    }
    w.peak_sum = accepted(w, w.peak) + w.peak;
    return w;
}

wide walk_at(const HalfWalk &w, wide j)
{
    if (j <= w.peak)
        return accepted(w, j);
    return wmax(0, w.peak_sum - j);
}

struct EllipseWalk {
    wide a, b;
    HalfWalk side, top;
    wide last_row;   // the first half's last row
    wide midway;     // its x there: the second half runs x = 0 .. midway - 1
};

EllipseWalk ellipse_walk(wide a, wide b)
{
    EllipseWalk e;
    e.a = a;
    e.b = b;
    e.side = half_walk(a, b);
    e.top = half_walk(b, a);
    // The first half stops after the row where its x drops below the slope
    // point (b^2 x < a^2 (y + 1)) while x > 1; both tests are monotone in y.
    wide lo = 0, hi = b + 1;
    while (lo < hi) {
        wide mid = lo + (hi - lo) / 2;
        if (b * b * walk_at(e.side, mid) < a * a * (mid + 1))
            hi = mid;
        else
            lo = mid + 1;
    }
    e.last_row = lo <= b && walk_at(e.side, lo) > 1 ? lo : b;
    e.midway = walk_at(e.side, e.last_row);
    return e;
}

// The first column k in [from, midway) where the second half is below t
// (or at most t with or_at); midway when there is none.
wide top_first_below(const EllipseWalk &e, wide from, wide t, int or_at)
{
    wide lo = from, hi = e.midway;
    while (lo < hi) {
        wide mid = lo + (hi - lo) / 2;
        wide v = walk_at(e.top, mid);
        if (v < t || (or_at && v == t))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

void ellipse_row(BITMAP *bmp, const EllipseWalk &e, wide x, wide y, wide t, int color)
{
    if (t <= e.last_row) {
        wide h = walk_at(e.side, t);
        point(bmp, x + h, y, color);
        if (h)
            point(bmp, x - h, y, color);
    }
    wide k1 = top_first_below(e, 0, t, 1), k2 = top_first_below(e, k1, t, 0) - 1;
    mirrored_runs(bmp, x, k1, k2, y, color);
}

void ellipsefill_row(BITMAP *bmp, const EllipseWalk &e, wide x, wide y, wide t, int color)
{
    if (t <= e.last_row) {
        wide h = walk_at(e.side, t);
        run(bmp, x - h, x + h, y, color);
    }
    // the second half fills a row as it leaves it, out to the column before;
    // a row it is still on at the end is filled after, unless the first half
    // ended on it
    if (e.midway >= 2) {
        wide k = top_first_below(e, 1, t, 0);
        if (k < e.midway)
            run(bmp, x - (k - 1), x + (k - 1), y, color);
    }
    if (e.midway >= 1 && t != e.last_row && walk_at(e.top, e.midway - 1) == t)
        run(bmp, x - (e.midway - 1), x + (e.midway - 1), y, color);
}

void draw_ellipse_walk(BITMAP *bmp, wide x, wide y, wide rx, wide ry, int color, int filled)
{
    EllipseWalk e = ellipse_walk(wmax(rx, 0), wmax(ry, 0));
    wide first, last;
    if (!visible_rows(bmp, y, e.b, &first, &last))
        return;
    for (wide row = first; row <= last; row++) {
        wide t = row < y ? y - row : row - y;
        if (filled)
            ellipsefill_row(bmp, e, x, row, t, color);
        else
            ellipse_row(bmp, e, x, row, t, color);
    }
}

// ---- the library's arc walk -------------------------------------------------
// It starts at the rounded point of the first angle and, quadrant by quadrant,
// steps to whichever of its three forward neighbours lies nearest the circle
// (by |x^2 + y^2 - r^2|), until, in the end point's quadrant, it has passed the
// rounded end point in both x and y; that last point is put too. From its
// second point on it only visits points of the circle walk above, in order, so
// after a few exact steps the rest is a stretch of those points per quadrant.

// Quadrant m (0 to 3, anticlockwise from the right) of a walk: the points it
// holds, the direction of travel, and its first point on the axis.
struct ArcQuadrant {
    wide x_lo, x_hi, y_lo, y_hi;
    int dx, dy;
    wide entry_x, entry_y;
};

ArcQuadrant arc_quadrant(wide r, int m)
{
    switch (m & 3) {
    case 0: return {1, r, -r, 0, -1, -1, r, 0};
    case 1: return {-r, 0, -r, -1, -1, 1, 0, -r};
    case 2: return {-r, -1, 0, r, 1, 1, -r, 0};
    default: return {0, r, 1, r, 1, -1, 0, r};
    }
}

// |x| of the circle walk's points on row t (0 <= t <= r); lo > hi when none.
// The same holds for |y| on column t, the walk being symmetric.
void circle_row_span(wide r, wide last_step, wide t, wide *lo, wide *hi)
{
    *lo = r + 1;
    *hi = -1;
    if (t <= last_step) {
        wide c = circle_c(r, t);
        if (c != t)
            *lo = *hi = c;
    }
    if (t >= 1) {
        wide k1 = circle_last_step_reaching(r, t + 1) + 1;
        wide k2 = wmin(circle_last_step_reaching(r, t), last_step);
        if (k1 <= k2) {
            *lo = wmin(*lo, k1);
            *hi = wmax(*hi, k2);
        }
    }
}

int on_circle_walk(wide r, wide last_step, wide x, wide y)
{
    wide u = x < 0 ? -x : x, v = y < 0 ? -y : y;
    if (u > r || v > r)
        return 0;
    wide lo, hi;
    circle_row_span(r, last_step, v, &lo, &hi);
    return lo <= u && u <= hi;
}

// The signed x range of quadrant q's points on row y (or, with by_column, the
// y range on column y); lo > hi when none.
void quadrant_line(wide r, wide last_step, const ArcQuadrant &q, wide y, int by_column, wide *lo, wide *hi)
{
    wide a_lo = by_column ? q.x_lo : q.y_lo, a_hi = by_column ? q.x_hi : q.y_hi;
    wide b_lo = by_column ? q.y_lo : q.x_lo, b_hi = by_column ? q.y_hi : q.x_hi;
    *lo = 1;
    *hi = 0;
    if (y < a_lo || y > a_hi)
        return;
    wide u_lo, u_hi;
    circle_row_span(r, last_step, y < 0 ? -y : y, &u_lo, &u_hi);
    if (u_lo > u_hi)
        return;
    int negative = b_hi <= 0;
    *lo = wmax(negative ? -u_hi : u_lo, b_lo);
    *hi = wmin(negative ? -u_lo : u_hi, b_hi);
}

// 1 when point b comes at or after point a on a quadrant's walk.
int at_or_after(const ArcQuadrant &q, wide ax, wide ay, wide bx, wide by)
{
    return (bx - ax) * q.dx >= 0 && (by - ay) * q.dy >= 0;
}

// The first point of quadrant q, at or after (fx, fy), whose coordinate
// (x with by_column, else y) has reached v in the direction of travel.
int first_reaching(wide r, wide last_step, const ArcQuadrant &q, wide fx, wide fy, wide v, int by_column,
                   wide *px, wide *py)
{
    wide from = by_column ? fx : fy;
    int dir = by_column ? q.dx : q.dy;
    wide line = (from - v) * dir >= 0 ? from : v;
    wide lo, hi;
    quadrant_line(r, last_step, q, line, by_column, &lo, &hi);
    if (lo > hi)
        return 0;
    int along = by_column ? q.dy : q.dx;   // travel along the line
    wide first = along > 0 ? lo : hi;
    if (line == from) {   // on the start's own line: not before the start
        wide start = by_column ? fy : fx;
        if ((first - start) * along < 0)
            first = start;
    }
    *px = by_column ? line : first;
    *py = by_column ? first : line;
    return 1;
}

struct ArcState {
    wide px, py, xx, yy, rr;
    int q, dx, dy;
};

void arc_point(wide r, fixed a, wide *x, wide *y, int *q)
{
    double t = (a & 0xffffff) * (AL_PI * 2 / (1 << 24));
    double s = -sin(t) * (double)r, c = cos(t) * (double)r;
    *x = (wide)(int64_t)(c < 0 ? c - 0.5 : c + 0.5);
    *y = (wide)(int64_t)(s < 0 ? s - 0.5 : s + 0.5);
    if (c >= 0)
        *q = s <= 0 ? 0 : 3;
    else
        *q = s <= 0 ? 1 : 2;
}

// The checks at the head of one step: a change of quadrant on its axis, and
// the end; 1 when the walk ends at the current point.
int arc_ends_here(ArcState &st, int qe, wide ex, wide ey)
{
    if ((st.q & 1) == 0) {
        if (st.px == 0) {
            if (qe == st.q)
                return 1;
            st.q++;
            st.dy = -st.dy;
        }
    } else if (st.py == 0) {
        if (qe == st.q)
            return 1;
        st.q++;
        st.dx = -st.dx;
    }
    if (qe != st.q)
        return 0;
    int passed_y = st.dy > 0 ? st.py >= ey : st.py <= ey;
    int passed_x = st.dx > 0 ? st.px >= ex : st.px <= ex;
    return passed_x && passed_y;
}

void arc_move(ArcState &st)
{
    wide xx_new = (st.px + st.dx) * (st.px + st.dx);
    wide yy_new = (st.py + st.dy) * (st.py + st.dy) - st.rr;
    wide d1 = xx_new + st.yy, d2 = xx_new + yy_new, d3 = st.xx + yy_new;
    d1 = d1 < 0 ? -d1 : d1;
    d2 = d2 < 0 ? -d2 : d2;
    d3 = d3 < 0 ? -d3 : d3;
    if (d3 >= wmin(d1, d2)) {
        st.px += st.dx;
        st.xx = xx_new;
    }
    if (d1 > wmin(d2, d3)) {
        st.py += st.dy;
        st.yy = yy_new;
    }
}

// Small arcs are walked step by step; so are the first steps of any arc.
const wide arc_walk_limit = 1024;
const int arc_first_steps = 16;

} // namespace

int ellipse_radii_in_library_range(int rx, int ry)
{
    const int64_t limit = (int64_t)1 << 31;
    int64_t a = rx > 0 ? rx : 0, b = ry > 0 ? ry : 0;
    return a < 32768 && b < 32768 && b * b * (2 * a - 1) <= limit && a * a * (2 * b - 1) <= limit;
}

int arc_radius_in_library_range(int r)
{
    return r > -46340 && r < 46340;
}

void wide_circle(BITMAP *bmp, int x, int y, int r, int color)
{
    if (box_misses(bmp, x, y, r, r))
        return;
    if (r <= 0) {
        // one step at (0, r): the four axis points, one when r is 0
        point(bmp, x, (wide)y + r, color);
        if (r) {
            point(bmp, x, (wide)y - r, color);
            point(bmp, (wide)x + r, y, color);
            point(bmp, (wide)x - r, y, color);
        }
        return;
    }
    wide last_step = circle_last_step(r), first, last;
    if (!visible_rows(bmp, y, r, &first, &last))
        return;
    for (wide row = first; row <= last; row++) {
        wide t = row < y ? y - row : row - y;
        if (t <= last_step) {   // the steep octants put one pixel a side on row t
            wide c = circle_c(r, t);
            if (c != t) {
                point(bmp, x + c, row, color);
                point(bmp, x - c, row, color);
            }
        }
        if (t >= 1) {           // the flat ones a run at every step k with c(k) = t
            wide k1 = circle_last_step_reaching(r, t + 1) + 1;
            wide k2 = wmin(circle_last_step_reaching(r, t), last_step);
            mirrored_runs(bmp, x, k1, k2, row, color);
        }
    }
}

void wide_circlefill(BITMAP *bmp, int x, int y, int r, int color)
{
    if (box_misses(bmp, x, y, r, r))
        return;
    if (r <= 0) {
        run(bmp, (wide)x + r, (wide)x - r, y, color);
        if (r) {
            point(bmp, x, (wide)y - r, color);
            point(bmp, x, (wide)y + r, color);
        }
        return;
    }
    wide last_step = circle_last_step(r), first, last;
    if (!visible_rows(bmp, y, r, &first, &last))
        return;
    for (wide row = first; row <= last; row++) {
        wide t = row < y ? y - row : row - y;
        if (t <= last_step) {
            wide c = circle_c(r, t);
            run(bmp, x - c, x + c, row, color);
        }
        if (t >= 1) {
            // filled when the walk leaves row t, at the last step k with c(k) = t
            wide k = circle_last_step_reaching(r, t);
            if (k >= 0 && k <= last_step && k != t && circle_last_step_reaching(r, t + 1) < k)
                run(bmp, x - k, x + k, row, color);
        }
    }
}

void wide_ellipse(BITMAP *bmp, int x, int y, int rx, int ry, int color)
{
    if (!box_misses(bmp, x, y, rx, ry))
        draw_ellipse_walk(bmp, x, y, rx, ry, color, 0);
}

void wide_ellipsefill(BITMAP *bmp, int x, int y, int rx, int ry, int color)
{
    if (!box_misses(bmp, x, y, rx > 0 ? rx : 0, ry > 0 ? ry : 0))
        draw_ellipse_walk(bmp, x, y, rx, ry, color, 1);
}

void wide_arc(BITMAP *bmp, int x, int y, fixed ang1, fixed ang2, int r, int color)
{
    wide radius = r < 0 ? -(wide)r : r;
    if (box_misses(bmp, x, y, radius, radius))
        return;
    wide sx, sy, ex, ey;
    int sq, qe;
    arc_point(r, ang1, &sx, &sy, &sq);
    arc_point(r, ang2, &ex, &ey, &qe);
    if (sq > qe)
        qe += 4;
    else if (sq == qe && ((ang2 & 0xffffff) < (ang1 & 0xffffff) ||
                          ((ang1 & 0xffffff) < 0x400000 && (ang2 & 0xffffff) >= 0xc00000)))
        qe += 4;
    ArcState st = {sx, sy, sx * sx, sy * sy - radius * radius, radius * radius, sq,
                   (sq & 2) == 0 ? -1 : 1, ((sq + 1) & 2) == 0 ? -1 : 1};
    wide last_step = radius >= 1 ? circle_last_step(radius) : 0;
    // Exact steps until the walk stands on the circle walk away from the
    // axes, or for the whole of a small arc (a few turns at most).
    int ended = 0;
    for (wide steps = 0;; steps++) {
        if (arc_ends_here(st, qe, ex, ey)) {
            ended = 1;
            break;
        }
        if (radius > arc_walk_limit) {
            if (steps >= arc_first_steps ||
                (st.px != 0 && st.py != 0 && on_circle_walk(radius, last_step, st.px, st.py)))
                break;
        } else if (steps > 64 * (radius + 1)) {
            ended = 1;
            break;
        }
        point(bmp, (wide)x + st.px, (wide)y + st.py, color);
        arc_move(st);
    }
    wide bx = st.px, by = st.py;
    if (!ended) {
        // The rest, quadrant by quadrant, from the current point to the end:
        // the first point that has passed the end point in x and in y, or the
        // axis that closes the end's quadrant.
        ArcQuadrant fin = arc_quadrant(radius, qe);
        wide fx = st.q == qe ? st.px : fin.entry_x, fy = st.q == qe ? st.py : fin.entry_y;
        wide yx, yy, xx, xy;
        if (first_reaching(radius, last_step, fin, fx, fy, ey, 0, &yx, &yy) &&
            first_reaching(radius, last_step, fin, fx, fy, ex, 1, &xx, &xy)) {
            int y_later = at_or_after(fin, xx, xy, yx, yy);
            bx = y_later ? yx : xx;
            by = y_later ? yy : xy;
        } else {
            ArcQuadrant next = arc_quadrant(radius, qe + 1);
            bx = next.entry_x;
            by = next.entry_y;
        }
        wide first, last;
        if (visible_rows(bmp, y, radius, &first, &last)) {
            for (int qi = st.q; qi <= qe; qi++) {
                ArcQuadrant q = arc_quadrant(radius, qi);
                wide qfx = qi == st.q ? st.px : q.entry_x, qfy = qi == st.q ? st.py : q.entry_y;
                for (wide row = first; row <= last; row++) {
                    wide v = row - y, lo, hi;
                    if ((v - qfy) * q.dy < 0 || (qi == qe && (by - v) * q.dy < 0))
                        continue;
                    quadrant_line(radius, last_step, q, v, 0, &lo, &hi);
                    if (q.dx > 0) {
                        lo = wmax(lo, qfx);
                        if (qi == qe)
                            hi = wmin(hi, v == by ? bx - 1 : bx);
                    } else {
                        hi = wmin(hi, qfx);
                        if (qi == qe)
                            lo = wmax(lo, v == by ? bx + 1 : bx);
                    }
                    run(bmp, (wide)x + lo, (wide)x + hi, row, color);
                }
            }
        }
    }
    // the last point, unless the walk came back to its start
    if (bx != sx || by != sy || sq == qe)
        point(bmp, (wide)x + bx, (wide)y + by, color);
}
