// Small helpers several processor sources share: a monotonic clock for step
// timings, the interface trace lines of the mask and skin-tone processors,
// the release of a pixel buffer from the C allocator and the 8-bit formats
// test.
#pragma once

#include "definitions/SharedConstants.h"

struct tagPixelBuffer;

namespace taskhelpers {

// Seconds of CLOCK_MONOTONIC.
double MonotonicSeconds();

// "INTERFACE: <name>() entry" and "INTERFACE: <name>() end" in the debug log.
void LogInterfaceEntry(const char* name);
void LogInterfaceEnd(const char* name);

// Frees the buffer's pixels (std::malloc'd) and leaves it without any.
void FreePixelBuffer(tagPixelBuffer& buffer);

// True for the 8-bit pixel formats (RGB24, ARGB32).
inline bool IsEightBitFormat(PIXEL_FORMAT e) { return e == PIXEL_RGB24 || e == PIXEL_ARGB32; }

}  // namespace taskhelpers
