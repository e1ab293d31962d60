// Configuration objects: script objects read from and written to the
// library's configuration two levels deep (top-level keys, then sections),
// and the reload of the runtime's own settings.
#include <cstdint>
#include <cstring>

#include "api/api.h"
#include "api/config_text.h"
#include "host.h"

namespace {

// One character of a text as the library's reader decodes it (UTF-8, the
// library's text format, which the runtime keeps): the lead byte gives the
// width. Gives the width and puts the character in *c, or -1 when it is cut
// off by the end, malformed or overlong (the reader would give back other
// bytes, or swallow what follows), or NUL (the reader would end the text).
size_t config_char(const unsigned char *s, size_t n, size_t i, long *c)
{
    unsigned lead = s[i];
    size_t width = 1;
    if (lead & 0x80)
        while (width < 8 && (lead & (0x80u >> width)))
            width++;
    *c = -1;
    // A stray continuation byte, or a width whose value overflows the
    // reader's int.
    if ((lead & 0x80) && (width == 1 || width > 6))
        return width;
    if (width > n - i)
        return n - i;
    uint32_t value = width == 1 ? lead : lead & ((1u << (8 - width)) - 1);
    for (size_t k = 1; k < width; k++) {
        unsigned t = s[i + k];
        if ((t & 0xc0) != 0x80)
            return width;
        value = value << 6 | (t & 0x3f);
    }
    size_t shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3
                    : value < 0x200000 ? 4 : value < 0x4000000 ? 5 : 6;
    if (width == shortest && value != 0)
        *c = static_cast<long>(value);
    return width;
}

bool ends_a_name(long c)
{
    return uisspace(static_cast<int>(c)) || c == '=' || c == '#' || c == '[' || c == ']';
}

const int reload_name_limit = 64;
const int reload_area_size = 4096;

enum WalkMode { WALK_GET, WALK_SET };

// Whether SetConfig writes under this key, or into this section: only names
// that the library's reader gives back as the same one name. The empty
// section name is the library's unnamed section.
bool writable_name(duk_context *ctx, duk_idx_t idx, bool section)
{
    duk_size_t n = 0;
    const char *name = duk_get_lstring(ctx, idx, &n);
    if (section && n == 0)
        return true;
    return config_name_ok(name, n) && (!section || n <= CONFIG_SECTION_NAME_MAX);
}

// Walks the own enumerable string keys of the object at obj_idx. In get mode
// the values read are stored on the object at result_idx. section is null at
// the top level (the unnamed section); objects there name sections. In set
// mode a name that would not read back as itself writes nothing.
void walk_config_object(duk_context *ctx, duk_idx_t obj_idx, const char *section,
                        WalkMode mode, duk_idx_t result_idx)
{
    duk_enum(ctx, obj_idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 1)) {
        const char *name = duk_get_string(ctx, -2);
        int type = duk_get_type(ctx, -1);
        bool key = type == DUK_TYPE_BOOLEAN || type == DUK_TYPE_NUMBER || type == DUK_TYPE_STRING;
        if (mode == WALK_SET && (key || (type == DUK_TYPE_OBJECT && !section)) &&
            !writable_name(ctx, -2, !key)) {
            duk_pop_2(ctx);
            continue;
        }
        switch (type) {
        case DUK_TYPE_BOOLEAN: {
            int value = duk_get_boolean(ctx, -1) ? 1 : 0;
            if (mode == WALK_SET) {
                set_config_int(section, name, value);
            } else {
                duk_push_boolean(ctx, get_config_int(section, name, value) != 0);
                duk_put_prop_string(ctx, result_idx, name);
            }
            break;
        }
        case DUK_TYPE_NUMBER: {
            float value = static_cast<float>(duk_get_number(ctx, -1));
            if (mode == WALK_SET) {
                set_config_float(section, name, value);
            } else {
                duk_push_number(ctx, get_config_float(section, name, value));
                duk_put_prop_string(ctx, result_idx, name);
            }
            break;
        }
        case DUK_TYPE_STRING: {
            const char *value = duk_get_string(ctx, -1);
            if (mode == WALK_SET) {
                // The form lives in an engine buffer, which a raise cannot leak.
                char *form = static_cast<char *>(duk_push_fixed_buffer(ctx, strlen(value) + 1));
                if (config_value_form(value, form) >= 0)
                    set_config_string(section, name, form);
                duk_pop(ctx);
            } else {
                const char *read = get_config_string(section, name, value);
                duk_push_string(ctx, read ? read : "");
                duk_put_prop_string(ctx, result_idx, name);
            }
            break;
        }
        case DUK_TYPE_OBJECT:
            if (section)
                break;
            if (mode == WALK_SET) {
                walk_config_object(ctx, duk_get_top_index(ctx), name, WALK_SET, 0);
            } else {
                duk_idx_t inner = duk_push_object(ctx);
                walk_config_object(ctx, inner - 1, name, WALK_GET, inner);
                duk_put_prop_string(ctx, result_idx, name);
            }
            break;
        default:
            break;
        }
        duk_pop_2(ctx);
    }
    duk_pop(ctx);
}

duk_ret_t set_walk(duk_context *ctx, void *)
{
    walk_config_object(ctx, 0, nullptr, WALK_SET, 0);
    return 0;
}

} // namespace

int config_name_ok(const char *text, size_t n)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    if (n == 0)
        return 0;
    for (size_t i = 0; i < n;) {
        long c;
        i += config_char(s, n, i, &c);
        if (c < 0 || ends_a_name(c))
            return 0;
    }
    return 1;
}

long config_value_form(const char *text, char *out)
{
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t n = strlen(text);
    size_t used = 0, kept = 0;
    bool started = false;
    for (size_t i = 0; i < n;) {
        long c;
        size_t width = config_char(s, n, i, &c);
        if (c < 0)
            return -1;
        bool space = uisspace(static_cast<int>(c));
        if (!started && (space || c == '=')) {
            i += width;
            continue;
        }
        started = true;
        if (c == '\r' || c == '\n')
            out[used++] = ' ';
        else
            for (size_t k = 0; k < width; k++)
                out[used++] = text[i + k];
        if (!space)
            kept = used;
        i += width;
    }
    out[kept] = '\0';
    return static_cast<long>(kept);
}

duk_ret_t js_GetConfig(duk_context *ctx)
{
    duk_idx_t result = duk_push_object(ctx);
    walk_config_object(ctx, 0, nullptr, WALK_GET, result);
    return 1;
}

duk_ret_t js_SetConfig(duk_context *ctx)
{
    // The library stores into the override configuration whenever there is
    // one, so with a block in the script nothing would reach the file. The
    // block is taken off while writing and put back from the script text,
    // where it still stands; its keys then still win every read.
    int block_start = 0, block_length = 0;
    bool block = script_text && find_config_block(script_text, script_length, &block_start, &block_length);
    if (block)
        override_config_file(nullptr);
    duk_int_t rc = duk_safe_call(ctx, set_walk, nullptr, 1, 1);
    if (block)
        override_config_data(script_text + block_start, block_length > 0 ? block_length : 0);
    if (rc != DUK_EXEC_SUCCESS)
        (void)duk_throw(ctx);
    return 0;
}

duk_ret_t js_ReloadConfigs(duk_context *ctx)
{
    if (!duk_is_array(ctx, 0))
        return 0;
    char area[reload_area_size];
    const char *names[reload_name_limit];
    int count = 0;
    size_t used = 0;
    for (duk_uarridx_t i = 0; i < duk_get_length(ctx, 0) && count < reload_name_limit; i++) {
        duk_get_prop_index(ctx, 0, i);
        const char *text = duk_get_string(ctx, -1);
        if (!text)
            text = "";
        size_t size = strlen(text) + 1;
        if (size > sizeof area - used) {
            duk_pop(ctx);
            break;
        }
        memcpy(area + used, text, size);
        names[count++] = area + used;
        used += size;
        duk_pop(ctx);
    }

    // A rate below 1 cannot divide the sleep mode's second, so such a reload
    // keeps the rate that was in force.
    int32_t rate = ticks_per_second;
    read_config(count, names);
    if (ticks_per_second < 1)
        ticks_per_second = rate;
    return 0;
}
