// Native plug-in bridge: loading plug-in modules and handing their entry
// function the engine API table, and calling module functions from scripts
// through generated wrappers that forward to one call thunk.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api/api.h"
#include "api/plugin_table.h"
#include "host.h"
#include "media/platform/modules.h"

namespace {

typedef int (*PluginEntry)(PluginApiEntry *table, const char *tag, duk_context *ctx);

// A call word is pointer-sized so that addresses survive; numbers sit in its
// low 32 bits and the result is read from the low 32 bits.
typedef uintptr_t CallWord;

constexpr int MAX_CALL_WORDS = 13;
constexpr int THUNK_COUNT_MASK = 0x1f;
constexpr int THUNK_INTEGER_MODE = 0x20;

// Every module loaded into the running heap, each held by one reference of
// the heap's own besides those of its plug-in objects: a module's entry
// function may register functions of its own (global C functions,
// finalizers) that the script can call for as long as the heap lives, also
// while the heap is being destroyed. Released once the heap is gone.
void **held_modules;
size_t held_count, held_room;

// Takes the heap's reference to the module just opened from path, unless the
// heap holds it already; 0 when no room could be made for it.
int hold_module(void *module, const char *path)
{
    for (size_t i = 0; i < held_count; i++)
        if (held_modules[i] == module)
            return 1;
    if (held_count == held_room) {
        size_t room = held_room ? held_room * 2 : 8;
        void **grown = static_cast<void **>(realloc(held_modules, room * sizeof *grown));
        if (!grown)
            return 0;
        held_modules = grown;
        held_room = room;
    }
    // Opening the same file again counts one more reference to the same module.
    void *again = library_open(path);
    if (again != module) {
        library_close(again);
        return 0;
    }
    held_modules[held_count++] = module;
    return 1;
}

duk_ret_t dll_call_thunk(duk_context *ctx);

// Run protected, so that the module is closed should the engine raise.
// Numbers in integer mode convert as the processor's truncating conversion
// does: anything without a 32-bit integer part gives the "indefinite" value.
int32_t number_to_int_word(double d)
{
    if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Rounds to the nearest float as the processor does, also for numbers beyond
// the float range, whose plain conversion the language leaves undefined.
uint32_t number_to_float_word(double d)
{
    // Half a unit above the largest float: from here on the result is infinite.
    const double overflow = 3.4028235677973366e38;
    float f;
    if (std::fabs(d) >= overflow)
        f = d < 0 ? -INFINITY : INFINITY;
    else if (std::fabs(d) > FLT_MAX)
        f = d < 0 ? -FLT_MAX : FLT_MAX;
    else
        f = static_cast<float>(d);
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

CallWord call_native(void *fn, int k, const CallWord *w)
{
    typedef CallWord W;
    switch (k) {
    case 0: return reinterpret_cast<W (*)()>(fn)();
    case 1: return reinterpret_cast<W (*)(W)>(fn)(w[0]);
    case 2: return reinterpret_cast<W (*)(W, W)>(fn)(w[0], w[1]);
    case 3: return reinterpret_cast<W (*)(W, W, W)>(fn)(w[0], w[1], w[2]);
    case 4: return reinterpret_cast<W (*)(W, W, W, W)>(fn)(w[0], w[1], w[2], w[3]);
    case 5: return reinterpret_cast<W (*)(W, W, W, W, W)>(fn)(w[0], w[1], w[2], w[3], w[4]);
    case 6:
        return reinterpret_cast<W (*)(W, W, W, W, W, W)>(fn)(w[0], w[1], w[2], w[3], w[4], w[5]);
    case 7:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W)>(fn)(w[0], w[1], w[2], w[3], w[4], w[5],
                                                               w[6]);
    case 8:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W)>(fn)(w[0], w[1], w[2], w[3], w[4],
                                                                  w[5], w[6], w[7]);
    case 9:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W, W)>(fn)(w[0], w[1], w[2], w[3], w[4],
                                                                     w[5], w[6], w[7], w[8]);
    case 10:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W, W, W)>(fn)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
    case 11:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W, W, W, W)>(fn)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]);
    case 12:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W, W, W, W, W)>(fn)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    case 13:
        return reinterpret_cast<W (*)(W, W, W, W, W, W, W, W, W, W, W, W, W)>(fn)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12]);
    default:
        return 0;
    }
}

duk_ret_t dll_call_thunk(duk_context *ctx)
{
    int magic = duk_get_current_magic(ctx);
    int k = magic & THUNK_COUNT_MASK;
    bool integer_mode = (magic & THUNK_INTEGER_MODE) != 0;
    void *fn = duk_get_pointer(ctx, 0);
    CallWord w[MAX_CALL_WORDS] = {};
    uint32_t result = 0;

    if (fn && k <= MAX_CALL_WORDS) {
        // Objects first: reading "ptr" may run script code (a getter), so it
        // happens before any buffer address or string copy is taken.
        for (int i = 1; i <= k; i++) {
            if (duk_get_type(ctx, i) == DUK_TYPE_OBJECT) {
                duk_get_prop_string(ctx, i, "ptr");
                w[i - 1] = reinterpret_cast<CallWord>(duk_get_pointer(ctx, -1));
                duk_pop(ctx);
            }
        }
        for (int i = 1; i <= k; i++) {
            switch (duk_get_type(ctx, i)) {
            case DUK_TYPE_BOOLEAN:
                w[i - 1] = duk_get_boolean(ctx, i) ? 1 : 0;
                break;
            case DUK_TYPE_NUMBER: {
                double d = duk_get_number(ctx, i);
                if (integer_mode)   // sign-extended, for modules that take a full word
                    w[i - 1] = static_cast<CallWord>(static_cast<intptr_t>(number_to_int_word(d)));
                else
                    w[i - 1] = number_to_float_word(d);
                break;
            }
            case DUK_TYPE_STRING: {
                // The copy is an engine buffer on the value stack: it lives
                // until the call returns, also when the module raises.
                duk_size_t len = 0;
                const char *text = duk_get_lstring(ctx, i, &len);
                char *copy = static_cast<char *>(duk_push_fixed_buffer(ctx, len + 1));
                memcpy(copy, text, len);
                copy[len] = '\0';
                w[i - 1] = reinterpret_cast<CallWord>(copy);
                break;
            }
            case DUK_TYPE_BUFFER:
                w[i - 1] = reinterpret_cast<CallWord>(duk_get_buffer(ctx, i, nullptr));
                break;
            case DUK_TYPE_POINTER:
                w[i - 1] = reinterpret_cast<CallWord>(duk_get_pointer(ctx, i));
                break;
            default:   // null, undefined, light functions; objects are done
                break;
            }
        }
        result = static_cast<uint32_t>(call_native(fn, k, w));
    }

    if (integer_mode) {
        duk_push_int(ctx, static_cast<int32_t>(result));
    } else {
        float f;
        memcpy(&f, &result, sizeof f);
        duk_push_number(ctx, f);
    }
    return 1;
}

// Reports a failed compile or call of the wrapper text, whose error is on top
// of the stack, and replaces it with null.
void report_wrapper_error(duk_context *ctx, const char *format)
{
    char message[4096];
    duk_dup_top(ctx);
    snprintf(message, sizeof message, format, duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    log_line(message);
    format_script_error(ctx);
    report_script_error();
    duk_pop(ctx);
    duk_push_null(ctx);
}

} // namespace

void *load_plugin(const char *name)
{
    // Without a directory part the loader would search the library path
    // instead of the folder in which the file was found.
    size_t len = strlen(name);
    bool bare = strchr(name, '/') == nullptr;
    char *path = static_cast<char *>(malloc(len + sizeof "./.dxe"));
    if (!path)
        return nullptr;
    snprintf(path, len + sizeof "./.dxe", "%s%s.dxe", bare ? "./" : "", name);
    void *module = exists(path) ? library_open(path) : nullptr;
    if (module && !hold_module(module, path)) {
        library_close(module);
        module = nullptr;
    }
    free(path);
    if (!module)
        return nullptr;

    PluginEntry entry = reinterpret_cast<PluginEntry>(library_symbol(module, "MurvaneInit"));
    if (entry) {
        PluginApiEntry table[PLUGIN_API_COUNT];
        memcpy(table, plugin_api_table, sizeof table);
        entry(table, "DUKSYMS", script_context);
    }
    return module;
}

duk_ret_t js_LoadDLL(duk_context *ctx)
{
    const char *name = get_file_name(ctx, 0);
    void *module = name ? load_plugin(name) : nullptr;
    if (!module) {
        duk_push_null(ctx);
        return 1;
    }
    push_owned_object(ctx, module, KIND_PLUGIN);
    return 1;
}

duk_ret_t js_GetDLLFunction(duk_context *ctx)
{
    void *module = get_plugin_ptr(ctx, 0);
    const char *symbol = duk_get_string(ctx, 1);
    int n = duk_get_int(ctx, 2);
    bool integer_mode = duk_get_boolean(ctx, 3) != 0;
    if (!symbol) {
        duk_push_null(ctx);
        return 1;
    }
    puts(symbol);

    void *fn = module && n >= 0 && n <= MAX_CALL_WORDS ? library_symbol(module, symbol) : nullptr;
    if (!fn) {
        duk_push_null(ctx);
        return 1;
    }

    // The text holds nothing of the script's: the symbol never enters it.
    char params[MAX_CALL_WORDS * 8];
    char text[1024];
    int used = 0;
    params[0] = '\0';
    for (int i = 0; i < n; i++)
        used += snprintf(params + used, sizeof params - used, "arg%d%s", i, i + 1 < n ? ", " : "");
    snprintf(text, sizeof text,
             "function(wrapper,dllfunc){return function(%s){return wrapper(dllfunc%s%s);};}",
             params, n > 0 ? ", " : "", params);
    puts(text);

    duk_push_string(ctx, text);
    duk_push_string(ctx, "js_GetDLLFunction");
    if (duk_pcompile(ctx, DUK_COMPILE_FUNCTION) != 0) {
        report_wrapper_error(ctx, "js_GetDLLFunction compile error: %s");
        return 1;
    }
    duk_push_c_lightfunc(ctx, dll_call_thunk, n + 1, 0, n | (integer_mode ? THUNK_INTEGER_MODE : 0));
    duk_push_pointer(ctx, fn);
    if (duk_pcall(ctx, 2) != 0) {
        report_wrapper_error(ctx, "js_GetDLLFunction call error: %s");
        return 1;
    }

    return 1;
}

void release_plugin_modules()
{
    // Last loaded first: a module may use what an earlier one exported.
    for (size_t i = held_count; i > 0; i--)
        library_close(held_modules[i - 1]);
    free(held_modules);
    held_modules = nullptr;
    held_count = held_room = 0;
}
