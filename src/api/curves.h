// Circles, ellipses and arcs whose radii are too large for the library's own
// drawers: the same pixels as the library's walks along the outline, found
// row by row in wide arithmetic for the rows of the clipping rectangle only.
#pragma once

#include <allegro.h>

// 1 when the library's ellipse code keeps its int products in range for
// these radii (it computes squares times diameters in int).
int ellipse_radii_in_library_range(int rx, int ry);
// The same for the library's arc, which squares the radius in int.
int arc_radius_in_library_range(int r);

void wide_circle(BITMAP *bmp, int x, int y, int r, int color);
void wide_circlefill(BITMAP *bmp, int x, int y, int r, int color);
void wide_ellipse(BITMAP *bmp, int x, int y, int rx, int ry, int color);
void wide_ellipsefill(BITMAP *bmp, int x, int y, int rx, int ry, int color);
void wide_arc(BITMAP *bmp, int x, int y, fixed ang1, fixed ang2, int r, int color);
