// The tone curve: four region sliders (highlights, lights and darks,
// shadows) with three movable splits and a free curve of up to 20 points,
// each a partial curve, merged into one table; or a table given by the
// user. One curve for all three channels keeping hue
// (FUNCTION_SET_TONECURVE_RGB), or one per channel (FUNCTION_SET_TONECURVE).
#pragma once

#include <memory>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "definitions/ToneCurveSettings.h"

class CToneCurveRGBSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 9;
  CToneCurveRGBSetting();
  explicit CToneCurveRGBSetting(const tagToneCurveRGBSetting& setting);
  CToneCurveRGBSetting(const tagToneCurveRGBSetting& setting, const CSettingInfo& info);
  explicit CToneCurveRGBSetting(const CToneCurveRGBSetting* pToneCurveRGBSetting);
  ~CToneCurveRGBSetting() override;

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  // The manual table is in force.
  bool IsManual() const { return bManualMode && nTableSize != 0 && nTableBoundary != 0; }
  // The fields of one curve from a record or another setting; false when a
  // manual table was to be copied and could not be (bManualMode cleared).
  template <class TSource>
  bool CopyCurve(const TSource& src, const int* pnSourceTable);

  int nHighlights = 0;
  int nLights = 0;
  int nDarks = 0;
  int nShadows = 0;
  float fQ1Pivot = 0.25f;
  float fQ2Pivot = 0.5f;
  float fQ3Pivot = 0.75f;
  int nMaxValue = 65535;
  int nPivotCount = 0;
  float fPivotX[FREE_TONECURVE_PIVOT_COUNT] = {};
  float fPivotY[FREE_TONECURVE_PIVOT_COUNT] = {};
  bool bManualMode = false;
  int nTableBoundary = 0;
  int nTableSize = 0;
  std::unique_ptr<int[]> pnMappingTable;
};

class CToneCurveSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 8;
  CToneCurveSetting();
  explicit CToneCurveSetting(const tagToneCurveSetting& setting);
  CToneCurveSetting(const tagToneCurveSetting& setting, const CSettingInfo& info);
  explicit CToneCurveSetting(const CToneCurveSetting* pToneCurveSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  CToneCurveRGBSetting ChannelSetting[3];  // red, green, blue
};

// One curve: the merged table and its four parts.
struct ToneCurveBlock {
  CBasicAdjuster mergeAdjuster{0, 0};
  CBasicAdjuster freeToneAdjuster{0, 0};
  CBasicAdjuster highlightAdjuster{0, 0};
  CBasicAdjuster shadowAdjuster{0, 0};
  CBasicAdjuster lightdarkAdjuster{0, 0};
  // Cubic splines for the parts, the given mapping for the merged table;
  // the OR of the five results.
  HRESULT Init(int eMergeMapping);
};

class CToneCurveRGBData : public CBaseEffectData, public ToneCurveBlock {
 public:
  CToneCurveRGBData() { nSettingID = CToneCurveRGBSetting::kSettingID; }
  HRESULT InitEffectData() override;
};

class CToneCurveData : public CBaseEffectData {
 public:
  using ToneCurveData = ToneCurveBlock;
  CToneCurveData() { nSettingID = CToneCurveSetting::kSettingID; }
  HRESULT InitEffectData() override;
  ToneCurveData channel[3];  // red, green, blue
};

class CToneCurveControl : public CBaseEffect {
 public:
  CToneCurveControl() : CBaseEffect(1, 1) {}

  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);
  // bLinearData: the curve is defined on values encoded as v^(1/1.8) and
  // applied to linear data.
  HRESULT GenerateCurveRGBTable(const CToneCurveRGBSetting* pSetting, CToneCurveRGBData* pEffectData,
                                bool bLinearData);
  HRESULT GenerateCurveTable(const CToneCurveSetting* pSetting, CToneCurveData* pEffectData, bool bLinearData);

  HRESULT ApplyCurveRGBMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                               CToneCurveRGBData* pCurveData) const;
  HRESULT ApplyCurveMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                            CToneCurveData* pCurveData) const;
  HRESULT ApplyCurveMapping_Accelerator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CToneCurveData* pCurveData,
                                                const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                                int nDstStride, int nSrcChannels, int nDstChannels) const;

  bool IsNoEffect(const CToneCurveRGBSetting& setting) const;
  bool IsNoEffect(const CToneCurveSetting& setting) const;

  HRESULT GetTonePixelMap(unsigned short r, unsigned short g, unsigned short b, double& w0, double& w1, double& w2,
                          double& w3, int nMax) const;

  HRESULT m_fnAlignPivots(const float* pfPivotX, const float* pfPivotY, int* pnPivotX, int* pnPivotY, int nCount,
                          float fPower, int n) const;
  HRESULT m_fnSetHighlights(CBasicAdjuster& adjuster, int nHighlights, float q2, float q3, int n,
                            bool bLinearData) const;
  HRESULT m_fnSetShadow(CBasicAdjuster& adjuster, int nShadows, float q1, float q2, int n, bool bLinearData) const;
  HRESULT m_fnSetLightDark(CBasicAdjuster& adjuster, int nLights, int nDarks, float s, int n,
                           bool bLinearData) const;
  HRESULT m_fnSetFreeTone(CBasicAdjuster& adjuster, int nPivotCount, const float* fPivotXArr,
                          const float* fPivotYArr, int n, bool bLinearData);
  HRESULT m_fnGenerateTable(int n);

  std::unique_ptr<int[]> m_pnToGammaTable;
  std::unique_ptr<int[]> m_pnToLinearTable;
  int m_nTableBoundary = -1;  // of the two tables

 private:
  // The four parts of one curve and their merge.
  // bChannel picks the channel curves' messages.
  HRESULT BuildCurve(const CToneCurveRGBSetting& s, ToneCurveBlock& block, bool bLinearData, bool bChannel,
                     HRESULT& hrParts);
};
