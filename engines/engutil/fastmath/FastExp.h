// Single-precision 2^x, e^x, log2 x and x^y at the cost of a few integer
// operations and one table read or a short polynomial, each in a scalar form
// and a four-wide form that treats every lane alike.
//
// The exponentials clamp x to [-126.00001, 128] and split it into an integer
// e, built straight into the exponent bits, and a fraction f. The scalar
// forms truncate toward zero (-1 < f < 1); the four-wide forms round to
// nearest with halves to even (-0.5 <= f <= 0.5), in the current rounding
// mode, which the engine leaves at its default. The two widths therefore
// differ by up to one table step: 2^0.5 is E[383] in the scalar form and
// E[384] four-wide. An input of 128 or more gives +infinity; the floor keeps
// the exponent field at 1, so no result of the table forms is subnormal.
// A NaN input takes the floor in both widths (2^-126 from the table form).
//
// The logarithms read the exponent field and mantissa of x and ignore its
// sign: 0 gives -127, and subnormals, infinities and NaNs are not treated
// apart. The table form indexes G by the top eight mantissa bits (steps of
// 1/256) while G steps by 1/255, so it runs up to about 0.002 high:
// log2 3 comes out as 1.5868471.
//
// An object is read-only once constructed; any number of threads may call it.
#pragma once

#include <immintrin.h>

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The clamp of every exponential, in all four lanes, and log2 e for the
// four-wide e^x. The floor is the float just below -126.
extern const __m128 XMM_MAX_FASTEXPF2_INPUT;  // 128.0
extern const __m128 XMM_MIN_FASTEXPF2_INPUT;  // -126.00001
extern const __m128 XMM_CONST_LOG2E;          // 1.442695

class FastExp {
 public:
  // Table steps per unit of the exponential's fraction and of the mantissa.
  static constexpr float EXP2_TABLE_SCALE = 255.0f;
  static constexpr float LOG2_TABLE_SCALE = 255.0f;

  FastExp();
  ~FastExp() {}

  float FastExpf2_Table(float x) const;
  __m128 FastExpf2_Table(__m128 x) const;
  // e^x as the table 2^(x * 1.442695).
  float FastExpf_Table(float x) const;
  __m128 FastExpf_Table(__m128 x) const;
  float FastLogf2_Table(float x) const;
  __m128 FastLogf2_Table(__m128 x) const;
  // x^y as the table 2^(y * log2 x) of the same width.
  float FastPowf_Table(float x, float y) const;
  __m128 FastPowf_Table(__m128 x, __m128 y) const;

  // The polynomial forms read no table. The exponential's fifth-degree
  // polynomial fits 2^f on [0, 1) and is used unchanged for negative f
  // (relative error up to 1.7e-4 at f = -0.5, 3.4e-3 near f = -1). The
  // logarithm's is within 6e-5 of log2 on the mantissa range [1, 2).
  float FastExpf2_Poly(float x) const;
  __m128 FastExpf2_Poly(__m128 x) const;
  float FastExpf_Poly(float x) const;
  __m128 FastExpf_Poly(__m128 x) const;
  float FastLogf2_Poly(float x) const;
  __m128 FastLogf2_Poly(__m128 x) const;
  float FastPowf_Poly(float x, float y) const;
  __m128 FastPowf_Poly(__m128 x, __m128 y) const;

  // The tables, read-only: E[k] = 2^((k - 256) / 255) for k < 512 and
  // G[k] = log2(1 + k / 255) for k < 256; the reserved rest is zero.
  const float* Exp2Table() const { return m_fExp2Table; }
  const float* Log2Table() const { return m_fLog2Table; }

 private:
  alignas(16) float m_fExp2Table[1024];
  alignas(16) float m_fLog2Table[512];
};

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
