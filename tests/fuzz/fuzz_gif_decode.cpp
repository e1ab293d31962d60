// libFuzzer target for the GIF decoder: any input, two skips,
// and a callback that reads every byte the record promises.
#include <cstddef>
#include <cstdint>

#include "codecs/gif_decode.h"

namespace {

int read_frame(void *context, const GifFrame *f)
{
    unsigned *sum = static_cast<unsigned *>(context);
    size_t n = static_cast<size_t>(f->frame_w) * static_cast<size_t>(f->frame_h);
    // Every byte up to a bound, then the last one: a huge frame of little
    // data would otherwise cost a pass over hundreds of megabytes per run.
    size_t head = n < (1u << 16) ? n : (1u << 16);
    for (size_t i = 0; i < head; ++i)
        *sum += f->pixels[i];
    if (n > 0)
        *sum += f->pixels[n - 1];
    for (int i = 0; i < 3 * f->palette_size; ++i)
        *sum += f->palette[i];
    if (f->transparent_index >= 256 || f->background_index >= 256 || f->palette_size > 256)
        __builtin_trap();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x7fffffff)
        return 0;
    unsigned sum = 0;
    int n = static_cast<int>(size);
    gif_decode(data, n, read_frame, &sum, 0);
    gif_decode(data, n, read_frame, &sum, 1 + static_cast<int>(size % 3));
    return static_cast<int>(sum & 0);
}
