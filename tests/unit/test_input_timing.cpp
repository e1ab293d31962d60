// The joystick object built from a filled-in joystick table, and the range
// checks of the key and joystick numbers, on an engine heap of their own.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "api/api.h"
#include "host.h"
#include "test_support.h"

namespace {

// Evaluates short scripts against the Joystick and Key functions and compares the results as text.
// The tests write their input straight into Allegro's global joystick and key tables and then let
// a script read it through a fresh heap. Those globals outlive the heap, so each test that changes
// them sets the joystick count or the keys back to 0 at its end.
struct Heap {
    duk_context *ctx;
    Heap()
    {
        ctx = duk_create_heap_default();
        duk_push_c_function(ctx, js_Joystick, 1);
        duk_put_global_string(ctx, "Joystick");
        duk_push_c_function(ctx, js_Key, 1);
        duk_put_global_string(ctx, "Key");
    }
    ~Heap() { duk_destroy_heap(ctx); }
    // A thrown error becomes an "error: " text, so it fails the caller's comparison with its
    // message visible. Scripts run on the same Heap share its globals.
    std::string eval(const char *code)
    {
        if (duk_peval_string(ctx, code) != 0) {
            std::string err = std::string("error: ") + duk_safe_to_string(ctx, -1);
            duk_pop(ctx);
            return err;
        }
        std::string s = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return s;
    }
};

// One pad: two sticks (the second with a single axis and no name), three
// buttons, the last without a name.
void fill_joystick_table()
{
    init_headless_allegro();
    // Cleared after initialisation, so nothing from there or from an earlier test, such as
    // oversized counts, stays in the table.
    memset(joy, 0, sizeof(JOYSTICK_INFO) * MAX_JOYSTICKS);
    num_joysticks = 1;
    JOYSTICK_INFO &j = joy[0];
    j.flags = JOYFLAG_DIGITAL | JOYFLAG_ANALOGUE;
    j.num_sticks = 2;
    j.num_buttons = 3;
    j.stick[0].flags = JOYFLAG_ANALOGUE;
    j.stick[0].num_axis = 2;
    j.stick[0].name = "Stick";
    // Positions are divided by 128 for the script: 128 reads as 1 and the -64 of the next axis as
    // -0.5.
    j.stick[0].axis[0] = {128, 0, 1, "X"};
    j.stick[0].axis[1] = {-64, 1, 0, "Y"};
    j.stick[1].flags = JOYFLAG_DIGITAL;
    j.stick[1].num_axis = 1;
    j.stick[1].name = nullptr;
    j.stick[1].axis[0] = {0, 0, 0, "Z"};
    j.button[0] = {1, "A"};
    j.button[1] = {0, "B"};
    j.button[2] = {1, nullptr};
}

} // namespace

TEST(Joystick, ObjectMirrorsTheTable)
{
    fill_joystick_table();
    Heap h;
    // Each call builds a new object, so scripts may change it and two calls never compare equal.
    // The pad number is converted as a script number would be, which lets '0' and an object with
    // valueOf through; a number outside the table gives null.
    const struct { const char *code, *want; } cases[] = {
        {"Object.keys(Joystick(0)).join()", "flags,num_sticks,num_buttons,button,stick"},
        {"Joystick('0').flags", "3"},
        {"JSON.stringify(Joystick(0).button)", "[{\"b\":1,\"name\":\"A\"},{\"b\":0,\"name\":\"B\"},{\"b\":1,\"name\":null}]"},
        {"Object.keys(Joystick(0).stick[0]).join()", "flags,num_axis,name,axis"},
        {"JSON.stringify(Joystick(0).stick[0].axis)",
         "[{\"pos\":1,\"d1\":0,\"d2\":1,\"name\":\"X\"},{\"pos\":-0.5,\"d1\":1,\"d2\":0,\"name\":\"Y\"}]"},
        {"JSON.stringify(Joystick(0).stick[1])",
         "{\"flags\":1,\"num_axis\":1,\"name\":null,\"axis\":[{\"pos\":0,\"d1\":0,\"d2\":0,\"name\":\"Z\"}]}"},
        {"var j = Joystick(0); j.flags = 9; j.flags", "9"},
        {"Joystick(0) === Joystick(0)", "false"},
        {"Joystick(1)", "null"},
        {"Joystick(-1)", "null"},
        {"Joystick({valueOf: function() { return 0; }}).num_buttons", "3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(h.eval(c.code), c.want) << c.code;
    num_joysticks = 0;
}

TEST(Joystick, CountsBeyondTheTableAreCutToIt)
{
    fill_joystick_table();
    // The counts are reported to the script as they stand, 1000 buttons here, while the arrays
    // stop at the table's capacity of 32 buttons, 5 sticks and 3 axes.
    joy[0].num_buttons = 1000;
    joy[0].num_sticks = 99;
    joy[0].stick[0].num_axis = 50;
    num_joysticks = 100;
    Heap h;
    EXPECT_EQ(h.eval("var j = Joystick(0); [j.num_buttons, j.button.length, j.stick.length, j.stick[0].axis.length].join()"),
              "1000,32,5,3");
    // Pad 8 is below the claimed count of 100 but past the last of the eight table entries, so
    // checking against num_joysticks alone would read beyond the table.
    EXPECT_EQ(h.eval("Joystick(8)"), "null");
    num_joysticks = 0;
}

TEST(Keys, StateOfHeldKeysAndRangeChecks)
{
    init_headless_allegro();
    Heap h;
    key[KEY_A] = 1;
    key[KEY_CAPSLOCK] = 1;
    // Valid key numbers run from 1 to 126. Unlike Joystick, Key doesn't convert the string '1' and
    // answers false, while 1.7 is cut to 1 and finds the held key.
    EXPECT_EQ(h.eval("[Key(1), Key(126), Key(2), Key(0), Key(127), Key(-1), Key('1'), Key(1.7), Key(2147483647)].join()"),
              "true,true,false,false,false,false,false,true,false");
    key[KEY_A] = 0;
    key[KEY_CAPSLOCK] = 0;
}

TEST(FixedPoint, ClampsSetTheErrorNumberAndNaNLeavesIt)
{
    Heap h;
    duk_push_c_function(h.ctx, js_FloatToFix, 1);
    duk_put_global_string(h.ctx, "FloatToFix");
    // The result is in 16.16 fixed point: 1.25 x 65536 = 81920. Values from about 32768 up don't
    // fit and are clamped with ERANGE; the lower clamp is -2147483647, one above the smallest
    // integer, which is what NaN gives.
    const struct { const char *code; const char *want; int err; } cases[] = {
        {"FloatToFix(40000)", "2147483647", ERANGE},
        {"FloatToFix(-40000)", "-2147483647", ERANGE},
        {"FloatToFix(1e300)", "2147483647", ERANGE},
        {"FloatToFix(NaN)", "-2147483648", 0},
        {"FloatToFix(1.25)", "81920", 0},
    };
    for (const auto &c : cases) {
        // Successful calls don't reset errno, so it has to be zeroed before each row for the 0
        // expectations to mean anything.
        errno = 0;
        EXPECT_EQ(h.eval(c.code), c.want) << c.code;
        EXPECT_EQ(errno, c.err) << c.code;
    }
}
