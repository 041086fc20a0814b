// The wavelet denoiser of this engine, one plane of a YV12 picture at a
// time: the 8-bit plane is loaded times 16 into tree 0 of a coefficient set
// (padded by mirroring to the transform size), decomposed by the dual-tree
// transform (7 levels for luma, 6 for chroma), every level but the coarsest
// shrunk by the complex rules (photo/multiscale/ComplexShrinkage.h), rebuilt
// (the inverse smooths with the plane's lowerband strength) and written
// back with the two multiply-with-carry dithers.
//
// Shrinkage of a plane of strength s: level j of both complex pairs takes
// the threshold 4 s^2 r^(j - 1), r = 1 + nLevelThresholdGrowth / 100. With
// bFirstLevelThresholding (the default) levels 1 and 2 are refined (factors
// and orphan removal on the workers' interior rows, the two rows at each
// end of every quadrant by the posting thread meanwhile), otherwise the
// plain rule shrinks every level.
//
// Every step is one job run by all workers on their own rows (jobs 1 to 6,
// m_nJobKind); one caller at a time. The U plane's strengths are the
// chroma strengths times 1.8, the V plane's the chroma strengths as they
// are. Allocation failures pass as std::bad_alloc.
//
// This engine's form of the class; the shared operations (SetDenoiseImage,
// SetThreadPool: photo/multiscale/MultiScaleDenoiserShared.cpp) compile
// against it, hence the shared member names of the sizes and sets.
#pragma once

#include <cstdint>
#include <memory>

#include "photo/denoise/DenoiseRecordsV4.h"
#include "photo/multiscale/DualTreeCoefficientSet.h"
#include "photo/multiscale/MultiScaleTransform.h"
#include "photo/multiscale/ReferenceStructure.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

class MultiScaleDenoiser {
 public:
  enum JobKind : int32_t {
    JOB_MAGNITUDE = 1,
    JOB_FIRST_LEVEL = 2,
    JOB_REMAINING_LEVELS = 3,
    JOB_RESTORE = 4,
    JOB_REFINE_FIRST_LEVEL = 5,
    JOB_REFINE_SECOND_LEVEL = 6,
  };

  struct ThreadParameter {
    int32_t nThreadIndex = 0;
    MultiScaleDenoiser* pOwner = nullptr;
    int32_t nLevelIndex = 0;  // of the job's first level: 0 for level 1
    int32_t nPair = 0;
    float** ppThreshold = nullptr;
    DualTreeCoefficientSet* pSet = nullptr;
    int32_t nFirstLevelStartRow = 0;
    int32_t nFirstLevelEndRow = 0;
    const float* pWeights[3] = {nullptr, nullptr, nullptr};  // top-right, bottom-left, bottom-right
    int32_t nSecondLevelStartRow = 0;
    int32_t nSecondLevelEndRow = 0;
    int32_t nPlaneWidth = 0;
    int32_t nPlaneHeight = 0;
    float fStrength = 0.0f;
    int32_t nLevels = 0;
  };

  // Default settings; makes the workers (std::bad_alloc).
  MultiScaleDenoiser();
  ~MultiScaleDenoiser();
  MultiScaleDenoiser(const MultiScaleDenoiser&) = delete;
  MultiScaleDenoiser& operator=(const MultiScaleDenoiser&) = delete;

  // One worker per suggested thread, only while there are none.
  void InitializeThread();
  // n workers whatever there are (nothing for n <= 0), on the pool if one
  // was set.
  void SetAndInitializeThread(int n);
  void SetThreadPool(PThreadPool* pool);
  void SetDenoiseParameter(DenoiseParameter parameter);
  // The luma size and stride; the transform sizes (a multiple of 2^levels,
  // at least 36) of the luma and chroma planes.
  void SetDenoiseImage(DenoiseImageYUV image);

  // Each denoises its plane in place; always 1. The luma pass does nothing
  // when both luma strengths are 0, a chroma pass when both of its
  // strengths are below 1.
  int GetDenoiseImageOnlyY(DenoiseImageYUV& image);
  int GetDenoiseImageOnlyU(DenoiseImageYUV& image);
  int GetDenoiseImageOnlyV(DenoiseImageYUV& image);
  // The passes between two planes (the caller initialises the coefficient
  // set); nothing in the engine calls them.
  void Denoise_Y(const uint8_t* pSrc, uint8_t* pDst, ReferenceStructure* ref);
  void Denoise_UV(const uint8_t* pSrc, uint8_t* pDst, float fHighband, float fLowerband, ReferenceStructure* ref);

  void ThresholdComplexNormal(DualTreeCoefficientSet* set, float** thresholds, int width, int height, float strength,
                              int levels);
  void RefineFirstLevelThresholding(int pair, DualTreeCoefficientSet* set, float** thresholds, int levelIndex,
                                    int width, int height, float strength);
  void RefineSecondLevelThresholding(int pair, DualTreeCoefficientSet* set, float** thresholds, int levelIndex,
                                     int width, int height, float strength);
  void Factor1stLevelInitial(int width, int height);
  void Factor2ndLevelInitial(int width, int height);
  void Factor1stLevelUninitial();
  void Factor2ndLevelUninitial();

  static void load_pixel(int16_t* pDst, const uint8_t* pSrc, int rows, int cols, int srcStride, int dstStride,
                         int paddedRows, int paddedCols);
  static void restore_pixel(const int16_t* pSrc, uint8_t* pDst, int cols, int dstStride, int srcStride,
                            int firstRow, int rowCount);
  static float** allocate_2d_float(int rows, int cols);
  static void free_2d_float(float** array, int rows);

  static void* MultiScaleDenoiserMultiCore(void* argument);

  float m_fChromaHighbandU = 0.0f;
  float m_fChromaHighbandV = 0.0f;
  float m_fLumaHighband = 0.0f;
  float m_fLumaLowerband = 0.0f;
  float m_fChromaLowerbandU = 0.0f;
  float m_fChromaLowerbandV = 0.0f;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nStride = 0;
  int32_t m_nPaddedWidth = 0;       // luma transform width
  int32_t m_nPaddedHeight = 0;      // luma transform height
  int32_t m_nPaddedHalfWidth = 0;   // chroma transform width
  int32_t m_nPaddedHalfHeight = 0;  // chroma transform height
  int32_t m_nLumaLevel = 7;
  int32_t m_nChromaLevel = 6;
  uint16_t** m_ppFirstLevelFactor = nullptr;  // one buffer a worker, inside a shrinkage only
  float** m_ppSecondLevelFactor = nullptr;
  DualTreeCoefficientSet m_lumaCoefficientSet;
  DualTreeCoefficientSet m_chromaCoefficientSet;
  MultiScaleTransform m_transform;
  DenoiseParameter m_param;
  int32_t m_nThreadNumber = 0;
  int32_t m_nShellCount = 0;  // the same count, under the shared operations' name
  int32_t m_nJobKind = 0;
  std::unique_ptr<ThreadParameter[]> m_pThreadParameter;
  PThreadPool* m_pThreadPool = nullptr;
  int32_t m_nJobHeight = 0;
  int32_t m_nJobWidth = 0;
  int32_t m_nJobPair = 0;
  int32_t m_nJobDstStride = 0;
  int32_t m_nJobCoefStride = 0;
  DualTreeCoefficientSet* m_pJobSet = nullptr;
  uint8_t* m_pJobDst = nullptr;
  const int16_t* m_pJobCoef = nullptr;
  // Declared last, so destroyed first: a shell's private pool stops before
  // the records its runs read go away.
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;

 private:
  struct Plane {
    DualTreeCoefficientSet* set;
    int rows, cols, stride, paddedRows, paddedCols, levels;
    bool isLuma;
  };
  Plane LumaPlane();
  Plane ChromaPlane();
  // Load, forward transform, shrinkage, inverse, restore.
  void DenoisePlane(const Plane& plane, const uint8_t* pSrc, uint8_t* pDst, float fHighband, float fLowerband,
                    ReferenceStructure* forwardRef, ReferenceStructure* inverseRef);
  void DenoiseInPlace(const Plane& plane, uint8_t* pPlane, float fHighband, float fLowerband);
  // Signals every worker, runs between() on this thread, waits for every
  // worker in order.
  template <typename Between>
  void Post(int32_t kind, Between&& between);
  void Post(int32_t kind);
  void SetShrinkRecords(int pair, DualTreeCoefficientSet* set, float** thresholds, int levelIndex, int levels,
                        int width, int height, float strength);
  void FirstLevelBorderStrips(int pair, DualTreeCoefficientSet* set, const float* list, int levelIndex, int width,
                              int height);
  void SecondLevelBorderStrips(int pair, DualTreeCoefficientSet* set, const float* list, int levelIndex, int width,
                               int height);
  void RunJob(const ThreadParameter& record);
  template <typename T, typename Range>
  void MakeFactorBuffers(T**& array, int rows, int columns, Range range);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
