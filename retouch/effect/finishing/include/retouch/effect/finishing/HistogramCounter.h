// The 256-bin histograms of a 16-bit working buffer, optionally over a
// rotated crop, and the task setting that carries the crop and the record.
#pragma once

#include <cstdint>

#include "retouch/effect/base/BaseCropSetting.h"
#include "definitions/BufferDescriptors.h"
#include "definitions/Histogram.h"
#include "definitions/SettingRecords.h"

class CHistogramSetting : public CBaseCropSetting {
 public:
  static constexpr int kSettingID = 72;

  CHistogramSetting() { nSettingID = kSettingID; }
  CHistogramSetting(const tagOutputHistogramSetting& setting, const CSettingInfo& info);
  explicit CHistogramSetting(const CHistogramSetting* pOutputHistogramSetting);

  // The five histogram getters.
  static bool IsCorrectTask(_FUNCTION_ID id);

  CBaseTaskInfo* DeepCopy() const override;
  bool IsEqual(const CBaseTaskInfo* pOther) const override;
  HRESULT GetTrTaskInfo(tagTaskInfo& taskInfo) override;

  tagHistogramDist* pHistogramDist = nullptr;  // the caller's
};

class CHistogram {
 public:
  CHistogram();
  // Counts the buffer over the setting's crop into its record; with bMerge
  // each bin of the three channels takes the largest of them.
  HRESULT GetHistogram(const tagPixelBuffer& pixelBuffer, const CHistogramSetting& setting,
                       bool bMerge = false) const;

 private:
  HRESULT m_fnGetHistogramSIMD(const tagPixelBuffer& pixelBuffer, const tagCropRotateSetting& crop,
                               tagHistogramDist* pHistogramDist, bool bMerge) const;
  void m_fnGenerateProPhotoRGBGammaTable();

  // A 16-bit working-space sample to its bin through the ProPhoto tone curve.
  uint8_t m_gammaTable[65536];
};
