// Sprite sheet records: the frame grid, and releasing frames after their
// parent (the order in which heap destruction may finalize the two objects).
#include <gtest/gtest.h>

#include "api/sprites.h"
#include "test_support.h"

TEST(SpriteSheet, FramesCutRowByRowWithPartialTilesDropped)
{
    init_headless_allegro();
    BITMAP *parent = create_bitmap_ex(32, 100, 70);
    ASSERT_NE(parent, nullptr);
    SpriteSheet *sheet = create_sprite_sheet(parent, 32, 32);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->columns, 3);
    EXPECT_EQ(sheet->rows, 2);
    ASSERT_EQ(sheet->count, 6);
    for (int i = 0; i < sheet->count; i++) {
        BITMAP *f = sheet->frames[i];
        EXPECT_TRUE(is_sub_bitmap(f));
        EXPECT_EQ(f->w, 32);
        EXPECT_EQ(f->h, 32);
        // A frame's first pixel is the parent's pixel at its grid place.
        EXPECT_EQ(f->line[0], parent->line[32 * (i / 3)] + 4 * 32 * (i % 3)) << i;
    }
    // The frames own no pixels: releasing them after the parent reads nothing
    // of it (the sanitizer build would report a read of freed memory).
    destroy_bitmap(parent);
    destroy_sprite_sheet(sheet);
}

TEST(SpriteSheet, TileLargerThanTheBitmapGivesNoFrames)
{
    init_headless_allegro();
    BITMAP *parent = create_bitmap_ex(8, 32, 32);
    SpriteSheet *sheet = create_sprite_sheet(parent, 64, 16);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->count, 0);
    destroy_sprite_sheet(sheet);
    destroy_sprite_sheet(nullptr);
    destroy_bitmap(parent);
}
