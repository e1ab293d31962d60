// The processor's time-stamp counter, for timing script code.
#pragma once

#include <cstdint>

uint64_t read_tsc();
