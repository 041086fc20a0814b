// The lane division over arrays, for its test (reached after the test's
// processor check).
#include <cstddef>
#include <cstdint>

#include "layer/blend/LaneDivide_SSE4.h"

namespace lanedivide {

// These functions run the 16-bit lane divisions over plain arrays, eight elements per step, with
// unaligned loads and stores so that the arrays need no special alignment. Only whole blocks are
// handled: with count 20, elements 0 to 15 are written and the last 4 of q stay untouched.
void DivideUnsigned(const uint16_t* n, const uint16_t* d, uint16_t* q, size_t count) {
  for (size_t i = 0; i + 8 <= count; i += 8) {
    const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), Dorvik::lanes::DivU16(nv, dv));
  }
}

// Signed lanes need their own division: the bits 0xFFFE mean 65534 in DivideUnsigned but -2 here.
void DivideSigned(const int16_t* n, const int16_t* d, int16_t* q, size_t count) {
  for (size_t i = 0; i + 8 <= count; i += 8) {
    const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n + i));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), Dorvik::lanes::DivS16(nv, dv));
  }
}

void Divide255(const uint16_t* x, uint16_t* q, size_t count) {
  for (size_t i = 0; i + 8 <= count; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), Dorvik::lanes::Div255(v));
  }
}

}  // namespace lanedivide
