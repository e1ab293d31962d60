// Shared set-up of the loader fuzz targets: a headless library and a scratch
// file that each input is written to, since the library's loaders read files.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <allegro.h>

inline void fuzz_init_allegro()
{
    static int done = 0;
    if (!done) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_conversion(COLORCONV_TOTAL);
        done = 1;
    }
}

// Writes the input to a per-process file with the given extension; returns its name.
inline const char *fuzz_write_input(const char *extension, const uint8_t *data, size_t size)
{
    static std::string path;
    if (path.empty())
        path = std::string("/tmp/murvane_fuzz_") + std::to_string(getpid()) + "." + extension;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);
    return path.c_str();
}

// Loads the input as a picture and as a font drawn in one, through the checks,
// at a colour depth taken from the input's length so that both the 8-bit and
// the 32-bit conversions run.
inline int fuzz_load_image(const char *extension, const uint8_t *data, size_t size)
{
    fuzz_init_allegro();
    set_color_depth(size % 2 ? 8 : 32);
    const char *path = fuzz_write_input(extension, data, size);
    PALETTE pal;
    memset(pal, 0, sizeof pal);
    BITMAP *bmp = load_bitmap_checked(path, pal);
    if (bmp)
        destroy_bitmap(bmp);
    FONT *font = load_font_checked(path, 0, 0);
    if (font)
        destroy_font(font);
    unlink(path);
    return 0;
}
