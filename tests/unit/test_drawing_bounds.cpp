// Far-off and huge arguments to the drawing functions never write outside the
// destination or read outside the source. Both bitmaps are sub-bitmaps of
// larger ones, so a stray write shows on the parent's border and a stray read
// brings the parent's poison colour into the picture.
#include <gtest/gtest.h>

#include <string>

#include "api/api.h"
#include "host.h"
#include "test_support.h"

namespace {

// Runs the script drawing functions with wild arguments and inspects the pixels after every call.
// A test stores the parent bitmaps and the poison colour in guarded, wraps sub-bitmaps of them as
// script globals through DrawHeap, then evaluates fuzz_script and a table of calls. The script's
// run() calls reset() before and intact() after each drawing call, and both reach the destination
// parent through guarded, so it must be filled before run() starts. The answer comes back as text,
// either "ok" or the failing call with its arguments.
struct Guarded {
    BITMAP *dest_parent = nullptr;
    BITMAP *src_parent = nullptr;
    int poison = 0;
};
Guarded guarded;

const int border = 16;

// Script-callable check: 1 when the destination parent is untouched outside
// its sub-bitmap and the destination holds no poison.
duk_ret_t native_intact(duk_context *ctx)
{
    BITMAP *p = guarded.dest_parent;
    int ok = 1;
    for (int y = 0; y < p->h && ok; y++)
        for (int x = 0; x < p->w; x++) {
            // With a 64-pixel parent and a border of 16, columns and rows 16 to 47 count as
            // inside, which is exactly the 32 x 32 sub-bitmap the tests create.
            int inside = x >= border && x < p->w - border && y >= border && y < p->h - border;
            int c = getpixel(p, x, y);
            if ((!inside && c != 0) || (inside && c == guarded.poison)) {
                ok = 0;
                break;
            }
        }
    duk_push_boolean(ctx, ok);
    return 1;
}

duk_ret_t native_reset(duk_context *ctx)
{
    // The whole parent is cleared, border included, because intact() expects 0 there. Without it,
    // one stray pixel would be blamed on every later call.
    clear_to_color(guarded.dest_parent, 0);
    (void)ctx;
    return 0;
}

struct DrawHeap {
    duk_context *ctx;
    DrawHeap()
    {
        init_headless_allegro();
        ctx = duk_create_heap_default();
        // Set before register_script_api(), which takes no context argument.
        script_context = ctx;
        register_script_api();
        duk_push_c_function(ctx, native_intact, 0);
        duk_put_global_string(ctx, "intact");
        duk_push_c_function(ctx, native_reset, 0);
        duk_put_global_string(ctx, "reset");
    }
    ~DrawHeap()
    {
        duk_destroy_heap(ctx);
        script_context = nullptr;
    }
    void put(const char *name, BITMAP *b)
    {
        push_bitmap_object(ctx, b);
        duk_put_global_string(ctx, name);
    }
    // Gives the script's result as text, or "error: " and the message if it throws, so one string
    // comparison covers both outcomes. The text belongs to the engine's value stack and is copied
    // into out before the pop releases it.
    std::string eval(const std::string &code)
    {
        std::string out;
        if (duk_peval_string(ctx, code.c_str()) != 0)
            out = std::string("error: ") + duk_safe_to_string(ctx, -1);
        else
            out = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return out;
    }
};

// Calls every function of the table with argument tuples drawn from far-off
// values and stops at the first call after which intact() fails.
const char *const fuzz_script = R"JS(
var far = [-2147483648, -2147483647, -1000000000, -40000, -33000, -1, 0, 1, 7, 8,
           15, 16, 31, 32, 33, 40000, 1000000000, 2147483646, 2147483647];
var seed = 12345;
function pick() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return far[seed % far.length]; }
function run(calls, rounds) {
  for (var r = 0; r < rounds; r++) {
    for (var k = 0; k < calls.length; k++) {
      var c = calls[k];
      var args = [];
      for (var a = 0; a < c.n; a++) args.push(pick());
      reset();
      var t = Date.now();
      c.f.apply(null, c.pre.concat(args));
      if (!intact()) return c.name + "(" + args.join(", ") + ")";
      // A far-off shape must not cost time in proportion to its size.
      if (Date.now() - t > 500) return "slow: " + c.name + "(" + args.join(", ") + ")";
    }
  }
  return "ok";
}
)JS";

BITMAP *filled(int depth, int w, int h, int color)
{
    // A new bitmap has undefined contents, so it is cleared to a known colour before any check
    // relies on it.
    BITMAP *b = create_bitmap_ex(depth, w, h);
    clear_to_color(b, color);
    return b;
}

struct DepthPair {
    int dest, src;
};

void set_up_blending()
{
    // color_map keeps the address of this table after the function returns, so the table has to be
    // static. It is computed once, while the two global settings at the end are made on every
    // call.
    static COLOR_MAP table;
    static PALETTE pal;
    static bool done = false;
    if (!done) {
        for (int i = 0; i < 256; i++)
            pal[i].r = pal[i].g = pal[i].b = i / 4;
        create_trans_table(&table, pal, 128, 128, 128, nullptr);
        done = true;
    }
    // Translucent drawing uses color_map on 8-bit destinations and the blender on the deeper ones,
    // so both are needed for the depths tested here.
    color_map = &table;
    set_trans_blender(0, 0, 0, 128);
}

} // namespace

TEST(DrawingBounds, FarOffArgumentsStayInsideBothBitmaps)
{
    init_headless_allegro();
    set_up_blending();
    // The first five pairs have equal depths, where a copied pixel keeps its value; the other
    // eight make the bitmap functions convert between depths.
    const DepthPair pairs[] = {{8, 8}, {15, 15}, {16, 16}, {24, 24}, {32, 32}, {32, 8}, {16, 8},
                               {15, 32}, {16, 32}, {24, 32}, {8, 32}, {32, 16}, {8, 16}};
    for (const DepthPair &p : pairs) {
        SCOPED_TRACE("dest depth " + std::to_string(p.dest) + ", source depth " + std::to_string(p.src));
        guarded.dest_parent = filled(p.dest, 64, 64, 0);
        // At equal depths the source border holds the poison colour: palette index 77 for 8 bits,
        // a packed colour otherwise. At unequal depths a copied pixel is converted and can't be
        // compared with its source value, so poison becomes -2 and the border is merely filled
        // with another colour.
        guarded.poison = p.src == p.dest ? (p.dest == 8 ? 77 : makecol_depth(p.dest, 250, 10, 130)) : -2;
        guarded.src_parent = filled(p.src, 40, 40, p.src == p.dest ? guarded.poison : makecol_depth(p.src, 1, 2, 3));
        BITMAP *dest = create_sub_bitmap(guarded.dest_parent, border, border, 64 - 2 * border, 64 - 2 * border);
        // The 8 x 8 source has 16 spare pixels on each side of it in the 40 x 40 parent. The
        // values 7, 8 and 31, 32, 33 in the script's list fall on and just past the edges of the
        // source and the 32 x 32 destination.
        BITMAP *src = create_sub_bitmap(guarded.src_parent, 16, 16, 8, 8);
        clear_to_color(src, p.src == 8 ? 3 : makecol_depth(p.src, 200, 100, 50));
        // One pixel in the mask colour makes the masked functions take their skipping path as well
        // as their drawing path.
        putpixel(src, 2, 2, bitmap_mask_color(src));
        {
            // The heap holds objects that wrap dest and src, so this block ends its life before
            // the bitmaps are destroyed below.
            DrawHeap h;
            h.put("d", dest);
            h.put("s", src);
            // The script holds only declarations, whose result is undefined; a syntax error would
            // show up here as an "error: " text.
            ASSERT_EQ(h.eval(fuzz_script), "undefined");
            // In each entry, pre holds the fixed bitmap arguments and n is how many picked numbers
            // follow them. The order in pre matters: DrawBitmap takes the destination first, Blit
            // the source first. PutPixelBatch has an empty pre because its wrapper packs the six
            // numbers into an Int32Array itself.
            const char *table = R"JS(
              var primitives = [
                {name: "PutPixel", f: PutPixel, pre: [d], n: 3},
                {name: "VLine", f: VLine, pre: [d], n: 4},
                {name: "HLine", f: HLine, pre: [d], n: 4},
                {name: "Line", f: Line, pre: [d], n: 5},
                {name: "Rect", f: Rect, pre: [d], n: 5},
                {name: "RectFill", f: RectFill, pre: [d], n: 5},
                {name: "Triangle", f: Triangle, pre: [d], n: 7},
                {name: "FloodFill", f: FloodFill, pre: [d], n: 3},
              ];
              var bitmaps = [
                {name: "DrawBitmap", f: DrawBitmap, pre: [d, s], n: 2},
                {name: "DrawBlendedBitmap", f: DrawBlendedBitmap, pre: [d, s], n: 3},
                {name: "Blit", f: Blit, pre: [s, d], n: 6},
                {name: "MaskedBlit", f: MaskedBlit, pre: [s, d], n: 6},
                {name: "StretchBlit", f: StretchBlit, pre: [s, d], n: 8},
                {name: "MaskedStretchBlit", f: MaskedStretchBlit, pre: [s, d], n: 8},
              ];
              var batch = {name: "PutPixelBatch", pre: [], n: 6, f: function () {
                PutPixelBatch(d, true, new Int32Array(Array.prototype.slice.call(arguments)));
              }};
            )JS";
            ASSERT_EQ(h.eval(table), "undefined");
            for (int mode = 0; mode < 2; mode++) {
                SCOPED_TRACE(mode ? "translucent mode" : "solid mode");
                // The drawing mode is global to the library, so it is switched from here rather
                // than by the script, and put back to solid after the loop for whatever runs next.
                drawing_mode(mode ? DRAW_MODE_TRANS : DRAW_MODE_SOLID, nullptr, 0, 0);
                // Nine entries for 300 rounds make 2700 calls in each mode. The seed starts at the
                // same value in every new heap, so a failing call comes up again on the next run.
                EXPECT_EQ(h.eval("run(primitives.concat([batch]), 300)"), "ok");
                EXPECT_EQ(h.eval("run(bitmaps, 400)"), "ok");
            }
            drawing_mode(DRAW_MODE_SOLID, nullptr, 0, 0);
        }
        // Sub-bitmaps share their parent's pixel memory, so they are destroyed before the parents.
        destroy_bitmap(src);
        destroy_bitmap(dest);
        destroy_bitmap(guarded.src_parent);
        destroy_bitmap(guarded.dest_parent);
    }
}

// Circles, ellipses and arcs, with radii of every size: far-off outlines must
// cost no more than near ones.
TEST(DrawingBounds, CurvesStayInsideTheDestination)
{
    init_headless_allegro();
    set_up_blending();
    for (int depth : {8, 32}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        guarded.dest_parent = filled(depth, 64, 64, 0);
        // No source bitmap takes part, so there is no poison to look for and only the border check
        // matters.
        guarded.poison = -2;
        BITMAP *dest = create_sub_bitmap(guarded.dest_parent, border, border, 32, 32);
        {
            DrawHeap h;
            h.put("d", dest);
            ASSERT_EQ(h.eval(fuzz_script), "undefined");
            // Evaluated after fuzz_script, because pick() reads the global far at each call and
            // this assignment replaces the longer list. An assignment has a value, which would
            // become the script's result, so the closing void 0 makes it undefined as the check
            // expects.
            ASSERT_EQ(h.eval(R"JS(
              far = [-2147483648, -40000, -100, -1, 0, 1, 15, 16, 31, 32, 33, 100, 40000, 2147483647];
              var radii = [0, 1, 5, 16, 40, 100, 3000, 40000, 1000000000, 2147483647, -40000, -2147483648];
              var ri = 0;
              function R() { ri = (ri * 7 + 3) % radii.length; return radii[ri]; }
              var curves = [
                {name: "Circle", pre: [], n: 3, f: function (x, y, c) { Circle(d, x, y, R(), c); }},
                {name: "CircleFill", pre: [], n: 3, f: function (x, y, c) { CircleFill(d, x, y, R(), c); }},
                {name: "Ellipse", pre: [], n: 3, f: function (x, y, c) { Ellipse(d, x, y, R(), R(), c); }},
                {name: "EllipseFill", pre: [], n: 3, f: function (x, y, c) { EllipseFill(d, x, y, R(), R(), c); }},
                {name: "Arc", pre: [], n: 5, f: function (x, y, a, b, c) { Arc(d, x, y, a, b, R(), c); }},
              ];
              void 0;
            )JS"), "undefined");
            EXPECT_EQ(h.eval("run(curves, 200)"), "ok");
        }
        destroy_bitmap(dest);
        destroy_bitmap(guarded.dest_parent);
    }
}
