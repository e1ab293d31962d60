// The engine API table that plug-in modules receive from their entry function.
//
// What a module sees: on every load its exported
//     int MurvaneInit(void (**table)(void), const char *tag, duk_context *ctx)
// is called with this table (a copy valid during the call), the tag "DUKSYMS"
// and the script context. Functions called through GetDLLFunction wrappers
// take and return pointer-sized words: numbers, booleans and float bit
// patterns in the low 32 bits, addresses whole; the result is the low 32 bits.
#pragma once

#include "duktape.h"

// An entry is the address of an engine function; the module casts it to the
// signature the engine's header gives that function.
typedef void (*PluginApiEntry)(void);

constexpr int PLUGIN_API_COUNT = 266;
extern const PluginApiEntry plugin_api_table[PLUGIN_API_COUNT];
