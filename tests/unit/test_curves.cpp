// The row walkers for circles, ellipses and arcs of huge radius put the same
// pixels as the library's own drawers, checked where the library still
// computes exactly (just below the radii where the runtime stops using it),
// so that nothing changes where one takes over from the other. Drawing is
// translucent through a colour map that counts, so a pixel put twice shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api/curves.h"
#include "test_support.h"

namespace {

const int W = 120, H = 80;

// Translucent drawing with a colour map that adds one to the pixel.
struct CountingMode {
    COLOR_MAP map;
    COLOR_MAP *saved;
    CountingMode()
    {
        init_headless_allegro();
        for (int c = 0; c < PAL_SIZE; c++)
            for (int p = 0; p < PAL_SIZE; p++)
                map.data[c][p] = p < 255 ? p + 1 : 255;
        saved = color_map;
        color_map = &map;
        drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    }
    ~CountingMode()
    {
        solid_mode();
        color_map = saved;
    }
};

typedef std::function<void(BITMAP *, int, int)> Draw;   // draws around a centre

// The first row where the two pictures differ, or -1.
int first_difference(BITMAP *a, BITMAP *b)
{
    for (int y = 0; y < H; y++)
        if (memcmp(a->line[y], b->line[y], W))
            return y;
    return -1;
}

// Draws both ways with the centre placed so that the curve's point at each of
// a set of angles (and the centre itself) lies in the middle of the bitmap.
void expect_same_pixels(const std::string &what, int rx, int ry, const Draw &library, const Draw &walker)
{
    static BITMAP *a = create_bitmap_ex(8, W, H), *b = create_bitmap_ex(8, W, H);
    const double degrees[] = {0, 20, 44, 45, 46, 60, 89, 90, 91, 135, 180, 200, 270, 300, 315, 359};
    std::vector<std::pair<int, int>> centres = {{W / 2, H / 2}};
    for (double d : degrees) {
        double t = d * M_PI / 180;
        centres.push_back({W / 2 - (int)lround(rx * cos(t)), H / 2 + (int)lround(ry * sin(t))});
    }
    for (auto c : centres) {
        clear_to_color(a, 0);
        clear_to_color(b, 0);
        library(a, c.first, c.second);
        walker(b, c.first, c.second);
        int row = first_difference(a, b);
        EXPECT_EQ(row, -1) << what << " centre " << c.first << "," << c.second;
        if (row != -1)
            return;
    }
}

TEST(Curves, CirclesMatchTheLibraryBelowTheLimit)
{
    CountingMode mode;
    std::vector<int> radii = {0, 1, 2, 3, 4, 5, 7, 10, 33, 100, 1000, 12345};
    for (int r = 32000; r < 32768; r += 53)
        radii.push_back(r);
    radii.push_back(32767);
    for (int r : radii) {
        std::string what = "r " + std::to_string(r);
        expect_same_pixels("circle " + what, r, r,
                           [r](BITMAP *bmp, int x, int y) { circle(bmp, x, y, r, 1); },
                           [r](BITMAP *bmp, int x, int y) { wide_circle(bmp, x, y, r, 1); });
        expect_same_pixels("circlefill " + what, r, r,
                           [r](BITMAP *bmp, int x, int y) { circlefill(bmp, x, y, r, 1); },
                           [r](BITMAP *bmp, int x, int y) { wide_circlefill(bmp, x, y, r, 1); });
    }
}

// The library's ellipses keep exact values in floats for these radii (its
// float sums round for some others, mostly both radii in the thousands).
TEST(Curves, EllipsesMatchTheLibraryBelowItsLimits)
{
    CountingMode mode;
    std::vector<std::pair<int, int>> radii = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {3, 2}, {7, 7}, {40, 13},
                                              {13, 40}, {100, 99}, {250, 31}, {-3, 20}, {20, -3}, {-4, -4}};
    // the largest radius the library computes exactly beside a small one
    for (int small = 0; small <= 5; small++) {
        int big = 32767;
        while (!ellipse_radii_in_library_range(big, small))
            big--;
        for (int r = big - 60; r <= big; r += 12) {
            radii.push_back({r, small});
            radii.push_back({small, r});
        }
        radii.push_back({big, small});
        radii.push_back({small, big});
    }
    for (auto rr : radii) {
        int rx = rr.first, ry = rr.second;
        ASSERT_TRUE(ellipse_radii_in_library_range(rx, ry));
        std::string what = "rx " + std::to_string(rx) + " ry " + std::to_string(ry);
        int ex = rx > 0 ? rx : 0, ey = ry > 0 ? ry : 0;
        expect_same_pixels("ellipse " + what, ex, ey,
                           [=](BITMAP *bmp, int x, int y) { ellipse(bmp, x, y, rx, ry, 1); },
                           [=](BITMAP *bmp, int x, int y) { wide_ellipse(bmp, x, y, rx, ry, 1); });
        expect_same_pixels("ellipsefill " + what, ex, ey,
                           [=](BITMAP *bmp, int x, int y) { ellipsefill(bmp, x, y, rx, ry, 1); },
                           [=](BITMAP *bmp, int x, int y) { wide_ellipsefill(bmp, x, y, rx, ry, 1); });
    }
}

// Every small ellipse, whole in the bitmap: among them those where the
// library's walk lags behind a steepening outline.
TEST(Curves, SmallEllipsesMatchTheLibrary)
{
    CountingMode mode;
    BITMAP *a = create_bitmap_ex(8, W, H), *b = create_bitmap_ex(8, W, H);
    for (int rx = 0; rx < 58; rx++)
        for (int ry = 0; ry < 38; ry++)
            for (int filled = 0; filled < 2; filled++) {
                clear_to_color(a, 0);
                clear_to_color(b, 0);
                (filled ? ellipsefill : ellipse)(a, W / 2, H / 2, rx, ry, 1);
                (filled ? wide_ellipsefill : wide_ellipse)(b, W / 2, H / 2, rx, ry, 1);
                EXPECT_EQ(first_difference(a, b), -1) << "rx " << rx << " ry " << ry << " filled " << filled;
            }
    destroy_bitmap(a);
    destroy_bitmap(b);
}

TEST(Curves, ArcsMatchTheLibraryBelowTheLimit)
{
    CountingMode mode;
    const fixed quarter = itofix(64);
    // (from, to): quarters, parts of one quadrant, the wrap past 256, the
    // same angle, and angles beyond one turn or negative
    const fixed angles[][2] = {
        {0, quarter},           {0, 4 * quarter - 1},   {quarter, 0},          {itofix(10), itofix(20)},
        {itofix(20), itofix(10)}, {itofix(100), itofix(100)}, {itofix(3), itofix(250)},
        {itofix(250), itofix(3)}, {itofix(200), itofix(330)}, {-itofix(30), itofix(30)},
        {itofix(32), itofix(32) + 1}, {2 * quarter, 2 * quarter + itofix(1) / 3},
        {itofix(47), itofix(300)}, {itofix(190), itofix(60)},
    };
    std::vector<int> radii = {1, 2, 5, 31, 1000, 1025, 5000, 46000, 46100, 46200, 46338, 46339, -1500, -46339};
    for (int r : radii)
        for (auto &ang : angles) {
            fixed a1 = ang[0], a2 = ang[1];
            int ar = r < 0 ? -r : r;
            std::string what = "arc r " + std::to_string(r) + " from " + std::to_string(a1) + " to " +
                               std::to_string(a2);
            expect_same_pixels(what, ar, ar, [=](BITMAP *bmp, int x, int y) { arc(bmp, x, y, a1, a2, r, 1); },
                               [=](BITMAP *bmp, int x, int y) { wide_arc(bmp, x, y, a1, a2, r, 1); });
        }
}

// Half-widths of the first rows of a filled shape drawn with its top at row 2.
std::vector<int> top_rows(const std::function<void(BITMAP *)> &draw)
{
    BITMAP *b = create_bitmap_ex(8, 1200, 40);
    clear_to_color(b, 0);
    draw(b);
    std::vector<int> out;
    for (int y = 0; y < b->h; y++) {
        int n = 0;
        for (int x = 0; x < b->w; x++)
            n += getpixel(b, x, y) != 0;
        out.push_back(n);
    }
    destroy_bitmap(b);
    return out;
}

// Where the runtime switches from the library to the walker, one more pixel
// of radius changes each row by at most a pixel at each end.
TEST(Curves, OnePixelMoreRadiusAcrossTheLimits)
{
    init_headless_allegro();
    // the pixels of each row, one more radius: lo to hi more
    auto expect_growth = [](const std::string &what, const std::vector<int> &below, const std::vector<int> &above,
                            int lo = 0, int hi = 2) {
        for (size_t y = 0; y < below.size(); y++) {
            int d = above[y] - below[y];
            EXPECT_TRUE(d >= lo && d <= hi) << what << " row " << y << ": " << below[y] << " then " << above[y];
        }
    };
    const int r = 32767;
    auto fill_below = top_rows([](BITMAP *b) { circlefill(b, 600, 2 + r, r, 1); });
    auto fill_above = top_rows([](BITMAP *b) { wide_circlefill(b, 600, 2 + r + 1, r + 1, 1); });
    EXPECT_EQ(fill_below[2], 363);   // 2 x 181 + 1: 181^2 < r <= 182^2
    EXPECT_EQ(fill_above[2], 363);
    expect_growth("circlefill", fill_below, fill_above);
    expect_growth("circle", top_rows([](BITMAP *b) { circle(b, 600, 2 + r, r, 1); }),
                  top_rows([](BITMAP *b) { wide_circle(b, 600, 2 + r + 1, r + 1, 1); }));
    const int a = 46339;
    expect_growth("arc", top_rows([](BITMAP *b) { arc(b, 600, 2 + a, 0, itofix(128), a, 1); }),
                  top_rows([](BITMAP *b) { wide_arc(b, 600, 2 + a + 1, 0, itofix(128), a + 1, 1); }));
    // an ellipse of height 3 with its right end in view: the end stays, the
    // rows above and below it end a pixel earlier or later
    int big = 32767;
    while (!ellipse_radii_in_library_range(big, 3))
        big--;
    auto end_below = top_rows([=](BITMAP *b) { ellipsefill(b, 1190 - big, 20, big, 3, 1); });
    auto end_above = top_rows([=](BITMAP *b) { wide_ellipsefill(b, 1190 - big - 1, 20, big + 1, 3, 1); });
    EXPECT_EQ(end_below[20], 1191);
    EXPECT_GT(end_below[19], 0);
    expect_growth("ellipsefill", end_below, end_above, -1, 1);
}

// Radii up to the int limit, around and across the bitmap: only the visible
// rows are walked, so these return at once (a hang would hit the test limit).
TEST(Curves, HugeRadiiDrawOnlyWhatShows)
{
    init_headless_allegro();
    BITMAP *b = create_bitmap_ex(32, 640, 480);
    const int big = 2147483647;
    const int centres[][2] = {{320, 240}, {320, big}, {-big + 300, 240}, {big, big}, {-big, 0}};
    for (auto &c : centres) {
        clear_to_color(b, 0);
        wide_circle(b, c[0], c[1], big, 1);
        wide_circlefill(b, c[0], c[1], big, 1);
        wide_ellipse(b, c[0], c[1], big, big - 1, 1);
        wide_ellipsefill(b, c[0], c[1], big, 7, 1);
        wide_ellipsefill(b, c[0], c[1], 7, big, 1);
        wide_arc(b, c[0], c[1], itofix(10), itofix(300), big, 1);
        wide_arc(b, c[0], c[1], itofix(300), itofix(10), -big, 1);
    }
    // a disc that holds the whole bitmap fills it
    clear_to_color(b, 0);
    wide_circlefill(b, 320, 240, big, 5);
    int filled = 1;
    for (int y = 0; y < b->h && filled; y++)
        for (int x = 0; x < b->w; x++)
            filled = filled && getpixel(b, x, y) == 5;
    EXPECT_TRUE(filled);
    destroy_bitmap(b);
}

} // namespace
