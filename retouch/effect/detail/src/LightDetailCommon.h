// The pieces versions 3 and 4 of the light detail share: the 0.55-power
// mask table, the plain luminance, the log-difference accumulation, the
// apply step of the mask and the curve-table helpers. Regions are in pixels
// of planes of the tile's size, each plane addressed by its own stride.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/common/RetouchDebug.h"
#include "imaging/common/RegionRect.h"

namespace lightdetail {

constexpr int kTableSize = 65536;
constexpr float kUnsetMax = -32767.0f;  // the light info before its analysis ran
constexpr float kUnsetMin = 32767.0f;

inline int MaskMappingEntry(int i) { return static_cast<int>(std::pow(i / 65535.0, 0.55) * 65535 + 0.5); }

// The channel mean truncated, limited to the boundary, through the mask
// table (R = G = B = 255 sums to just below 255 and reads entry 254).
inline PIXEL PlainLuminance(const PIXEL* p, int nBoundary, const int* pnMaskMapping) {
  const double s = p[2] * 0.3333333 + p[1] * 0.3333334 + p[0] * 0.3333333;
  return static_cast<PIXEL>(pnMaskMapping[std::min(static_cast<int>(s), nBoundary)] & 0xFFFF);
}

inline void PlainLuminanceRun(const PIXEL* pSrcRow, PIXEL* pLumiRow, int nLeft, int nRight, int nBoundary,
                              const int* pnMaskMapping) {
  for (int x = nLeft; x < nRight; ++x) pLumiRow[x] = PlainLuminance(pSrcRow + 4 * x, nBoundary, pnMaskMapping);
}

inline void PlainLuminanceRegion(const PIXEL* pSrc, int nSrcStride, PIXEL* pLumi, int nLumiStride,
                                 const tagVxRECT& rect, int nBoundary, const int* pnMaskMapping) {
  for (int64_t y = rect.top; y < rect.bottom; ++y)
    PlainLuminanceRun(pSrc + y * nSrcStride, pLumi + y * nLumiStride, rect.left, rect.right, nBoundary,
                      pnMaskMapping);
}

// A[x] = fAdd(A[x], L[x], blurred[x]) over the region.
template <class FAdd>
void AccumulateRegion(const PIXEL* pLumi, int nLumiStride, const PIXEL* pBlur, int nBlurStride, float* pAcc,
                      int nAccStride, const tagVxRECT& rect, FAdd fAdd) {
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const PIXEL* l = pLumi + y * nLumiStride;
    const PIXEL* b = pBlur + y * nBlurStride;
    float* a = pAcc + y * nAccStride;
    for (int x = rect.left; x < rect.right; ++x) a[x] = fAdd(a[x], l[x], b[x]);
  }
}

// The mask from the accumulated values: 0 where a pixel is not darker than
// its surroundings, else the table at min(1, v / divisor) of the boundary.
// With the two range pointers the range is widened to the values met (the
// maximum, or else the minimum).
inline void ApplyRegion(const float* pAcc, int nAccStride, PIXEL* pMask, int nMaskStride, const tagVxRECT& rect,
                        int nBoundary, float fDivisor, const int* pnMaskMapping, float* pMax = nullptr,
                        float* pMin = nullptr) {
  const float fBoundary = static_cast<float>(nBoundary);
  for (int64_t y = rect.top; y < rect.bottom; ++y) {
    const float* a = pAcc + y * nAccStride;
    PIXEL* m = pMask + y * nMaskStride;
    for (int x = rect.left; x < rect.right; ++x) {
      const float v = a[x];
      if (pMax) {
        if (v > *pMax)
          *pMax = v;
        else if (v < *pMin)
          *pMin = v;
      }
      float t = v >= 0 ? 0.0f : v / fDivisor;
      if (t > 1) t = 1;
      m[x] = static_cast<PIXEL>(pnMaskMapping[static_cast<int>(t * fBoundary + 0.5f)]);
    }
  }
}

// The divisor of the apply step; it must be negative, or t would be and the
// table index with it.
inline bool DivisorOf(signed char bUseRange, float fGradientMin, int nBoundary, float& fDivisor) {
  fDivisor = bUseRange ? fGradientMin : -std::log(static_cast<float>(nBoundary));
  return fDivisor < 0;
}

// Both amounts at -100 or below need no neighbourhood.
inline bool NeedsNoBorder(int nFillLight, int nRecovery) { return nFillLight <= -100 && nRecovery <= -100; }

int GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nCount);
int64_t AtLeastSquareFitting(const int* pmappingTable1, const int* pmappingTable2, int nFirst, int nLast);
// Fills the mask table (and runs fLog(i) for every i) when both exist.
template <class FLog>
void FillTables(int* pnMaskMapping, bool bLogTable, FLog fLog) {
  if (!pnMaskMapping || !bLogTable) return;
  for (int i = 0; i < kTableSize; ++i) {
    pnMaskMapping[i] = MaskMappingEntry(i);
    fLog(i);
  }
}

// Luminance weights c(T) of a B, G, R triple.
inline int TripleLevel(const int* t) {
  return static_cast<int>(0.3333333 * t[0] + 0.3333334 * t[1] + 0.3333333 * t[2]);
}

// A chain of calls that stops at the first failure: each call's code is
// kept, and a failing one is logged with its text.
struct FirstFailure {
  HRESULT hr = S_OK;
  bool operator()(HRESULT hrCall, const char* pszCall) {
    hr = hrCall;
    if (hr >= 0) return false;
    DebugMsg("[Assert] %s , Error! hr=%x", pszCall, static_cast<unsigned>(hr));
    return true;
  }
};

// Curve boundary and curve mode of the working space.
int WorkingBoundary();
int WorkingCurveMode();

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FloatPlane = std::unique_ptr<float[], FreeDeleter>;

// A cleared accumulator of nHeight rows: rows of exactly nWidth floats, or
// 16-byte aligned rows padded to a multiple of 16 floats.
FloatPlane AllocAccumulator(int nWidth, int nHeight, bool bAligned, int& nStride);

}  // namespace lightdetail
