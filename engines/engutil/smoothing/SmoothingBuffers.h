// The smoothing filters' buffers, from the allocator the engine's settings
// name (settings::kSmoothingMalloc and kSmoothingFree): the engine's own
// functions, or, where the settings give none, the system heap at 16 bytes,
// which prints "memory alloc fail: <error>" and answers null.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

float* AllocateSmoothingFloats(int64_t count);
// Frees the buffer (null is passed over) and clears the pointer.
void ReleaseSmoothingBuffer(float*& buffer);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
