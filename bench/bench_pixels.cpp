// Pixel batches: pixels per second through PutPixelBatch (point records and
// run records), through one PutPixel call per pixel, and through a native
// loop calling the library's putpixel; each script path is printed as its
// time relative to the native loop (1.00 = no overhead). Headless: a 32-bit
// 320 x 200 memory bitmap, every pixel put once per pass.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <allegro.h>

#include "api/api.h"
#include "bench_support.h"
#include "host.h"

namespace {

const int W = 320, H = 200;

double now_s()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Passes per second of fn over at least min_s seconds.
template <class F> double rate(F fn, double min_s = 0.2)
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


} // namespace

int main()
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    BITMAP *bmp = create_bitmap(W, H);
    script_context = duk_create_heap_default();
    duk_context *ctx = script_context;
    register_script_api();
    push_bitmap_object(ctx, bmp);
    duk_put_global_string(ctx, "b");
    eval_or_die(ctx, R"JS(
        var W = 320, H = 200, N = W * H;
        var points = new Int32Array(N * 3), runs = new Int32Array(H * (3 + W));
        for (var i = 0; i < N; i++) {
            points[i * 3] = i % W; points[i * 3 + 1] = (i / W) | 0; points[i * 3 + 2] = i * 2654435761 | 0;
        }
        for (var y = 0, k = 0; y < H; y++) {
            runs[k++] = 0; runs[k++] = y; runs[k++] = W;
            for (var x = 0; x < W; x++) runs[k++] = (y * W + x) * 2654435761 | 0;
        }
        function batchPoints() { PutPixelBatch(b, false, points); }
        function batchRuns() { PutPixelBatch(b, true, runs); }
        function pixelLoop() {
            for (var i = 0; i < points.length; i += 3) PutPixel(b, points[i], points[i + 1], points[i + 2]);
        }
    )JS");

    auto native = [&] {
        for (int i = 0; i < W * H; i++)
            putpixel(bmp, i % W, i / W, (int)(i * 2654435761u));
    };
    struct Path {
        const char *name;
        double rate;
    } paths[] = {{"PutPixelBatch, point records", 0}, {"PutPixelBatch, run records", 0},
                 {"PutPixel per pixel", 0}};
    double native_rate = 0;
    // Best of interleaved rounds, so a busy moment weighs on every path alike.
    for (int round = 0; round < 5; round++) {
        double r = rate(native);
        if (r > native_rate) native_rate = r;
        const char *fns[] = {"batchPoints", "batchRuns", "pixelLoop"};
        for (int p = 0; p < 3; p++) {
            double x = rate([&] { call_global(ctx, fns[p]); });
            if (x > paths[p].rate) paths[p].rate = x;
        }
    }
    const double pixels = (double)W * H;
    printf("%-32s %14s %10s\n", "path", "pixels/s", "vs native");
    printf("%-32s %14.0f %10.2f\n", "native putpixel loop", native_rate * pixels, 1.0);
    for (const Path &p : paths)
        printf("%-32s %14.0f %10.2f\n", p.name, p.rate * pixels, native_rate / p.rate);
    duk_destroy_heap(ctx);
    destroy_bitmap(bmp);
    return 0;
}
