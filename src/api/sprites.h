// Sprite sheets: a bitmap cut into a grid of equal frames, and the one
// routine that draws a bitmap flipped, turned and scaled.
#pragma once

#include <cstdint>

#include <allegro.h>

struct SpriteSheet {
    BITMAP *parent;    // not owned: its own bitmap object owns it
    BITMAP **frames;   // count sub-bitmaps of parent, row by row
    int32_t tile_w;
    int32_t tile_h;
    int32_t columns;
    int32_t rows;
    int32_t count;
};

// Null when memory runs out. tile_w and tile_h are at least 1.
SpriteSheet *create_sprite_sheet(BITMAP *parent, int tile_w, int tile_h);
void destroy_sprite_sheet(SpriteSheet *sheet);

// Angle and scale are 16.16 fixed point; both 0 draws untransformed with the
// top-left corner at (x, y). Depth pairs the library cannot draw, and
// positions beyond its 16.16 arithmetic, draw nothing.
void draw_sprite_transformed(BITMAP *dest, BITMAP *sprite, int x, int y,
                             int flip, int32_t angle, int32_t scale);

// Both expect 0 <= index < sheet->count.
void draw_sheet_frame(BITMAP *dest, SpriteSheet *sheet, int x, int y, int index,
                      int flip, int32_t angle, int32_t scale);
void draw_sheet_frame_blended(BITMAP *dest, SpriteSheet *sheet, int x, int y, int index,
                              int level);
