// The millisecond tick of the animation buffer.
#pragma once

#include <cstdint>

// Calendar-clock seconds × 1000 plus milliseconds, kept to 32 bits: it wraps
// about every 49.7 days and jumps when the wall clock is set, so users take
// differences in 32-bit arithmetic.
uint32_t GetTickCount();
