// Wrapped objects, the error line and value texts, on an engine heap of their own.
#include <gtest/gtest.h>

#include <string>

#include "api/api.h"
#include "host.h"
#include "test_support.h"

namespace {

// Checks how engine values cross between scripts and the host: bitmap wrappers going in and out,
// thrown values turned into the error line, and any value turned into text. Tests push or evaluate
// a value, call the host function on the top of the stack, then compare a returned pointer or
// text. Each Heap is independent, but the test bitmap and error_text are shared by the whole
// program, so error_text has to be read before the next call overwrites it.
struct Heap {
    duk_context *ctx;
    Heap() { ctx = duk_create_heap_default(); }
    ~Heap() { duk_destroy_heap(ctx); }
};

// Creates the bitmap on first use and hands out the same one afterwards, so tests can compare
// pointers. The colour depth is set first because create_bitmap() uses the current one.
BITMAP *test_bitmap()
{
    static BITMAP *bmp = nullptr;
    if (!bmp) {
        init_headless_allegro();
        set_color_depth(32);
        bmp = create_bitmap(7, 5);
    }
    return bmp;
}

// Evaluates code with the wrapped bitmap as global `b`, then asks the bitmap
// getter about the result.
BITMAP *getter_result(const char *code, bool *raised = nullptr)
{
    // A heap of its own for each call keeps one script's changes to b away from the next case.
    Heap h;
    push_bitmap_object(h.ctx, test_bitmap());
    duk_put_global_string(h.ctx, "b");
    push_font_object(h.ctx, font);
    duk_put_global_string(h.ctx, "f");
    EXPECT_EQ(duk_peval_string(h.ctx, code), 0) << code << ": " << duk_safe_to_string(h.ctx, -1);
    struct Probe { BITMAP *result; } probe = {nullptr};
    // The getter may throw, and an error outside a protected call would end in the engine's fatal
    // handler. The result travels through probe because the value stack is unwound when that
    // happens. The last two arguments say that one value is consumed and one is left.
    duk_int_t rc = duk_safe_call(h.ctx, [](duk_context *ctx, void *udata) -> duk_ret_t {
        duk_idx_t top = duk_get_top(ctx);
        static_cast<Probe *>(udata)->result = get_bitmap_ptr(ctx, -1);
        // Exactly one value is left by the getter.
        if (duk_get_top(ctx) != top + 1)
            return DUK_RET_ERROR;
        return 0;
    }, &probe, 1, 1);
    if (raised)
        *raised = rc != DUK_EXEC_SUCCESS;
    return probe.result;
}

} // namespace

TEST(Wrappers, OnlyGenuineObjectsOfTheKindAreAccepted)
{
    // Having a ptr property isn't enough: the copy made with getOwnPropertyNames carries the real
    // pointer and is still refused, as are a proxy and an object that inherits from b. Values of
    // other types give a null pointer and no error.
    const struct { const char *code; bool accepted; } cases[] = {
        {"b", true},
        {"({ptr: b.ptr, w: 7, h: 5})", false},               // a copied pointer
        {"Object.create(b)", false},                          // inherits, but not its own
        {"Object.assign({}, b)", false},
        {"f", false},                                          // another kind
        {"5", false},
        {"'str'", false},
        {"new Uint8Array(4)", false},
        {"(function(){ var o = {}; Object.getOwnPropertyNames(b).forEach(function(k){ o[k] = b[k]; }); return o; })()", false},
        {"new Proxy(b, {})", false},
        {"JSON.parse(JSON.stringify(b))", false},
    };
    for (const auto &c : cases) {
        BITMAP *got = getter_result(c.code);
        EXPECT_EQ(got != nullptr, c.accepted) << c.code;
        if (c.accepted) {
            EXPECT_EQ(got, test_bitmap());
        }
    }
}

TEST(Wrappers, UndefinedAndNullRaiseTheEnginesTypeError)
{
    // These two differ from values such as 5, for which the getter quietly gives null.
    for (const char *code : {"undefined", "null"}) {
        bool raised = false;
        getter_result(code, &raised);
        EXPECT_TRUE(raised) << code;
    }
}

TEST(Wrappers, BitmapObjectProperties)
{
    Heap h;
    push_bitmap_object(h.ctx, test_bitmap());
    duk_put_global_string(h.ctx, "b");
    // ptr shows up among the property names but not in Object.keys(), so it isn't enumerable.
    // Writes are ignored in ordinary code and raise a TypeError in strict code, which is why w is
    // still 7 after the assignment.
    const struct { const char *code, *want; } cases[] = {
        {"Object.keys(b).join()", "w,h"},
        {"b.w + 'x' + b.h", "7x5"},
        {"typeof b.ptr", "pointer"},
        {"b.w = 99; b.ptr = 1; b.w", "7"},
        {"delete b.ptr", "false"},
        {"(function(){ 'use strict'; try { b.w = 1; return 'no'; } catch (e) { return e.name; } })()", "TypeError"},
        {"Object.getOwnPropertySymbols(b).length", "0"},
        {"Object.getOwnPropertyNames(b).join()", "ptr,w,h"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(duk_peval_string(h.ctx, c.code), 0) << c.code;
        EXPECT_STREQ(duk_safe_to_string(h.ctx, -1), c.want) << c.code;
        duk_pop(h.ctx);
    }
}

TEST(ErrorLine, FormatsAnyThrownValue)
{
    Heap h;
    // The file name is padded to 12 characters and the line number to 4, and longer ones are kept
    // whole. A field that is missing, isn't a string or throws when read prints as (null), and a
    // line of 3.9 is cut to 3.
    const struct { const char *thrown, *want; } cases[] = {
        {"(function(){ var e = new Error('boom'); e.fileName = 'main.js'; e.lineNumber = 12; return e; })()",
         "main.js     :12  :   Error: boom"},
        {"(function(){ var e = new TypeError('x'); e.fileName = 'a_long_name.js'; e.lineNumber = 12345; return e; })()",
         "a_long_name.js:12345:   TypeError: x"},
        {"'plain string'", "(null)      :0   :   (null): (null)"},
        {"42", "(null)      :0   :   (null): (null)"},
        {"undefined", "(null)      :0   :   (null): (null)"},
        {"null", "(null)      :0   :   (null): (null)"},
        {"({get fileName() { throw new Error('getter'); }, lineNumber: 3.9, name: 7, message: 'm'})",
         "(null)      :3   :   (null): m"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(duk_peval_string(h.ctx, c.thrown), 0) << c.thrown;
        format_script_error(h.ctx);
        EXPECT_STREQ(error_text, c.want) << c.thrown;
        // The thrown value must still be on the stack afterwards, with nothing added to it.
        EXPECT_EQ(duk_get_top(h.ctx), 1);
        duk_pop(h.ctx);
    }
}

TEST(ErrorLine, LongMessageIsCutToTheBuffer)
{
    Heap h;
    // Joining 10000 empty elements gives 9999 letters, far more than the buffer holds; the length
    // check leaves one byte for the terminator.
    ASSERT_EQ(duk_peval_string(h.ctx, "new Error(new Array(10000).join('x'))"), 0);
    format_script_error(h.ctx);
    EXPECT_EQ(strlen(error_text), sizeof error_text - 1);
    duk_pop(h.ctx);
}

TEST(ValueText, EveryEngineType)
{
    Heap h;
    // Script code has no syntax for a light function, so one is pushed from here and stored as a
    // global.
    duk_push_c_lightfunc(h.ctx, js_Quit, 0, 0, 0);
    duk_put_global_string(h.ctx, "lf");
    const struct { const char *code, *want; } cases[] = {
        {"undefined", "undefined"}, {"null", "null"}, {"true", "true"}, {"false", "false"},
        {"3", "3.000000"}, {"-0.5", "-0.500000"}, {"'text'", "text"}, {"({})", "[object]"},
        {"[1,2]", "[object]"}, {"(function(){})", "[object]"}, {"lf", "[lightfunc]"},
        {"Uint8Array.allocPlain(2)", "[buffer]"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(duk_peval_string(h.ctx, c.code), 0) << c.code;
        char buf[400];
        // value_to_text() receives the address of out and may change it, so the text is read
        // through out rather than buf, and out is set again before each call.
        char *out = buf;
        EXPECT_EQ(value_to_text(&out, sizeof buf, h.ctx, -1), 1);
        EXPECT_STREQ(out, c.want) << c.code;
        duk_pop(h.ctx);
    }
    char buf[400];
    char *out = buf;
    duk_push_pointer(h.ctx, reinterpret_cast<void *>(0xbeef0));
    value_to_text(&out, sizeof buf, h.ctx, -1);
    EXPECT_STREQ(out, "[pointer beef0]");
    out = buf;
    // The stack holds just the pointer, so index 5 refers to no value at all.
    value_to_text(&out, sizeof buf, h.ctx, 5);
    EXPECT_STREQ(out, "[unknown type?]");
    // The longest "%f" text of a double fits a caller's 400-byte buffer whole.
    duk_push_number(h.ctx, -1.7976931348623157e308);
    out = buf;
    value_to_text(&out, sizeof buf, h.ctx, -1);
    // A sign, 309 digits, the point and six decimals make 317 characters.
    EXPECT_EQ(strlen(out), 317u);
}
