// The level mapping that gives a denoised chroma region back the contrast
// of its source region. Seven characteristic levels of each region's
// histogram (the mean, the means below and above it, and the four quarter
// means) are compared; each target level may move away from mid-grey 128
// by at most a tenth of its distance to 128, scaled by the chroma detail,
// and never towards it. The mapping is the eight-segment line through the
// moved levels, in 1/128 of a level. Holds only its settings.
#pragma once

#include <cstdint>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// Entry v: the output level for input level v in 1/128 of a level, 0 ...
// 32767 (255 maps to at most 32640 when the mapping stays within 0 ... 255).
struct MatchInfo {
  int16_t nMappedLevel[256];
};

class ContrastMatch {
 public:
  ContrastMatch() = default;
  ~ContrastMatch() = default;

  // Only nChromaDetail (0 ... 255) is read.
  void SetDenoiseParameter(const DenoiseParameter &parameter) { m_parameter = parameter; }

  // The mapping for two width x height regions, each with its own stride in
  // bytes. An empty region (width or height 0 or less) counts as mid-grey.
  MatchInfo GetMatchInfo(const uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth, int32_t nHeight,
                         int32_t nTargetStride, int32_t nReferenceStride) const;

  // *target becomes the moved level for the target statistic *source, with
  // *target read first as the reference statistic.
  void AdjustByStrength(const float *pSource, float *pTarget) const;

  // Adds one count per pixel to histogram's 256 counts; nothing when width
  // or height is 0 or less.
  static void GetHistogram(const uint8_t *pData, int32_t nWidth, int32_t nHeight, int32_t nStride, int32_t *pHistogram);
  // The mean level of the counts in [first, end) (clipped to 0 ... 256);
  // false, leaving *mean, when the range is empty or holds no count.
  static bool GetMean(const int32_t *pHistogram, int32_t nFirst, int32_t nEnd, float *pMean);
  // The means below and from ceil(mean) within [first, end); one that cannot
  // be had is set to mean. Answers whether the high mean was had.
  static bool GetLoHiMean(const int32_t *pHistogram, int32_t nFirst, int32_t nEnd, float fMean, float *pLowMean,
                          float *pHighMean);

 private:
  DenoiseParameter m_parameter;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
