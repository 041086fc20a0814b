// A float pyramid of one signed 16-bit plane: level 0 is the plane times a
// scale, each further level half the width and height of the one below
// (rounded up), and each level k below the top a Laplacian level
// L[k] = E(G[k + 1]) - G[k], E expanding a level to the size of the one
// below. Levels are halved and doubled by the pyramid's own separable
// 5-tap filters (borders replicated) or by the resizer. Owners edit the
// levels through the getters, then collapse the pyramid into a 16-bit or a
// float plane, or denoise its Gaussian levels by colour distance on the way
// down (MultirefRestoreFrame). A collapse empties the pyramid.
//
// Every level, temporary and the per-level arrays' planes come from
// engutil::g_memory_manager (alignment 32); a failed allocation throws
// std::bad_alloc. The row work runs on the pyramid's own workers, jobs
// writing disjoint rows; one caller uses a pyramid at a time. Strides count
// samples and are the widths rounded up to 16.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "photo/denoise/DenoisePipelineRecords.h"
#include "photo/denoise/MultiReferenceFilter.h"
#include "photo/resizesmooth/ResamplerSizeConvert.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

enum DenoisePyramidMethod : int32_t {
  PYRAMID_METHOD_BINOMIAL = 0,
  PYRAMID_METHOD_BILINEAR = 1,
  PYRAMID_METHOD_LANCZOS = 2,
  PYRAMID_METHOD_CUBIC = 3,
};

// Any value but 0 behaves as PYRAMID_GAUSSIAN_ONLY.
enum PyramidMode : int32_t { PYRAMID_GAUSSIAN_AND_LAPLACIAN = 0, PYRAMID_GAUSSIAN_ONLY = 1 };

class DenoisePyramid;

struct DenoisePyramidWorkRecord {
  int32_t nIndex = 0;
  DenoisePyramid* pOwner = nullptr;
  // Job 1: C = B - A.
  const float* pA = nullptr;
  const float* pB = nullptr;
  float* pC = nullptr;
  int32_t nStrideA = 0;
  int32_t nStrideB = 0;
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  // Jobs 2, 3, 5 and 6.
  const float* pSource = nullptr;
  const float* pSubtrahend = nullptr;
  float* pTemporary = nullptr;  // origin of the temporary rows
  int32_t nSourceWidth = 0;
  int32_t nSourceHeight = 0;
  int32_t nSourceStride = 0;
  int32_t nDestinationWidth = 0;
  int32_t nDestinationStride = 0;  // also C's in job 1
  int32_t nTemporaryStride = 0;
  int32_t nSubtrahendStride = 0;
  // Job 4.
  const int16_t* pSource16 = nullptr;
  float fScale = 1.0f;
};

class DenoisePyramid {
 public:
  enum Job : int32_t {
    kJobSubtract = 1,
    kJobUpHorizontal = 2,
    kJobUpVerticalAndSub = 3,
    kJobFirstLevel = 4,
    kJobDownHorizontal = 5,
    kJobDownVertical = 6,
  };

  // Empty, the parameter defaults, T records and shells (T the suggested
  // thread number), all used. Throws std::bad_alloc.
  DenoisePyramid();
  ~DenoisePyramid();
  DenoisePyramid(const DenoisePyramid&) = delete;
  DenoisePyramid& operator=(const DenoisePyramid&) = delete;

  void SetDenoiseParameter(DenoiseParameter parameter);
  // Not owned; also the filter's and the resizer's.
  void SetThreadPool(PThreadPool* pool);
  // Kept within 1 ... T; also the filter's and the resizer's.
  void SetUsedThreadNumber(int32_t n);
  // First: channel MULTIREF_U; second: any other.
  void SetChromaNoiseDeviation(float first, float second);

  // Frees the held pyramid and builds `levels` levels of source. An odd
  // level, or one below 4, halves with replicated borders; a method outside
  // 0 ... 3 builds level 0 only (the others and the Laplacians are zeros).
  void ProcessFrame(const int16_t* source, int width, int height, int stride, int levels,
                    DenoisePyramidMethod method, PyramidMode mode, float scale);
  // The allocation alone.
  void Initialize(int width, int height, int stride, int levels, DenoisePyramidMethod method, PyramidMode mode);
  void Uninitialize();

  float* GetGaussianPyramid(int level) const { return m_gaussian[size_t(level)]; }
  float* GetLaplacianPyramid(int level) const { return m_laplacian.empty() ? nullptr : m_laplacian[size_t(level)]; }
  int GetPyramidWidth(int level) const { return m_widths[size_t(level)]; }
  int GetPyramidHeight(int level) const { return m_heights[size_t(level)]; }
  int GetPyramidStride(int level) const { return m_strides[size_t(level)]; }
  int GetLevelCount() const { return m_nLevels; }

  // Collapses into output: the nearest integer to G[0] x scale, halves to
  // even, saturated to -32768 ... 32767. Empties the pyramid.
  void RestoreFrame(int16_t* output, int width, int height, int stride, float scale);
  // Collapses into a float plane of the level-0 size at `stride` (between
  // the level-0 width and its stride); a one-level pyramid copies G[0].
  void RestoreFrame(float* output, int width, int height, int stride);
  // The denoising collapse: from the top down each Gaussian level g >= 1 is
  // filtered by colour distance against level g of the three pyramids
  // (luma, first chroma, second chroma; this one at `channel`'s place) with
  // strength S / t^g, t = 2 - clamp(dev - 3, 0, 0.5), before it is
  // expanded into the level below; then written as RestoreFrame does.
  void MultirefRestoreFrame(int16_t* output, int width, int height, int stride, float strength,
                            DenoisePyramid* const* pyramids, MultiRefIdentifier channel, float scale);

  // The steps of ProcessFrame on the allocated pyramid.
  void ConstructGaussianPyramid(const int16_t* source, float scale);
  void CopyToPyramidFirstLevel(const int16_t* source, float scale, int firstRow, int rowStep);
  void ConstructLaplacianPyramid();

  // One binomial halving through jobs 5 and 6; the temporary holds the
  // source height + 4 rows at the destination stride.
  void ComputePyramidDown(const float* source, int width, int height, int stride, float* destination,
                          int destinationWidth, int destinationHeight, int destinationStride, float* temporary);
  // One row of the horizontal halving (count output samples of `source`, a
  // row of sourceWidth samples), and one output row of the vertical halving
  // from the five rows at `rows`, temporaryStride apart.
  static void ComputePyramidDownHorizontalRow(const float* source, int sourceWidth, float* output, int count);
  static void ComputePyramidDownVerticalRow(const float* rows, int temporaryStride, float* output, int count);
  // One binomial expansion minus a plane through jobs 2 and 3: destination =
  // E(source) - subtrahend over destinationWidth x destinationHeight; the
  // temporary holds source height + 2 rows at the destination stride.
  void ComputePyramidUpAndSub(const float* source, int width, int height, int stride, float* destination,
                              int destinationWidth, int destinationHeight, int destinationStride,
                              const float* subtrahend, int subtrahendStride, float* temporary);
  // One row of the horizontal expansion (count output samples), and one
  // output row pair of the vertical expansion minus the subtrahend from the
  // three temporary rows at `rows` (the second output row only when
  // `second` is not null).
  static void ComputePyramidUpAndSubHorizontalRow(const float* source, int sourceWidth, float* output, int count);
  static void ComputePyramidUpAndSubVerticalRow(const float* rows, int temporaryStride, float* first, float* second,
                                                const float* firstSubtrahend, const float* secondSubtrahend,
                                                int count);
  // ResamplerSizeConvert on one float channel; a resize whose slices the pool
  // refused runs again on private workers.
  void ResizeImage(const float* source, int width, int height, int stride, float* destination,
                   int destinationWidth, int destinationHeight, int destinationStride,
                   ResamplerAlgorithm algorithm);
  // C = B - A over the plane (job 1), or one row of it.
  void SubtractImage(const float* A, int strideA, const float* B, int strideB, float* C, int strideC, int width,
                     int height);
  static void SubtractImageRow(const float* A, const float* B, float* C, int width);

  // The workers' function: the owner's current job on the record's rows.
  static void* DenoisePyramidMultiCore(void* record);

 private:
  void RunShare(const DenoisePyramidWorkRecord& record);
  void Dispatch(Job job);
  // The fields of a halving's or expansion's two dispatches in the used
  // records; the temporary rows lie at the destination stride.
  void SetPassFields(const float* source, int width, int height, int stride, float* destination, int destinationWidth,
                     int destinationHeight, int destinationStride, float* temporary);
  // G[k + 1] from G[k], and R = E(G[k + 1]) - S at level k's geometry.
  void HalveLevel(int k);
  void ExpandAndSubtract(int k, const float* subtrahend, int subtrahendStride, float* result, int resultStride);
  void TakeTemporaries();
  void FreeTemporaries();
  void WriteShort(int16_t* output, int width, int height, int stride, float scale) const;
  bool KnownMethod() const { return m_nMethod >= PYRAMID_METHOD_BINOMIAL && m_nMethod <= PYRAMID_METHOD_CUBIC; }

  int32_t m_nLevels = 0;
  DenoisePyramidMethod m_nMethod = PYRAMID_METHOD_BINOMIAL;
  PyramidMode m_nMode = PYRAMID_GAUSSIAN_AND_LAPLACIAN;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nSourceStride = 0;
  int32_t m_nFirstStride = 0;  // S0
  float m_fFirstDeviation = 0.0f;
  float m_fSecondDeviation = 0.0f;
  std::vector<int32_t> m_widths, m_heights, m_strides;
  std::vector<float*> m_gaussian, m_laplacian;
  float* m_pTemporary = nullptr;  // the halving's and expansion's rows
  float* m_pExpansion = nullptr;  // the resize methods' expansion
  MultiReferenceFilter m_filter;
  DenoiseParameter m_parameter;
  ResamplerSizeConvert m_resizer;
  Job m_nJob = kJobSubtract;
  int32_t m_nUsedThreadNumber = 0;
  int32_t m_nThreadNumber = 0;  // T
  std::unique_ptr<DenoisePyramidWorkRecord[]> m_pWorkRecords;
  std::unique_ptr<PThreadControlShell[]> m_pShells;
  PThreadPool* m_pThreadPool = nullptr;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
