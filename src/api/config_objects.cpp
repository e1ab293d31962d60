// Configuration objects: script objects read from and written to the
// library's configuration two levels deep (top-level keys, then sections),
// and the reload of the runtime's own settings.
#include <cstring>

#include "api/api.h"
#include "host.h"

namespace {

const int reload_name_limit = 64;
const int reload_area_size = 4096;

enum WalkMode { WALK_GET, WALK_SET };

// Walks the own enumerable string keys of the object at obj_idx. In get mode
// the values read are stored on the object at result_idx. section is null at
// the top level (the unnamed section); objects there name sections.
void walk_config_object(duk_context *ctx, duk_idx_t obj_idx, const char *section,
                        WalkMode mode, duk_idx_t result_idx)
{
    duk_enum(ctx, obj_idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
    while (duk_next(ctx, -1, 1)) {
        const char *name = duk_get_string(ctx, -2);
        switch (duk_get_type(ctx, -1)) {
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
                set_config_string(section, name, value);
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
