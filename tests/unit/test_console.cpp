// The console's ring of text lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host.h"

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
