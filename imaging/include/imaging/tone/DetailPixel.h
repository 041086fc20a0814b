// One pixel of the RGB-detail mapping (CRGBDetailMappingStrategy), in the
// pieces that its pixel form and the engines' row forms share: the new
// largest and middle channels come from the logarithm and exponential
// tables (or tables made from them), the rest is FinishDetailPixel. n is
// the boundary, T the mapping table, S and W the saturation mapping and
// weighting tables.
#pragma once

#include <algorithm>
#include <cstdint>

#include "definitions/BufferDescriptors.h"
#include "imaging/tone/ChannelOrder.h"

namespace detailpixel {

// [v]: v + 0.5 cut towards zero, negative values and NaN as 0; held below
// 2^40 so that no real reaches an integer conversion it does not fit.
inline int64_t Bracket(double v) {
  v += 0.5;
  if (!(v >= 0.0)) return 0;
  if (v >= 1099511627776.0) return int64_t{1} << 40;
  return static_cast<int64_t>(v);
}

// A table entry used as an index of the 65536-entry tables.
inline int Level(int v) { return std::clamp(v, 0, 65535); }

// e^a from the exponential table at index [5909 a], capped at 65535; 0 for
// a gain that leaves nothing.
inline double FromLog(const double* E, double a) {
  if (a <= 0.0) return 0.0;
  return E[std::min<int64_t>(Bracket(5909.0 * a), 65535)];
}

// The new minimum plus the middle's old share of the span, rounded: in 64
// bits, since the span product reaches 65535^2.
inline int64_t PlaceMiddle(int vmax, int vmid, int vmin, int64_t nNewMax, int64_t nNewMin) {
  const int64_t r = vmax - vmin;
  const int64_t nNumerator = (vmid - vmin) * (nNewMax - nNewMin) + r / 2;
  // The same quotient in 32 bits where it fits, the common case.
  if (nNumerator >= 0 && nNumerator <= UINT32_MAX)
    return nNewMin + static_cast<uint32_t>(nNumerator) / static_cast<uint32_t>(r);
  return nNewMin + nNumerator / r;
}

inline PIXEL ToSample(int64_t v, int nBoundary) { return static_cast<PIXEL>(std::clamp<int64_t>(v, 0, nBoundary)); }

// The new maximum and middle (before the middle is placed) into the
// written pixel: the saturation moved towards the saturation table as far
// as the pixel was brightened, its entries shares of the boundary
// (bBoundaryShares) or of 65535, each family's step in its own order of
// operations; the new minimum from it, the middle placed between the two.
inline void FinishDetailPixel(const int* T, const int* S, const int* W, int n, bool bBoundaryShares,
                              const ChannelOrder& o, int vmax, int vmid, int vmin, int64_t nNewMax, int64_t nNewMid,
                              PIXEL* pDst) {
  const bool bBrightened = vmax < T[vmax];
  if (bBrightened) {
    nNewMax = std::max<int64_t>(nNewMax, vmax);
    nNewMid = std::max<int64_t>(nNewMid, vmid);
  }
  double s = vmax == 0 ? 0.0 : static_cast<double>(vmax - vmin) / vmax;
  // Below a new maximum of 1 the lift 1 - v_max / new maximum is 0.
  if (bBrightened && nNewMax >= 1) {
    const double dLift = 1.0 - static_cast<double>(vmax) / static_cast<double>(nNewMax);
    const int nSat = S[std::min<int64_t>(Bracket(n * s), 65535)];
    if (bBoundaryShares)
      s = s + static_cast<double>(W[vmax]) / n * (static_cast<double>(nSat) / n - s) * dLift;
    else
      s += (nSat / 65535.0 - s) * dLift * W[vmax] / 65535.0;
  }
  const int64_t nNewMin = std::min(Bracket(static_cast<double>(nNewMax) * (1.0 - s)), nNewMid);
  if (vmax != vmin) nNewMid = PlaceMiddle(vmax, vmid, vmin, nNewMax, nNewMin);
  pDst[o.max] = ToSample(nNewMax, n);
  pDst[o.min] = ToSample(nNewMin, n);
  pDst[o.mid] = ToSample(nNewMid, n);
}

}  // namespace detailpixel
