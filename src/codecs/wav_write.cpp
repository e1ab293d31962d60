// WAV writer: the 44-byte header of a PCM RIFF WAVE file and the sample
// values, 8-bit values as stored and 16-bit values turned signed.
#include "codecs/wav_write.h"

#include <cstring>

namespace {

void put_u16(uint8_t *p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

int channels_of(const WavSample *s)
{
    return s->stereo ? 2 : 1;
}

int file_sink(void *user, const void *bytes, size_t count)
{
    return fwrite(bytes, 1, count, static_cast<FILE *>(user)) == count ? 0 : 1;
}

} // namespace

int wav_data_size(const WavSample *s, uint32_t *size)
{
    // Only the two widths the sound library keeps have a header that tells
    // the bytes which follow it.
    if (s->bits != 8 && s->bits != 16)
        return 1;
    uint64_t block = static_cast<uint64_t>(s->bits / 8) * channels_of(s);
    // Checked before multiplying so that the product cannot wrap; the RIFF
    // size adds 36.
    if (s->len > (UINT64_C(0xffffffff) - 36) / block)
        return 1;
    *size = static_cast<uint32_t>(s->len * block);
    return 0;
}

int wav_write(const WavSample *s, WavSink sink, void *user)
{
    uint32_t data_size;
    if (wav_data_size(s, &data_size) != 0)
        return 1;
    int channels = channels_of(s);
    unsigned block = static_cast<unsigned>(s->bits / 8 * channels);

    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    put_u32(h + 4, data_size + 36);
    memcpy(h + 8, "WAVE", 4);
    memcpy(h + 12, "fmt ", 4);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, static_cast<unsigned>(channels));
    put_u32(h + 24, static_cast<uint32_t>(s->freq));
    put_u32(h + 28, static_cast<uint32_t>(s->freq) * block);
    put_u16(h + 32, block);
    put_u16(h + 34, static_cast<unsigned>(s->bits));
    memcpy(h + 36, "data", 4);
    put_u32(h + 40, data_size);
    int failed = sink(user, h, sizeof h) != 0;

    if (s->bits == 8) {
        if (data_size)
            failed |= sink(user, s->data, data_size) != 0;
        return failed;
    }
    const uint16_t *in = static_cast<const uint16_t *>(s->data);
    size_t values = static_cast<size_t>(s->len) * channels;
    uint8_t chunk[4096];
    size_t used = 0;
    for (size_t i = 0; i < values; i++) {
        put_u16(chunk + used, in[i] ^ 0x8000u);
        used += 2;
        if (used == sizeof chunk) {
            failed |= sink(user, chunk, used) != 0;
            used = 0;
        }
    }
    if (used)
        failed |= sink(user, chunk, used) != 0;
    return failed;
}

int wav_write_file(const WavSample *s, FILE *file)
{
    return wav_write(s, file_sink, file);
}
