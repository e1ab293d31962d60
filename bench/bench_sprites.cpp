// Sprite and tile drawing speed: sprites per second through DrawSpriteBatch,
// through one DrawSprite call per sprite and through a native loop calling
// the same library routine, and tiles per second of a full-screen tile layer
// against the same native loop; each script path is printed as its time
// relative to the native loop (1.00 = no overhead); and the time of one tile
// layer call whose rows reach far below the screen, where nothing can be
// drawn. Headless: memory bitmaps only, 32-bit, a 320 x 200 screen and
// 16 x 16 frames.
#include <chrono>
#include <cstdio>
#include <cstring>

#include <allegro.h>

#include "api/api.h"
#include "bench_support.h"
#include "api/sprites.h"
#include "host.h"

namespace {

const int VIEW_W = 320, VIEW_H = 200, TILE = 16, FRAMES = 16;

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Calls per second of fn over at least min_s seconds.
template <class F> double rate(F fn, double min_s = 0.15)
{
    long calls = 0;
    double t0 = now_s(), t;
    do {
        fn();
        calls++;
        t = now_s();
    } while (t - t0 < min_s);
    return calls / (t - t0);
}

// The best rate of each of two functions over rounds taken in turn, so that
// a busy moment of the machine weighs on both alike.
template <class F, class G> void best_rates(F a, G b, double *ra, double *rb, int rounds = 7)
{
    a();
    b();
    *ra = *rb = 0;
    for (int i = 0; i < rounds; i++) {
        double x = rate(a), y = rate(b);
        if (x > *ra) *ra = x;
        if (y > *rb) *rb = y;
    }
}


} // namespace

int main()
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    BITMAP *dest = create_bitmap(VIEW_W, VIEW_H);
    BITMAP *sheet_bmp = create_bitmap(TILE * FRAMES, TILE);
    // Frames with transparent corners, so every draw takes the masked path.
    clear_to_color(sheet_bmp, bitmap_mask_color(sheet_bmp));
    for (int k = 0; k < FRAMES; k++)
        circlefill(sheet_bmp, k * TILE + TILE / 2, TILE / 2, TILE / 2 - 1, makecol(16 * k, 255 - 16 * k, 128));
    SpriteSheet *native_sheet = create_sprite_sheet(sheet_bmp, TILE, TILE);

    script_context = duk_create_heap_default();
    duk_context *ctx = script_context;
    register_script_api();
    push_bitmap_object(ctx, dest);
    duk_put_global_string(ctx, "screen");
    push_bitmap_object(ctx, sheet_bmp);
    duk_put_global_string(ctx, "sheetBitmap");
    eval_or_die(ctx,
                "var sheet = CreateSpriteSheet(sheetBitmap, 16, 16), recs, n = 0;"
                "function batch() { DrawSpriteBatch(screen, sheet, 0, recs); }"
                "function single() { for (var i = 0; i < 3 * n; i += 3) DrawSprite(screen, sheet, recs[i], recs[i + 1], recs[i + 2]); }"
                "var layer = {data: new Int16Array(20 * 13), width: 20, height: 13};"
                "for (var k = 0; k < 20 * 13; k++) layer.data[k] = k % 16;"
                "function tiles() { DrawTileLayer(screen, layer, sheet, 0, 0, 0, 20, 13, 0, 0); }"
                // Width 0: every row of a column is cell 0, for 2^31 - 1 rows.
                "var far = {data: new Int16Array(1), width: 0, height: 1};"
                "function farRows() { DrawTileLayer(screen, far, sheet, 0, 0, 0, 2, 2147483647, 0, 0); }");

    printf("sprites/frame  native sprites/s  DrawSpriteBatch  DrawSprite   (time relative to native)\n");
    const int counts[] = {100, 1000, 10000};
    for (int n : counts) {
        char code[96];
        snprintf(code, sizeof code, "n = %d; recs = new Int32Array(3 * n);", n);
        eval_or_die(ctx, code);
        duk_get_global_string(ctx, "recs");
        duk_size_t bytes = 0;
        int32_t *recs = static_cast<int32_t *>(duk_get_buffer_data(ctx, -1, &bytes));
        duk_pop(ctx);   // the global keeps it
        uint32_t seed = 12345;
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            recs[3 * i] = (int)((seed >> 8) % (VIEW_W + TILE)) - TILE;
            seed = seed * 1103515245u + 12345u;
            recs[3 * i + 1] = (int)((seed >> 8) % (VIEW_H + TILE)) - TILE;
            seed = seed * 1103515245u + 12345u;
            recs[3 * i + 2] = (int)((seed >> 8) % FRAMES);
        }
        auto native_loop = [&] {
            for (int i = 0; i < 3 * n; i += 3)
                draw_sprite(dest, native_sheet->frames[recs[i + 2]], recs[i], recs[i + 1]);
        };
        double native, batch, native2, single;
        best_rates(native_loop, [&] { call_global(ctx, "batch"); }, &native, &batch);
        best_rates(native_loop, [&] { call_global(ctx, "single"); }, &native2, &single);
        if (native2 > native)
            native = native2;
        printf("%13d  %16.0f  %15.2f  %10.2f\n", n, native * n, native / batch, native / single);
    }

    const int cols = VIEW_W / TILE, rows = (VIEW_H + TILE - 1) / TILE;
    double native_tiles, layer;
    best_rates([&] {
        for (int c = 0; c < cols; c++)
            for (int r = 0; r < rows; r++)
                draw_sprite(dest, native_sheet->frames[(r * cols + c) % FRAMES], c * TILE, r * TILE);
    }, [&] { call_global(ctx, "tiles"); }, &native_tiles, &layer);
    printf("\nfull-screen tile layer (%d x %d tiles of %d x %d): native %.0f tiles/s, "
           "DrawTileLayer %.0f tiles/s, %.2f relative to native\n",
           cols, rows, TILE, TILE, native_tiles * cols * rows, layer * cols * rows, native_tiles / layer);

    // One call can take seconds here, so it is timed once, not over rounds.
    double t0 = now_s();
    call_global(ctx, "farRows");
    printf("far-rows tile layer (width 0, 2 x 2147483647 cells, 13 rows on screen): %.3f ms per call\n",
           (now_s() - t0) * 1000);

    duk_destroy_heap(ctx);
    destroy_sprite_sheet(native_sheet);
    destroy_bitmap(sheet_bmp);
    destroy_bitmap(dest);
    return 0;
}
