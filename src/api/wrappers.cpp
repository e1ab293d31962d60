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

// Fills in the key of each kind on first use. The kinds share the same 16 noise bytes, so only the
// suffix with the kind's number keeps two keys apart.
void make_kind_keys()
{
    // A finished key starts with 0xFF, so a nonzero first byte means the keys exist. They must not
    // be made twice: objects already wrapped hold their tags under the first set.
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
        // For kind 3 the key is 0xFF, 32 hex digits and "k3", then the terminator: 36 of the 40
        // bytes.
        char *p = kind_keys[k];
        *p++ = '\xff';
        // Each call writes two digits and a terminator but returns 2, so the next call overwrites
        // the terminator.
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

// Takes the value from the top of the stack and pops it. The property is enumerable but not
// writable; `obj_idx` is counted with the value already pushed.
void def_readonly_prop(duk_context *ctx, duk_idx_t obj_idx, const char *name)
{
    // A negative index would point one slot off once the name is pushed, so it is made absolute
    // first.
    obj_idx = duk_normalize_index(ctx, obj_idx);
    duk_push_string(ctx, name);
    // duk_def_prop expects the key below the value, so the name moves under it.
    duk_insert(ctx, -2);
    duk_def_prop(ctx, obj_idx,
                 DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE);
}

// Leaves the new object on the stack top and returns its absolute index. Neither property is
// writable or enumerable. No finalizer is attached here, so the native object is not released with
// the wrapper until one is set.
duk_idx_t push_wrapped_object(duk_context *ctx, void *ptr, WrappedKind kind)
{
    duk_idx_t obj = duk_push_object(ctx);
    duk_push_string(ctx, "ptr");
    duk_push_pointer(ctx, ptr);
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE);
    duk_push_string(ctx, kind_key(kind));
    // Duktape does not move objects, so the address stays valid as an identity. Stored as a plain
    // pointer, it is no reference and does not keep the object alive.
    duk_push_pointer(ctx, duk_get_heapptr(ctx, obj));
    duk_def_prop(ctx, obj, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE);
    return obj;
}

// Needs a non-null bitmap, since the size is read here. "w" and "h" are copies taken at this
// moment and do not follow the native object.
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

// Returns the native pointer only when the object carries its own tag for `kind`; another kind, a
// non-object or an inherited tag gives null. The "ptr" value stays on the stack in each case, so a
// caller's negative indexes shift by one.
void *get_wrapped_ptr(duk_context *ctx, duk_idx_t idx, WrappedKind kind)
{
    // The index is used again after "ptr" has been pushed, so it must be absolute.
    idx = duk_require_normalize_index(ctx, idx);
    // Raises the engine's type error for undefined and null, as a script's own
    // property read would.
    duk_get_prop_string(ctx, idx, "ptr");
    if (!duk_is_object(ctx, idx) || !duk_is_pointer(ctx, -1))
        return nullptr;
    void *self = duk_get_heapptr(ctx, idx);
    // With `b = Object.create(a)`, both "ptr" and the tag are found through the prototype, but the
    // tag holds the address of `a` while `self` is `b`, so the result is null.
    duk_get_prop_string(ctx, idx, kind_key(kind));
    void *tag = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    if (!self || tag != self)
        return nullptr;
    return duk_get_pointer(ctx, -1);
}

// This cast and those in the getters below rely on the kind check: a wrapper of another kind
// yields null, never a pointer of the wrong type.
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

// Declares one argument for the finalizer, which puts the dying object at index 0, where
// release_wrapped looks for it.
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

// What each kind does with its native object: build the owning wrapper and
// release the native object. Sprite sheets build their own wrapper, with the
// sheet's properties, inside CreateSpriteSheet.

namespace {

// Scripts may still be drawing with this font, so `script_font` goes back to `font` before the
// memory is gone.
void release_font(void *p)
{
    FONT *f = static_cast<FONT *>(p);
    if (script_font == f)
        script_font = font;
    destroy_font(f);
}

// Clears the global if it points to this map, so that it does not dangle. The map must come from
// malloc, as it ends in free.
void release_color_map(void *p)
{
    if (color_map == p)
        color_map = nullptr;
    free(p);
}

struct KindOps {
    duk_idx_t (*push)(duk_context *ctx, void *native);
    duk_idx_t (*set_finalizer)(duk_context *ctx, duk_idx_t idx);
    void (*release)(void *native);
};

// Indexed by WrappedKind, so the rows must keep the order of that enum. Sprite sheets have no
// `push`, hence push_owned_object must not be called with KIND_SPRITE_SHEET.
const KindOps kind_ops[KIND_COUNT] = {
    {[](duk_context *c, void *p) { return push_bitmap_object(c, static_cast<BITMAP *>(p)); },
     set_bitmap_finalizer, [](void *p) { destroy_bitmap(static_cast<BITMAP *>(p)); }},
    {[](duk_context *c, void *p) { return push_font_object(c, static_cast<FONT *>(p)); },
     set_font_finalizer, release_font},
    {nullptr, set_sprite_sheet_finalizer,
     [](void *p) { destroy_sprite_sheet(static_cast<SpriteSheet *>(p)); }},
    {[](duk_context *c, void *p) { return push_sample_object(c, static_cast<SAMPLE *>(p)); },
     set_sample_finalizer, [](void *p) { destroy_sample(static_cast<SAMPLE *>(p)); }},
    {[](duk_context *c, void *p) { return push_midi_object(c, static_cast<MIDI *>(p)); },
     set_midi_finalizer, [](void *p) { destroy_midi(static_cast<MIDI *>(p)); }},
    {[](duk_context *c, void *p) { return push_color_map_object(c, static_cast<COLOR_MAP *>(p)); },
     set_color_map_finalizer, release_color_map},
    {push_plugin_object, set_plugin_finalizer, library_close},
};

struct OwnedObject {
    void *native;
    WrappedKind kind;
};

// Runs inside duk_safe_call, so an error raised while building returns to push_owned_object
// instead of skipping its cleanup.
duk_ret_t build_owned_object(duk_context *ctx, void *udata)
{
    const OwnedObject *o = static_cast<const OwnedObject *>(udata);
    duk_idx_t obj = kind_ops[o->kind].push(ctx, o->native);
    // Attached as the last step: if building fails earlier, the half-made wrapper has no finalizer
    // and cannot release the native object a second time.
    kind_ops[o->kind].set_finalizer(ctx, obj);
    return 1;
}

// Finalizers receive the object as their one argument.
duk_ret_t release_wrapped(duk_context *ctx, WrappedKind kind)
{
    // The tag check matters here too: an object derived from a wrapper can inherit its finalizer,
    // and must not release what the wrapper still owns.
    void *ptr = get_wrapped_ptr(ctx, 0, kind);
    if (ptr)
        kind_ops[kind].release(ptr);
    return 0;
}

} // namespace

// Takes ownership of `native` at once. On success the wrapper's finalizer releases it; on failure
// it is released here and the error goes on to the caller, who must not free it in either case.
duk_idx_t push_owned_object(duk_context *ctx, void *native, WrappedKind kind)
{
    OwnedObject o = {native, kind};
    // One result is left either way: the wrapper on success, the error value on failure, which
    // duk_throw then raises again.
    if (duk_safe_call(ctx, build_owned_object, &o, 0, 1) != DUK_EXEC_SUCCESS) {
        kind_ops[kind].release(native);
        (void)duk_throw(ctx);
    }
    return duk_get_top_index(ctx);
}

duk_ret_t bitmap_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_BITMAP); }
duk_ret_t font_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_FONT); }
duk_ret_t sprite_sheet_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_SPRITE_SHEET); }
duk_ret_t sample_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_SAMPLE); }
duk_ret_t midi_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_MIDI); }
duk_ret_t color_map_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_COLOR_MAP); }
duk_ret_t plugin_finalizer(duk_context *ctx) { return release_wrapped(ctx, KIND_PLUGIN); }
