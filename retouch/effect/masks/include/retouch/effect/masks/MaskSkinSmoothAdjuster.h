// Skin smoothing inside one mask: per colour plane, in a gamma-encoded
// space, the difference of a narrow and a wide Gaussian blur gives an
// inverted high pass; scaled by the mask and the amount it is vivid-light
// blended with the plane, while an edge map keeps part of strong detail.
// Both radii follow the whole image's size at the render scale.
#pragma once

#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/common/RegionRect.h"
#include "definitions/SkinSettings.h"

class CSkinSmoothSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 36;
  CSkinSmoothSetting();
  explicit CSkinSmoothSetting(const tagSkinSmoothSetting& record);
  explicit CSkinSmoothSetting(const CSkinSmoothSetting* pSkinSmoothSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int m_nAmount = 0;
  int m_nDetail = 0;
};

struct tAdjustEdgeParam {
  int nAdjAmount;
  int nRound;
  int nShift;
};

struct tApplyVividParam {
  const unsigned short* pEdge;
  const unsigned char* pPreserveEdge;
  int nTmpStride;
  int nTmpStep;
  int nPlane;
};

class CMaskSkinSmoothAdjuster : public CBaseEffect {
 public:
  CMaskSkinSmoothAdjuster();

  static bool IsNoEffect(const CSkinSmoothSetting& setting) { return setting.m_nAmount == 0; }
  // The margin a tile needs; width and height are the whole image's.
  static int GetNeighborSize(int nWidth, int nHeight, const CSkinSmoothSetting& setting);
  // Both radii; E_INVALIDARG (and both 0) for a detail outside 0 .. 100.
  static HRESULT m_fnGetRadius(int nWidth, int nHeight, int nDetail, float& fRadius, float& fDRadius);

  HRESULT SkinSmooth(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData& mask,
                     const CSkinSmoothSetting& setting, int nWidth, int nHeight) const;

  // The lightness-only form: the vivid blend on L, weighed by the mask, on
  // the calling thread and over the whole tile.
  HRESULT SkinSmoothLAB(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData& mask,
                        const CSkinSmoothSetting& setting, int nWidth, int nHeight) const;

  HRESULT m_fnGenerateGammaTable();

  // Stripe routines (stripe signature; strides and steps in elements, the
  // mask's in bytes).
  HRESULT GammaEncode_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst, const int* pPlane,
                                          const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                          int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT HighPassFilter_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst, const void* pUnused,
                                             const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                             int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT PreserveEdge_Accelerator_ROIProc(const unsigned short* pSrc, unsigned char* pDst, const void* pUnused,
                                           const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                           int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT AdjustEdgeByMask_Accelerator_ROIProc(const unsigned char* pSrc, unsigned short* pDst,
                                               const tAdjustEdgeParam* pParam, const tagVxRECT& rcSrc,
                                               const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                               int nSrcStep, int nDstStep) const;
  HRESULT ViviBlendEachPlane_Accelerator_ROIProc(const unsigned short* pSrc, unsigned short* pDst,
                                                 const tApplyVividParam* pParam, const tagVxRECT& rcSrc,
                                                 const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                 int nSrcStep, int nDstStep) const;

  std::vector<int> m_nGammaEncodeTable;
  std::vector<int> m_nGammaDecodeTable;
};
