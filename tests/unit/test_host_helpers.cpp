// Pure helpers of the runtime host: tick period, sleep re-tuning, the embedded
// configuration block, the presentation placement and the key-name table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host.h"

// Checks the host's small calculations against tables of inputs and expected results, most of them
// chosen at a rounding step, a limit or a fallback. The tests don't depend on each other; the one
// for key names fills the global key_names table itself before it looks anything up.
TEST(TickPeriod, RoundsToNearestMillisecondHalvesUp)
{
    // The period is 1000 / rate, rounded: 16 gives 62.5 and so 63, 2000 gives 0.5 and so 1, but
    // 2001 falls just short of a half and gives 0. Callers can therefore get a period of zero.
    const struct { int rate, ms; } cases[] = {
        {60, 17}, {50, 20}, {30, 33}, {70, 14}, {16, 63}, {1, 1000},
        {2000, 1}, {2001, 0}, {5000, 0}, {3, 333}, {7, 143},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tick_period_ms(c.rate), c.ms) << "rate " << c.rate;
}

TEST(RetuneSleep, ExtendedPrecisionExamples)
{
    // The rows with a nonzero fps follow t + 1000 / rate - 1000 / fps with the fraction dropped:
    // 60, 100, 17 is 17 + 16.67 - 10 = 23.67, so 23. For 30, 30, 5 exact arithmetic would give 5,
    // yet 4 is expected, so the order and precision of the floating-point steps are part of the
    // result. An fps of 0 must give 0.
    const struct { int rate, fps, t, want; } cases[] = {
        {60, 60, 17, 17}, {60, 59, 17, 16}, {60, 100, 17, 23}, {60, 120, 0, 8},
        {60, 30, 17, 0}, {30, 30, 5, 4}, {60, 0, 17, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(retune_tick_ms(c.rate, c.fps, c.t), c.want)
            << c.rate << ", " << c.fps << ", " << c.t;
}

TEST(RetuneSleep, ProductWrapsAsUnsigned32)
{
    // 70000 x 70000 wraps past 2^32; the result must still be a sane period.
    int32_t r = retune_tick_ms(60, 70000, 70000);
    // The wrapped product is 4900000000 - 4294967296 = 605032704. Only the sign of the result is
    // checked, not its value.
    EXPECT_GE(r, 0);
}

namespace {

struct BlockCase {
    const char *script;
    int found;
    // Null means there is no text to compare; if the block is still found, its length must be zero
    // or less.
    const char *block;
};

} // namespace

TEST(ConfigBlock, FoundOnlyAfterLeadingSpaces)
{
    // The single character after the begin marker is not part of the block, whether it is the
    // newline of the first row or the space of the sixth. A newline or tab before the marker,
    // unlike spaces, means no block.
    const BlockCase cases[] = {
        {"   /*BEGIN_CFG\n[gfx]\nscreen_w = 640\nEND_CFG*/\nx", 1, "[gfx]\nscreen_w = 640\n"},
        {"/*BEGIN_CFG\nEND_CFG*/", 1, ""},
        {"\n/*BEGIN_CFG\n[gfx]\nEND_CFG*/", 0, nullptr},
        {"\t/*BEGIN_CFG\n[gfx]\nEND_CFG*/", 0, nullptr},
        {"/*BEGIN_CFG\n[gfx]\n", 0, nullptr},
        {"/*BEGIN_CFG END_CFG*/", 1, ""},
        {"/*BEGIN_CFGEND_CFG*/", 1, nullptr},   // length below zero: empty override
        {"/*BEGIN_CF", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        int start = -1, len = -99;
        int found = find_config_block(c.script, static_cast<int>(strlen(c.script)), &start, &len);
        EXPECT_EQ(found, c.found) << c.script;
        if (found && c.block) {
            // A negative length would turn into a huge size in the string constructor, so it is
            // cut to zero.
            EXPECT_EQ(std::string(c.script + start, len > 0 ? len : 0), c.block) << c.script;
        }
        if (found && !c.block) {
            EXPECT_LE(len, 0) << c.script;
        }
    }
}

TEST(ConfigBlock, EndMarkerIsSearchedFromScriptStartWithinLength)
{
    // The end marker lies beyond the given length: no block.
    const char text[] = "/*BEGIN_CFG\nabc END_CFG*/";
    // The end marker starts at offset 16, so a length of 16 stops right before it.
    int start, len;
    EXPECT_EQ(find_config_block(text, 16, &start, &len), 0);
    // A script that is not zero-terminated is never read past its length.
    char buf[11];
    memcpy(buf, "/*BEGIN_CF", 10);
    buf[10] = 'G';
    EXPECT_EQ(find_config_block(buf, 11, &start, &len), 0);
}

TEST(Presentation, IntegerScaleCentred)
{
    // The scale is the largest whole number that fits both ways. Window and picture are halved
    // separately before subtracting: 640 / 2 - 321 / 2 = 320 - 160 = 160, where halving the
    // difference would give 159.
    const struct { int ww, wh, sw, sh, scale, x, y, w, h; } cases[] = {
        {640, 480, 320, 200, 2, 0, 40, 640, 400},
        {800, 600, 320, 200, 2, 80, 100, 640, 400},
        {320, 240, 320, 200, 1, 0, 20, 320, 200},
        {640, 400, 321, 200, 1, 160, 100, 321, 200},
        {320, 200, 320, 200, 1, 0, 0, 320, 200},
        {321, 201, 320, 200, 1, 0, 0, 320, 200},
        {320, 240, 640, 480, 0, 0, 0, 0, 0},
        {1000, 100, 320, 200, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        Presentation p = compute_presentation(c.ww, c.wh, c.sw, c.sh);
        EXPECT_EQ(p.scale, c.scale) << c.ww << "x" << c.wh << " " << c.sw << "x" << c.sh;
        // A scale of 0 means the picture doesn't fit, and the placement is then not compared.
        if (p.scale) {
            EXPECT_EQ(p.x, c.x);
            EXPECT_EQ(p.y, c.y);
            EXPECT_EQ(p.w, c.w);
            EXPECT_EQ(p.h, c.h);
        }
    }
}

TEST(KeyNames, CodesAndConsoleKeyLookup)
{
    fill_key_names(key_names);
    EXPECT_EQ(key_names[0], nullptr);
    EXPECT_STREQ(key_names[1], "KEY_A");
    EXPECT_STREQ(key_names[26], "KEY_Z");
    EXPECT_STREQ(key_names[47], "KEY_F1");
    EXPECT_STREQ(key_names[59], "KEY_ESC");
    EXPECT_STREQ(key_names[85], "KEY_DOWN");
    EXPECT_STREQ(key_names[126], "KEY_CAPSLOCK");
    EXPECT_STREQ(key_names[127], "KEY_MAX");

    // Exact names and plain numbers from 1 to 126 are accepted. Everything else gives 47, the code
    // of KEY_F1: wrong case, trailing letters, empty text, numbers out of range and the end marker
    // KEY_MAX.
    const struct { const char *text; int code; } cases[] = {
        {"KEY_ESC", 59}, {"key_esc", 47}, {"59", 59}, {"200", 47}, {"-3", 47},
        {"KEY_MAX", 47}, {"12abc", 47}, {"", 47}, {"126", 126}, {"1", 1}, {"0", 47},
    };
    for (const auto &c : cases)
        EXPECT_EQ(console_key_code(c.text), c.code) << c.text;
}
