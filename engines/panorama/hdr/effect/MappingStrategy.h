// Mapping strategies of the HDR adjusters: a 32-bit table applied to 16-bit
// pixels, the first three samples of a pixel read and written, the fourth
// never. They are the shared imaging strategies (imaging/tone/); the
// RGB-detail strategy adds this engine's row and input-range forms.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/tone/ToneMappingStrategies.h"

namespace panorama {

using ::eMappingMode;

// The strategies' interface and the plain RGB strategy are the shared ones:
// the HDR adjusters give them the table and, as saturation tables, the
// table again (SetSatTable), which the plain RGB strategy ignores.
using CMappingStrategy = ::CMappingStrategy;
using CRGBMappingStrategy = ::CRGBMappingStrategy;

// The shared RGB-detail strategy (its tables, SetSatTable and the pixel
// form DoMappingWeightAndSaturationEx) with the saturation step's entries
// shares of 65535, and this engine's own forms: the row form over
// prepared tables and the input-range form.
class CRGBDetailMappingStrategy : public ::CRGBDetailMappingStrategy {
 public:
  CRGBDetailMappingStrategy() { m_eSaturationScale = SaturationScale::kSixteenBit; }

  // DoMappingWeightAndSaturationEx over the input range of
  // SetMinMaxBoundary (lo, hi, reference): E_INVALIDARG, pixel untouched,
  // when hi = lo or the table is flat between the reference and the
  // boundary.
  HRESULT DoMappingWeightAndSaturation(const PIXEL* pSrc, PIXEL* pDst, double w) const;

  // The per-level tables of the row form, taken from the mapping,
  // logarithm and exponential tables as they stand: made again whenever
  // one of those changes.
  struct RowTables {
    std::unique_ptr<double[]> pdLogCurve;   // ln(T[v] + 1), T[v] held in 0 ... 65535
    std::unique_ptr<int32_t[]> pnExp;       // the exponential table's entries, rounded
    std::unique_ptr<double[]> pdSatShare;   // the saturation table's entries over 65535
    // The SSE4.1 and AVX2 forms may run: the processor has the set and
    // the mapping and saturation tables hold levels 0 ... 65535 only. The
    // AVX2 form is taken where both may.
    bool bSSE4 = false;
    bool bAVX2 = false;
  };
  // E_POINTER without the strategy's tables, E_OUTOFMEMORY without room.
  HRESULT PrepareRowTables(RowTables& tables) const;
  // Pixels 0 ... nCount - 1 of a row, nStep samples apart, each mapped as
  // DoMappingWeightAndSaturationEx maps it with the gain
  // pMask[x] / dBoundary * dFactor; the same values, a level's terms read
  // from the prepared tables.
  HRESULT MapRowWeightAndSaturationEx(const RowTables& tables, const PIXEL* pSrc, PIXEL* pDst, int nStep,
                                      const PIXEL* pMask, int nCount, double dBoundary, double dFactor) const;
  // The row form pixel by pixel; four pixels of four samples at a time in
  // the forms of DetailRowInputs.h (reached only with the tables' bSSE4 or
  // bAVX2), the row's last nCount mod 4 pixels in the plain form.
  HRESULT MapRowPlain(const RowTables& tables, const PIXEL* pSrc, PIXEL* pDst, int nStep, const PIXEL* pMask,
                      int64_t nCount, double dBoundary, double dFactor) const;
  const double* LogTable() const { return m_pnLogMappingTable.get(); }
  const double* ExpTable() const { return m_pnExpMappingTable.get(); }
  const int* SatMappingTable() const { return m_pnSatMappingTable.get(); }
  const int* SatWeightingTable() const { return m_pnSatWeightingTable.get(); }
};

// The strategy of a mapping mode for the HDR adjusters: RGB detail for 7,
// plain RGB for every other mode. Null when memory runs out.
CMappingStrategy* NewMappingStrategy(int eMode);

}  // namespace panorama
