// Mapping strategies of the HDR adjusters: a 32-bit table applied to 16-bit
// pixels, the first three samples of a pixel read and written, the fourth
// never. The plain RGB operations are the retouch core's, over the same
// table; the RGB-detail strategy works in a logarithmic domain with a
// per-pixel gain and moves saturation towards its saturation tables.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/tone/ToneMappingStrategies.h"

namespace panorama {

using ::eMappingMode;

class CMappingStrategy {
 public:
  CMappingStrategy() = default;
  virtual ~CMappingStrategy() = default;
  CMappingStrategy(const CMappingStrategy&) = delete;
  CMappingStrategy& operator=(const CMappingStrategy&) = delete;

  virtual HRESULT InitMappingStrategy() { return S_OK; }
  virtual HRESULT DoMapping(const PIXEL* pSrc, PIXEL* pDst) const = 0;
  virtual HRESULT DoMappingWeight(const PIXEL* pSrc, PIXEL* pDst, const double* pdWeight) const = 0;
  virtual HRESULT DoMappingAvoidHueShift(const PIXEL* pSrc, PIXEL* pDst) const { return DoMapping(pSrc, pDst); }
  virtual HRESULT DoMappingAvoidHueShift_Fast(const PIXEL* pSrc, PIXEL* pDst) const { return DoMapping(pSrc, pDst); }
  virtual HRESULT DoMappingWeightAndSaturation(const PIXEL* pSrc, PIXEL* pDst, double) const {
    return DoMapping(pSrc, pDst);
  }
  virtual HRESULT DoMappingWeightAndSaturationEx(const PIXEL* pSrc, PIXEL* pDst, double) const {
    return DoMapping(pSrc, pDst);
  }
  // The table is the adjuster's, not owned.
  virtual void SetMappingTable(int* pnMappingTable, int nTableSize, int nBoundary);
  virtual HRESULT SetSatTable(const int* pnTable, int nCount) = 0;

  int m_nHalfBoundary = 32768;  // (boundary + 1) / 2
  int m_nBoundary = 65535;
  int* m_pnMappingTable = nullptr;
  int m_nTableSize = 0;
  double m_dScale = 1.0 / 65535.0;
};

class CRGBMappingStrategy : public CMappingStrategy {
 public:
  CRGBMappingStrategy();

  HRESULT DoMapping(const PIXEL* pSrc, PIXEL* pDst) const override { return m_pRGB->DoMapping(pSrc, pDst); }
  HRESULT DoMappingWeight(const PIXEL* pSrc, PIXEL* pDst, const double* pdWeight) const override {
    return m_pRGB->DoMappingWeight(pSrc, pDst, pdWeight);
  }
  HRESULT DoMappingAvoidHueShift(const PIXEL* pSrc, PIXEL* pDst) const override {
    return m_pRGB->DoMappingAvoidHueShift(pSrc, pDst);
  }
  HRESULT DoMappingAvoidHueShift_Fast(const PIXEL* pSrc, PIXEL* pDst) const override {
    return m_pRGB->DoMappingAvoidHueShift_Fast(pSrc, pDst);
  }
  // Also finds the first level mapped to the boundary and the last mapped
  // to 0.
  void SetMappingTable(int* pnMappingTable, int nTableSize, int nBoundary) override;
  HRESULT SetSatTable(const int*, int) override { return S_OK; }
  HRESULT GetMappingMaxMin(int& nMax, int& nMin) const { return m_pRGB->GetMappingMaxMin(nMax, nMin); }

 protected:
  explicit CRGBMappingStrategy(std::unique_ptr<::CRGBMappingStrategy> pRGB) : m_pRGB(std::move(pRGB)) {}

  // The retouch core's strategy over the same table: the pixel operations
  // are its own.
  std::unique_ptr<::CRGBMappingStrategy> m_pRGB;
};

class CRGBDetailMappingStrategy : public CRGBMappingStrategy {
 public:
  CRGBDetailMappingStrategy();

  // The logarithm and exponential tables (65536 doubles each) and the two
  // saturation tables; E_OUTOFMEMORY when one cannot be allocated.
  HRESULT InitMappingStrategy() override;
  // Gain w in natural-logarithm units on the largest and middle channel,
  // the saturation moved towards the saturation table as far as the pixel
  // was brightened, the middle channel kept where it stood between the
  // other two.
  HRESULT DoMappingWeightAndSaturationEx(const PIXEL* pSrc, PIXEL* pDst, double w) const override;
  // The same over the input range of SetMinMaxBoundary (lo, hi, reference):
  // E_INVALIDARG, pixel untouched, when hi = lo or the table is flat
  // between the reference and the boundary.
  HRESULT DoMappingWeightAndSaturation(const PIXEL* pSrc, PIXEL* pDst, double w) const override;
  // Copies nCount entries (at most 65536) into both saturation tables.
  HRESULT SetSatTable(const int* pnTable, int nCount) override;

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
  HRESULT SetSatMappingTable(const int* pnTable, int nCount) { return m_pDetail->SetSatMappingTable(pnTable, nCount); }
  HRESULT SetSatWeightingTable(const int* pnTable, int nCount) {
    return m_pDetail->SetSatWeightingTable(pnTable, nCount);
  }
  // Input minimum, input maximum, output reference and a fourth value that
  // nothing reads.
  void SetMinMaxBoundary(int nMin, int nMax, int nRef, int nBoundary) {
    m_pDetail->SetMinMaxBoundary(nMin, nMax, nRef, nBoundary);
  }

  const double* LogTable() const { return m_pDetail->m_pnLogMappingTable.get(); }
  const double* ExpTable() const { return m_pDetail->m_pnExpMappingTable.get(); }
  const int* SatMappingTable() const { return m_pDetail->m_pnSatMappingTable.get(); }
  const int* SatWeightingTable() const { return m_pDetail->m_pnSatWeightingTable.get(); }

 private:
  explicit CRGBDetailMappingStrategy(std::unique_ptr<::CRGBDetailMappingStrategy> pDetail);

  ::CRGBDetailMappingStrategy* m_pDetail;  // m_pRGB, with its tables
};

// The strategy of a mapping mode: RGB detail for 7, plain RGB for every
// other mode. Null when memory runs out.
CMappingStrategy* NewMappingStrategy(int eMode);

}  // namespace panorama
