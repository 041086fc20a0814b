// The descriptor's gradient angles four at a time: atan2f of four (y, x)
// pairs giving the C library's bits lane for lane.
//
// The lanes take the steps of the platform libm's single-precision
// arctangent (Debian 12's glibc 2.36: the classic argument reduction into
// five ranges with atan(0.5), atan(1), atan(1.5) and atan(inf) as high and
// low parts, and the odd polynomial split into two halves in w = x^4), in
// the same order and single precision without fused operations, so each
// lane rounds exactly as the scalar call does; a libm with other steps
// would differ in the last place (the descriptor test compares the two).
// Those steps and coefficients are the freely distributable fdlibm
// arctangent's, which the C library takes over with this notice:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this
//   software is freely granted, provided that this notice
//   is preserved.
// Pairs outside the reduced form's plain case (a zero, an infinity or NaN
// on either side, x = 1, or sides whose exponents lie 2^60 or more apart)
// are handed to std::atan2 one by one.
#pragma once

#include <emmintrin.h>

namespace panorama {

// Lane by lane: yes where mask is all ones, no where it is zero.
inline __m128 SelectLanes(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

// out[i] = std::atan2(y[i], x[i]) for i = 0 ... 3, bit for bit.
void Atan2Lanes(const float y[4], const float x[4], float out[4]);

}  // namespace panorama
