// Levels: curves through control points placed on a 0-255 scale, one per
// colour channel (FUNCTION_SET_LEVEL) or one for all three
// (FUNCTION_SET_LEVEL_RGB), mapped through 65,536-entry cardinal tables.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/tone/CurveTableAdjuster.h"
#include "definitions/ToneCurveSettings.h"

class CToneLevelSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 4;
  CToneLevelSetting();
  explicit CToneLevelSetting(const tagToneLevelSetting& setting, const CSettingInfo& info = CSettingInfo());
  explicit CToneLevelSetting(const CToneLevelSetting* pToneLevelSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nPivotCount = 0;
  // Red, green, blue: input levels, then output levels.
  int nPivotX[3][TONE_LEVEL_MAX_PIVOT] = {};
  int nPivotY[3][TONE_LEVEL_MAX_PIVOT] = {};
};

class CToneLevelRGBSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 5;
  CToneLevelRGBSetting();
  explicit CToneLevelRGBSetting(const tagToneLevelRGBSetting& setting, const CSettingInfo& info = CSettingInfo());
  explicit CToneLevelRGBSetting(const CToneLevelRGBSetting* pLevelRGBSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  int nPivotCount = 0;
  int nPivotX[TONE_LEVEL_MAX_PIVOT] = {};
  int nPivotY[TONE_LEVEL_MAX_PIVOT] = {};
};

// 16-bit copies of up to three adjusters' tables (the low 16 bits of each
// entry, all a mapped sample keeps): half the cache of the 32-bit tables,
// for a pass that is three table reads a pixel. Made when the data is
// generated; a table changed by other means afterwards needs its data
// generated again.
class CNarrowLevelTables {
 public:
  // Copies the tables; without memory for them, none is kept.
  void Copy(const int* const* ppTables, int nTables);
  void Clear();
  // The copy of table k while its source is still pTable, else nullptr.
  const uint16_t* Of(int k, const int* pTable) const;

 private:
  std::unique_ptr<uint16_t[]> m_entries;
  const int* m_sources[3] = {};
  int m_copyOf[3] = {};  // the copy table k reads: equal tables share one
  int m_nTables = 0;
};

class CToneLevelData : public CBaseEffectData {
 public:
  CToneLevelData() { nSettingID = CToneLevelSetting::kSettingID; }
  HRESULT InitEffectData() override;
  CBasicAdjuster adjuster[3];  // red, green, blue
  CNarrowLevelTables narrow;   // of adjuster[0 .. 2]
};

class CToneLevelRGBData : public CBaseEffectData {
 public:
  CToneLevelRGBData() { nSettingID = CToneLevelRGBSetting::kSettingID; }
  HRESULT InitEffectData() override;
  CBasicAdjuster adjuster;
  CNarrowLevelTables narrow;  // of adjuster
};

class CToneLevelControl : public CBaseEffect {
 public:
  CToneLevelControl() : CBaseEffect(1, 1) {}

  bool IsNoEffect(const CToneLevelSetting& setting) const;
  bool IsNoRGBEffect(const CToneLevelRGBSetting& setting) const;
  // A level on 0 .. 255 to the linear 16-bit working scale (gamma 1.8).
  HRESULT m_fnTranslateProPhotoRGBPivot(int& nPivotX, int& nPivotY, int nBoundary) const;
  virtual HRESULT GenerateEffectData(CBaseEffectSetting* pSetting, CBaseEffectData* pEffectData);

  HRESULT ApplyToneMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                           CToneLevelData* pLevelData) const;
  HRESULT ApplyToneRGBMapping(const tagPixelBuffer& pixelBufferSrc, tagPixelBuffer& pixelBufferDst,
                              CToneLevelRGBData* pLevelRGBData) const;

  HRESULT ApplyToneMapping_Acceleator_ROIProc(const PIXEL* pSrcBGR, PIXEL* pDstBGR, const CToneLevelData* pLevelData,
                                              const tagVxRECT& rcSrc, const tagVxRECT& rcDst, int nSrcStride,
                                              int nDstStride, int nSrcChannels, int nDstChannels) const;
  HRESULT ApplyToneRGBMapping_Acceleator_ROIProc(const PIXEL* pSrcRGB, PIXEL* pDstRGB,
                                                 const CToneLevelRGBData* pLevelRGBData, const tagVxRECT& rcSrc,
                                                 const tagVxRECT& rcDst, int nSrcStride, int nDstStride,
                                                 int nSrcChannels, int nDstChannels) const;

 private:
  HRESULT GenerateLevelData(const CToneLevelSetting* pSetting, CToneLevelData* pEffectData) const;
  HRESULT GenerateLevelRGBData(const CToneLevelRGBSetting* pSetting, CToneLevelRGBData* pEffectData) const;
  // One curve from n points on 0 .. 255, converted when the working space is
  // the linear one.
  HRESULT SetLevelCurve(CBasicAdjuster& adjuster, const int* pnX, const int* pnY, int nCount) const;
};
