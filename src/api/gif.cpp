// GIF animation for scripts: the frames and delays of a GIF held in a plain
// buffer, and recording what the script draws as an animated GIF file.
#include <climits>
#include <cstdlib>

#include "api/api.h"
#include "codecs/gif_capture.h"
#include "media/gif_frames.h"
#include "media/pixels.h"

namespace {

// A capture record. The capture comes first, so the handle that scripts hold
// (the capture's address) is the node's address too.
struct OpenCapture {
    GifCapture capture;
    OpenCapture *next;
    uint32_t heap;   // the heap whose script was given the handle
};

// Captures handed out and not yet ended. A capture left open when the heap
// goes stays here, unfinished, until the process ends; only its own heap's
// handle can reach it.
OpenCapture *open_captures;

// Ended captures of the heap `ended_heap`. Their memory is kept while that
// heap lives, so that no later capture gets the address of an ended one and a
// script still holding an ended handle can never reach another capture. A
// record is about 1 KB; the encoder's own buffers are released at the end.
OpenCapture *ended_captures;
uint32_t ended_heap;

uint32_t heaps_numbered;
const char HEAP_NUMBER_KEY[] = "gifCaptureHeap";

// The number of the running heap, kept in its stash: a heap made by a restart
// has none yet and gets the next one. Called before anything is allocated
// (it may raise when the engine runs out of memory).
uint32_t current_heap(duk_context *ctx)
{
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, HEAP_NUMBER_KEY);
    uint32_t number = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    if (number == 0) {
        number = ++heaps_numbered;
        duk_push_uint(ctx, number);
        duk_put_prop_string(ctx, -2, HEAP_NUMBER_KEY);
    }
    duk_pop(ctx);
    return number;
}

// Ended records of a heap that is gone: no script value holds their handles.
void release_ended_captures(uint32_t heap)
{
    if (ended_heap == heap)
        return;
    while (ended_captures) {
        OpenCapture *next = ended_captures->next;
        free(ended_captures);
        ended_captures = next;
    }
    ended_heap = heap;
}

// The open capture of this heap whose address a script passed, or null. The
// script's pointer is only compared, never followed.
OpenCapture *find_open_capture(void *handle, uint32_t heap)
{
    if (!handle)
        return nullptr;
    for (OpenCapture *node = open_captures; node; node = node->next)
        if (&node->capture == handle && node->heap == heap)
            return node;
    return nullptr;
}

void forget_open_capture(OpenCapture *gone)
{
    for (OpenCapture **link = &open_captures; *link; link = &(*link)->next)
        if (*link == gone) {
            *link = gone->next;
            return;
        }
}

int option_int(duk_context *ctx, const char *name)
{
    duk_get_prop_string(ctx, 1, name);
    int v = duk_get_int(ctx, -1);
    duk_pop(ctx);
    return v;
}

// The plain buffer at idx as a GIF stream, or null. A size beyond what the
// decoder addresses is cut to its limit, so nothing past the buffer is read.
const uint8_t *gif_data(duk_context *ctx, duk_idx_t idx, int *size)
{
    duk_size_t len = 0;
    void *data = duk_get_buffer(ctx, idx, &len);
    *size = len > INT_MAX ? INT_MAX : static_cast<int>(len);
    return data && len > 0 ? static_cast<const uint8_t *>(data) : nullptr;
}

} // namespace

duk_ret_t js_GifCapStart(duk_context *ctx)
{
    const char *filename = get_whole_string(ctx, 0);
    // Every option is read (any may raise) before anything is made.
    GifCaptureOptions options{};
    options.width = static_cast<int16_t>(option_int(ctx, "width"));
    options.height = static_cast<int16_t>(option_int(ctx, "height"));
    options.repeat = static_cast<int16_t>(option_int(ctx, "repeat"));
    options.num_colors = option_int(ctx, "numColors");
    options.fps = option_int(ctx, "fps");
    duk_get_prop_string(ctx, 1, "dither");
    options.dither = duk_to_boolean(ctx, -1) ? 1 : 0;
    duk_pop(ctx);
    options.palette = nullptr;
    options.palette_hook = nullptr;
    // Follows the library's 32-bit layout, so colours come out right whatever
    // the display; the same as swapping bytes 0 and 2 on a 32-bit display.
    options.pixel_hook = library_pixels_to_rgb;

    if (!filename) {
        duk_push_null(ctx);
        return 1;
    }
    uint32_t heap = current_heap(ctx);
    release_ended_captures(heap);
    OpenCapture *node = static_cast<OpenCapture *>(calloc(1, sizeof(OpenCapture)));
    if (!node) {
        duk_push_null(ctx);
        return 1;
    }
    if (gif_capture_start(&node->capture, filename, options) != 0) {
        free(node);
        duk_push_null(ctx);
        return 1;
    }
    node->heap = heap;
    node->next = open_captures;
    open_captures = node;
    duk_push_pointer(ctx, &node->capture);
    return 1;
}

duk_ret_t js_GifCapFrame(duk_context *ctx)
{
    void *handle = duk_get_pointer(ctx, 0);
    BITMAP *bmp = get_bitmap_ptr(ctx, 1);
    OpenCapture *node = find_open_capture(handle, current_heap(ctx));
    if (!node || !bmp)
        return 0;
    GifCapture *cap = &node->capture;
    if (bitmap_color_depth(bmp) != 32 || bmp->w != cap->encoder.width || bmp->h != cap->encoder.height)
        return 0;
    // The encoder takes one run of width x height pixels, and only reads it:
    // the bitmap keeps its colours.
    const size_t row_bytes = 4 * static_cast<size_t>(bmp->w);
    for (int y = 1; y < bmp->h; ++y)
        if (bmp->line[y] != bmp->line[0] + y * row_bytes)
            return 0;
    gif_capture_frame(cap, bmp->line[0]);
    return 0;
}

duk_ret_t js_GifCapEnd(duk_context *ctx)
{
    OpenCapture *node = find_open_capture(duk_get_pointer(ctx, 0), current_heap(ctx));
    if (!node)
        return 0;
    gif_capture_end(&node->capture);
    forget_open_capture(node);
    // The list is this heap's already: its GifCapStart released the others.
    node->next = ended_captures;
    ended_captures = node;
    return 0;
}

duk_ret_t js_DrawGifFrame(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    int size = 0;
    const uint8_t *data = gif_data(ctx, 1, &size);
    int frame = duk_get_int(ctx, 2);
    if (bmp && data)
        draw_gif_frame(data, size, frame, bmp);
    return 0;
}

duk_ret_t js_GetGifDelays(duk_context *ctx)
{
    int size = 0;
    const uint8_t *data = gif_data(ctx, 0, &size);
    if (!data) {
        duk_push_null(ctx);
        return 1;
    }
    // Decoded before the array is made: nothing runs in the engine meanwhile.
    int delays[GIF_DELAY_TABLE_SIZE];
    int count = gif_frame_delays(data, size, delays);
    if (count > GIF_DELAY_TABLE_SIZE)
        count = GIF_DELAY_TABLE_SIZE;
    duk_idx_t array = duk_push_array(ctx);
    for (int i = 0; i < count; ++i) {
        duk_push_int(ctx, delays[i]);
        duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
    }
    return 1;
}
