// Sides and row pitches rounded up to a multiple of 16, in the forms the
// engine's sources have always used; they differ only for sides no caller
// passes (0 or less, or within 15 of INT32_MAX), and each caller keeps its
// own form, so the rounding of no call changes.
#pragma once

#include <cstdint>

namespace photo {
inline namespace VX_PHOTO_NS {

// The sum in 32 bits.
inline int32_t RoundUp16(int32_t n) { return (n + 15) & ~15; }
// The sum in 64 bits, the result back in 32.
inline int32_t RoundUp16Wide(int32_t n) { return int32_t((int64_t(n) + 15) & ~int64_t(15)); }
// 0 for a side of 0 or less.
inline int32_t RoundUp16OrZero(int32_t v) { return v > 0 ? (v + 15) / 16 * 16 : 0; }
// A 64-bit size: a pitch that multiplied by a height stays exact.
inline int64_t RoundUp16Size(int32_t side) { return (int64_t(side) + 15) & ~int64_t(15); }

}  // namespace VX_PHOTO_NS
}  // namespace photo
