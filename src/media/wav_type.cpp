// WAV files from the sound library's samples: the pure writer feeding the
// library's packfile output.
#include "media/wav_type.h"

#include "codecs/wav_write.h"

namespace {

int packfile_sink(void *user, const void *bytes, size_t count)
{
    long n = static_cast<long>(count);
    return pack_fwrite(bytes, n, static_cast<PACKFILE *>(user)) == n ? 0 : 1;
}

} // namespace

int save_wav(const char *filename, SAMPLE *spl)
{
    WavSample s;
    s.bits = spl->bits;
    s.stereo = spl->stereo;
    s.freq = spl->freq;
    s.len = spl->len;
    s.data = spl->data;
    uint32_t size;
    if (wav_data_size(&s, &size) != 0)
        return 0;
    PACKFILE *f = pack_fopen(filename, F_WRITE);
    if (!f)
        return 0;
    int failed = wav_write(&s, packfile_sink, f);
    failed |= pack_fclose(f) != 0;
    return failed ? 0 : 1;
}
