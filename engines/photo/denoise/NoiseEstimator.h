// The noise deviation of one 16-bit plane, in 8-bit levels: the plane is
// reduced to 8 bits, smoothed, and the spread of (sample - smoothed) is
// measured where the plane is flat, that is where the Sobel gradient is at
// most a threshold chosen per brightness band (smoothed value >> 4, 16
// bands) from gradient histograms. The per-band deviations are averaged,
// weighted by the number of flat samples each band holds.
//
// Statistics are taken on the sample grid: rows and columns 2, 4, 6, ...
// short of the last two. The 8-bit planes are row-major with one pitch (the
// width rounded up to 16 bytes), from engutil::g_memory_manager at alignment 32;
// only the samples the grid reads are written (the gradient's even rows,
// the smoothed plane's inside two samples from the edge).
//
// Every whole-plane step runs on the object's T workers (T the suggested
// thread number at construction), each on its own rows, histograms and
// sums; one caller uses an object at a time. The sums are kept exactly
// (integers), so the result does not depend on T or on the plane's size.
// A failed allocation throws std::bad_alloc and leaves the result unwritten.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/EdgeDetector.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class NoiseEstimator;

inline constexpr int kNoiseBandCount = 16;
inline constexpr int kNoiseGradientLevels = 256;

// One worker's share of a dispatch; each job reads only its own fields.
struct NoiseEstimatorWorkRecord {
  int32_t nIndex = 0;
  NoiseEstimator* pOwner = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nPitch = 0;
  const uint8_t* pSource = nullptr;          // jobs 1, 2, 4
  uint8_t* pGradient = nullptr;              // written by job 1, read by 3 and 4
  uint8_t* pSmoothedOutput = nullptr;        // written by job 2, read by 4
  const uint8_t* pSmoothedInput = nullptr;   // job 3: picks the band
  EdgeDetector* pEdgeDetector = nullptr;     // job 1
  const int32_t* pThresholds = nullptr;      // job 4, 16 values shared read-only
  // Job 3: counts [band][gradient] and [gradient].
  int32_t nHistogram2D[kNoiseBandCount][kNoiseGradientLevels] = {};
  int32_t nHistogram1D[kNoiseGradientLevels] = {};
  // Job 4: per band, the sum of d, of d^2 and the number of flat samples.
  int64_t nSums[kNoiseBandCount] = {};
  int64_t nSquareSums[kNoiseBandCount] = {};
  int32_t nCounts[kNoiseBandCount] = {};
};

class NoiseEstimator {
 public:
  // The smoothing kernels; any other value smooths nothing.
  enum SmoothingKernel : int32_t {
    kGauss3x3 = 0,
    kGauss5x5 = 1,
    kBox3x3 = 2,
    kBox5x5 = 3,
  };
  // nNoiseEstimateKernel: estimate with kernels 0 and 3 and combine.
  static constexpr int32_t kCombinedKernels = 4;
  enum JobKind : int32_t { kJobNone = 0, kJobGradient = 1, kJobSmooth = 2, kJobHistogram = 3, kJobDifference = 4 };

  // Throws std::bad_alloc.
  NoiseEstimator();
  ~NoiseEstimator();
  NoiseEstimator(const NoiseEstimator&) = delete;
  NoiseEstimator& operator=(const NoiseEstimator&) = delete;

  void SetDenoiseParameter(DenoiseParameter parameter) { m_parameter = parameter; }
  // Not owned.
  void SetThreadPool(PThreadPool* pool);
  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  // The slices the estimates spread their rows over, kept within 1 ... the
  // count made at construction. Only engines that list its file have it.
  void SetUsedThreadNumber(int32_t n);
  int32_t GetSmoothingKernel() const { return m_nSmoothingKernel; }

  // Planes are given by their first sample, width and height, and the row
  // stride in samples. Raw: the whole plane, smoothed by the 5 x 5 box;
  // below 5 x 5 the noise is 0. JPEG: the plane at even rows and columns;
  // below 10 x 10 the noise is 0.
  void EstimateNoiseRaw(const int16_t* plane, int width, int height, int stride, float& noise, bool enhance);
  void EstimateNoiseJPEG(const int16_t* plane, int width, int height, int stride, float& noise, bool enhance);

  // The deviation of an 8-bit plane with its gradient plane (even grid rows
  // written), smoothed with the current kernel (twice, over a replicated
  // border, with enhance); the thresholds by the percentile rule with
  // enhance, else by the mode rule with bands 0 and 15 capped.
  float EstimateByDifference(const uint8_t* source, uint8_t* gradient, int width, int height, int pitch,
                             bool enhance);
  // Job 1: the gradient's grid rows.
  void GetGradientMap(const uint8_t* source, uint8_t* gradient, int width, int height, int pitch);
  // The region starting at the two pointers, with the current kernel, on
  // the calling thread; the mask reads around the region. The two ints are
  // not used.
  void SmoothImage(const uint8_t* source, uint8_t* destination, int unused1, int unused2, int stride, int width,
                   int height) const;
  // Job 3 and the mode rule: threshold = 2 max(G, Q) / 3 with G the mode
  // of all gradients and Q the band's (first on ties, 0 when empty).
  void GetGradientThreshold(const uint8_t* smoothed, const uint8_t* gradient, int32_t* thresholds, int width,
                            int height, int pitch);
  // Job 3 and the percentile rule: threshold = max(G, Q), the first
  // gradients at which the counts up to them pass rint(0.7 x) all samples
  // and the band's samples (0 when none does).
  void GetGradientThresholdEnhance(const uint8_t* smoothed, const uint8_t* gradient, int32_t* thresholds, int width,
                                   int height, int pitch);
  // Job 4 and the weighted deviation; with `cap`, bands 0 and 15 weigh at
  // most rint(1/8) of all flat samples.
  float CalculateDifferenceDeviation(const uint8_t* source, const uint8_t* gradient, const uint8_t* smoothed,
                                     const int32_t* thresholds, int width, int height, int pitch, bool cap);

  // b = clamp(floor((s + 64) / 128), 0, 255), s + 64 saturated.
  static void ConvertShortToByte(const int16_t* source, uint8_t* destination, int width, int height,
                                 int sourceStride, int destinationPitch);
  // Output (x, y) from input (2x, 2y): (width / 2) x (height / 2) samples.
  static void ConvertShortToByteHalf(const int16_t* source, uint8_t* destination, int width, int height,
                                     int sourceStride, int destinationPitch);
  // The combined mode: with r = e3 / e0, e0 above 1.7, e3 below 1.55, the
  // linear blend between; 0 when e0 is 0.
  static float CombineKernelEstimates(float e0, float e3);

  // The workers' function: the owner's current job on the record's rows.
  static void* NoiseEstimatorMultiCore(void* record);

 private:
  void Dispatch(JobKind job);
  void RunShare(NoiseEstimatorWorkRecord& record) const;
  // The fields every job reads.
  void SetPlaneFields(int width, int height, int pitch);
  // Job 3 and the merged histograms: H1 into h1, H2 into h2.
  void CountGradients(const uint8_t* smoothed, const uint8_t* gradient, int width, int height, int pitch,
                      int64_t (&h2)[kNoiseBandCount][kNoiseGradientLevels], int64_t (&h1)[kNoiseGradientLevels]);
  // Job 2 over the whole plane.
  void SmoothPlane(const uint8_t* source, uint8_t* destination, int width, int height, int pitch);

  EdgeDetector m_edgeDetector;
  DenoiseParameter m_parameter;
  int32_t m_nSmoothingKernel = kBox5x5;
  JobKind m_nJobKind = kJobNone;
  int32_t m_nThreadNumber = 0;  // T
  int32_t m_nSliceCount = 0;    // the work items made at construction
  std::unique_ptr<NoiseEstimatorWorkRecord[]> m_pWorkRecords;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
