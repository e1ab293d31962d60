// Script functions whose families are not built yet: registered with their
// declared counts so scripts see the whole interface, returning undefined.
// A family that lands removes its lines here.
#include "api/api.h"

#define PENDING(name) \
    duk_ret_t js_##name(duk_context *ctx) { (void)ctx; return 0; }
