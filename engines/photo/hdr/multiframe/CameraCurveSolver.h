// The camera curve solver of a bracketed series: for each 8-bit level z the
// natural logarithm g(z) of the relative exposure that produced it (the
// inverse camera response), and exposure times revised to whole thirds or
// halves of a stop between neighbours.
//
// Use: Initialize(width, height, 3, frames); SetImage for frames 0, 1, ...
// in order of decreasing exposure; CalculateCameraCurve; read the revised
// times and the ghost suggestion; ReleaseTempBuffer; GetInverseCameraCurve
// as often as wanted. Every buffer comes from engutil::g_memory_manager (alignment
// 32); a failed allocation throws std::bad_alloc and leaves the buffers
// made so far for the next Initialize, Uninitialize or the destructor.
//
// Level mappings: 256 signed 16-bit entries per channel, entry k the level
// of the target frame for level k of the source frame, -1 where level k did
// not occur. Joint histograms: 256 x 256 floats, [brighter level][darker
// level]. The solver checks no argument (debug builds assert): at most 3
// channels, frames in index order from 0. It runs on the calling thread and
// is not safe for concurrent use.
#pragma once

#include <opencv2/core/types_c.h>

#include <cstdint>

#include "engutil/morphology/MorphologyTool.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The 256-entry level weight tables of ConstructWeightSum; M is
// weightMaximum, and every entry ends clamped to [0, M].
enum MultiFrameHDRRadianceRecoverWeightSumMethod : int32_t {
  WeightSumConstant = 0,
  WeightSumHat = 1,
  WeightSumGaussian = 2,
  WeightSumPlateau = 3,
  WeightSumTrimmedHat = 4,
};

// Fills `table` (256 entries) by `method` with M = parameter.weightMaximum,
// the Gaussian's sigma parameter.weightWidth and the plateau's shoulder
// parameter.weightShoulder; a method outside 0 ... 4 is taken as
// WeightSumTrimmedHat (logged). The bells' variance is
// max(max(sigma, sigmaFloor)^2, varianceFloor).
void FillWeightSumTable(float* table, int32_t method, const MultiFrameHDRInternalParameter& parameter,
                        float sigmaFloor, float varianceFloor);

class CameraCurveSolver {
 public:
  struct IndexPair {
    int32_t low;
    int32_t high;
  };
  static constexpr int kLevels = 256;
  // Scale of the per-level weights in both systems (the curve's and the
  // smoothing's).
  static constexpr float kWeightScale = 1.0f / 64.0f;
  static constexpr int kPairCount = kLevels * (kLevels - 1) / 2;  // 32640
  static constexpr int kMaxChannels = 3;

  CameraCurveSolver();
  ~CameraCurveSolver();
  CameraCurveSolver(const CameraCurveSolver&) = delete;
  CameraCurveSolver& operator=(const CameraCurveSolver&) = delete;

  void SetThreadPool(PThreadPool* pool);
  // Read by the next Initialize (weights, smoothing matrix) or the next call
  // that uses a field.
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter);

  void Initialize(int32_t width, int32_t height, int32_t channelCount, int32_t frameCount);
  void Uninitialize();
  // Everything but the response curves; the revised exposure times go too.
  void ReleaseTempBuffer();

  void InitialRandomPairTable(IndexPair* table);
  // A method outside 0 ... 4 is taken as WeightSumTrimmedHat (logged).
  void ConstructWeightSum(float* table, int32_t method);
  // matrix (256 x 256, row-major): the first 256 columns of the
  // pseudo-inverse of [diag(w / 64); 20 x second differences].
  void InitialSmoothMatrix(float* matrix, const float* weights);

  // Frames (the planar form is the manager's; the interleaved one reads
  // bytes 0, 1, 2 of 4-byte pixels and works on exactly three channels).
  void SetImage(MHDRImagePlanar* image, int32_t index, float exposure);
  void SetImage(const uint8_t* pixels, int32_t stride, int32_t index, float exposure);
  void FindPixelIntensityRelationship(uint8_t* const* planes, int32_t stride, int32_t index);
  void FindPixelIntensityRelationship(const uint8_t* pixels, int32_t stride, int32_t index);
  void GetPixelJointMap(uint8_t* const* previous, int32_t previousStride, uint8_t* const* current,
                        int32_t currentStride, float** histograms, int32_t* reversalCount);
  // Both buffers are stepped by `stride`; the second stride is ignored.
  void GetPixelJointMap(const uint8_t* previous, int32_t stride, const uint8_t* current, int32_t ignoredStride,
                        float** histograms, int32_t* reversalCount);
  bool IsMappingCurveGood(const float* histogram);
  void CalculateAccumulatedHistogram(const int32_t* histogram, int32_t* cumulative, int32_t count);
  void CalculateHistogramBinMapping(const int32_t* histogram, const int32_t* sourceCumulative,
                                    const int32_t* targetCumulative, int32_t count, int16_t* mapping);
  void RemoveInvalidMapping(float* histogram, const int16_t* mapping);
  void SolveGammaCurve(CvPoint p, CvPoint q, float& slope, float& factor);
  void GetSuggestedGhostMode(bool* suggestion);

  // Curves and exposure times.
  void CalculateCameraCurve();
  void GetInverseCameraCurve(float** curves);
  float GetRevisedExposureTime(int32_t index);
  void ConstructExposureTimeList(float* list, bool logarithmic);
  float GetImageExposureTime(int32_t index, bool logarithmic);
  void PreparePixelMappingList(int32_t* chains, int32_t channel);
  void RadianceMappingLinear(float* curve);
  void RadianceMappingGamma(float* curve);
  void RecoverRadianceMapping(int32_t channel, float* curve);
  // Least squares of the row-major rows x columns system A x = b.
  void SolveRadianceEquation(float* A, float* b, float* x, int32_t rows, int32_t columns);
  void RefineRadianceCurve(const int32_t* chains, int32_t rows, int32_t channel, float* curve);
  void NormalizeMappingFunction(float* curve);
  void SolveSmoothCurve(float* curve);
  void RefineExposureRatio(const int32_t* chains, int32_t rows);
  float CalculateSuitableEV(float logRatio);
  void RefineCurveMonotonicIncreasing(float* curve);

  bool initialized = false;
  bool curveReady = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channelCount = 0;
  int32_t frameCount = 0;
  float* weights = nullptr;
  float** responseCurves = nullptr;
  float* smoothingMatrix = nullptr;
  uint8_t* previousInterleaved = nullptr;
  int16_t** forwardMaps = nullptr;
  int16_t** backwardMaps = nullptr;
  IndexPair* pairTable = nullptr;
  int32_t pairCursor = 0;
  int32_t maxReversalCount = 0;
  MHDRImagePlanar* previousFrame = nullptr;
  float* exposureTimes = nullptr;
  MultiFrameHDRInternalParameter parameters;
  engutil::MorphologyTool morphology;

 private:
  // Steps 3 and 4 of relating a frame to the previous one, once the joint
  // histograms are filled.
  void MapChannels(float** histograms, int32_t reversalCount, int32_t index);
  void MapChannel(float* histogram, int16_t* forward, int16_t* backward);
  // Forward and backward mappings from H by cumulative histograms.
  void MapByCumulativeHistograms(const float* histogram, int16_t* forward, int16_t* backward);
  void ReleaseFrameBuffers();
  // Follows one level through the maps of `channel` from frame `start`.
  void FillChain(int32_t* row, int32_t channel, int32_t start, int32_t level, bool monotone) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
