// The denoise pipeline's whole-plane filters and the border padding they
// rely on. Every filter works on a copy of its input with a replicated
// border, so that near the edges it behaves as if the edge samples went on
// outward.
//
// The float median and the shock filter spread their rows over the object's
// workers (one work record and one shell per suggested thread, bound at
// construction); they share the records and the job kind, so one caller
// uses an object at a time for them. The other operations run on the
// calling thread, touch no object state and may run concurrently.
//
// Strides count samples. Working buffers come from engutil::g_memory_manager at
// alignment 32 and are freed before an operation returns; a failed
// allocation, here or on a worker, throws std::bad_alloc on the calling
// thread. Planes without samples (a width or height below 1) are left as
// they are.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class FilterUtility;

// One worker's share of a dispatch.
struct FilterUtilityWorkRecord {
  int32_t nIndex = 0;
  FilterUtility* pOwner = nullptr;
  // Median: the padded input's interior origin. Shock result: G.
  const float* pSource = nullptr;
  float* pDestination = nullptr;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nSourceStride = 0;
  int32_t nDestinationStride = 0;
  int32_t nRadius = 0;  // median: the mask is (2r + 1) x (2r + 1)
  // Shock result: the Laplacian and the two Sobel planes of G, at the
  // source stride.
  const float* pLaplacian = nullptr;
  const float* pVerticalGradient = nullptr;
  const float* pHorizontalGradient = nullptr;
  float fStrength = 0.0f;
};

class FilterUtility {
 public:
  enum JobKind : int32_t { kJobMedianBand = 1, kJobShockResult = 2 };

  // Makes the workers (as InitialThread).
  FilterUtility();
  ~FilterUtility();
  FilterUtility(const FilterUtility&) = delete;
  FilterUtility& operator=(const FilterUtility&) = delete;

  // Drops the old records and shells and makes T of each, T being the
  // suggested thread number now; all T are used. Throws std::bad_alloc.
  FilterUtility* InitialThread();
  // Not owned. Shells that have none make a private one-thread pool at
  // their first run.
  void SetThreadPool(PThreadPool* pool);
  // Kept within 1 ... T.
  void SetUsedThreadNumber(int32_t n);
  int32_t GetThreadNumber() const { return m_nThreadNumber; }
  int32_t GetUsedThreadNumber() const { return m_nUsedThreadNumber; }

  // Median over the (2r + 1)-square window, borders replicated; a radius
  // of 0 (or below) copies. The 16-bit form runs on the calling thread, the
  // float form in bands of rows over the used workers.
  static void MedianFilter(const int16_t* source, int16_t* destination, int width, int height, int sourceStride,
                           int destinationStride, int radius);
  void MedianFilter(const float* source, float* destination, int width, int height, int sourceStride,
                    int destinationStride, int radius);

  // `iterations` rounds of: G = 5 x 5 Gaussian of the destination, its
  // Sobel gradients and 3 x 3 Laplacian (borders replicated), then the
  // result step below over the used workers. The destination starts as a
  // copy of the source; planes narrower or lower than 5 samples are only
  // copied.
  void ShockFilter(const float* source, float* destination, int width, int height, int sourceStride,
                   int destinationStride, float strength, int iterations);

  // Laplacian of a 16-bit plane, borders replicated: the 5 x 5 mask for
  // radius 2, the 3 x 3 mask (8 at the centre, -1 around) otherwise. The
  // 16-bit form saturates.
  static void LaplacianFilter(const int16_t* source, float* destination, int width, int height, int sourceStride,
                              int destinationStride, int radius);
  static void LaplacianFilter(const int16_t* source, int16_t* destination, int width, int height,
                              int sourceStride, int destinationStride, int radius);
  // The 3 x 3 Laplacian, then the 3 x 3 median of it, borders replicated
  // at both steps.
  static void LaplacianMedianFilter(const int16_t* source, int16_t* destination, int width, int height,
                                    int sourceStride, int destinationStride);

  // Every destination sample is NonLocalMeanProcessPixel over the
  // (2 radius + 1)-square windows around it (borders replicated); nothing
  // happens when radius < 1 or sigma <= 0.
  static void NonLocalMeanFilter(const float* guide, float* destination, const float* values, int width, int height,
                                 int guideStride, int destinationStride, int valuesStride, int sigma, int radius);

  // The workers' function: runs the owner's current job on the record's
  // share. Null is passed over. Answers null.
  static void* FilterUtilityMultiCore(void* record);

  // Fills the border of a padded plane: `buffer` is its first sample, the
  // width x height interior starts `pad` rows and columns in, rows are
  // `stride` samples apart (at least width + 2 pad; anything less, like an
  // empty interior or a pad of 0, leaves the buffer as it is). In each
  // interior row the pad samples to the left take the row's first sample and
  // the pad samples to the right its last one; then each pad row above is a
  // copy of the first interior row and each below of the last, over the whole
  // stride, so the corners take the corner samples.
  static void DualPadImageFloat(float* buffer, int width, int height, int stride, int pad);
  static void DualPadImageShort(int16_t* buffer, int width, int height, int stride, int pad);

  // One iteration's result step of the shock filter on the rows firstRow,
  // firstRow + rowStep, ... that lie in the plane (only firstRow when rowStep
  // is below 1). G is the smoothed plane, L its Laplacian and the two
  // gradients its Sobel derivatives, all at sourceStride. For each sample,
  // with g = sqrt(gv^2 + gh^2), E = max(g / 8, 0.001) and s the strength:
  //     destination = clamp(G + sign(L) s g min(|L|, E) / E, 0, 255),
  // sign(0) = 0. Four samples a step with the arithmetic of the single ones,
  // so every column gives the same bits.
  static void ShockFilterGenerateResult(const float* G, const float* laplacian, const float* firstGradient,
                                        const float* secondGradient, float* destination, int width, int height,
                                        int sourceStride, int destinationStride, float strength, int firstRow,
                                        int rowStep);

  // One sample of the range-weighted mean: over a windowSize x windowSize
  // window of guide samples g_i and value samples v_i (both given at the
  // window's first sample, rows `stride` apart), with c the guide's centre
  // value, weight_i = exp(-0.5 (c - g_i)^2 / sigma^2) and the result is
  // sum(weight_i v_i) / sum(weight_i). Without a weight (sigma not above 0,
  // or every weight 0) it is the value sample at the window's centre.
  static float NonLocalMeanProcessPixel(const float* values, const float* guide, float centre, int windowSize,
                                        int stride, float sigma);

 private:
  // Runs the current job on the first used workers (ForkJoinShares).
  void Dispatch(JobKind job);
  void RunShare(const FilterUtilityWorkRecord& record) const;

  JobKind m_nJobKind = kJobMedianBand;
  int32_t m_nUsedThreadNumber = 0;
  int32_t m_nThreadNumber = 0;  // T
  std::unique_ptr<FilterUtilityWorkRecord[]> m_pWorkRecords;
  // Destroyed before the records, the last shell first.
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
