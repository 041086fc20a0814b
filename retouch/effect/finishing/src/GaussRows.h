// The float Gaussian's own separable passes, one row at a time, for CPUs
// with AVX2 and FMA. Each output value is the image library's separable
// filter's float value bit for bit: the same taps and, for every lane and
// every tail, the same order of fused multiply-adds as the library's AVX2
// forms (a symmetric sum of mirrored pairs for the vertical pass and for
// 3- and 5-tap rows, a plain running sum of the taps for longer rows).
// Whether the library on this machine gives those bytes is checked once,
// on small planes, before the passes are used.
#pragma once

#include <vector>

namespace gaussrows {

// The library's 2r + 1 float taps for the deviation (0 or less: the
// library's own for the size), as its float filter is given them.
std::vector<float> Taps(int r, float fSigma);

// True where the passes may stand in for the library's filter: AVX2 and
// FMA on this CPU, the library's optimised forms on (cv::useOptimized), the
// switch below on, and the first-use check passed.
bool Usable();

// Test switch: false sends every plane through the library's filter.
void SetEnabled(bool bEnabled);

// Horizontal pass: pExt holds the row with r mirrored values on each side
// (nWidth + 2r floats), pOut receives nWidth floats; pTaps holds 2r + 1.
void RowPass(const float* pExt, float* pOut, int nWidth, const float* pTaps, int r);

// Vertical pass: ppRows[0 .. 2r] are the horizontally filtered rows from
// r above to r below the output row.
void ColumnPass(const float* const* ppRows, float* pOut, int nWidth, const float* pTaps, int r);

// The vertical pass rounded as ippiConvert_32f16u_C1R rounds with
// ippRndFinancial (halves away from zero, saturating).
void ColumnPassTo16u(const float* const* ppRows, unsigned short* pOut, int nWidth, const float* pTaps, int r);

}  // namespace gaussrows
