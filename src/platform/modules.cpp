// Plug-in modules are shared objects on Linux; the names they are given keep
// the ".dxe" ending that games already ship.
#include "platform/modules.h"

#include <dlfcn.h>

void *library_open(const char *path)
{
    return dlopen(path, RTLD_NOW | RTLD_GLOBAL);
}

void *library_symbol(void *module, const char *name)
{
    return dlsym(module, name);
}

void library_close(void *module)
{
    dlclose(module);
}
