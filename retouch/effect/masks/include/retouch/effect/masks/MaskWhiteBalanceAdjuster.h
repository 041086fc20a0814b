// Masked white balance: each mask's temperature and tint as a 3 x 3 colour
// matrix whose change reaches a pixel by the mask's weight, the changes of
// all masks added. The ProPhoto path works on the working space's integer
// channels; the plain (sRGB) path works in linear light through a gamma
// round trip and scales the change down toward white.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "definitions/MaskColorSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

class CColorTemperature;
class CColorTemperature4;
class CSRGBColorContext;

class CMaskWBSettingArray : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 26;
  CMaskWBSettingArray();
  explicit CMaskWBSettingArray(const tagMaskWBSettingArray& record);
  // Null leaves no identity and empty lists.
  explicit CMaskWBSettingArray(const CMaskWBSettingArray* pMaskWB);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // The four values of every entry; mask keys are not compared here.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  std::vector<MaskWBSetting> vecWBMaskSetting;
};

// The version-4 list: the same record at effect version 4.
class CMaskWBSettingArray4 : public CMaskWBSettingArray {
 public:
  CMaskWBSettingArray4();
  explicit CMaskWBSettingArray4(const tagMaskWBSettingArray& record);
  explicit CMaskWBSettingArray4(const CMaskWBSettingArray4* pMaskWB);
  CBaseTaskInfo* DeepCopy() const override;
};

// Row c gives output channel c (R, G, B) from the input (R, G, B).
struct MaskWBMatrix {
  double m[3][3];
};
using MaskWBMatrix4 = MaskWBMatrix;

// The plain path's gamma round trip for one channel boundary B: encode
// entries for the 10 x B finer linear levels, decode entries for 0 .. B.
// Never changed once made, so a call keeps the set it started with.
struct MaskWBGammaTables {
  int nBoundary = 0;
  std::vector<int> encode;
  std::vector<double> decode;
};

struct MaskWBParam {
  int nMaskCount = 0;
  int nChannelBoundary = 0;
  const int* pnMBytePerPixel = nullptr;
  const tagBufferData* pMaskArray = nullptr;
  const MaskWBMatrix* pMaskWBMatrix = nullptr;
  const MaskWBGammaTables* pGamma = nullptr;  // the plain path's
};

// Both versions: TTemperature builds the matrices; bStriped runs the pixel
// loop in column stripes (version 4) rather than on the calling thread.
template <class TTemperature, bool bStriped>
class MaskWhiteBalanceEffect : public CBaseEffect {
 public:
  MaskWhiteBalanceEffect();
  ~MaskWhiteBalanceEffect() override;

  // An entry out of range makes the whole list no effect; otherwise any
  // entry away from its white point is an effect.
  static bool IsNoEffect(const std::vector<MaskWBSetting>& vecWBMaskSetting);
  HRESULT AdjustMaskWhiteBalance(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
                                 const std::vector<MaskWBSetting>& vecWBMaskSetting);
  // Builds the tables for B unless the current ones are for B already.
  HRESULT m_fnGenerateGammaLUT(int nChannelBoundary);
  HRESULT m_fnGenerateTransformMatrix(const MaskWBSetting& setting, MaskWBMatrix& matrix, COLOR_SPACE eSpace) const;
  std::shared_ptr<const MaskWBGammaTables> GammaTables() const;

  HRESULT AdjustMaskWhiteBalance_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const MaskWBParam* pParam,
                                                    const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                    int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT AdjustMaskWhiteBalance_ProPhtoRGB_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                              const MaskWBParam* pParam, const tagVxRECT& rcSrc,
                                                              const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                              int nSrcStep, int nDstStep) const;

 protected:
  HRESULT Run(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData* pMaskArray,
              const std::vector<MaskWBSetting>& settings, bool bProPhoto);
  // The tables for B, built when the current ones are for another B.
  HRESULT AcquireGammaTables(int nChannelBoundary, std::shared_ptr<const MaskWBGammaTables>& pTables);

  std::unique_ptr<CSRGBColorContext> m_pRGBColorContext;
  std::unique_ptr<TTemperature> m_pColorTemperature;
  // Blocks of one render share the effect: the tables are swapped whole
  // under the lock, never changed in place under a running pass.
  mutable std::mutex m_gammaLock;
  std::shared_ptr<const MaskWBGammaTables> m_pGamma;
};

class CMaskWhiteBalanceAdjuster : public MaskWhiteBalanceEffect<CColorTemperature, false> {};
class CMaskWhiteBalanceAdjuster4 : public MaskWhiteBalanceEffect<CColorTemperature4, true> {};
