// Names and values that SetConfig hands to the library's configuration,
// byte by byte as the library's reader decodes them, including byte strings
// that scripts cannot write but plug-ins can.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/config_text.h"

TEST(ConfigText, NamesThatReadBackAsThemselves)
{
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"screen_w", true},
        {"\xe5\x90\x8d", true},                 // a CJK character
        {"\xed\xa0\xbd\xed\xb8\x80", true},     // the engine's form of a character beyond 16 bits
        {"x]y", false}, {"[x", false}, {"x=y", false}, {"x#y", false}, {"#x", false},
        {"x y", false}, {"x\ty", false}, {"x\ry", false}, {"x\ny", false}, {" x", false},
        {"x\xe3\x80\x80", false},               // a wide space ends a name too
        {"", false},
        {std::string("x\0y", 3), false},        // the library would see "x"
        {"x\x8a", false},                       // a stray continuation byte reads as a line end
        {"\xc0\x8a", false},                    // an overlong line end
        {"x\xe5\x90", false},                   // cut off: the reader would take what follows
        {"\xe5\x41\x8d", false},                // a bad byte inside
        {"\xfe\x80\x80\x80\x80\x80\x80", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(config_name_ok(c.name.data(), c.name.size()) != 0, c.ok) << c.name;
}

TEST(ConfigText, ValueForms)
{
    struct Case {
        const char *value;
        long length;   // -1: not written
        const char *form;
    } cases[] = {
        {"Bob\n[gfx]\nscreen_w = 9999", 25, "Bob [gfx] screen_w = 9999"},
        {"Ann\r\n", 3, "Ann"},
        {" = =x = ", 3, "x ="},
        {"a # b", 5, "a # b"},
        {"x\ty", 3, "x\ty"},
        {"\r\n", 0, ""},
        {"", 0, ""},
        {"\xe3\x80\x80z\xe3\x80\x80", 1, "z"},
        {"Zo\xc3\xab", 4, "Zo\xc3\xab"},
        {"a\x8a", -1, nullptr},
        {"a\xc0\x8a", -1, nullptr},
        {"ab\xe0", -1, nullptr},
    };
    for (const Case &c : cases) {
        char out[64];
        memset(out, 'Q', sizeof out);
        long n = config_value_form(c.value, out);
        EXPECT_EQ(n, c.length) << c.value;
        if (n >= 0) {
            EXPECT_STREQ(out, c.form) << c.value;
        }
    }
}
