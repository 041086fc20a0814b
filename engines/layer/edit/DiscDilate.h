// The disc dilation's shared row loop, used by the portable worker and the
// SSE4.1 worker alike; only the column-difference step differs.
#pragma once

#include <cstdint>

#include "layer/include/DorvikTypes.h"
#include "platform/VxResult.h"

namespace Dorvik {
inline namespace VX_LAYER_NS {
namespace disc_dilate {

// D[x] += right[x] - left[x] for x in [0, n).
using AddDifferences = void (*)(int* D, int n, const unsigned char* left, const unsigned char* right);

void AddDifferences_Plain(int* D, int n, const unsigned char* left, const unsigned char* right);
// 16 columns a step in 32-bit lanes, the rest one by one. SSE4.1 code: only
// after the processor check.
void AddDifferences_SSE4(int* D, int n, const unsigned char* left, const unsigned char* right);

// The target rows [band.top, band.bottom): the running sum from the row
// sum, moved along the row by the column differences. E_OUTOFMEMORY when
// the difference array cannot be had (nothing written), else S_OK.
HRESULT DilateRows(const BufferData& src, BufferData& dst, const Rect& band, int r, const int* spanStart,
                   const int* spanEnd, const int64_t* rowSums, AddDifferences addDifferences);

}  // namespace disc_dilate
}  // namespace VX_LAYER_NS
}  // namespace Dorvik
