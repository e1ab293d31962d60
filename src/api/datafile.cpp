// Objects of the start-up data file by name: its bitmaps, fonts, samples and
// songs as borrowed wrapped objects, its plain data as strings or as buffers
// over the data file's own memory.
#include <cstring>

#include "api/api.h"
#include "host.h"

namespace {

// The library copies each part of a name into a buffer of this size
// without a check.
const size_t name_part_size = 512;

inline bool is_separator(char c)
{
    return c == '/' || c == '#' || c == '\\';
}


// Looks a name up one part at a time, each part through the library's own
// search, so no part longer than its buffer ever reaches it; "\" separates
// parts as it does on DOS.
DATAFILE *find_object(const char *name)
{
    if (!startup_datafile || !name)
        return nullptr;
    const DATAFILE *dir = startup_datafile;
    char part[name_part_size];
    for (;;) {
        size_t n = 0;
        while (name[n] && !is_separator(name[n]))
            n++;
        if (n >= sizeof part)
            return nullptr;
        memcpy(part, name, n);
        part[n] = 0;
        DATAFILE *obj = find_datafile_object(dir, part);
        if (!obj || !name[n])
            return obj;
        if (obj->type != DAT_FILE)
            return nullptr;
        dir = static_cast<const DATAFILE *>(obj->dat);
        name += n + 1;
    }
}

DATAFILE *find_typed(duk_context *ctx, int type)
{
    DATAFILE *obj = find_object(duk_get_string(ctx, 0));
    return obj && obj->type == type ? obj : nullptr;
}

DATAFILE *find_plain(duk_context *ctx)
{
    DATAFILE *obj = find_object(duk_get_string(ctx, 0));
    return obj && is_plain_data_type(obj->type) ? obj : nullptr;
}

} // namespace

namespace {

// The data file owns its objects: the wrappers only borrow them.
template <typename T>
duk_ret_t push_data_object(duk_context *ctx, int type, duk_idx_t (*push)(duk_context *, T *))
{
    DATAFILE *obj = find_typed(ctx, type);
    if (obj)
        push(ctx, static_cast<T *>(obj->dat));
    else
        duk_push_null(ctx);
    return 1;
}

} // namespace

duk_ret_t js_GetDataBitmap(duk_context *ctx) { return push_data_object<BITMAP>(ctx, DAT_BITMAP, push_bitmap_object); }
duk_ret_t js_GetDataFont(duk_context *ctx) { return push_data_object<FONT>(ctx, DAT_FONT, push_font_object); }
duk_ret_t js_GetDataMIDI(duk_context *ctx) { return push_data_object<MIDI>(ctx, DAT_MIDI, push_midi_object); }
duk_ret_t js_GetDataSample(duk_context *ctx) { return push_data_object<SAMPLE>(ctx, DAT_SAMPLE, push_sample_object); }

duk_ret_t js_GetDataString(duk_context *ctx)
{
    DATAFILE *obj = find_plain(ctx);
    if (obj)
        duk_push_lstring(ctx, static_cast<const char *>(obj->dat), static_cast<duk_size_t>(obj->size));
    else
        duk_push_null(ctx);
    return 1;
}

duk_ret_t js_GetDataBuffer(duk_context *ctx)
{
    DATAFILE *obj = find_plain(ctx);
    if (!obj) {
        duk_push_null(ctx);
        return 1;
    }
    // External: the buffer views the data file's bytes and never frees them.
    duk_push_buffer_raw(ctx, 0, DUK_BUF_FLAG_DYNAMIC | DUK_BUF_FLAG_EXTERNAL);
    duk_config_buffer(ctx, -1, obj->dat, static_cast<duk_size_t>(obj->size));
    return 1;
}
