// Block measures on 8-bit single-channel planes whose rows lie `step`
// bytes apart: a texture measure and sums of absolute differences.
#pragma once

#include <cstdint>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The texture of the n x n block at `block`: over its top n - 1 rows and all
// n columns, the sum of |x(r, c) - x(r, c + 1)| + |x(r, c) - x(r + 1, c)|.
// The last column's horizontal term reads the byte right of the block
// (column n), so that byte must be readable. 0 when n < 2.
int get_block_detail(const uint8_t* block, int step, int n);

// Sum of |a - b| over the 16 x 16, 8 x 8 or n x n bytes of two blocks with
// one step; block_sad_c answers 0 when n <= 0.
int block_sad_16x16_sse2(const uint8_t* a, const uint8_t* b, int step);
int block_sad_8x8_sse2(const uint8_t* a, const uint8_t* b, int step);
int block_sad_c(const uint8_t* a, const uint8_t* b, int step, int n);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
