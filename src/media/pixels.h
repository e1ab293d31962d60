// Pixel byte order shared by the PNG and GIF file types and GIF capture,
// plus conversions that follow the library's 32-bit layout.
#pragma once

#include <cstdint>

// For each whole 32-bit pixel of `count` bytes, exchanges bytes 0 and 2 and
// zeroes byte 3. Trailing bytes, and counts below 4, are left alone.
void swap_pixels_to_rgb(uint8_t *pixels, int count);

// Allegro's 32-bit layout is not fixed: red sits in bits 16-23 with a 32-bit
// X11 display, in bits 0-7 with no display or a display of another depth.
// These convert by the library's current shifts (_rgb_*_shift_32), so they
// are right whatever the layout, and reduce to swap_pixels_to_rgb where the
// layout is red in bits 16-23 (a 32-bit display).

// Library 32-bit pixels become red, green, blue, 0, in place.
void library_pixels_to_rgb(uint8_t *pixels, int count);
