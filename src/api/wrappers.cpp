// Wrapped native objects: builders, pointer getters and finalizers for the
// seven kinds of native resource that scripts hold.
#include "api/api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

#include "host.h"

namespace {

// The kind tag lives under a hidden-symbol key (leading 0xFF byte) that scripts
// cannot name: it carries random bytes chosen once per run, since a script can
// build any fixed 0xFF-prefixed string from file data. The tag's value is the
// object's own heap address, so an object that merely inherits a wrapped
// object's properties (Object.create) carries a tag that is not its own.
char kind_keys[KIND_COUNT][40];

void make_kind_keys()
{
    if (kind_keys[0][0])
        return;
    unsigned char noise[16];
    if (getrandom(noise, sizeof noise, 0) != (ssize_t)sizeof noise) {
        // No kernel entropy: fall back to the clock and the address space layout.
        uintptr_t a = reinterpret_cast<uintptr_t>(&noise) ^ static_cast<uintptr_t>(time(nullptr));
        for (size_t i = 0; i < sizeof noise; i++)
            noise[i] = static_cast<unsigned char>(a >> ((i % 8) * 8)) ^ static_cast<unsigned char>(rand());
    }
    for (int k = 0; k < KIND_COUNT; k++) {
        char *p = kind_keys[k];
        *p++ = '\xff';
        for (unsigned char b : noise)
            p += snprintf(p, 3, "%02x", b);
        snprintf(p, 5, "k%d", k);
    }
}

const char *kind_key(WrappedKind kind)
{
    make_kind_keys();
    return kind_keys[kind];
}

} // namespace

void def_readonly_prop(duk_context *ctx, duk_idx_t obj_idx, const char *name)
{
    obj_idx = duk_normalize_index(ctx, obj_idx);
    duk_push_string(ctx, name);
    duk_insert(ctx, -2);
    duk_def_prop(ctx, obj_idx,
                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE);
}

duk_idx_t push_wrapped_object(duk_context *ctx, void *ptr, WrappedKind kind)
{
    duk_idx_t obj = duk_push_object(ctx);
    duk_push_string(ctx, "ptr");
    duk_push_pointer(ctx, ptr);
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE);
    duk_push_string(ctx, kind_key(kind));
    duk_push_pointer(ctx, duk_get_heapptr(ctx, obj));
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE);
    return obj;
}

duk_idx_t push_bitmap_object(duk_context *ctx, BITMAP *bmp)
{
    duk_idx_t obj = push_wrapped_object(ctx, bmp, KIND_BITMAP);
    duk_push_int(ctx, bmp->w);
    def_readonly_prop(ctx, obj, "w");
    duk_push_int(ctx, bmp->h);
    def_readonly_prop(ctx, obj, "h");
    return obj;
}

duk_idx_t push_font_object(duk_context *ctx, FONT *f)
{
    return push_wrapped_object(ctx, f, KIND_FONT);
}

duk_idx_t push_sample_object(duk_context *ctx, SAMPLE *s)
{
    duk_idx_t obj = push_wrapped_object(ctx, s, KIND_SAMPLE);
    duk_push_int(ctx, s->bits);
    def_readonly_prop(ctx, obj, "bits");
    duk_push_int(ctx, s->stereo ? 1 : 0);
    def_readonly_prop(ctx, obj, "stereo");
    duk_push_int(ctx, s->freq);
    def_readonly_prop(ctx, obj, "freq");
    duk_push_int(ctx, static_cast<duk_int_t>(s->len));
    def_readonly_prop(ctx, obj, "len");
    return obj;
}

duk_idx_t push_midi_object(duk_context *ctx, MIDI *m)
{
    return push_wrapped_object(ctx, m, KIND_MIDI);
}

duk_idx_t push_color_map_object(duk_context *ctx, COLOR_MAP *map)
{
    return push_wrapped_object(ctx, map, KIND_COLOR_MAP);
}

duk_idx_t push_plugin_object(duk_context *ctx, void *module)
{
    return push_wrapped_object(ctx, module, KIND_PLUGIN);
}

void *get_wrapped_ptr(duk_context *ctx, duk_idx_t idx, WrappedKind kind)
{
    idx = duk_require_normalize_index(ctx, idx);
    // Raises the engine's type error for undefined and null, as a script's own
    // property read would.
    duk_get_prop_string(ctx, idx, "ptr");
    if (!duk_is_object(ctx, idx) || !duk_is_pointer(ctx, -1))
        return nullptr;
    void *self = duk_get_heapptr(ctx, idx);
    duk_get_prop_string(ctx, idx, kind_key(kind));
    void *tag = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    if (!self || tag != self)
        return nullptr;
    return duk_get_pointer(ctx, -1);
}

BITMAP *get_bitmap_ptr(duk_context *ctx, duk_idx_t idx)
{
    return static_cast<BITMAP *>(get_wrapped_ptr(ctx, idx, KIND_BITMAP));
}

FONT *get_font_ptr(duk_context *ctx, duk_idx_t idx)
{
    return static_cast<FONT *>(get_wrapped_ptr(ctx, idx, KIND_FONT));
}

SpriteSheet *get_sprite_sheet_ptr(duk_context *ctx, duk_idx_t idx)
{
    return static_cast<SpriteSheet *>(get_wrapped_ptr(ctx, idx, KIND_SPRITE_SHEET));
}

SAMPLE *get_sample_ptr(duk_context *ctx, duk_idx_t idx)
{
    return static_cast<SAMPLE *>(get_wrapped_ptr(ctx, idx, KIND_SAMPLE));
}

MIDI *get_midi_ptr(duk_context *ctx, duk_idx_t idx)
{
    return static_cast<MIDI *>(get_wrapped_ptr(ctx, idx, KIND_MIDI));
}

COLOR_MAP *get_color_map_ptr(duk_context *ctx, duk_idx_t idx)
{
    return static_cast<COLOR_MAP *>(get_wrapped_ptr(ctx, idx, KIND_COLOR_MAP));
}

void *get_plugin_ptr(duk_context *ctx, duk_idx_t idx)
{
    return get_wrapped_ptr(ctx, idx, KIND_PLUGIN);
}

namespace {

duk_idx_t attach_finalizer(duk_context *ctx, duk_idx_t idx, duk_c_function fin)
{
    if (idx < 0)
        idx--;  // allow for the function pushed below
    duk_push_c_function(ctx, fin, 1);
    duk_set_finalizer(ctx, idx);
    return idx;
}

} // namespace

duk_idx_t set_bitmap_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, bitmap_finalizer); }
duk_idx_t set_font_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, font_finalizer); }
duk_idx_t set_sprite_sheet_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, sprite_sheet_finalizer); }
duk_idx_t set_sample_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, sample_finalizer); }
duk_idx_t set_midi_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, midi_finalizer); }
duk_idx_t set_color_map_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, color_map_finalizer); }
duk_idx_t set_plugin_finalizer(duk_context *ctx, duk_idx_t idx) { return attach_finalizer(ctx, idx, plugin_finalizer); }

// Finalizers receive the object as their one argument.

duk_ret_t bitmap_finalizer(duk_context *ctx)
{
    BITMAP *bmp = get_bitmap_ptr(ctx, 0);
    if (bmp)
        destroy_bitmap(bmp);
    return 0;
}

duk_ret_t font_finalizer(duk_context *ctx)
{
    FONT *f = get_font_ptr(ctx, 0);
    if (f) {
        if (script_font == f)
            script_font = font;
        destroy_font(f);
    }
    return 0;
}

duk_ret_t sprite_sheet_finalizer(duk_context *ctx)
{
    SpriteSheet *sheet = get_sprite_sheet_ptr(ctx, 0);
    if (sheet)
        destroy_sprite_sheet(sheet);
    return 0;
}

duk_ret_t sample_finalizer(duk_context *ctx)
{
    SAMPLE *s = get_sample_ptr(ctx, 0);
    if (s)
        destroy_sample(s);
    return 0;
}

duk_ret_t midi_finalizer(duk_context *ctx)
{
    MIDI *m = get_midi_ptr(ctx, 0);
    if (m)
        destroy_midi(m);
    return 0;
}

duk_ret_t color_map_finalizer(duk_context *ctx)
{
    COLOR_MAP *map = get_color_map_ptr(ctx, 0);
    if (map) {
        if (color_map == map)
            color_map = nullptr;
        free(map);
    }
    return 0;
}

duk_ret_t plugin_finalizer(duk_context *ctx)
{
    void *module = get_plugin_ptr(ctx, 0);
    if (module)
        library_close(module);
    return 0;
}
