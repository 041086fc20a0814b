// Colour-distance denoising of one float plane of a luma-chroma image: each
// output sample is a weighted mean over a square window, each neighbour
// weighted by how far its colour, read from three reference planes (luma
// and the two chroma planes, all of the plane's size), lies from the
// colour at the centre. The reference of the processed channel can first
// be replaced by a smoothed copy of the plane (Haar or a 3 x 3 median), so
// that the channel's own noise does not steer its weights. Also attenuates
// a detail plane where the luma reference is dark.
//
// Planes are float, chroma centred on 128 and luma over 0 ... 255; strides
// count samples. Each operation spreads its rows over the object's workers
// (interleaved by worker index) and waits for them; one caller uses an
// object at a time. Buffers come from engutil::g_memory_manager (alignment 32) and
// live for one call; a failed allocation throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/HaarDenoiser.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum MultiRefIdentifier : int32_t { MULTIREF_Y = 0, MULTIREF_U = 1, MULTIREF_V = 2 };
enum MultirefSmoothAlgorithm : int32_t { MULTIREF_SMOOTH_HAAR = 1, MULTIREF_SMOOTH_MEDIAN = 2 };

class MultiReferenceFilter;

struct MultiReferenceWorkRecord {
  int32_t nIndex = 0;
  MultiReferenceFilter* pOwner = nullptr;
  // Job 1: the interior origins of the padded copies. Job 2: the caller's
  // references (only reference 0 is read).
  const float* pInput = nullptr;
  const float* pReferences[3] = {nullptr, nullptr, nullptr};
  float* pOutput = nullptr;  // job 1: the caller's plane; job 2: the Laplacian
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nPaddedStride = 0;
  int32_t nOutputStride = 0;  // job 2: also reference 0's
  float fWeights[3] = {0.0f, 0.0f, 0.0f};
  int32_t nRadius = 0;
  float fStrength = 0.0f;
  float* pRowBuffer = nullptr;  // job 1, kernels 0 and 1: width floats
};

class MultiReferenceFilter {
 public:
  enum JobKind : int32_t { kJobColorDistance = 1, kJobAdjustLaplacian = 2 };

  // The Haar member, the parameter defaults, and T records and shells (T the
  // suggested thread number), all used. Throws std::bad_alloc.
  MultiReferenceFilter();
  ~MultiReferenceFilter();
  MultiReferenceFilter(const MultiReferenceFilter&) = delete;
  MultiReferenceFilter& operator=(const MultiReferenceFilter&) = delete;

  // The Haar member's copy is not touched.
  void SetDenoiseParameter(DenoiseParameter parameter) { m_parameter = parameter; }
  // Not owned; also the Haar member's.
  void SetThreadPool(PThreadPool* pool);
  // Kept within 1 ... T; also the Haar member's.
  void SetUsedThreadNumber(int32_t n);
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }

  // Filters image in place; image and the three references share stride.
  // Nothing happens (and nothing is allocated) when strength <= 0. The
  // window reaches radius samples past each edge into replicated borders.
  // blend 0 keeps the input, 1 the filtered plane.
  void GetDenoisedImageByColorDistance(float* image, const float* const* references, int width, int height,
                                       int stride, int level, float blend, MultiRefIdentifier channel, float strength,
                                       int radius, bool smoothOwnReference);
  // L *= (1 - c) + c clamp((R0 - 16) / 16, 0, 1), c = min(2 strength, 1),
  // in place; reads reference 0 at the Laplacian's stride.
  void AdjustLaplacian(float* laplacian, const float* const* references, int width, int height, int stride,
                       float strength);

  // The border of a padded plane by edge replication (FilterUtility's).
  static void PadImage(float* buffer, int width, int height, int stride, int pad);

  // Smooths input into output by the algorithm (1 Haar, 2 median; anything
  // else: nothing). Both planes have a replicated border of at least one
  // sample for the median.
  void SmoothFrame(const float* input, float* output, int width, int height, int stride, int level, bool keepStrength,
                   float strength, MultirefSmoothAlgorithm algorithm);
  // Haar at strength (keepStrength) or at the chroma-scaled strength of
  // `level`; takes a height x stride temporary.
  void SmoothFrameByHaar(const float* input, float* output, int width, int height, int stride, int level,
                         bool keepStrength, float strength);
  static void SmoothFrameByMedian(const float* input, float* output, int width, int height, int stride);
  // The Haar strength of a chroma reference at `level`:
  // strength ((1 - h) + h (0.225 min(level, 4) + 0.1)^0.75), h = min(nChromaDetail / 180, 1).
  float ChromaHaarStrength(float strength, int level) const;

  // Job 1 over padded copies (interior origins), into output; takes and
  // frees the row buffers of kernels 0 and 1.
  void ProcessFrameByColorDistance(const float* input, const float* const* references, float* output, int width,
                                   int height, int paddedStride, int outputStride, const float* weights, int radius,
                                   float strength);
  static void BlendFrame(float* plane, const float* unfiltered, int width, int height, int planeStride,
                         int unfilteredStride, float blend);

  // One output row of kernel 0 (linear) or 1 (Gaussian with chroma ramps):
  // input and references at the window origin of the row's first sample,
  // centre the three reference rows of the output row.
  static void ProcessPixelByColorDistanceLinearRow(const float* input, const float* const* references,
                                                   const float* const* centre, const float* weights, float strength,
                                                   int windowSize, int stride, float* output, int width,
                                                   float* weightSums);
  static void ProcessPixelByColorDistanceGaussianRow(const float* input, const float* const* references,
                                                     const float* const* centre, const float* weights, float strength,
                                                     int windowSize, int stride, float* output, int width,
                                                     float* weightSums);
  // One output sample of kernel 2 (against the window mean) or 3 (product
  // of Gaussians); strength is already the Gaussian's deviation.
  static float ProcessPixelByColorDistanceGaussianOffset(const float* input, const float* const* references,
                                                         const float* centre, const float* weights, float strength,
                                                         int windowSize, int stride);
  static float ProcessPixelByColorDistanceGaussianMultiply(const float* input, const float* const* references,
                                                           const float* centre, const float* weights, float strength,
                                                           int windowSize, int stride);
  static void AdjustLaplacianRow(float* laplacian, const float* const* references, int width, int height, int stride,
                                 float strength);

  // The workers' function: the owner's current job on the record's rows.
  static void* MultiReferenceFilterMultiCore(void* record);

 private:
  void RunShare(const MultiReferenceWorkRecord& record) const;
  void Dispatch(JobKind job);

  DenoiseParameter m_parameter;
  HaarDenoiser m_haar;
  JobKind m_nJobKind = kJobColorDistance;
  int32_t m_nUsedThreadNumber = 0;
  int32_t m_nThreadNumber = 0;  // T
  std::unique_ptr<MultiReferenceWorkRecord[]> m_pWorkRecords;
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
