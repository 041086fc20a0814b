// Fill light and recovery of versions 6 and 8: the two curves of the
// version, placed from the image's light analysis, steer the light-detail
// filter over each region. The curves are the control's own and are written
// only by GenerateEffectData, which the render runs before its blocks; the
// blocks then share the control and only read them.
#pragma once

#include <memory>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/detail/LightDetailConfig.h"
#include "retouch/effect/detail/LightDetailData.h"
#include "retouch/effect/detail/LightDetailFilter.h"
#include "imaging/common/RetouchDebug.h"

class CLightDetailFilterControl : public CBaseEffect {
 public:
  ~CLightDetailFilterControl() override;

  virtual HRESULT GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) = 0;
  // 0 when both amounts are -100 or less, else 2.
  int GetNeighborSize(const CLightDetailSetting& setting) const;

  LightDetail_ToneInfo m_LDInfoFillLight;
  LightDetail_ToneInfo m_LDInfoRecovery;
  std::unique_ptr<CLightDetailFilter> m_pLDF;

 protected:
  explicit CLightDetailFilterControl(const char* pszPrefix);
  // The filter over one region, timed, on the host or (bDevice) on the
  // device copies of the pixels; E_OUTOFMEMORY when a table or the filter
  // could not be made.
  HRESULT RunFilter(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, bool bDevice) const;
  // The checks GenerateEffectData opens with; E_OUTOFMEMORY without the
  // tables.
  template <class TData>
  HRESULT DataOfKind(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData,
                     const CLightDetailSetting*& pLight, TData*& pData) const;
  // Records a curve's boundary in its tone info once its table is written.
  static void TableWritten(LightDetail_ToneInfo& info, int nBoundary) { info.m_nBoundary = nBoundary; }

  const char* m_pszPrefix;

 private:
  std::unique_ptr<int[]> m_pnFillLightTable;
  std::unique_ptr<int[]> m_pnRecoveryTable;
};

template <class TData>
HRESULT CLightDetailFilterControl::DataOfKind(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData,
                                              const CLightDetailSetting*& pLight, TData*& pData) const {
  if (!pSetting) {
    DebugMsg("[Assert][_ChkPtrRtn_] pSetting is nullptr!");
    return E_POINTER;
  }
  if (!pEffectData) {
    DebugMsg("[Assert][_ChkPtrRtn_] pEffectData is nullptr!");
    return E_POINTER;
  }
  pLight = pSetting->nSettingID == CLightDetailSetting::kSettingID ? dynamic_cast<const CLightDetailSetting*>(pSetting)
                                                                    : nullptr;
  pData = pEffectData->nSettingID == CLightDetailSetting::kSettingID ? dynamic_cast<TData*>(pEffectData) : nullptr;
  if (!pLight || !pData) return E_INVALIDARG;
  if (!m_LDInfoFillLight.m_pnMappingTable || !m_LDInfoRecovery.m_pnMappingTable) return E_OUTOFMEMORY;
  return S_OK;
}

// The filter runs of one version, on its kind of effect data (which the
// filter does not read).
template <class TData>
class CLightDetailFilterControlOf : public CLightDetailFilterControl {
 public:
  HRESULT SetLDFEffect(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, TData*) const {
    return RunFilter(pixelBufferSrc, pixelBufferDst, false);
  }
  HRESULT SetLDFEffect_OCL(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst, TData*) const {
    return RunFilter(pixelBufferSrc, pixelBufferDst, true);
  }

 protected:
  using CLightDetailFilterControl::CLightDetailFilterControl;
};

// Version 6: the adjusters' answers are not examined.
class CLightDetailControl6 : public CLightDetailFilterControlOf<CLightDetailData6> {
 public:
  CLightDetailControl6();
  HRESULT GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) override;
};

// Version 8: the first adjuster that fails ends the generation with its
// code.
class CLightDetailControl8 : public CLightDetailFilterControlOf<CLightDetailData8> {
 public:
  CLightDetailControl8();
  HRESULT GenerateEffectData(const CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData) override;
};
