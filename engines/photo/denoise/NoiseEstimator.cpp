/*
 * Estimates the noise level of a 16-bit plane as one number: the spread of the difference between
 * its 8-bit version and a smoothed copy, taken where the gradient is low. An estimate converts the
 * plane, computes the gradient, smooths, derives a gradient threshold per brightness band from
 * histograms, then averages the bands' deviations weighted by sample count. Each of the parallel
 * steps fills the worker records, sets the shared job kind and dispatches; statistics are summed
 * over the records afterwards. The smoothing kernel, the job kind and the records are state of the
 * object, so its estimates must run one after another.
 */
#include "photo/denoise/NoiseEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/ImagePrimitives.h"
#include "engutil/host/CpuCount.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/RoundUp16.h"
#include "platform/VxBandSplit.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace {

// Divides by 128 with rounding and clamps: 12800 gives 12864 >> 7 = 100, 32767 gives 255, and -100
// gives -36 >> 7 = -1, hence 0.
uint8_t ShortToByte(int16_t s) {
  const int32_t t = std::min(int32_t(s) + 64, 32767) >> 7;  // floor division, negatives too
  return uint8_t(std::clamp(t, 0, 255));
}

// The first index in 0 ... 254 at which the running count passes `limit`;
// 0 when none does.
template <class Count>
int FirstPassing(const Count* histogram, int64_t limit) {
  // The comparison is strict, so an empty histogram with limit 0 never passes and gives 0. Counts
  // 5, 3, 2 with limit 7 run 5, 8 and return index 1.
  int64_t running = 0;
  for (int l = 0; l < kNoiseGradientLevels - 1; ++l) {
    running += histogram[l];
    if (running > limit) return l;
  }
  return 0;
}

// The index in 0 ... 254 of the largest count, the first on ties.
template <class Count>
int Mode(const Count* histogram) {
  // An empty histogram returns 0, which lets the callers' max() with the global value take over.
  int best = 0;
  for (int l = 1; l < kNoiseGradientLevels - 1; ++l)
    if (histogram[l] > histogram[best]) best = l;
  return best;
}

// Ties go to the even count in the default rounding mode: 2.5 becomes 2, 0.5 becomes 0.
int64_t RoundToCount(double v) { return int64_t(std::nearbyint(v)); }

// An estimate's 8-bit plane and its gradient, height x pitch each.
struct BytePlanes {
  BytePlanes(int height, int pitch)
      : holdBytes(bytes, uint64_t(height) * uint64_t(pitch)), holdGradient(gradient, uint64_t(height) * uint64_t(pitch)) {}
  // The two pointers must stay declared ahead of their holders. Members initialise in declaration
  // order, so declared later their null initialisers would overwrite the addresses the holders had
  // just stored.
  uint8_t* bytes = nullptr;
  uint8_t* gradient = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdBytes;
  engutil::AutoAlignedMallocByManager<uint8_t> holdGradient;
};

}  // namespace

NoiseEstimator::NoiseEstimator() {
  const int32_t count = engutil::g_cpu_count.GetSuggestedThreadNumber();
  MakeWorkers(count, &NoiseEstimator::NoiseEstimatorMultiCore,
              [this](NoiseEstimatorWorkRecord& record, int32_t i) {
                // Index and owner are set once here; sizes, planes and statistics are rewritten by
                // the jobs.
                record.nIndex = i;
                record.pOwner = this;
              },
              m_pWorkRecords, m_pShells);
  m_nThreadNumber = count;
  m_nSliceCount = count;
}

NoiseEstimator::~NoiseEstimator() = default;

void NoiseEstimator::SetThreadPool(PThreadPool* pool) {
  m_pThreadPool = pool;
  for (int32_t i = 0; i < m_nThreadNumber; ++i) m_pShells[i].SetThreadPool(pool);
}

// ---- the workers ----

void* NoiseEstimator::NoiseEstimatorMultiCore(void* record) {
  if (!record) return nullptr;
  auto& r = *static_cast<NoiseEstimatorWorkRecord*>(record);
  r.pOwner->RunShare(r);
  return nullptr;
}

// Const for the estimator but not for the record: a worker writes its statistics to its own record
// and its pixels to rows no other worker writes, so the jobs need no locks.
void NoiseEstimator::RunShare(NoiseEstimatorWorkRecord& r) const {
  const int T = m_nThreadNumber;
  const int64_t pitch = r.nPitch;
  // Grid rows of this worker: 2 + 2i, then every 2T rows.
  const int firstRow = 2 + 2 * r.nIndex;
  // With T = 4, worker 1 takes rows 4, 12, 20 and so on; together the workers cover the even rows
  // from 2 on.
  const int rowStep = 2 * T;
  switch (m_nJobKind) {
    case kJobGradient: {
      const bool ssse3 = engutil::g_cpu_count.HasSSSE3();
      // Stopping before nHeight - 2 keeps the rows above and below inside the plane. Odd rows of
      // the gradient are not written, which suffices because the later jobs read the same even
      // rows.
      for (int y = firstRow; y < r.nHeight - 2; y += rowStep) {
        const uint8_t* row = r.pSource + y * pitch;
        uint8_t* out = r.pGradient + y * pitch;
        if (ssse3)
          r.pEdgeDetector->GetGradientRowSSSE3(row - pitch, row, row + pitch, out, r.nPitch, r.nPitch, r.nWidth);
        else
          r.pEdgeDetector->GetGradientRow(row - pitch, row, row + pitch, out, r.nPitch, r.nPitch, r.nWidth);
      }
      return;
    }
    case kJobSmooth: {
      // Smoothing uses contiguous bands rather than interleaved rows, since the filter call works
      // on a block and the second pass and the statistics need their neighbours filled. The bands
      // divide the nHeight - 4 interior rows.
      const vxplatform::Band<int> band = vxplatform::RestToLastBand(r.nHeight - 4, T, r.nIndex);
      const int first = band.first;
      const int rows = band.end - band.first;
      // Skips two rows and two columns, the reach of a 5 x 5 mask, so the filter never reads
      // outside the source plane. Reads across a band's edge are harmless because no worker writes
      // the source.
      const int64_t origin = (first + 2) * pitch + 2;
      SmoothImage(r.pSource + origin, r.pSmoothedOutput + origin, 0, 0, r.nPitch, r.nWidth - 4, rows);
      return;
    }
    case kJobHistogram: {
      // Records outlive a job, so counts left by the previous estimate must be cleared before
      // counting.
      std::memset(r.nHistogram2D, 0, sizeof(r.nHistogram2D));
      std::memset(r.nHistogram1D, 0, sizeof(r.nHistogram1D));
      for (int y = firstRow; y < r.nHeight - 2; y += rowStep) {
        const uint8_t* s = r.pSmoothedInput + y * pitch;
        const uint8_t* g = r.pGradient + y * pitch;
        for (int x = 2; x < r.nWidth - 2; x += 2) {
          // The high four bits of the smoothed value choose the brightness band: 37 falls in band
          // 2, which holds 32 ... 47.
          ++r.nHistogram2D[s[x] >> 4][g[x]];
          ++r.nHistogram1D[g[x]];
        }
      }
      return;
    }
    case kJobDifference: {
      std::memset(r.nSums, 0, sizeof(r.nSums));
      std::memset(r.nSquareSums, 0, sizeof(r.nSquareSums));
      std::memset(r.nCounts, 0, sizeof(r.nCounts));
      for (int y = firstRow; y < r.nHeight - 2; y += rowStep) {
        const uint8_t* src = r.pSource + y * pitch;
        const uint8_t* s = r.pSmoothedOutput + y * pitch;
        const uint8_t* g = r.pGradient + y * pitch;
        for (int x = 2; x < r.nWidth - 2; x += 2) {
          const int band = s[x] >> 4;
          // Samples above their band's threshold are taken for image detail and left out; a
          // gradient equal to the threshold still counts.
          if (r.pThresholds[band] < g[x]) continue;
          // The signed difference is kept besides its square so that a band's mean offset can be
          // subtracted later.
          const int d = int(src[x]) - int(s[x]);
          r.nSums[band] += d;
          r.nSquareSums[band] += d * d;
          ++r.nCounts[band];
        }
      }
      return;
    }
    case kJobNone:
      return;
  }
}

// The job kind must be stored before the fork, since the workers read it to choose their branch.
// Callers read the records straight after this returns and so rely on all shares having finished.
void NoiseEstimator::Dispatch(JobKind job) {
  m_nJobKind = job;
  ForkJoinShares(m_pShells.get(), m_nThreadNumber, [this](int32_t i) { RunShare(m_pWorkRecords[i]); });
}

// Covers the sizes alone; a step must also set the plane pointers its job reads, or the workers
// would use those of an earlier call.
void NoiseEstimator::SetPlaneFields(int width, int height, int pitch) {
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    NoiseEstimatorWorkRecord& r = m_pWorkRecords[i];
    r.nWidth = width;
    r.nHeight = height;
    r.nPitch = pitch;
  }
}

// ---- the single steps ----

void NoiseEstimator::GetGradientMap(const uint8_t* source, uint8_t* gradient, int width, int height, int pitch) {
  SetPlaneFields(width, height, pitch);
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    m_pWorkRecords[i].pSource = source;
    m_pWorkRecords[i].pGradient = gradient;
    m_pWorkRecords[i].pEdgeDetector = &m_edgeDetector;
  }
  Dispatch(kJobGradient);
}

// Filters one block at the current kernel. The two unnamed arguments are ignored. The source must
// be readable one or two samples beyond the block on all sides, depending on the mask.
void NoiseEstimator::SmoothImage(const uint8_t* source, uint8_t* destination, int, int, int stride, int width,
                                 int height) const {
  using Filter = IppStatus (*)(const Ipp8u*, int, Ipp8u*, int, IppiSize, IppiMaskSize);
  struct Kernel {
    Filter filter;
    IppiMaskSize mask;
  };
  // Indexed by SmoothingKernel.
  static constexpr Kernel kKernels[] = {{ippiFilterGauss_8u_C1R, ippMskSize3x3},
                                        {ippiFilterGauss_8u_C1R, ippMskSize5x5},
                                        {ippiFilterLowpass_8u_C1R, ippMskSize3x3},
                                        {ippiFilterLowpass_8u_C1R, ippMskSize5x5}};
  // A band can be empty when workers outnumber interior rows (height 5 has a single one), so a
  // zero size simply returns, leaving the destination as it was.
  if (width <= 0 || height <= 0 || m_nSmoothingKernel < 0 || m_nSmoothingKernel >= int32_t(std::size(kKernels)))
    return;
  const Kernel& k = kKernels[m_nSmoothingKernel];
  k.filter(source, stride, destination, stride, {width, height}, k.mask);
}

// Leaves the outer two rows and columns of the destination unwritten; whoever reads them must fill
// them first. Source and destination must be different planes, as neighbouring bands read each
// other's source rows.
void NoiseEstimator::SmoothPlane(const uint8_t* source, uint8_t* destination, int width, int height, int pitch) {
  SetPlaneFields(width, height, pitch);
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    m_pWorkRecords[i].pSource = source;
    m_pWorkRecords[i].pSmoothedOutput = destination;
  }
  Dispatch(kJobSmooth);
}

void NoiseEstimator::CountGradients(const uint8_t* smoothed, const uint8_t* gradient, int width, int height,
                                    int pitch, int64_t (&h2)[kNoiseBandCount][kNoiseGradientLevels],
                                    int64_t (&h1)[kNoiseGradientLevels]) {
  SetPlaneFields(width, height, pitch);
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    m_pWorkRecords[i].pSmoothedInput = smoothed;
    // The record's field is writable for the gradient job; the histogram job merely reads through
    // it.
    m_pWorkRecords[i].pGradient = const_cast<uint8_t*>(gradient);
  }
  Dispatch(kJobHistogram);
  // The totals are 64-bit and built on the calling thread after the join, so the workers never
  // share a counter.
  std::memset(h2, 0, sizeof(h2));
  std::memset(h1, 0, sizeof(h1));
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    const NoiseEstimatorWorkRecord& r = m_pWorkRecords[i];
    for (int b = 0; b < kNoiseBandCount; ++b)
      for (int l = 0; l < kNoiseGradientLevels; ++l) h2[b][l] += r.nHistogram2D[b][l];
    for (int l = 0; l < kNoiseGradientLevels; ++l) h1[l] += r.nHistogram1D[l];
  }
}

void NoiseEstimator::GetGradientThreshold(const uint8_t* smoothed, const uint8_t* gradient, int32_t* thresholds,
                                          int width, int height, int pitch) {
  int64_t h2[kNoiseBandCount][kNoiseGradientLevels], h1[kNoiseGradientLevels];
  CountGradients(smoothed, gradient, width, height, pitch, h2, h1);
  const int G = Mode(h1);
  // Two thirds of the larger mode, in integer division: G = 10 with a band mode of 16 gives 32 / 3
  // = 10. A band without samples has mode 0 and falls back to 2 G / 3 = 6.
  for (int b = 0; b < kNoiseBandCount; ++b) thresholds[b] = 2 * std::max(G, Mode(h2[b])) / 3;
}

void NoiseEstimator::GetGradientThresholdEnhance(const uint8_t* smoothed, const uint8_t* gradient,
                                                 int32_t* thresholds, int width, int height, int pitch) {
  int64_t h2[kNoiseBandCount][kNoiseGradientLevels], h1[kNoiseGradientLevels];
  CountGradients(smoothed, gradient, width, height, pitch, h2, h1);
  int64_t total = 0;
  for (const int64_t c : h1) total += c;
  // The level by which more than 70 % of all samples are counted: of 1000 samples, the first level
  // whose running count exceeds 700.
  const int G = FirstPassing(h1, RoundToCount(0.7 * double(total)));
  for (int b = 0; b < kNoiseBandCount; ++b) {
    int64_t inBand = 0;
    for (const int64_t c : h2[b]) inBand += c;
    // The global level is a floor, so a sparse or empty band cannot end with a stricter threshold
    // than the plane as a whole.
    thresholds[b] = std::max(G, FirstPassing(h2[b], RoundToCount(0.7 * double(inBand))));
  }
}

float NoiseEstimator::CalculateDifferenceDeviation(const uint8_t* source, const uint8_t* gradient,
                                                   const uint8_t* smoothed, const int32_t* thresholds, int width,
                                                   int height, int pitch, bool cap) {
  SetPlaneFields(width, height, pitch);
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    NoiseEstimatorWorkRecord& r = m_pWorkRecords[i];
    r.pSource = source;
    r.pGradient = const_cast<uint8_t*>(gradient);
    // The difference job reads the smoothed plane through the field that the smoothing job writes
    // to, unlike the histogram job, which has an input field of its own.
    r.pSmoothedOutput = const_cast<uint8_t*>(smoothed);
    r.pThresholds = thresholds;
  }
  Dispatch(kJobDifference);
  int64_t sums[kNoiseBandCount] = {}, squares[kNoiseBandCount] = {}, counts[kNoiseBandCount] = {};
  for (int32_t i = 0; i < m_nThreadNumber; ++i) {
    const NoiseEstimatorWorkRecord& r = m_pWorkRecords[i];
    for (int b = 0; b < kNoiseBandCount; ++b) {
      sums[b] += r.nSums[b];
      squares[b] += r.nSquareSums[b];
      counts[b] += r.nCounts[b];
    }
  }
  double deviation[kNoiseBandCount] = {};
  int64_t total = 0;
  for (int b = 0; b < kNoiseBandCount; ++b) {
    total += counts[b];
    // An empty band keeps deviation 0 and has weight 0, and the division by n is avoided.
    if (counts[b] == 0) continue;
    const double n = double(counts[b]);
    const double mean = double(sums[b]) / n;
    // Mean square minus squared mean: differences 1, -1, 3, 1 give 12 / 4 - 1 = 2, so about 1.41.
    // Rounding can push the variance of a flat band just below zero, where the square root would
    // be NaN; hence the max.
    deviation[b] = std::sqrt(std::max(double(squares[b]) / n - mean * mean, 0.0));
  }
  if (cap) {
    // Limits the darkest and brightest bands to an eighth of the samples each: of 800 samples, a
    // band 0 holding 500 weighs as 100. Just the weight changes; the deviation still comes from
    // all its samples.
    const int64_t limit = RoundToCount(0.125 * double(total));
    counts[0] = std::min(counts[0], limit);
    counts[kNoiseBandCount - 1] = std::min(counts[kNoiseBandCount - 1], limit);
  }
  double weighted = 0.0;
  int64_t weight = 0;
  for (int b = 0; b < kNoiseBandCount; ++b) {
    weighted += deviation[b] * double(counts[b]);
    weight += counts[b];
  }
  // The weight is zero when no sample passed the thresholds, and also when a tiny total rounds the
  // limit to 0 and the samples all lie in the two end bands.
  return weight == 0 ? 0.0f : float(weighted / double(weight));
}

// Expects the gradient map to be filled and m_nSmoothingKernel to be chosen by the caller.
// Histograms, thresholds and differences all use the plane smoothed here.
float NoiseEstimator::EstimateByDifference(const uint8_t* source, uint8_t* gradient, int width, int height,
                                           int pitch, bool enhance) {
  // Below 5 samples either way the grid holds no sample.
  if (width < 5 || height < 5) return 0.0f;
  uint8_t* smoothed = nullptr;
  engutil::AutoAlignedMallocByManager<uint8_t> holdSmoothed(smoothed, uint64_t(height) * uint64_t(pitch));
  if (!enhance) {
    SmoothPlane(source, smoothed, width, height, pitch);
  } else {
    // Smoothed once, its outer two rows and columns taken from the nearest
    // smoothed ones, and smoothed again.
    uint8_t* once = nullptr;
    engutil::AutoAlignedMallocByManager<uint8_t> holdOnce(once, uint64_t(height) * uint64_t(pitch));
    SmoothPlane(source, once, width, height, pitch);
    const auto row = [&](int y) { return once + int64_t(y) * pitch; };
    // The first pass wrote rows 2 ... height - 3 and columns 2 ... width - 3. The second pass
    // reads up to two samples outside that area, so the border must hold values by then.
    for (int y = 2; y <= height - 3; ++y) {
      uint8_t* r = row(y);
      r[0] = r[1] = r[2];
      r[width - 1] = r[width - 2] = r[width - 3];
    }
    // Whole rows are copied after the columns are filled, so the corners receive valid samples
    // too; in the reverse order they would not.
    std::memcpy(row(0), row(2), size_t(pitch));
    std::memcpy(row(1), row(2), size_t(pitch));
    std::memcpy(row(height - 1), row(height - 3), size_t(pitch));
    std::memcpy(row(height - 2), row(height - 3), size_t(pitch));
    SmoothPlane(once, smoothed, width, height, pitch);
  }
  int32_t thresholds[kNoiseBandCount] = {};
  if (enhance)
    GetGradientThresholdEnhance(smoothed, gradient, thresholds, width, height, pitch);
  else
    GetGradientThreshold(smoothed, gradient, thresholds, width, height, pitch);
  // The difference is taken against the unsmoothed source in both modes. The cap on the end bands
  // applies without enhance alone.
  return CalculateDifferenceDeviation(source, gradient, smoothed, thresholds, width, height, pitch, !enhance);
}

// ---- the estimates ----

float NoiseEstimator::CombineKernelEstimates(float e0, float e3) {
  // Guards the division below; a zero first estimate makes the result zero whatever the second
  // says.
  if (e0 == 0.0f) return 0.0f;
  const float r = e3 / e0;
  if (r > 1.7f) return e0;
  if (r < 1.55f) return e3;
  // Linear blend over the ratio 1.55 ... 1.7, the factor being about 1 / 0.15, so the result meets
  // e3 at one end and e0 at the other without a jump. For e0 = 1 and e3 = 1.6: (1.6 x 0.1 + 1 x
  // 0.05) x 6.67 = 1.4.
  return (e3 * (1.7f - r) + e0 * (r - 1.55f)) * 6.666662f;
}

void NoiseEstimator::EstimateNoiseRaw(const int16_t* plane, int width, int height, int stride, float& noise,
                                      bool enhance) {
  if (width < 5 || height < 5) {
    noise = 0.0f;
    return;
  }
  // Must precede the estimate, because the smoothing workers read the kernel from the object. The
  // tuning's kernel setting is not consulted here.
  m_nSmoothingKernel = kBox5x5;
  const int pitch = RoundUp16(width);
  BytePlanes planes(height, pitch);
  ConvertShortToByte(plane, planes.bytes, width, height, stride, pitch);
  GetGradientMap(planes.bytes, planes.gradient, width, height, pitch);
  noise = EstimateByDifference(planes.bytes, planes.gradient, width, height, pitch, enhance);
}

void NoiseEstimator::EstimateNoiseJPEG(const int16_t* plane, int width, int height, int stride, float& noise,
                                       bool enhance) {
  // Halving needs at least 10 samples to leave the 5 that the grid requires; returning here also
  // avoids the allocation.
  if (width < 10 || height < 10) {
    noise = 0.0f;
    return;
  }
  const int w = width / 2, h = height / 2, pitch = RoundUp16(w);
  BytePlanes planes(h, pitch);
  ConvertShortToByteHalf(plane, planes.bytes, width, height, stride, pitch);
  GetGradientMap(planes.bytes, planes.gradient, w, h, pitch);
  const uint8_t* bytes = planes.bytes;
  uint8_t* gradient = planes.gradient;
  if (enhance) {
    // Enhance fixes the kernel, so the tuning's choice below has no effect in this mode.
    m_nSmoothingKernel = kBox5x5;
    noise = EstimateByDifference(bytes, gradient, w, h, pitch, true);
    return;
  }
  int32_t kernel = m_parameter.internalParameter.nNoiseEstimateKernel;
  // Only the tuning can set another value; it takes the default, so that
  // the smoothed plane the statistics read is always written.
  if (kernel < kGauss3x3 || kernel > kCombinedKernels) kernel = kCombinedKernels;
  if (kernel != kCombinedKernels) {
    m_nSmoothingKernel = kernel;
    noise = EstimateByDifference(bytes, gradient, w, h, pitch, false);
    return;
  }
  // Both runs share the byte plane and its gradient, but smooth anew and derive their own
  // thresholds. They must run in sequence, as the kernel is a member.
  m_nSmoothingKernel = kGauss3x3;
  const float e0 = EstimateByDifference(bytes, gradient, w, h, pitch, false);
  m_nSmoothingKernel = kBox5x5;
  const float e3 = EstimateByDifference(bytes, gradient, w, h, pitch, false);
  noise = CombineKernelEstimates(e0, e3);
}

// ---- conversions ----

void NoiseEstimator::ConvertShortToByte(const int16_t* source, uint8_t* destination, int width, int height,
                                        int sourceStride, int destinationPitch) {
  for (int64_t y = 0; y < height; ++y) {
    // Source stride and destination pitch are separate, both counted in samples; bytes past the
    // width are left unwritten.
    const int16_t* s = source + y * sourceStride;
    uint8_t* d = destination + y * destinationPitch;
    for (int x = 0; x < width; ++x) d[x] = ShortToByte(s[x]);
  }
}

void NoiseEstimator::ConvertShortToByteHalf(const int16_t* source, uint8_t* destination, int width, int height,
                                            int sourceStride, int destinationPitch) {
  const int w = width / 2, h = height / 2;
  for (int64_t y = 0; y < h; ++y) {
    const int16_t* s = source + 2 * y * sourceStride;
    uint8_t* d = destination + y * destinationPitch;
    // Picks every second sample of every second row instead of averaging, which would itself lower
    // the noise being measured. A width of 11 gives 5 samples, the last read from column 8.
    for (int x = 0; x < w; ++x) d[x] = ShortToByte(s[2 * x]);
  }
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
