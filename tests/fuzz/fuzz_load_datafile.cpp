// The data-file walk and load_datafile behind it, compressed files included.
#include "media/file_checks.h"
#include "fuzz_loader_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_init_allegro();
    set_color_depth(size % 2 ? 8 : 32);
    const char *path = fuzz_write_input("dat", data, size);
    DATAFILE *d = load_datafile_checked(path);
    if (d)
        unload_datafile(d);
    FONT *font = load_font_checked(path, 0, 0);
    if (font)
        destroy_font(font);
    unlink(path);
    return 0;
}
