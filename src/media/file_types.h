// The "gif" and "png" bitmap file types that start-up registers with Allegro.
#pragma once

void register_gif_type();
void register_png_type();
