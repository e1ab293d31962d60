// The console's ring of text lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host.h"
#include "test_support.h"

namespace {

struct Ring {
    ConsoleBuffer cb{};
    Ring(int columns, int rows)
    {
        cb.columns = columns;
        cb.rows = rows;
        console_init(&cb);
    }
    ~Ring() { free(cb.text); }
    std::string line(int r) const { return std::string(cb.text + r * cb.columns, cb.columns); }
    void put(const char *s) { console_put_line(&cb, s); }
};

} // namespace

TEST(ConsoleRing, LinesWrapAndLineFeedsBreak)
{
    Ring r(4, 3);
    r.put("abcdef");          // longer than a line: continues on the next
    EXPECT_EQ(r.line(0), "abcd");
    EXPECT_EQ(r.line(1), "ef  ");
    EXPECT_EQ(r.cb.cursor, 8);
    r.put("x\ty\x80z");       // control and high bytes are dropped
    EXPECT_EQ(r.line(2), "xyz ");
    EXPECT_EQ(r.cb.cursor, 0);  // wrapped to the first line
}

TEST(ConsoleRing, ExactWidthLeavesAnEmptyLine)
{
    Ring r(4, 4);
    r.put("abcd");
    EXPECT_EQ(r.cb.cursor, 8);
    EXPECT_EQ(r.line(1), "    ");
}

TEST(ConsoleRing, OldLineIsBlankedWhenWrittenAgain)
{
    Ring r(3, 2);
    r.put("aa");
    r.put("bb");
    EXPECT_EQ(r.cb.cursor, 0);
    EXPECT_EQ(r.line(0), "aa ");     // kept until a byte goes into it
    console_put_char(&r.cb, 'c');
    EXPECT_EQ(r.line(0), "c  ");
}

namespace {

// Whether any pixel of the 8-pixel text line whose top is y holds the text colour.
bool line_has_text(BITMAP *bmp, int y)
{
    for (int yy = y; yy < y + 8; yy++)
        for (int x = 0; x < bmp->w; x++)
            if (getpixel(bmp, x, yy) == 255)
                return true;
    return false;
}

} // namespace

TEST(ConsoleDraw, InputLineIsDrawnByItsLengthNotItsBuffer)
{
    init_headless_allegro();
    Ring r(6, 4);
    r.cb.fgcolor = 255;
    r.cb.bgcolor = 0;
    BITMAP *bmp = create_bitmap_ex(8, 6 * 8, 16);
    ASSERT_NE(bmp, nullptr);
    for (char c : std::string("1+1"))
        EXPECT_EQ(console_input_key(r.cb.input, &r.cb.input_len, c), nullptr);
    console_draw(bmp, &r.cb, 0, 16);
    EXPECT_TRUE(line_has_text(bmp, 8));   // the input shows as the bottom line

    const char *line = console_input_key(r.cb.input, &r.cb.input_len, 13);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "1+1");
    EXPECT_EQ(r.cb.input_len, 0);
    console_put_char(&r.cb, '>');
    r.put(line);                          // the echo, as the console makes it
    clear_bitmap(bmp);
    console_draw(bmp, &r.cb, 0, 16);
    // The buffer still holds the completed line, but the input is empty: the
    // bottom line is the cursor's own (blank) line and the echo stands above.
    EXPECT_FALSE(line_has_text(bmp, 8));
    EXPECT_TRUE(line_has_text(bmp, 0));
    EXPECT_EQ(r.cb.cursor, 6);            // drawing leaves the ring as it was
    EXPECT_EQ(r.line(0), ">1+1  ");
    destroy_bitmap(bmp);
}
