// The single-image HDR look: its setting, the analysis setting that decides
// whether the stored whole-picture copy is still good, that copy, and the
// effect that hands the copy and one tile to the photo engine's HDR object.
// The effect keeps no engine object between calls: each call borrows one
// from the calling owner's loader and gives it back.
#pragma once

#include "definitions/ToneSettings.h"
#include "definitions/BufferDescriptors.h"
#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/common/RegionRect.h"

class IHdr;

class CHDRSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 13;

  CHDRSetting();
  explicit CHDRSetting(CONTENT_TYPE eContent);
  CHDRSetting(const tagHDRSetting& setting, CONTENT_TYPE eContent);
  // Null gives the defaults.
  explicit CHDRSetting(const CHDRSetting* pHDRSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  // Out of range, or neither glow nor an edge strength other than 1.
  bool IsNoEffect() const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;
  HRESULT Update(const CBaseEffectSetting* pOther) override;

  int nGlow_strength = 0;
  int nGlow_radius = 1;
  int nGlow_balance = 0;
  float fEdge_strength = 1.0f;
  int nEdge_radius = 1;
  int nEdge_balance = 0;

 private:
};

class CHDRInfoSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 14;

  CHDRInfoSetting();
  explicit CHDRInfoSetting(const TaskInfoList& tasks);
  explicit CHDRInfoSetting(const CHDRInfoSetting* pHDRInfoSetting);

  CBaseTaskInfo* DeepCopy() const override;
  using CBaseEffectSetting::IsEqual;
  // Always false: the pool always asks for new information.
  bool IsEqual(const CBaseTaskInfo* pOther) const override { return false; }
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override { return E_INVALIDARG; }
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT UpdateTasks(const CBaseEffectSetting* pOther) override;
  HRESULT UpdateTasks(const TaskInfoList& tasks);
  // False while the white balance the stored copy was made with is current.
  bool IsEqualPreTasks(const TaskInfoList& tasks) override;

  TaskInfoList m_vecPreTasks;
};

// The whole picture as the HDR information task saw it (16-bit BGRA).
class CHDRInfoData : public CBaseInfoData {
 public:
  CHDRInfoData() : CHDRInfoData(512, 384) {}
  CHDRInfoData(int nWidth, int nHeight);
  ~CHDRInfoData() override;
  CHDRInfoData(const CHDRInfoData&) = delete;
  CHDRInfoData& operator=(const CHDRInfoData&) = delete;

  tagPixelBuffer pixelBuf;
};

class CHDRControl : public CBaseEffect {
 public:
  CHDRControl() : CBaseEffect(1, 1) {}

  // Writes the HDR result of `curROI` into the tile `pixelBufferOut`, from
  // the whole-picture copy `infoPixelBuf`; the input tile is not read.
  HRESULT SetHDREffect(const tagPixelBuffer& PixelBufferIn, tagPixelBuffer& pixelBufferOut,
                       const CHDRSetting& pHDRSetting, int nImgWidth, int nImgHeight, tagVxRECT curROI,
                       const tagPixelBuffer& infoPixelBuf) const;
  // The border the engine asks for around a tile of the picture; 0 without
  // an engine.
  int GetNeighborSize(const CHDRSetting& setting, int nImgWidth, int nImgHeight) const;

 private:
  void* m_pReserved = nullptr;
};
