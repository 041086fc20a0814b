// The coefficient rules with which the denoiser of this engine shrinks the
// complex wavelet coefficients of one plane, over a DualTreeCoefficientSet
// that the forward transform filled (photo/multiscale/MultiScaleTransform.h):
// pair m (0 or 1) has its real parts in tree m and its imaginary parts in
// tree m + 2; the magnitudes go to the set's temporary coefficient
// (m_pAuxCoef1). Level 1 lives in the 16-bit planes (12.4 fixed point, three
// quadrants), levels 2 and up in the float planes. The parent of (r, x) is
// the float-plane coefficient at (r / 2, x / 2).
//
// Row and column ranges are half-open, in the coordinates of the plane that
// holds the level. A factor buffer holds one row per coefficient row of its
// range, from factor (0, 0) at (rowStart, colStart). The rules write only
// the rows they are given, so workers may run them on disjoint rows at once.
#pragma once

#include <cstdint>

#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Magnitudes of pair m for the rows [firstRow, firstRow + rowCount) of the
// upper half (firstRow + rowCount <= height / 2): the float planes' re^2 +
// im^2 over columns [0, width / 2); the 16-bit a^2 + b^2, a = min(|re| >> 4,
// 127) and b from im, over columns [width / 2, width) of those rows and
// [0, width) of the rows height / 2 further down (at most 32258). The SSSE3
// form gives the same values.
void compute_ctrfMag(int m, DualTreeCoefficientSet* set, int height, int width, int firstRow, int rowCount);
void compute_ctrfMag_ssse3(int m, DualTreeCoefficientSet* set, int height, int width, int firstRow,
                           int rowCount);

// The level-1 comparison value of a threshold: truncated to an integer and
// saturated to 16 bits (32767 at most, so that a huge strength does not
// wrap around to a small one).
int16_t FirstLevelThreshold(float threshold);

// Level 1: a coefficient whose magnitude v is below T1 or whose parent is
// below T2 keeps value v / 32768 of itself (v taken as 1 when 0), toward
// zero; the others stay.
void OriginFirstLevelThresolding(int m, int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                                 float magnitudeThreshold, float parentThreshold);
// Levels 2 and up, in float: the factor k of RemainLevelFactor times the
// real and the imaginary value.
void RemainLevelThresolding(int m, int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                            float magnitudeThreshold, float parentThreshold);
// k of magnitude v under parent p: with c = clamp((2v - T1) / T1, 0, 1) and
// s = clamp((2p - T2) / T2, 0, 1): (s + c) / 2 when both are below their
// thresholds, (3s + c) / 4 when only v is, clamp((v / 2 - T1) / T1, 0, 1)
// when only p is, 1 otherwise.
float RemainLevelFactor(float v, float p, float t1, float t2);

// The 16-bit factors of level 1 (v, or 1 when v <= 0, below either
// threshold; 32768 otherwise) and the float factors of level 2, from the
// magnitudes last measured; nothing is applied.
void FirstLevelFactorComputation(int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                                 float magnitudeThreshold, float parentThreshold, uint16_t* factors,
                                 int factorStride);
void SecondLevelFactorComputation(int rowStart, int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set,
                                  float magnitudeThreshold, float parentThreshold, float* factors, int factorStride);

// Orphan removal: each factor F of rows rowStart + 2 ... rowEnd - 3 (none
// for 4 rows or fewer) falls to n + max(n - G, 0) when that is smaller, n
// being its neighbourhood's weighted sum along the subband's orientation,
// and scales the pair's values (level 1 toward zero, level 2 in float); the
// first and last columns of the range take their own F. The factor buffer
// has a row stride of colEnd - colStart and is not changed. Level 1: G =
// floor(196608 min(strength, 36) / 360); n rounded to the nearest integer.
// Level 2: G = min(strength, 36) 0.6 / 36; weights w0 ... w4 on the
// diagonal (r-1, x-1)/(r+1, x+1), the column (r +- 1, x), the diagonal
// (r-1, x+1)/(r+1, x-1), the row (r, x +- 1) and the centre.
void OrphanRemovalFirstLevelDegree15(int m, const uint16_t* factors, int strength, int rowStart, int rowEnd,
                                     int colStart, int colEnd, DualTreeCoefficientSet* set);
void OrphanRemovalFirstLevelDegree45(int m, const uint16_t* factors, int strength, int rowStart, int rowEnd,
                                     int colStart, int colEnd, DualTreeCoefficientSet* set);
void OrphanRemovalFirstLevelDegree75(int m, const uint16_t* factors, int strength, int rowStart, int rowEnd,
                                     int colStart, int colEnd, DualTreeCoefficientSet* set);
void OrphanRemovalFirstLevelDegree105(int m, const uint16_t* factors, int strength, int rowStart, int rowEnd,
                                      int colStart, int colEnd, DualTreeCoefficientSet* set);
void OrphanRemovalFirstLevelDegree135(int m, const uint16_t* factors, int strength, int rowStart, int rowEnd,
                                      int colStart, int colEnd, DualTreeCoefficientSet* set);
void OrphanRemovalFirstLevelDegree165(int m, const uint16_t* factors, int strength, int rowStart, int rowEnd,
                                      int colStart, int colEnd, DualTreeCoefficientSet* set);
void OrphanRemovalSecondLevel(int m, const float* factors, const float* weights, float strength, int rowStart,
                              int rowEnd, int colStart, int colEnd, DualTreeCoefficientSet* set);

// The five weights (w0 ... w4) of pair m and quadrant q (0 bottom-right, 1
// bottom-left, 2 top-right).
const float* OrphanRemovalWeights(int m, int q);

}  // namespace VX_PHOTO_NS
}  // namespace photo
