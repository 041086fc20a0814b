// What the light-detail controls of versions 3 and 4 share: the 0.55-power
// mask table, the luminance weights, the merge of the two curves and the
// curve-table helpers.
#pragma once

#include <cstdint>
#include <memory>

#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "imaging/common/RetouchAssert.h"
#include "retouch/effect/detail/LightDetailConfig.h"
#include "retouch/effect/detail/LightDetailData.h"

class CLightDetailControlBase : public CBaseEffect {
 public:
  ~CLightDetailControlBase() override;

  bool IsNoEffect(const tagToneSetting& setting) const;
  // Fill light, then recovery on top of it, into the main adjuster.
  HRESULT m_fnMergeToneAdjusterLumi(CLightDetailData* pLightData) const;
  int GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nCount) const;
  // Sum of squared differences over [nFirst, nLast], each square in 32 bits.
  int64_t m_fnAtLeastSquareFitting(const int* pmappingTable1, const int* pmappingTable2, int nFirst,
                                   int nLast) const;

  std::unique_ptr<int[]> m_pnMaskMapping;  // (i / 65535)^0.55 on 0 .. 65535
  const double m_dWeightR = 0.3333333;
  const double m_dWeightG = 0.3333334;
  const double m_dWeightB = 0.3333333;

 protected:
  CLightDetailControlBase();
  // The checks GenerateEffectData opens with: both of the light kind.
  static HRESULT LightDataOf(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData,
                             const CLightDetailSetting*& pLight, CLightDetailData*& pLightData);
  // The luminance plane of one mask call: the mask's size and stride, the
  // source's depth and boundary; freed with the holder.
  struct LuminancePlane {
    tagPixelBuffer buffer;
    std::unique_ptr<PIXEL, void (*)(void*)> owner{nullptr, nullptr};
  };
  static HRESULT CreateLuminancePlane(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferMask,
                                      LuminancePlane& blur);
  // What a tile's mask call opens with: both buffers, the analysis's range
  // (E_INVALIDARG without it) and the luminance plane.
  static HRESULT OpenMaskCall(const tagPixelBuffer& pixelBufferSrc, const tagPixelBuffer& pixelBufferMask,
                              float fGradientMax, float fGradientMin, LuminancePlane& plane);
  // The neighbourhood of a tile with its two lines: none where neither
  // curve needs a border, else the version's size.
  static int NeighborSizeOf(const CLightDetailSetting& setting, int nVersionSize);
  // A tile's lighting: nothing without its mask, else `apply`.
  template <class Apply>
  static HRESULT LightWithMask(bool bHasMask, CLightDetailData* pLightData, Apply apply) {
    _ChkPtrRtn_(pLightData);
    if (!bHasMask) return S_OK;
    return apply();
  }
};
