// The clipped-window box blur shared by the plain and the SSE4.1 files.
// Internal linkage on purpose: each file compiles its own copy with its own
// instruction set, so no vector form can stand in for the plain one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/VxResult.h"

namespace panorama {
namespace {

// The radius that keeps the window inside the image.
inline int ClampRadius(int nRadius, int nWidth, int nHeight) {
  const int nMin = std::min(nWidth, nHeight);
  if (2 * static_cast<int64_t>(nRadius) >= nMin) return (nMin - 1) / 2;
  return nRadius;
}

// Rows copied whole, nSamples per row.
template <class T>
void CopyRows(const T* pSrc, T* pDst, int nHeight, int64_t nSrcStride, int64_t nDstStride, int64_t nSamples) {
  for (int y = 0; y < nHeight; ++y)
    std::memcpy(pDst + y * nDstStride, pSrc + y * nSrcStride, static_cast<size_t>(nSamples) * sizeof(T));
}

// Samples in the window of position p along a side of n, radius r.
inline uint32_t WindowCount(int p, int r, int n) { return static_cast<uint32_t>(std::min(n - 1, p + r) - std::max(0, p - r) + 1); }

// One output row from the column sums: the running sum over columns
// x - r ... x + r, divided by the window's samples. kChannels of every kStep
// samples are written. Interior(col, pOut, x0, x1, sum, rows) may take the
// columns x0 .. x1 - 1 of the interior and returns the first it left, with
// the running sum at that column's left.
template <class T, int kChannels, int kStep, class Interior>
void BlurRow(const int32_t* pnCol, T* pOut, int nWidth, int r, uint32_t nRows, Interior interior) {
  for (int c = 0; c < kChannels; ++c) {
    uint64_t sum = 0;
    for (int x = 0; x <= r; ++x) sum += static_cast<uint32_t>(pnCol[x * kChannels + c]);
    for (int x = 0; x < nWidth;) {
      if (x > r && x < nWidth - r) {
        x = interior(pnCol + c, pOut + c, x, nWidth - r, sum, nRows);
        if (x >= nWidth - r) continue;
      }
      if (x > 0) {
        if (x + r < nWidth) sum += static_cast<uint32_t>(pnCol[(x + r) * kChannels + c]);
        if (x - r - 1 >= 0) sum -= static_cast<uint32_t>(pnCol[(x - r - 1) * kChannels + c]);
      }
      pOut[static_cast<int64_t>(x) * kStep + c] = static_cast<T>(sum / (nRows * WindowCount(x, r, nWidth)));
      ++x;
    }
  }
}

// Adds (or with bSubtract, removes) a source row from the column sums.
template <class T, int kChannels, int kStep>
void AddRow(int32_t* pnCol, const T* pRow, int nWidth, bool bSubtract) {
  for (int x = 0; x < nWidth; ++x)
    for (int c = 0; c < kChannels; ++c) {
      const int32_t v = pRow[static_cast<int64_t>(x) * kStep + c];
      pnCol[x * kChannels + c] += bSubtract ? -v : v;
    }
}

// The blur's rows nFirst ... nEnd - 1 (all rows by default) after the
// argument checks; pnCol holds width * kChannels zeroed sums.
// InteriorFor(y, r) gives the row's interior form. The column sums start
// from the first row's window, so a band's rows are those of the whole
// blur.
template <class T, int kChannels, int kStep, class InteriorFor>
void BoxBlur(const T* pSrc, T* pDst, int nWidth, int nHeight, int64_t nSrcStride, int64_t nDstStride, int r,
             int32_t* pnCol, InteriorFor interiorFor, int nFirst = 0, int nEnd = -1) {
  if (nEnd < 0 || nEnd > nHeight) nEnd = nHeight;
  for (int y = std::max(0, nFirst - r); y <= std::min(nHeight - 1, nFirst + r); ++y)
    AddRow<T, kChannels, kStep>(pnCol, pSrc + y * nSrcStride, nWidth, false);
  for (int y = nFirst; y < nEnd; ++y) {
    if (y > nFirst) {
      if (y + r < nHeight) AddRow<T, kChannels, kStep>(pnCol, pSrc + (y + r) * nSrcStride, nWidth, false);
      if (y - r - 1 >= 0) AddRow<T, kChannels, kStep>(pnCol, pSrc + (y - r - 1) * nSrcStride, nWidth, true);
    }
    BlurRow<T, kChannels, kStep>(pnCol, pDst + y * nDstStride, nWidth, r, WindowCount(y, r, nHeight),
                                 interiorFor(y, r));
  }
}

// The interior of no form: every column through the exact quotient.
struct NoInterior {
  template <class T>
  int operator()(const int32_t*, T*, int x, int, uint64_t&, uint32_t) const {
    return x;
  }
};

}  // namespace
}  // namespace panorama
