// Skin tone: an analysis samples the skin at a dropper point, builds a soft
// skin mask from every pixel's LAB distance to it and derives, per lightness
// percent, the skin's measured a and b and the target L, a and b; the effect
// then moves each pixel's LAB from the measured towards the target centres,
// weighted by the mask. LAB values are the integers of the fast LAB pair
// (L 0 .. 65535, a and b signed in the same unit).
#pragma once

#include "definitions/SkinSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

// The analysis task: the record's colours, dropper and amounts, the mask key
// of the brush that refines the skin mask, and the tasks before it.
class CSkinToneInfoSetting : public CBaseMaskSettingArray {
 public:
  static constexpr int kSettingID = 38;
  CSkinToneInfoSetting();
  CSkinToneInfoSetting(const tagSkinToneSetting& record, const CSettingInfo& info);
  explicit CSkinToneInfoSetting(const TaskInfoList& tasks);
  explicit CSkinToneInfoSetting(const CSkinToneInfoSetting* pSkinToneInfoSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // Only what the mask and the measured centres depend on is compared.
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // The analysis has no record of its own: E_INVALIDARG.
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  bool IsEqualPreTasks(const TaskInfoList&) override { return true; }
  HRESULT UpdateTasks(const CBaseEffectSetting* pOther) override;
  // Appends copies of the tasks without clearing the earlier ones.
  HRESULT UpdateTasks(const TaskInfoList& tasks);

  TaskInfoList m_vecPreTasks;
  tagSkinToneSetting m_skinToneSetting{};

 private:
  void TakeRecord(const tagSkinToneSetting& record);
  void CopyPreTasks(const TaskInfoList& tasks);
};

// The analysis result: the skin mask of the analysed image and the tables
// indexed by lightness percent (0 .. 100).
class CSkinToneInfoData : public CBaseInfoData {
 public:
  CSkinToneInfoData() : CSkinToneInfoData(512, 384) {}
  CSkinToneInfoData(int nWidth, int nHeight);
  ~CSkinToneInfoData() override;
  CSkinToneInfoData(const CSkinToneInfoData&) = delete;
  CSkinToneInfoData& operator=(const CSkinToneInfoData&) = delete;

  // A cleared mask of another size; the tables stay. E_OUTOFMEMORY leaves
  // an empty mask.
  HRESULT ResizeMask(int nWidth, int nHeight);

  tagBufferData mask;  // 8-bit grey, boundary 255, rows rounded up to 4 bytes
  int OriCenterTable_a[101] = {};
  int OriCenterTable_b[101] = {};
  int DstCenterTable_l[101] = {};
  int DstCenterTable_a[101] = {};
  int DstCenterTable_b[101] = {};
  float SrcMidtone[3] = {};  // the dropper colour as L, a and b percent
  float DstMidtone[3] = {};  // the preferred colour, the same way
};

// The effect task: the amounts and colours; the dropper and mask key belong
// to the analysis.
class CSkinToneSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 37;
  CSkinToneSetting();
  CSkinToneSetting(const tagSkinToneSetting& record, const CSettingInfo& info);
  explicit CSkinToneSetting(const CSkinToneSetting* pSkinToneSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  tagSkinToneSetting m_skinToneSetting{};
};

struct tGenMaskSkinToneParam {
  int nMaskBoundary;
  const float* fpLightArray;
  int nLightArrayLength;
  float fLowLight, fHighLight, fLightRange;
  float K2, K3, K3Twice, K1;
  int nDropperL, nDropperA, nDropperB;
};

struct tAdjustMaskSkinToneParam {
  int nPercent;
  int nImageWidth;
  int nLeft, nTop;
  const int* pOriCenterTable_a;
  const int* pOriCenterTable_b;
  const int* pDstCenterTable_l;
  const int* pDstCenterTable_a;
  const int* pDstCenterTable_b;
  const tagBufferData* pMaskArray;
  float fLightFactor;
  float fAmount;
  float fMaskScale;  // analysis mask pixels per image pixel
  float fUnit;       // LAB lightness per percent
};

class CMaskSkinToneAdjuster : public CBaseEffect {
 public:
  CMaskSkinToneAdjuster() : CBaseEffect(1, 1) {}

  static bool IsNoEffect(const CSkinToneSetting& setting);
  static int GetNeighborSize(int, int, const CSkinToneSetting&) { return 0; }

  // The whole input into the LAB buffer (which must hold the input's size).
  HRESULT TransferRGBToLAB(const tagPixelBuffer& input, tagIntPixelBuffer& lab) const;
  // Stores the dropper window's mean LAB, then (for a positive tolerance)
  // writes the blurred skin mask; the dropper is in pixels of the LAB image.
  HRESULT GenerateSkinMask(const tagIntPixelBuffer& lab, const tagBufferData& mask,
                           const CSkinToneInfoSetting& setting, int nWidth, int nHeight, int nDropperX,
                           int nDropperY);
  // The tables and midtones of the result from the LAB image, the result's
  // mask and the dropper mean the last GenerateSkinMask left.
  HRESULT GenerateTableInfo(const tagIntPixelBuffer& lab, const CSkinToneInfoSetting* pSetting,
                            CSkinToneInfoData* pInfoData) const;
  HRESULT m_fnGetPerferedColor(const CSkinToneInfoSetting* pSetting, const float* SrcMidtone,
                               float* DstMidtone) const;
  // The inverse scaled so that its largest entry is plus or minus one.
  static HRESULT m_fnGetInverseMatrix(const double (*matrix)[2], double (*matrixInv)[2]);

  // The tile moved towards the target centres; the rectangle is the tile's
  // place in the image of the given size.
  HRESULT SkinToneLAB(const tagPixelBuffer& input, tagPixelBuffer& output, const CSkinToneInfoData& info,
                      const CSkinToneSetting& setting, int nImageWidth, int nImageHeight,
                      const tagVxRECT& rect) const;
  // The mask, scaled to the channel range, into the output's alpha only.
  HRESULT ShowMask(const tagPixelBuffer& input, tagPixelBuffer& output, const tagBufferData& mask,
                   int nImageWidth, int nImageHeight, const tagVxRECT& rect) const;
  // The mask bilinearly at (x, y), both 0 or more.
  int m_fnGetMaskWeighting(const tagBufferData* pMask, int nStep, float x, float y) const;

  // Stripe routines (stripe signature).
  HRESULT SkinToneLAB_Acceleator_ROIProc(const PIXEL* pSrcBGR, int* pDstBGR, const void* pUnused,
                                         const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                         int nDstStride, int nSrcStep, int nDstStep) const;
  HRESULT GenMaskSkinTone_Acceleator_ROIProc(const int* pSrcLAB, unsigned char* pDstBGR,
                                             const tGenMaskSkinToneParam* pParam, const tagVxRECT& rcSrc,
                                             const tagVxRECT& rcDst, int nSrcStride, int nDstStride, int nSrcStep,
                                             int nDstStep) const;
  HRESULT AdjustMaskSkinTone_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR,
                                                const tAdjustMaskSkinToneParam* pParam, const tagVxRECT& rcSrc,
                                                const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                int nSrcStep, int nDstStep) const;

  int m_nDropperL = 0;
  int m_nDropperA = 0;
  int m_nDropperB = 0;
};
