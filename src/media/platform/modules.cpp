// Plug-in modules are shared objects on Linux; the names they are given keep
// the ".dxe" ending that games already ship.
#include "media/platform/modules.h"

#include <dlfcn.h>

void *library_open(const char *path)
{
    if (!path)
        return nullptr;
    // The loader needs a binding mode besides RTLD_GLOBAL; binding at once
    // refuses a module with unresolved symbols instead of failing mid-call.
    return dlopen(path, RTLD_NOW | RTLD_GLOBAL);
}

void *library_symbol(void *module, const char *name)
{
    // A null handle would make dlsym search the whole program.
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

void library_close(void *module)
{
    if (module)
        dlclose(module);
}
