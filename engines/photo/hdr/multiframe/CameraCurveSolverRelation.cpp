// Relating each frame to the one before it: joint histograms, the
// correlation test, the band cleaning of weak relations and the two level
// mappings by cumulative histograms.
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "photo/hdr/multiframe/CameraCurveSolver.h"
#include "photo/hdr/multiframe/CameraCurveSolverMemory.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

constexpr int kLevels = CameraCurveSolver::kLevels;
constexpr size_t kBins = size_t(kLevels) * kLevels;
// Only a current pixel at least 6 levels brighter than the previous one counts as reversed: 100 to
// 106 does, 100 to 105 does not.
constexpr int kReversalMargin = 5;
// Compared with the squared correlation, so a pair passes above a correlation of about 0.55.
constexpr float kGoodCorrelation = 0.3f;
constexpr double kSparseBinFraction = 0.00002;
constexpr int kUsablePairs = 10000;
constexpr int kBandDilation = 20;

// The joint histograms of one frame pair, released on every way out.
struct JointHistograms {
  explicit JointHistograms(int count) : count(count) {
    // Allocate does not clear the block, so GetPixelJointMap has to zero it before counting.
    for (int c = 0; c < count; ++c) planes[c] = curve_memory::Allocate<float>(kBins);
  }
  ~JointHistograms() {
    for (float*& plane : planes) curve_memory::Release(plane);
  }
  JointHistograms(const JointHistograms&) = delete;
  JointHistograms& operator=(const JointHistograms&) = delete;

  int count;
  float* planes[CameraCurveSolver::kMaxChannels] = {};
};

// Levels 0 and 255 may be clipped and say nothing reliable about brightness. Leaving them out
// keeps rows and columns 0 and 255 of the joint histograms empty, so neither level is ever a
// source in the mappings.
inline bool Unsaturated(int level) { return level >= 1 && level <= 254; }

// Adds one pixel of one channel to H; true when it runs against the order.
inline bool CountPixel(float* histogram, int p, int q) {
  if (!Unsaturated(p) || !Unsaturated(q)) return false;
  // The row is the previous frame's level and the column the current one's. The mappings and the
  // band cleaning depend on this layout.
  histogram[size_t(p) * kLevels + size_t(q)] += 1.0f;
  return p < q - kReversalMargin;
}

}  // namespace

// Frames have to arrive in index order, because each is related to the one stored by the call
// before. The relation is built before previousFrame is replaced; swapping the two steps would
// compare the frame with itself. Frame 0 has no predecessor and is only stored.
void CameraCurveSolver::SetImage(MHDRImagePlanar* image, int32_t index, float exposure) {
  exposureTimes[index] = exposure;
  if (index != 0) FindPixelIntensityRelationship(image->planes, image->stride, index);
  ReleaseMHDRImagePlanar(&previousFrame);
  previousFrame = CreateMHDRImagePlanar(width, height, MHDRFormat8U, channelCount);
  for (int c = 0; c < channelCount; ++c)
    for (int y = 0; y < height; ++y)
      std::memcpy(previousFrame->planes[c] + size_t(y) * size_t(previousFrame->stride),
                  image->planes[c] + size_t(y) * size_t(image->stride), size_t(width));
}

void CameraCurveSolver::SetImage(const uint8_t* pixels, int32_t stride, int32_t index, float exposure) {
  exposureTimes[index] = exposure;
  if (index != 0) FindPixelIntensityRelationship(pixels, stride, index);
  curve_memory::Release(previousInterleaved);
  // The copy keeps the caller's stride, and the next pair reads both frames with a single stride,
  // so a series must pass the same stride throughout. Only the width x 4 picture bytes of a row
  // are copied; the padding stays unset and is not read.
  previousInterleaved = curve_memory::Allocate<uint8_t>(uint64_t(height) * uint64_t(stride));
  for (int y = 0; y < height; ++y)
    std::memcpy(previousInterleaved + size_t(y) * size_t(stride), pixels + size_t(y) * size_t(stride),
                size_t(width) * 4);
}

void CameraCurveSolver::FindPixelIntensityRelationship(uint8_t* const* planes, int32_t stride, int32_t index) {
  assert(index > 0 && index < frameCount && previousFrame);
  JointHistograms histograms(channelCount);
  int32_t reversals = 0;
  GetPixelJointMap(previousFrame->planes, previousFrame->stride, planes, stride, histograms.planes, &reversals);
  MapChannels(histograms.planes, reversals, index);
}

void CameraCurveSolver::FindPixelIntensityRelationship(const uint8_t* pixels, int32_t stride, int32_t index) {
  assert(index > 0 && index < frameCount && previousInterleaved && channelCount == kMaxChannels);
  JointHistograms histograms(kMaxChannels);
  int32_t reversals = 0;
  GetPixelJointMap(previousInterleaved, stride, pixels, stride, histograms.planes, &reversals);
  MapChannels(histograms.planes, reversals, index);
}

void CameraCurveSolver::GetPixelJointMap(uint8_t* const* previous, int32_t previousStride, uint8_t* const* current,
                                         int32_t currentStride, float** histograms, int32_t* reversalCount) {
  int32_t reversals = 0;
  for (int c = 0; c < channelCount; ++c) {
    float* histogram = histograms[c];
    std::memset(histogram, 0, kBins * sizeof(float));
    for (int y = 0; y < height; ++y) {
      const uint8_t* p = previous[c] + size_t(y) * size_t(previousStride);
      const uint8_t* q = current[c] + size_t(y) * size_t(currentStride);
      for (int x = 0; x < width; ++x) reversals += CountPixel(histogram, p[x], q[x]);
    }
  }
  *reversalCount = reversals;
}

void CameraCurveSolver::GetPixelJointMap(const uint8_t* previous, int32_t stride, const uint8_t* current,
                                         int32_t /*ignoredStride*/, float** histograms, int32_t* reversalCount) {
  // Each pixel feeds all the channel histograms in turn, so they are all cleared before the pixel
  // loop starts.
  for (int c = 0; c < kMaxChannels; ++c) std::memset(histograms[c], 0, kBins * sizeof(float));
  int32_t reversals = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* p = previous + size_t(y) * size_t(stride);
    const uint8_t* q = current + size_t(y) * size_t(stride);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < kMaxChannels; ++c) reversals += CountPixel(histograms[c], p[4 * x + c], q[4 * x + c]);
  }
  *reversalCount = reversals;
}

void CameraCurveSolver::MapChannels(float** histograms, int32_t reversalCount, int32_t index) {
  // Keeps the worst pair of the series, summed over its channels, for GetSuggestedGhostMode.
  maxReversalCount = std::max(maxReversalCount, reversalCount);
  // The histograms hold at most kMaxChannels planes: a larger count would
  // read past them.
  const int channels = std::min(channelCount, int32_t(kMaxChannels));
  // The pair (index - 1, index) fills slot index - 1, with 256 entries per channel one after the
  // other.
  for (int c = 0; c < channels; ++c)
    MapChannel(histograms[c], forwardMaps[index - 1] + kLevels * c, backwardMaps[index - 1] + kLevels * c);
}

// Edits the histogram in place before the final mapping. For a weak relation, the first mapping is
// provisional: RemoveInvalidMapping needs a forward map to draw its candidate curves from, and the
// last call then overwrites both maps using the cleaned counts.
void CameraCurveSolver::MapChannel(float* histogram, int16_t* forward, int16_t* backward) {
  if (!IsMappingCurveGood(histogram)) {
    MapByCumulativeHistograms(histogram, forward, backward);
    RemoveInvalidMapping(histogram, forward);
  }
  if (parameters.dropSparseJointBins) {
    // The limit grows with the picture: 4000 x 3000 pixels give 240, so a bin of 239 is cleared
    // and one of 240 stays. Below about 25000 pixels it rounds to 0 and nothing is dropped.
    const float threshold = std::nearbyint(float(double(width) * double(height) * kSparseBinFraction));
    for (size_t i = 0; i < kBins; ++i)
      if (std::nearbyint(histogram[i]) < threshold) histogram[i] = 0.0f;
  }
  MapByCumulativeHistograms(histogram, forward, backward);
}

// Takes the count-weighted correlation between the logarithms of the two levels. In logarithms a
// power curve between the frames becomes a straight line, so frames that differ by such a curve
// correlate strongly whatever its exponent.
bool CameraCurveSolver::IsMappingCurveGood(const float* histogram) {
  double logLevel[kLevels];
  logLevel[0] = 0.0;
  for (int i = 1; i < kLevels; ++i) logLevel[i] = std::log(double(i) / 255.0);
  double s = 0, sj = 0, sk = 0, sjj = 0, skk = 0, sjk = 0;
  for (int j = 1; j <= 254; ++j) {
    const float* row = histogram + size_t(j) * kLevels;
    const double lj = logLevel[j];
    for (int k = 1; k <= 254; ++k) {
      const float h = row[k];
      if (!(h >= FLT_MIN)) continue;
      const double lk = logLevel[k];
      s += h;
      sj += h * lj;
      sk += h * lk;
      sjj += h * lj * lj;
      skk += h * lk * lk;
      sjk += h * lj * lk;
    }
  }
  // With no counted pixels there is nothing to clean, so the empty histogram passes.
  if (s < FLT_MIN) return true;
  const double mj = sj / s;
  const double mk = sk / s;
  // A negative covariance, brighter going with darker, becomes 0 and fails the test. The variances
  // are clamped because rounding can push them slightly below 0.
  const double cov = std::max(sjk / s - mj * mk, 0.0);
  const double varj = std::max(sjj / s - mj * mj, 0.0);
  const double vark = std::max(skk / s - mk * mk, 0.0);
  return cov * cov / std::max(varj * vark, double(FLT_MIN)) > double(kGoodCorrelation);
}

void CameraCurveSolver::CalculateAccumulatedHistogram(const int32_t* histogram, int32_t* cumulative, int32_t count) {
  int32_t sum = 0;
  for (int i = 0; i < count; ++i) cumulative[i] = sum += histogram[i];
}

// Matches levels by rank: source level j goes to the highest target level whose cumulative count
// does not exceed that of j. With a source count of 30 and target counts of 10, 30, 30 and 55 at
// levels 40 to 43, j maps to 42. Level 0 is the fallback when even the lowest counts are larger.
void CameraCurveSolver::CalculateHistogramBinMapping(const int32_t* histogram, const int32_t* sourceCumulative,
                                                     const int32_t* targetCumulative, int32_t count,
                                                     int16_t* mapping) {
  if (count < 1) return;
  const int top = count - 1;
  for (int j = 0; j < count; ++j) {
    if (histogram[j] == 0) {
      // -1 marks a level without pixels, which differs from a real mapping to 0.
      mapping[j] = -1;
    } else if (sourceCumulative[j] == 0) {
      mapping[j] = 0;
    } else if (sourceCumulative[j] == sourceCumulative[top]) {
      // The brightest occupied source level has reached the full count, and so has the target at
      // 255, so it maps to the top.
      mapping[j] = int16_t(top);
    } else {
      int n = top;
      while (n > 0 && targetCumulative[n] > sourceCumulative[j]) --n;
      mapping[j] = int16_t(n);
    }
  }
}

// Row sums are the previous frame's histogram and column sums the current one's. Both come from
// the same bins and have equal totals, which makes their cumulative counts comparable. Forward
// leads from previous to current, backward the other way.
void CameraCurveSolver::MapByCumulativeHistograms(const float* histogram, int16_t* forward, int16_t* backward) {
  int32_t rows[kLevels] = {};
  int32_t columns[kLevels] = {};
  for (int j = 0; j < kLevels; ++j)
    for (int k = 0; k < kLevels; ++k) {
      const int32_t count = int32_t(std::nearbyint(histogram[size_t(j) * kLevels + size_t(k)]));
      rows[j] += count;
      columns[k] += count;
    }
  int32_t rowCumulative[kLevels];
  int32_t columnCumulative[kLevels];
  CalculateAccumulatedHistogram(rows, rowCumulative, kLevels);
  CalculateAccumulatedHistogram(columns, columnCumulative, kLevels);
  CalculateHistogramBinMapping(rows, rowCumulative, columnCumulative, kLevels, forward);
  CalculateHistogramBinMapping(columns, columnCumulative, rowCumulative, kLevels, backward);
}

// The coordinates must be above 0 for the logarithms. Both points come from one mapping, so equal
// x brings equal y, and the early return for a flat pair also keeps lx0 - lx1 from being 0.
void CameraCurveSolver::SolveGammaCurve(CvPoint p, CvPoint q, float& slope, float& factor) {
  if (p.y == q.y) {
    slope = 0.0f;
    factor = 1.0f;
    return;
  }
  const float lx0 = std::log(float(p.x));
  const float lx1 = std::log(float(q.x));
  const float ly0 = std::log(float(p.y));
  const float ly1 = std::log(float(q.y));
  // The slope of the line through the points in log-log space: (10, 20) and (20, 40) give ln 2 /
  // ln 2 = 1.
  slope = (ly0 - ly1) / (lx0 - lx1);
  const float offset = (lx0 * ly1 - lx1 * ly0) / (lx0 - lx1);
  factor = std::exp(offset / slope);
}

namespace {

// c(x) = round(255 (x s / 255)^a) within 0 ... 255; a power that is not a
// number (a negative base to a fractional power) gives 0.
void CandidateCurve(float slope, float factor, int* curve) {
  for (int x = 0; x < kLevels; ++x) {
    const float value = std::nearbyint(255.0f * std::pow(float(x) * slope / 255.0f, factor));
    // The comparisons come before the conversion because an infinite or oversized value does not
    // fit an int. A slope of 2 with factor 1 takes level 200 to 400, which becomes 255.
    curve[x] = value >= 255.0f ? 255 : (value >= 0.0f ? int(value) : 0);
  }
}

}  // namespace

// Searches for the curve that covers the most pixels: each usable pair of levels gives a
// candidate, and the best of 10000 is widened into a band outside which the histogram is cleared.
void CameraCurveSolver::RemoveInvalidMapping(float* histogram, const int16_t* mapping) {
  float bestScore = 0.0f;
  float bestSlope = 0.0f;
  float bestFactor = 0.0f;
  int curve[kLevels];
  // A whole pass through the table without a usable pair means there is
  // none (fewer than two usable levels): the histogram stays as it is.
  int unusableRun = 0;
  for (int usable = 0; usable < kUsablePairs;) {
    const IndexPair pair = pairTable[pairCursor];
    // The cursor is a member and is not reset here, so the next call continues from this place in
    // the table and the order of calls affects which pairs are tried.
    if (++pairCursor == kPairCount) pairCursor = 0;
    const int y0 = mapping[pair.low];
    const int y1 = mapping[pair.high];
    // A level without pixels has no point to offer, and a target of 0 has no logarithm.
    if (y0 == -1 || y0 == 0 || y1 == -1 || y1 == 0) {
      if (++unusableRun == kPairCount) return;
      continue;
    }
    unusableRun = 0;
    ++usable;
    float slope = 0.0f;
    float factor = 0.0f;
    SolveGammaCurve(cvPoint(pair.low, y0), cvPoint(pair.high, y1), slope, factor);
    CandidateCurve(slope, factor, curve);
    float score = 0.0f;
    for (int x = 0; x < kLevels; ++x) {
      const float* row = histogram + size_t(x) * kLevels;
      // Counts the bin on the curve and the one just below it: a curve value of 90 adds columns 89
      // and 90. At 0 there is no lower column, and index -1 would fall into the preceding row.
      score += curve[x] > 0 ? row[curve[x] - 1] + row[curve[x]] : row[0];
    }
    // The strict comparison keeps the earliest of equally good curves.
    if (score > bestScore) {
      bestScore = score;
      bestSlope = slope;
      bestFactor = factor;
    }
  }

  curve_memory::PoolArray<uint8_t> mask(kBins);
  std::memset(mask.data, 0, kBins);
  CandidateCurve(bestSlope, bestFactor, curve);
  for (int x = 0; x < kLevels; ++x) mask.data[size_t(x) * kLevels + size_t(curve[x])] = 255;
  morphology.Initialize(kLevels, kLevels);
  // Initialize sets the 256 x 256 size before Dilate spreads the one marked column per row into a
  // band.
  morphology.Dilate(mask.data, kLevels, kBandDilation);
  for (size_t i = 0; i < kBins; ++i)
    if (mask.data[i] != 255) histogram[i] = 0.0f;
}

void CameraCurveSolver::GetSuggestedGhostMode(bool* suggestion) {
  // The sample count is formed in 64 bits: a large series would wrap a
  // 32-bit product and divide by a wrong (or zero) count.
  const int64_t samples = int64_t(width) * int64_t(height) * int64_t(channelCount);
  *suggestion = samples != 0 && float(maxReversalCount) / float(samples) > 0.001f;
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
