// The light analysis: statistics of an image's tones (quantile points, the
// cumulative 256-bin histogram of the largest channel and its valleys) that
// the fill-light and recovery curves are placed from, computed by the
// light-information task into the task's effect data.
//
#pragma once

#include <memory>
#include <vector>

#include "imaging/effect/BaseEffect.h"
#include "retouch/effect/base/BaseTaskInfo.h"
#include "imaging/tone/ValleyInfo.h"
#include "definitions/ToneSettings.h"
#include "definitions/BufferDescriptors.h"

#ifndef HISTOGRAM_SIZE
#define HISTOGRAM_SIZE 256
#endif

struct tagLightInfo {
  float fMaxGradient = -32767.0f;
  float fMinGradient = 32767.0f;
  int nFnv00[3] = {};  // blue, green, red: the 0.01 % point
  int nFnv02[3] = {};  // 1 %
  int nFnv25[3] = {};
  int nFnv50[3] = {};
  int nFnv75[3] = {};
  int nFnv100[3] = {};  // the brightest occupied level
  int HistogramGrey8BitCU[HISTOGRAM_SIZE] = {};
  std::vector<tagValleyInfo> valleys;
};

// The light-information task (FUNCTION_GET_LIGHTING_INFO).
class CLightInfoSetting : public CBaseEffectSetting {
 public:
  static constexpr int kSettingID = 12;
  CLightInfoSetting();
  explicit CLightInfoSetting(const CSettingInfo& info);
  explicit CLightInfoSetting(CONTENT_TYPE eContentType);
  explicit CLightInfoSetting(const CLightInfoSetting* pLightInfoSetting);
  // Remembers deep copies of the tasks.
  explicit CLightInfoSetting(const TaskInfoList& tasks);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo*) const override { return false; }
  using CBaseEffectSetting::IsEqual;
  HRESULT GetTrTaskInfo(tagTaskInfo&) override { return E_INVALIDARG; }
  HRESULT Update(const CBaseEffectSetting* pOther) override;
  HRESULT UpdateTasks(const CBaseEffectSetting* pOther) override { return Update(pOther); }
  // Appends deep copies of the tasks to the remembered ones.
  void UpdateTasks(const TaskInfoList& tasks);
  // The analysis depends only on the white balance: false while the list's
  // last white balance matches the remembered one in temperature, tint and
  // version (or the list has no analysis task); otherwise the list is
  // remembered in place of the old one and the answer is true.
  bool IsEqualPreTasks(const TaskInfoList& tasks) override;

  TaskInfoList m_vecPreTasks;  // deep copies of the list the analysis ran for
};

class CLightInfoData : public CBaseInfoData {
 public:
  CLightInfoData() { nSettingID = CLightInfoSetting::kSettingID; }
  tagLightInfo lightInfo;
};

class CLightInfo : public CBaseEffect {
 public:
  CLightInfo() : CBaseEffect(1, 1) {}

  // Version 3: per-channel quantile points.
  HRESULT FindDistribution(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                           tagLightInfo& lightInfo) const;
  // Version 4: dark and bright points, the folded 256-bin histogram of the
  // largest channel and its valleys on the 16-bit scale.
  virtual HRESULT FindValley(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                             tagLightInfo& lightInfo) const;

  HRESULT m_fnGenerateInfoGrey(const tagPixelBuffer& pixelBufferIn, int nWidth, int nHeight, int* HistogramGrey) const;
  HRESULT m_fnGenerateInfoRGB(const tagPixelBuffer& pixelBufferIn, int nWidth, int nHeight, int* HistogramR,
                              int* HistogramG, int* HistogramB) const;
  virtual bool FindValleyFromDiffFunction(int nStart, const double* pnDiffFunc, const int* pnDistribution,
                                          int nTotal, int nEnd, int& nValley, int& nValleyEnd) const;
  // The first index whose entry reaches nValue, else nCount.
  int GetIndexFromInvFunction(int nValue, const int* pnDistribution, int nCount) const;
  bool IsNoEffect(const tagToneSetting&) const { return false; }

 protected:
  // The valley search over the slope D and its smoothed form S; positions
  // scaled by nScale.
  void SearchValleys(const double* D, const double* S, const int* C, int T, int nScale,
                     std::vector<tagValleyInfo>& valleys) const;
  // The run test; bBottomRule also takes a run from level 0 with more than
  // 5 % on one side.
  bool TestRun(int nStart, const double* S, const int* C, int T, int nEnd, int& nValley, int& nValleyEnd,
               bool bBottomRule) const;
  // FindValley over the 256 bins given (null: folded from the 16-bit
  // histogram), the width adapted to the quartiles or 25.
  HRESULT AnalyseValleys(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                         tagLightInfo& lightInfo, const int* pnBins, bool bAdaptiveWidth, int nScale,
                         const char* pszSignature) const;
};

class CLightInfo8 : public CLightInfo {
 public:
  HRESULT FindValley(const tagPixelBuffer& pixelBufferIn, const CLightInfoSetting* pLightInfoSetting,
                     tagLightInfo& lightInfo) const override;
  bool FindValleyFromDiffFunction(int nStart, const double* pnDiffFunc, const int* pnDistribution, int nTotal,
                                  int nEnd, int& nValley, int& nValleyEnd) const override;
};
