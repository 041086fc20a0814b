// What the detail strategy's row form reads, gathered once a row by the
// baseline code (MappingStrategy.cpp) for its instruction-set forms, and
// those forms: pixels 0 ... nCount - 1 of a row of four samples a pixel,
// as many whole groups of four as the row holds; each returns how many it
// mapped, the rest left to the plain form. Reached only after the
// processor check of PrepareRowTables.
#pragma once

#include <cstdint>

#include "definitions/VxBaseTypes.h"

namespace panorama {

struct DetailRowInputs {
  const int* T = nullptr;              // the mapping table
  const int* W = nullptr;              // the saturation weights
  const double* LT = nullptr;          // ln(T[v] + 1)
  const int32_t* EB = nullptr;         // the rounded exponential table
  const double* SatShare = nullptr;    // the saturation table over 65535
  int nBoundary = 65535;
  double dBoundary = 65535.0;
  double dFactor = 0.0;
};

int64_t MapDetailRow_SSE4(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                          int64_t nCount);
int64_t MapDetailRow_AVX2(const DetailRowInputs& in, const PIXEL* pSrc, PIXEL* pDst, const PIXEL* pMask,
                          int64_t nCount);

}  // namespace panorama
