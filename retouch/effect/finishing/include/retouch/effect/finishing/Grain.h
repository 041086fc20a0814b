// Film grain inside a mask: one Gaussian-noise texture per picture, fixed to
// the picture so that every tile and every display ratio sees the same
// pattern, added per channel with a weight that favours the mid-tones.
#pragma once

#include <random>

#include "definitions/BufferDescriptors.h"
#include "definitions/RegionOfInterest.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

struct MaskGrainSetting;

class CGrainSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 48;
  CGrainSetting(const MaskGrainSetting& record, const CSettingInfo& info);
  explicit CGrainSetting(const CGrainSetting* pGrainSetting);

  CBaseTaskInfo* DeepCopy() const override;
  // Every value: a change of the amount renders anew.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // The texture does not depend on the amount, so a change of the amount
  // alone keeps the cached data.
  bool IsEqual(const CBaseEffectSetting* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  double dAmount = 0.0;
  double dRadius = 0.0;
  double dStrength = 0.0;
};

class CGrainData : public CBaseEffectData {
 public:
  static constexpr int kTableSize = 65536;
  CGrainData() { nSettingID = CGrainSetting::kSettingID; }
  ~CGrainData() override;
  CGrainData(const CGrainData&) = delete;
  CGrainData& operator=(const CGrainData&) = delete;

  // Fills the tone-weight and contrast tables (allocated once).
  HRESULT InitEffectData() override;
  void FreeTexture();

  tagBufferData pTexture;  // PIXEL_GRAY16, rows packed; memory from malloc
  float fTextureScale = 0.7f;
  double* pToneWeightTable = nullptr;
  double* pGrainAdjuestTable = nullptr;
};

// Normal draws by the polar method over a subtract-with-carry engine that
// starts from its default state: equal call sequences give equal values.
class CGaussianRandomGenerator {
 public:
  CGaussianRandomGenerator(double dMean, double dSigma);
  double NextRand();

 private:
  struct NormalState {
    double dMean;
    double dSigma;
    double dSaved = 0.0;
    bool bSaved = false;
  };
  double Uniform();

  double m_dMean;
  double m_dSigma;
  long long m_llUnused = 0;
  std::ranlux48_base m_engine;  // output / 2^48: the 48-bit fraction of the engine
  NormalState m_state;
  NormalState* m_pState;
};

// Two power curves on [0, e] meeting at the pivot b, blended by d with the
// identity, followed by the gamma ln c / ln b.
double GetContrastCurve(double x, double b, double c, double d, double p, double e);

struct GrainParam {
  const BYTE* pMask = nullptr;
  int nMaskStride = 0;
  int nMaskBytePerPixel = 0;
  const BYTE* pGrain = nullptr;  // at the tile's origin in the picture
  int nGrainStride = 0;
  int nGrainBytePerPixel = 0;
  const double* pToneWeightTable = nullptr;
  double dAmount = 0.0;
  int nMaskBoundary = 0;
  int nGrainBoundary = 0;
};

class CGrain : public CBaseEffect {
 public:
  CGrain() : CBaseEffect(1, 1) {}

  static bool IsNoEffect(const CGrainSetting& setting) { return setting.dAmount == 0; }
  // A texture of 70 % of the picture at scale fScale for a render of
  // nWidth x nHeight.
  HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData, int nWidth, int nHeight,
                             float fScale) const;
  HRESULT m_fnComputeGrain(const CGrainSetting& setting, CGrainData& grainData) const;
  HRESULT m_fnAdjustGrain(const CGrainSetting& setting, CGrainData& grainData) const;
  // bufGrain covers the picture; grainROI's left and top place the tile in it.
  HRESULT ApplyGrainMask(const tagPixelBuffer& pixelBufferIn, tagPixelBuffer& pixelBufferOut,
                         const tagBufferData& bufBrushMask, const tagBufferData& bufGrain, float fRatio,
                         const CGrainSetting& setting, const CGrainData& grainData, tagROI grainROI) const;
  HRESULT ApplyGrainMask_Accelerator_ROIProc(const PIXEL* pSrc, PIXEL* pDst, const GrainParam* pParam,
                                             const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                             int nDstStride, int nSrcStep, int nDstStep) const;
};
