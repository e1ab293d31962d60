// Script API: the registration table, the wrapped native objects and the
// handlers of the 108 global script functions.
#pragma once

#include <cstdint>

#include <allegro.h>
#include "duktape.h"

// ---- registration (api/registry.cpp) ----------------------------------------
struct ScriptFunction {
    const char *name;
    duk_c_function handler;
    duk_int_t nargs;   // DUK_VARARGS for the two variable-count functions
    duk_int_t length;
};
extern const ScriptFunction script_functions[108];
void register_script_api();

// ---- wrapped native objects (api/wrappers.cpp) --------------------------------
enum WrappedKind {
    KIND_BITMAP = 0,
    KIND_FONT,
    KIND_SPRITE_SHEET,
    KIND_SAMPLE,
    KIND_MIDI,
    KIND_COLOR_MAP,
    KIND_PLUGIN,
    KIND_COUNT
};

struct SpriteSheet;

// Builders push a new wrapped object and return its absolute stack index.
duk_idx_t push_bitmap_object(duk_context *ctx, BITMAP *bmp);
duk_idx_t push_font_object(duk_context *ctx, FONT *f);
duk_idx_t push_sample_object(duk_context *ctx, SAMPLE *s);
duk_idx_t push_midi_object(duk_context *ctx, MIDI *m);
duk_idx_t push_color_map_object(duk_context *ctx, COLOR_MAP *map);
duk_idx_t push_plugin_object(duk_context *ctx, void *module);
// Common builder: an object with the hidden "ptr" and the kind's tag, no
// further properties; the sprite sheet builder uses it directly.
duk_idx_t push_wrapped_object(duk_context *ctx, void *ptr, WrappedKind kind);
// Defines a read-only, enumerable property from the value on top of the stack
// (popped) on the object at obj_idx.
void def_readonly_prop(duk_context *ctx, duk_idx_t obj_idx, const char *name);

// Pushes the owning wrapper (with its finalizer) of a native object just made,
// and returns its index; when the engine cannot build it, the native object is
// released and the engine's error goes on. Not for sprite sheets.
duk_idx_t push_owned_object(duk_context *ctx, void *native, WrappedKind kind);

// Pointer getters: the native pointer of a wrapped object of the getter's own
// kind, else null. Undefined or null at idx raises the engine's type error.
// Each leaves exactly one value (the "ptr" property as read) on the stack.
void *get_wrapped_ptr(duk_context *ctx, duk_idx_t idx, WrappedKind kind);
BITMAP *get_bitmap_ptr(duk_context *ctx, duk_idx_t idx);
FONT *get_font_ptr(duk_context *ctx, duk_idx_t idx);
SpriteSheet *get_sprite_sheet_ptr(duk_context *ctx, duk_idx_t idx);
SAMPLE *get_sample_ptr(duk_context *ctx, duk_idx_t idx);
MIDI *get_midi_ptr(duk_context *ctx, duk_idx_t idx);
COLOR_MAP *get_color_map_ptr(duk_context *ctx, duk_idx_t idx);
void *get_plugin_ptr(duk_context *ctx, duk_idx_t idx);

// Finalizer installers: attach the kind's finalizer to the object at idx.
duk_idx_t set_bitmap_finalizer(duk_context *ctx, duk_idx_t idx);
duk_idx_t set_font_finalizer(duk_context *ctx, duk_idx_t idx);
duk_idx_t set_sprite_sheet_finalizer(duk_context *ctx, duk_idx_t idx);
duk_idx_t set_sample_finalizer(duk_context *ctx, duk_idx_t idx);
duk_idx_t set_midi_finalizer(duk_context *ctx, duk_idx_t idx);
duk_idx_t set_color_map_finalizer(duk_context *ctx, duk_idx_t idx);
duk_idx_t set_plugin_finalizer(duk_context *ctx, duk_idx_t idx);

duk_ret_t bitmap_finalizer(duk_context *ctx);
duk_ret_t font_finalizer(duk_context *ctx);
duk_ret_t sprite_sheet_finalizer(duk_context *ctx);
duk_ret_t sample_finalizer(duk_context *ctx);
duk_ret_t midi_finalizer(duk_context *ctx);
duk_ret_t color_map_finalizer(duk_context *ctx);
duk_ret_t plugin_finalizer(duk_context *ctx);

// The string at idx, or null when it is none or holds a NUL: the C library
// would take only the text before it, so "save.txt\0.tmp" would name
// "save.txt" (api/files.cpp).
const char *get_whole_string(duk_context *ctx, duk_idx_t idx);
// A file-name argument (api/files.cpp): the whole string at idx, or null when
// it is none or names no file (see file_name_usable); a function given null
// does what it does for a missing file.
const char *get_file_name(duk_context *ctx, duk_idx_t idx);

// Provided by the families that own these native objects.
void destroy_sprite_sheet(SpriteSheet *sheet);   // api/sprites.cpp
void library_close(void *module);                // platform/modules.cpp

// Closes the modules that plug-in loads held for the heap; called once the
// heap has been destroyed (api/plugins.cpp).
void release_plugin_modules();

// ---- handlers, in registration order ------------------------------------------
duk_ret_t js_Key(duk_context *ctx);
duk_ret_t js_ReadKey(duk_context *ctx);
duk_ret_t js_ReadKeyASCII(duk_context *ctx);
duk_ret_t js_Joystick(duk_context *ctx);
duk_ret_t js_Cout(duk_context *ctx);
duk_ret_t js_Quit(duk_context *ctx);
duk_ret_t js_Restart(duk_context *ctx);
duk_ret_t js_Arc(duk_context *ctx);
duk_ret_t js_Circle(duk_context *ctx);
duk_ret_t js_CircleFill(duk_context *ctx);
duk_ret_t js_ClearToColor(duk_context *ctx);
duk_ret_t js_Ellipse(duk_context *ctx);
duk_ret_t js_EllipseFill(duk_context *ctx);
duk_ret_t js_FloodFill(duk_context *ctx);
duk_ret_t js_HLine(duk_context *ctx);
duk_ret_t js_Line(duk_context *ctx);
duk_ret_t js_PutPixel(duk_context *ctx);
duk_ret_t js_Rect(duk_context *ctx);
duk_ret_t js_RectFill(duk_context *ctx);
duk_ret_t js_Triangle(duk_context *ctx);
duk_ret_t js_VLine(duk_context *ctx);
duk_ret_t js_GetPixel(duk_context *ctx);
duk_ret_t js_PutPixelBatch(duk_context *ctx);
duk_ret_t js_CreateBitmap(duk_context *ctx);
duk_ret_t js_CreateBitmapEx(duk_context *ctx);
duk_ret_t js_CreateSubBitmap(duk_context *ctx);
duk_ret_t js_LoadBitmap(duk_context *ctx);
duk_ret_t js_SaveBitmap(duk_context *ctx);
duk_ret_t js_DrawBitmap(duk_context *ctx);
duk_ret_t js_DrawTransformBitmap(duk_context *ctx);
duk_ret_t js_DrawBlendedBitmap(duk_context *ctx);
duk_ret_t js_LoadPalette(duk_context *ctx);
duk_ret_t js_LastBitmapPalette(duk_context *ctx);
duk_ret_t js_SetPalette(duk_context *ctx);
duk_ret_t js_MakeCol(duk_context *ctx);
duk_ret_t js_ReadFile(duk_context *ctx);
duk_ret_t js_ReadTextFile(duk_context *ctx);
duk_ret_t js_WriteFile(duk_context *ctx);
duk_ret_t js_WriteTextFile(duk_context *ctx);
duk_ret_t js_FileTime(duk_context *ctx);
duk_ret_t js_FileExists(duk_context *ctx);
duk_ret_t js_ListFiles(duk_context *ctx);
duk_ret_t js_ReloadConfigs(duk_context *ctx);
duk_ret_t js_GetConfig(duk_context *ctx);
duk_ret_t js_SetConfig(duk_context *ctx);
duk_ret_t js_TextOut(duk_context *ctx);
duk_ret_t js_SetTextAllign(duk_context *ctx);
duk_ret_t js_SetTextBgColor(duk_context *ctx);
duk_ret_t js_LoadFont(duk_context *ctx);
duk_ret_t js_SetFont(duk_context *ctx);
duk_ret_t js_Blit(duk_context *ctx);
duk_ret_t js_StretchBlit(duk_context *ctx);
duk_ret_t js_MaskedBlit(duk_context *ctx);
duk_ret_t js_MaskedStretchBlit(duk_context *ctx);
duk_ret_t js_CreateSpriteSheet(duk_context *ctx);
duk_ret_t js_DrawSprite(duk_context *ctx);
duk_ret_t js_DrawBlendedSprite(duk_context *ctx);
duk_ret_t js_DrawTransformSprite(duk_context *ctx);
duk_ret_t js_DrawSpriteBatch(duk_context *ctx);
duk_ret_t js_IntToFix(duk_context *ctx);
duk_ret_t js_FloatToFix(duk_context *ctx);
duk_ret_t js_FixToInt(duk_context *ctx);
duk_ret_t js_FixToFloat(duk_context *ctx);
duk_ret_t js_LoadSample(duk_context *ctx);
duk_ret_t js_SaveSample(duk_context *ctx);
duk_ret_t js_CreateSample(duk_context *ctx);
duk_ret_t js_PlaySample(duk_context *ctx);
duk_ret_t js_StopSample(duk_context *ctx);
duk_ret_t js_AdjustSample(duk_context *ctx);
duk_ret_t js_GetSampleData(duk_context *ctx);
duk_ret_t js_SetSampleData(duk_context *ctx);
duk_ret_t js_SetSampleParams(duk_context *ctx);
duk_ret_t js_GetSampleParams(duk_context *ctx);
duk_ret_t js_LoadMIDI(duk_context *ctx);
duk_ret_t js_GetMIDILength(duk_context *ctx);
duk_ret_t js_PauseMIDI(duk_context *ctx);
duk_ret_t js_ResumeMIDI(duk_context *ctx);
duk_ret_t js_StopMIDI(duk_context *ctx);
duk_ret_t js_SeekMIDI(duk_context *ctx);
duk_ret_t js_PlayMIDI(duk_context *ctx);
duk_ret_t js_PlayLoopedMIDI(duk_context *ctx);
duk_ret_t js_SetMIDILoop(duk_context *ctx);
duk_ret_t js_GetMIDIPos(duk_context *ctx);
duk_ret_t js_GetMIDITime(duk_context *ctx);
duk_ret_t js_MIDIOut(duk_context *ctx);
duk_ret_t js_DrawTileLayer(duk_context *ctx);
duk_ret_t js_SetPrimitiveDrawingMode(duk_context *ctx);
duk_ret_t js_SetColorMap(duk_context *ctx);
duk_ret_t js_CreateLightTable(duk_context *ctx);
duk_ret_t js_CreateTransTable(duk_context *ctx);
duk_ret_t js_CreateColorTable(duk_context *ctx);
duk_ret_t js_SetTruecolorBlender(duk_context *ctx);
duk_ret_t js_RDTSC(duk_context *ctx);
duk_ret_t js_RDTSCEnd(duk_context *ctx);
duk_ret_t js_LoadDLL(duk_context *ctx);
duk_ret_t js_GetDLLFunction(duk_context *ctx);
duk_ret_t js_GetDataBitmap(duk_context *ctx);
duk_ret_t js_GetDataFont(duk_context *ctx);
duk_ret_t js_GetDataMIDI(duk_context *ctx);
duk_ret_t js_GetDataSample(duk_context *ctx);
duk_ret_t js_GetDataString(duk_context *ctx);
duk_ret_t js_GetDataBuffer(duk_context *ctx);
duk_ret_t js_GifCapStart(duk_context *ctx);
duk_ret_t js_GifCapFrame(duk_context *ctx);
duk_ret_t js_GifCapEnd(duk_context *ctx);
duk_ret_t js_DrawGifFrame(duk_context *ctx);
duk_ret_t js_GetGifDelays(duk_context *ctx);
duk_ret_t js_WriteCipherSrc(duk_context *ctx);
