// Time-stamp counter read on x86: the one place that knows the instruction.
#include "media/platform/tsc.h"

#include <x86intrin.h>

uint64_t read_tsc()
{
    return __rdtsc();
}
