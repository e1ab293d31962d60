// The engine API table of plug-in modules and the module loader's refusals.
#include <gtest/gtest.h>

#include <set>

#include "api/plugin_table.h"
#include "media/platform/modules.h"

// A doubled or dropped line shifts every later index a module relies on.
TEST(PluginApiTable, EveryEntryIsADistinctEngineFunction)
{
    std::set<PluginApiEntry> seen;
    for (int i = 0; i < PLUGIN_API_COUNT; i++) {
        ASSERT_NE(plugin_api_table[i], nullptr) << "entry " << i;
        EXPECT_TRUE(seen.insert(plugin_api_table[i]).second) << "entry " << i << " repeats";
    }
    EXPECT_EQ(plugin_api_table[20], reinterpret_cast<PluginApiEntry>(&duk_get_top));
    EXPECT_EQ(plugin_api_table[PLUGIN_API_COUNT - 1],
              reinterpret_cast<PluginApiEntry>(&duk_components_to_time));
}

TEST(ModuleLoader, MissingArgumentsGiveNothing)
{
    EXPECT_EQ(library_open(nullptr), nullptr);
    // A null handle must not turn into a search of the whole program.
    EXPECT_EQ(library_symbol(nullptr, "duk_get_top"), nullptr);
    void *self = library_open("libc.so.6");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(library_symbol(self, nullptr), nullptr);
    EXPECT_NE(library_symbol(self, "strlen"), nullptr);
    library_close(self);
    library_close(nullptr);
}
