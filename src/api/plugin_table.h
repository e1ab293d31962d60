// The engine API table that plug-in modules receive from their entry function.
#pragma once

#include "duktape.h"

// An entry is the address of an engine function; the module casts it to the
// signature the engine's header gives that function.
typedef void (*PluginApiEntry)(void);

constexpr int PLUGIN_API_COUNT = 266;
extern const PluginApiEntry plugin_api_table[PLUGIN_API_COUNT];
