/*
 * Turns two pixel regions into a 256-entry level table. GetMatchInfo counts both regions, reduces
 * each histogram to seven means, overwrites the reference means with the moved target levels and
 * walks the input levels once through the resulting line. The means build on one another: the
 * overall mean splits the histogram, and each half's mean splits that half. Calls share no state
 * but the parameter record.
 */
#include "photo/denoise/ContrastMatch.h"

#include <algorithm>
#include <cmath>

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

int32_t Ceil(float x) { return static_cast<int32_t>(std::ceil(x)); }

// The seven statistics in the order of their breakpoints.
enum Statistic { kLL, kL, kLH, kM, kHL, kH, kHH, kStatistics };

void Statistics(const int32_t *histogram, float (&s)[kStatistics]) {
  // GetMean leaves this 128 in place for a histogram without counts; the other six means then fall
  // back to it too, so two empty regions give the identity mapping.
  float mean = 128.0f;
  ContrastMatch::GetMean(histogram, 0, 256, &mean);
  s[kM] = mean;
  ContrastMatch::GetLoHiMean(histogram, 0, 256, s[kM], &s[kL], &s[kH]);
  ContrastMatch::GetLoHiMean(histogram, 0, Ceil(s[kM]), s[kL], &s[kLL], &s[kLH]);
  ContrastMatch::GetLoHiMean(histogram, Ceil(s[kM]), 256, s[kH], &s[kHL], &s[kHH]);
}

// The moved level for target statistic s against reference statistic r.
float Moved(float s, float r, float k) {
  // Stays 0 for s at exactly 128, where the ratios below would divide by zero. With s = 148, r =
  // 160, k = 1 the ratio 12 / 20 is cut to 0.1, so c = 2 and the level becomes 150; r = 140 leaves
  // 148.
  float c = 0.0f;
  if (s > 128.0f)
    c = std::max(0.0f, (s - 128.0f) * std::min((r - s) / (s - 128.0f), 0.1f));
  else if (s < 128.0f)
    c = -std::max(0.0f, (128.0f - s) * std::min((s - r) / (128.0f - s), 0.1f));
  return s + c * k;
}

float Slope(float sa, float ta, float sb, float tb) {
  // A falling pair gives a flat segment. Epsilon keeps the quotient finite where two statistics
  // coincide; both then start at the same level, so no entry uses that slope.
  return std::max(tb - ta, 0.0f) / (std::max(sb - sa, 0.0f) + kEpsilon);
}

int16_t Entry(float level) {
  const float scaled = std::nearbyint(level * 128.0f);
  if (!(scaled >= 0.0f)) return 0;  // below 0 (and a NaN, which no finite input gives)
  if (scaled > 32767.0f) return 32767;
  return static_cast<int16_t>(scaled);
}

}  // namespace

bool ContrastMatch::GetMean(const int32_t *pHistogram, int32_t nFirst, int32_t nEnd, float *pMean) {
  const int32_t first = std::max(nFirst, 0), end = std::min(nEnd, 256);
  if (first >= end) return false;
  float count = 0.0f, sum = 0.0f;
  for (int32_t i = first; i < end; ++i) {
    count += static_cast<float>(pHistogram[i]);
    sum += static_cast<float>(i) * static_cast<float>(pHistogram[i]);
  }
  if (count == 0.0f) return false;
  *pMean = sum / count;
  return true;
}

bool ContrastMatch::GetLoHiMean(const int32_t *pHistogram, int32_t nFirst, int32_t nEnd, float fMean, float *pLowMean,
                                float *pHighMean) {
  // A level equal to the mean goes to the high side: with each pixel at 100 the split is 100, the
  // low range holds no count and the low mean falls back to 100.
  const int32_t split = Ceil(fMean);
  if (!GetMean(pHistogram, nFirst, split, pLowMean)) *pLowMean = fMean;
  if (GetMean(pHistogram, split, nEnd, pHighMean)) return true;
  *pHighMean = fMean;
  return false;
}

void ContrastMatch::GetHistogram(const uint8_t *pData, int32_t nWidth, int32_t nHeight, int32_t nStride,
                                 int32_t *pHistogram) {
  if (nWidth <= 0 || nHeight <= 0) return;
  for (int32_t y = 0; y < nHeight; ++y) {
    const uint8_t *row = pData + static_cast<int64_t>(y) * nStride;
    for (int32_t x = 0; x < nWidth; ++x) ++pHistogram[row[x]];
  }
}

void ContrastMatch::AdjustByStrength(const float *pSource, float *pTarget) const {
  const float k = std::sqrt(static_cast<float>(m_parameter.nChromaDetail * 255)) * (1.0f / 255.0f);
  *pTarget = Moved(*pSource, *pTarget, k);
}

MatchInfo ContrastMatch::GetMatchInfo(const uint8_t *pTarget, const uint8_t *pReference, int32_t nWidth,
                                      int32_t nHeight, int32_t nTargetStride, int32_t nReferenceStride) const {
  int32_t targetHistogram[256] = {}, referenceHistogram[256] = {};
  GetHistogram(pTarget, nWidth, nHeight, nTargetStride, targetHistogram);
  GetHistogram(pReference, nWidth, nHeight, nReferenceStride, referenceHistogram);

  float s[kStatistics], t[kStatistics];
  Statistics(targetHistogram, s);
  Statistics(referenceHistogram, t);
  // From here t holds output levels instead of reference means, as the slopes below need.
  for (int i = 0; i < kStatistics; ++i) AdjustByStrength(&s[i], &t[i]);

  // Segment i + 1 starts at the ceiling of statistic i and is the line
  // through (s[i], t[i]); the first runs through (0, 0), the last towards
  // (255, 255).
  int32_t start[kStatistics];
  float slope[kStatistics + 1];
  slope[0] = 0.0f;  // unused: the first segment is v t / (s + epsilon), taken left to right
  for (int i = 0; i < kStatistics; ++i) {
    start[i] = Ceil(s[i]);
    slope[i + 1] = i + 1 < kStatistics ? Slope(s[i], t[i], s[i + 1], t[i + 1]) : Slope(s[i], t[i], 255.0f, 255.0f);
  }
  MatchInfo info;
  int segment = 0;
  for (int32_t v = 0; v < 256; ++v) {
    while (segment < kStatistics && v >= start[segment]) ++segment;
    const float level = static_cast<float>(v);
    // With s[kLL] = 40 and t[kLL] = 36, level 20 gives 18, stored as 2304.
    const float f = segment == 0 ? level * t[kLL] / (s[kLL] + kEpsilon)
                                 : (level - s[segment - 1]) * slope[segment] + t[segment - 1];
    info.nMappedLevel[v] = Entry(f);
  }
  return info;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
