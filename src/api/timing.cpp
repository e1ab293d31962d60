// Timing with the time-stamp counter, and conversions between numbers and
// the library's 16.16 fixed-point values.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "api/api.h"
#include "media/platform/tsc.h"

// Outside the heap: a measurement may span a restart.
uint64_t tsc_slots[8];

namespace {

const int tsc_slot_count = 8;

inline bool tsc_slot_ok(int slot) { return slot >= 0 && slot < tsc_slot_count; }

} // namespace

duk_ret_t js_RDTSC(duk_context *ctx)
{
    int slot = duk_get_int(ctx, 0);
    uint64_t now = read_tsc();
    if (tsc_slot_ok(slot))
        tsc_slots[slot] = now;
    return 0;
}

duk_ret_t js_RDTSCEnd(duk_context *ctx)
{
    int slot = duk_get_int(ctx, 0);
    uint64_t now = read_tsc();
    // A slot out of range subtracts nothing: the counter itself.
    uint64_t start = tsc_slot_ok(slot) ? tsc_slots[slot] : 0;
    char text[24];
    snprintf(text, sizeof text, "%" PRIu64, now - start);
    duk_push_string(ctx, text);
    return 1;
}

duk_ret_t js_IntToFix(duk_context *ctx)
{
    // Wraps outside -32768 .. 32767, as the library's own conversion does.
    uint32_t bits = static_cast<uint32_t>(duk_get_int(ctx, 0)) << 16;
    duk_push_int(ctx, static_cast<int32_t>(bits));
    return 1;
}

duk_ret_t js_FixToInt(duk_context *ctx)
{
    int32_t f = duk_get_int(ctx, 0);
    // Nearest integer, halves up: the bit below the point rounds.
    duk_push_int(ctx, (f >> 16) + ((f >> 15) & 1));
    return 1;
}

duk_ret_t js_FixToFloat(duk_context *ctx)
{
    duk_push_number(ctx, duk_get_int(ctx, 0) / 65536.0);
    return 1;
}

duk_ret_t js_FloatToFix(duk_context *ctx)
{
    double x = duk_get_number(ctx, 0);
    int32_t result;
    if (std::isnan(x)) {
        result = INT32_MIN;
    } else {
        // The value passes through single precision first; beyond 65536 it
        // clamps whatever the rounding, so only smaller values are narrowed.
        if (std::fabs(x) < 65536.0)
            x = static_cast<float>(x);
        if (x > 32767.0) {
            errno = ERANGE;
            result = INT32_MAX;
        } else if (x < -32767.0) {
            errno = ERANGE;
            result = -INT32_MAX;
        } else {
            result = static_cast<int32_t>(x * 65536.0 + (x < 0 ? -0.5 : 0.5));
        }
    }
    duk_push_int(ctx, result);
    return 1;
}
