// Native plug-in modules: shared objects opened with their symbols made global.
#pragma once

void *library_open(const char *path);
void *library_symbol(void *module, const char *name);
void library_close(void *module);
