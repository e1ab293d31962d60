// The WAV and VOC checks and the library's loader behind them: nothing that
// loads holds more data than the file, and nothing leaks.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <allegro.h>

#include "media/file_checks_sample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int initialised = 0;
    if (!initialised) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        initialised = 1;
    }
    if (size < 1)
        return 0;
    // First input byte: even for a WAV file, odd for a VOC file.
    std::string path = "/tmp/murvane_fuzz_sample_" + std::to_string(getpid()) + (data[0] & 1 ? ".voc" : ".wav");
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (size > 1 && fwrite(data + 1, 1, size - 1, f) != size - 1))
        abort();
    fclose(f);
    SAMPLE *s = load_sample_checked(path.c_str());
    if (s) {
        size_t bytes = s->len * (s->bits == 8 ? 1 : 2) * (s->stereo ? 2 : 1);
        if (bytes > size)
            abort();
        destroy_sample(s);
    }
    unlink(path.c_str());
    return 0;
}
