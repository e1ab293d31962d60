// Drawing that is no geometric primitive but goes through library code that
// follows the drawing mode: the background box of text in an image font, the
// pixels of GIF frames. Such drawing is always solid: the translucent mode
// would blend it, and with no blender or colour map selected yet the library
// would call through a null pointer.
#pragma once

#include <allegro.h>
#include <allegro/internal/aintern.h>

// Solid drawing for the guard's lifetime, the script's mode put back at its
// end; costs a comparison when the mode is solid already. No engine call may
// run inside one: an engine error unwinds by longjmp, past the restore.
class SolidDrawing {
public:
    SolidDrawing() : saved_(_drawing_mode)
    {
        if (saved_ != DRAW_MODE_SOLID)
            select(DRAW_MODE_SOLID);
    }
    ~SolidDrawing()
    {
        if (saved_ != DRAW_MODE_SOLID)
            select(saved_);
    }
    SolidDrawing(const SolidDrawing &) = delete;
    SolidDrawing &operator=(const SolidDrawing &) = delete;

private:
    // Only the mode changes: the pattern and its anchors stay as they were.
    static void select(int mode)
    {
        drawing_mode(mode, _drawing_pattern, _drawing_x_anchor, _drawing_y_anchor);
    }
    int saved_;
};
