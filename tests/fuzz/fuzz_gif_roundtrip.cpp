// libFuzzer target for the GIF encoder and decoder together: any picture
// (size, colour count, dithering and pixels from the input) is encoded, and
// decoding the file must give back exactly the indices the encoder chose.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "codecs/gif_decode.h"
#include "codecs/gif_encode.h"

namespace {

struct Check {
    const std::vector<uint8_t> *want;
    int frames;
    bool same;
};

int compare(void *context, const GifFrame *f)
{
    Check *c = static_cast<Check *>(context);
    size_t n = static_cast<size_t>(f->frame_w) * f->frame_h;
    if (c->frames == 0)
        c->same = n == c->want->size() && memcmp(f->pixels, c->want->data(), n) == 0;
    ++c->frames;
    return 0;
}

std::string scratch_file()
{
    return "/tmp/fuzz-gif-roundtrip-" + std::to_string(getpid()) + ".gif";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    int w = 1 + data[0] % 96;
    int colours = 2 + data[1] % 255;
    bool dither = data[2] & 1;
    bool compute = data[2] & 2;
    data += 3;
    size -= 3;
    int npix = static_cast<int>(size / 3);
    if (npix < 1)
        return 0;
    int h = (npix + w - 1) / w;
    if (h > 200)
        h = 200;
    std::vector<uint8_t> px(4 * static_cast<size_t>(w) * h, 0);
    for (int i = 0; i < w * h && i < npix; ++i)
        memcpy(&px[4 * i], data + 3 * i, 3);

    std::string path = scratch_file();
    GifEncoder enc;
    if (gif_encoder_open(&enc, path.c_str(), static_cast<int16_t>(w), static_cast<int16_t>(h), 0, colours) != 0)
        __builtin_trap();
    if (!compute) // a palette of the owner's: the first colours of the input
        for (int i = 0; i < 3 * 256 && i < static_cast<int>(size); ++i)
            enc.palette[i] = data[i];
    enc.dither = dither;
    std::vector<uint8_t> before = px;
    if (gif_encode_frame(&enc, px.data(), 1, compute) != 0)
        __builtin_trap();
    std::vector<uint8_t> indices(enc.indices, enc.indices + static_cast<size_t>(w) * h);
    gif_encoder_close(&enc);
    if (px != before) // the caller's pixels are only read
        __builtin_trap();

    FILE *f = fopen(path.c_str(), "rb");
    std::vector<uint8_t> file;
    if (f) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            file.insert(file.end(), buf, buf + n);
        fclose(f);
    }
    remove(path.c_str());
    Check c{&indices, 0, false};
    int r = gif_decode(file.data(), static_cast<int>(file.size()), compare, &c, 0);
    if (r != 1 || c.frames != 1 || !c.same)
        __builtin_trap();
    return 0;
}
