// Mapping strategies: apply a basic adjuster's 32-bit table to one pixel of
// four 16-bit elements (blue, green, red, alpha); alpha is never written.
#pragma once

#include <memory>

#include "definitions/BufferDescriptors.h"
#include "platform/VxResult.h"
#include "imaging/common/RGBColorContext.h"
#include "imaging/common/RegionRect.h"

enum eMappingMode : int {
  RGB_STRATEGY = 0,
  HSL_STRATEGY = 1,
  HSV_STRATEGY = 2,
  HSL_SATURATION_STRATEGY = 3,
  LAB_STRATEGY = 4,
  ONE_CHANNEL_STRATEGY = 5,
  RGB_HUEFIXED_STRATEGY = 6,
  RGB_DETAIL_STRATEGY = 7,
};

// The pixel routines a stripe can run: DoMapping,
// DoMappingAvoidHueShift_Fast and DoMappingAvoidHueShiftEX_Fast.
enum class MappingForm { kPlain, kHueLineClipPull, kHueLine };

class CMappingStrategy {
 public:
  CMappingStrategy() = default;
  virtual ~CMappingStrategy() { m_pnMappingTable = nullptr; }
  CMappingStrategy(const CMappingStrategy&) = delete;
  CMappingStrategy& operator=(const CMappingStrategy&) = delete;

  virtual HRESULT InitMappingStrategy() { return S_OK; }
  virtual HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const = 0;
  virtual HRESULT DoMappingWeight(const PIXEL* srcBGR, PIXEL* dstBGR, const double* dWeight) const = 0;
  virtual HRESULT DoMappingAvoidHueShift(const PIXEL* srcBGR, PIXEL* dstBGR) const { return DoMapping(srcBGR, dstBGR); }
  virtual HRESULT DoMappingAvoidHueShift_Fast(const PIXEL* srcBGR, PIXEL* dstBGR) const {
    return DoMapping(srcBGR, dstBGR);
  }
  virtual HRESULT DoMappingAvoidHueShiftEX_Fast(const PIXEL* srcBGR, PIXEL* dstBGR) const {
    return DoMapping(srcBGR, dstBGR);
  }
  virtual HRESULT DoMappingAvoidHueShiftEX_Fast_AVX2(const PIXEL*, PIXEL*) const { return E_NOTIMPL; }
  virtual void SetMappingTable(int* pnMappingTable, int nTableSize, int nBoundary);
  virtual HRESULT DoMappingWeightAndSaturationEx(const PIXEL* srcBGR, PIXEL* dstBGR, double /*x*/) const {
    return DoMapping(srcBGR, dstBGR);
  }
  // Every pixel of a stripe (the walk of ForEachStripePixel) through the
  // form's pixel routine, with the same bits. Without a table, E_POINTER
  // and nothing written. This form calls the routine pixel by pixel; the
  // table strategies run their own arithmetic inline.
  virtual HRESULT MapStripe(MappingForm eForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc,
                            const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcChannels,
                            int nDstChannels) const;
  // A table of nCount entries as the strategy's saturation tables, where it
  // keeps any (the RGB-detail strategy); the others keep none.
  virtual HRESULT SetSatTable(const int* /*pnTable*/, int /*nCount*/) { return S_OK; }

  int m_nHalfBoundary = 32768;
  int m_nBoundary = 65535;
  int* m_pnMappingTable = nullptr;  // the adjuster's
  int m_nTableSize = 0;
};

// The same table on all three colour channels, with three hue-keeping forms.
class CRGBMappingStrategy : public CMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
  HRESULT DoMappingWeight(const PIXEL* srcBGR, PIXEL* dstBGR, const double* dWeight) const override;
  HRESULT DoMappingAvoidHueShift(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
  HRESULT DoMappingAvoidHueShift_Fast(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
  HRESULT DoMappingAvoidHueShiftEX_Fast(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
  void SetMappingTable(int* pnMappingTable, int nTableSize, int nBoundary) override;
  HRESULT MapStripe(MappingForm eForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const override;
  HRESULT GetMappingMaxMin(int& nMax, int& nMin) const;

  int m_nMappingMax = 65535;  // first input the table maps to white
  int m_nMappingMin = 0;      // last input the table maps to black
};

// Lightness, value, saturation or LAB lightness through the table; each owns
// its colour context from InitMappingStrategy on.
class CColorModelMappingStrategy : public CMappingStrategy {
 public:
  // Every model converts through a linear-gamma sRGB context.
  HRESULT InitMappingStrategy() override;
  HRESULT DoMappingWeight(const PIXEL*, PIXEL*, const double*) const override { return E_NOTIMPL; }

 protected:
  enum Model { kHSL, kHSV, kLAB };
  // To the model, the component through the table, back to elements 0 .. 2.
  HRESULT MapModel(const PIXEL* src, PIXEL* dst, Model eModel) const;

  std::unique_ptr<CRGBColorContext> m_pContext;
};

class CHSLMappingStrategy : public CColorModelMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
};

class CHSVMappingStrategy : public CColorModelMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
};

class CHSLSaturationMappingStrategy : public CColorModelMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
};

class CLABMappingStrategy : public CColorModelMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
};

// Element 0 only: planes of one channel.
class COneChannelMappingStrategy : public CMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcChannel, PIXEL* dstChannel) const override;
  HRESULT DoMappingWeight(const PIXEL* srcBGR, PIXEL* dstBGR, const double* dWeight) const override;
  // Every form is DoMapping.
  HRESULT MapStripe(MappingForm eForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const override;
};

// Largest and smallest channel through the table, the middle one exactly on
// the line between them.
class CRGBHueFixedMappingStrategy : public CMappingStrategy {
 public:
  HRESULT DoMapping(const PIXEL* srcBGR, PIXEL* dstBGR) const override;
  HRESULT DoMappingWeight(const PIXEL*, PIXEL*, const double*) const override { return E_NOTIMPL; }
  // Every form is DoMapping.
  HRESULT MapStripe(MappingForm eForm, const PIXEL* pSrc, PIXEL* pDst, const tagVxRECT& rcSrc, const tagVxRECT& rcDst,
                    int nSrcStride, int nDstStride, int nSrcChannels, int nDstChannels) const override;
};

// The curve in a logarithmic domain with a per-pixel gain, and the pixel's
// saturation moved towards a saturation curve as far as it was brightened.
class CRGBDetailMappingStrategy : public CRGBMappingStrategy {
 public:
  // What the saturation step's table entries are shares of: the boundary
  // (the retouch core's light detail) or the full 16-bit range, 65535
  // (the panorama's HDR); the two agree for 16-bit work.
  enum class SaturationScale { kBoundary, kSixteenBit };

  HRESULT InitMappingStrategy() override;
  // x: the gain, in natural-logarithm units (the pixel of DetailPixel.h).
  HRESULT DoMappingWeightAndSaturationEx(const PIXEL* srcBGR, PIXEL* dstBGR, double x) const override;
  // Copies nCount entries (at most 65536) into each saturation table that
  // exists; nothing for a null table or a count below 1.
  HRESULT SetSatTable(const int* pnTable, int nCount) override;
  // The first light-detail form: channels placed in lo .. hi, the gain
  // weighted per level by the caller's table.
  HRESULT DoMappingWeightAndSaturation(const PIXEL* srcBGR, PIXEL* dstBGR, const int* nFnv00, const int* nFnv100,
                                       double x, int lo, int hi, int avg, const double* dLogTable,
                                       const double* dExpTable, const double* dWeightingTable, int nSize) const;
  HRESULT SetSatMappingTable(const int* pnTable, int nCount);
  HRESULT SetSatWeightingTable(const int* pnTable, int nCount);
  void SetMinMaxBoundary(int a, int b, int c, int d);

  std::unique_ptr<double[]> m_pnLogMappingTable;  // ln(i + 1)
  std::unique_ptr<double[]> m_pnExpMappingTable;  // exp(k / 65535 * ln 65536)
  int m_nMinMaxBoundary[4] = {0, 65535, 0, 65535};
  std::unique_ptr<int[]> m_pnSatMappingTable;
  std::unique_ptr<int[]> m_pnSatWeightingTable;
  int m_nSatMappingCount = 65536;
  int m_nSatWeightingCount = 65536;
  SaturationScale m_eSaturationScale = SaturationScale::kBoundary;
};

// The strategy of a mapping mode; the RGB one for an unknown mode. Null when
// memory runs out.
CMappingStrategy* NewMappingStrategy(int eMode);
