// Shared set-up for unit tests that need the graphics library without a display.
#pragma once

#include <allegro.h>

// Installs Allegro with no system driver (no display, no timers) once per process.
inline void init_headless_allegro()
{
    static bool done = false;
    if (!done) {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        done = true;
    }
}
