// The feature extractor of the image alignment: keypoints of an 8-bit image
// over two octaves (the image and a nearest-neighbour half-size copy), each
// with a 128-float descriptor of a rotated 16 x 16 gradient patch.
//
// One octave: six levels, each the base image's valid 7 x 7 convolution with
// one Gaussian kernel (a 3-pixel frame of 0 around it), five differences
// D_j = G_j - G_(j+1); extrema of D_1 ... D_3 over their 26 neighbours,
// refined by one quadric step in the plane, freed of weak responses in
// saturated areas and of edge responses, oriented by the central gradient of
// their level at their own pixel; the strongest kept and topped up per cell
// of a 3 x 3 grid; then the descriptors.
//
// The convolutions run in bands of rows, the detection in interleaved rows
// and the descriptors in interleaved keypoints on workers that the
// extractor starts for each octave and closes at its end. One call at a time
// per extractor; distinct extractors share nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/ImagePrimitiveCalls.h"
#include "engutil/threads/PThreadTool.h"
#include "engutil/image/QvImage.h"
#include "engutil/sift/SIFTShare.h"
#include "faceswap/models/imagealignment/AlignmentRecords.h"

namespace yoska {

using engutil::GaussianTableGenerator;
using engutil::GradientMap2D;
using engutil::QvImage;
using engutil::QvPoint;
using engutil::SIFTLocalBlockStructure;

class SiftExtractor;

// One worker's slot.
struct SE_ThreadParam {
  int32_t nIndex = -1;
  SiftExtractor* pOwner = nullptr;
  int32_t nTask = 0;  // 0 idle, 1 detection, 2 descriptors, 3 convolution
  void* pTaskParam = nullptr;
};

// Detection of one level: rows y0 + t, y0 + t + T, ... of [y0, y1), columns
// [x0, x1), into the worker's own list. The list's keypoints belong to the
// caller of the pass.
struct SE_TParam_ExtractBasicFeatures {
  int32_t nIndex = 0;
  const QvImage* pGreyImage = nullptr;
  const QvImage* pGaussianImage = nullptr;
  QvImage* const* ppDoGImages = nullptr;  // the five differences
  int32_t nLevel = 0;
  int32_t nXBegin = 0, nXEnd = 0, nYBegin = 0, nYEnd = 0;
  int32_t nScale = 1;
  std::vector<SIFTFeature*> vecFeatures;
};

// Descriptors of the keypoints first + index, first + index + T, ... below
// end of the output vector.
struct SE_TParam_ExtractFeaturesDescriptors {
  int32_t nIndex = 0;
  const QvImage* pGaussianImage = nullptr;
  int32_t nFirst = 0;
  int32_t nEnd = 0;
  int32_t nScale = 1;
  std::vector<SIFTFeature>* pFeatures = nullptr;
};

// One band of all six levels: the source region starts three rows above the
// band and is six rows higher than it.
struct SE_TParam_ValidConvolution {
  const GaussianTableGenerator* pTables = nullptr;
  IppiSize srcSize{0, 0};
  IppiSize kernelSize{7, 7};
  const float* pSrc = nullptr;
  int32_t nSrcStep = 0;  // bytes
  int32_t nDstColumn = 3;
  int32_t nDstRow = 0;
  QvImage* const* ppDstImages = nullptr;  // the six levels
};

class SiftExtractor {
 public:
  static constexpr int32_t kLevels = 6;
  static constexpr int32_t kDifferences = 5;
  static constexpr int32_t kPatch = 16;
  static constexpr int32_t kDescriptorLength = 128;
  static constexpr int32_t kBorder = 11;           // scanned: border ... size - 1 - border
  static constexpr int32_t kFeatureBudget = 2500;  // per octave, over s^2
  static constexpr int32_t kCellQuota = 350;       // per grid cell, over s^2

  // The kernels and the descriptor cells; no image, buffers or workers.
  // The worker count is the hardware thread count, at least 1.
  // std::bad_alloc when the kernels or cells cannot be had.
  SiftExtractor();
  ~SiftExtractor();
  SiftExtractor(const SiftExtractor&) = delete;
  SiftExtractor& operator=(const SiftExtractor&) = delete;

  // The keypoints of an 8-bit image of 1 or 3 (B, G, R) channels: S_OK with
  // `features` replaced by those of the full-size octave, then those of the
  // half-size one, each by ascending level. E_FAIL, `features` as it was,
  // for a null image, another depth or channel count, or memory, workers
  // or a grey copy that cannot be had.
  int32_t ExtractFeatures(QvImage* image, std::vector<SIFTFeature>& features);

  // One octave of a grey w x h image with factor s, appended to `features`.
  // False when memory or a worker pass failed (what was appended is then
  // unreliable; ExtractFeatures drops it).
  bool DoExtractFeatures(const QvImage* grey, int32_t s, std::vector<SIFTFeature>& features);

  // The preparation of ExtractFeatures: earlier buffers freed, the grey
  // copy, the zeroed gradient map and the scale-space buffers. 1, or 0 for a
  // null or refused image or memory that cannot be had (nothing kept).
  int32_t Init(QvImage* image);
  void UnInit();
  int32_t AllocateSIFTExtractionBuffers();
  void FreeSIFTExtractionBuffers();

  // Starts m_nThreadNumber workers; false (none kept) when their records
  // cannot be had. A worker whose thread the system refused has its tasks
  // run on the calling thread.
  bool InitWorkThreads();
  void UnInitWorkThreads();
  // Starts every worker on its slot's task, waits for each and clears the
  // task pointers; false when a task failed.
  bool DoMultiThreadProcess();

  bool MultiThreadValidConvolution(const GaussianTableGenerator& tables, IppiSize size, const QvImage* base,
                                   QvImage* const* gaussians);
  // Appends each worker's keypoints, worker after worker, to `candidates`;
  // they belong to the caller, also when the pass failed.
  bool MultiThreadExtractBasicFeatures(const QvImage* grey, const QvImage* gaussian, QvImage* const* dogs,
                                       int32_t level, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t s,
                                       std::vector<SIFTFeature*>& candidates);
  bool MultiThreadExtractFeaturesDescriptors(const QvImage* gaussian, int32_t first, int32_t end, int32_t s,
                                             std::vector<SIFTFeature>& features);

  static void* Thread_SiftExtractor(void* param);
  static void Proc_ExtractBasicFeatures(SE_TParam_ExtractBasicFeatures* task, int32_t workers);
  void Proc_ExtractFeaturesDescriptors(SE_TParam_ExtractFeaturesDescriptors* task, int32_t workers);
  static void Proc_ValidConvolution(const SE_TParam_ValidConvolution* task);

  // The gradient map of a w x h level: central differences halved at rows
  // 1 ... h - 2, columns 1 ... w - 2; row 0 and column 0 are 0.
  void ComputeGradientMap(const QvImage* gaussian);
  // The 16 x 16 samples about (x, y) of the gradient map, turned by
  // `angle`: magnitudes and orientations relative to `angle` in [0, 2 pi),
  // both [a][b] with a along the angle.
  void GetFeatureRotateBlock(float x, float y, float angle, float magnitude[kPatch][kPatch],
                             float orientation[kPatch][kPatch]) const;
  // 16 cells x 8 orientation bins, normalised.
  void ConstructSIFTDescriptor(const float magnitude[kPatch][kPatch], const float orientation[kPatch][kPatch],
                               float* descriptor) const;
  // Unit length, each value then cut at 0.3 (not normalised again); a zero
  // vector stays.
  static void NormalizeFeatureDescriptor(float* descriptor);

  static void RotateByAngle(float x, float y, float angle, float& rx, float& ry) {
    engutil::RotateByAngle(x, y, angle, rx, ry);
  }
  void GetGradientValue(const QvPoint& p1, const QvPoint& p2, float& a, float& b, float& c, float& d, bool useX) const {
    m_GradientMap.GetGradientValue(p1, p2, a, b, c, d, useX);
  }
  static void RetrieveNeighboringData(const float* p, int32_t step, const float* rows[3]) {
    engutil::RetrieveNeighboringData(p, step, rows);
  }
  static void PixelPositionToBlockIndex(int x, int y, int s, int w, int h, int* bx, int* by) {
    engutil::PixelPositionToBlockIndex(x, y, s, w, h, bx, by);
  }

  // The rules of one candidate on three rows of a difference level centred
  // at rows[1][1].
  // The quadric's offset in the plane; (0, 0) when a component reaches 1.
  static void GetAcuratePointOffset(const float* const rows[3], QvPoint2D32f* offset);
  // c + 0.25 (Dx' ox + Dy' oy) with the undivided central differences, in
  // double; not made absolute.
  static void ComputePointContrast(const float* const rows[3], const QvPoint2D32f& offset, float* contrast);
  // True unless the curvature ratio is below 12.1: a saddle passes, a zero
  // determinant or a ratio that is not a number does not.
  static bool IsEdgePoint(const float* const rows[3]);
  static bool IsLowContrastPoint(float value) { return value < 6.0f && value > -6.0f; }
  // 0 when all 9 grey pixels about (x, y) are at most 5 or at least 250;
  // 1 otherwise, for a null image and on the image's border.
  static int32_t IsValidNeighbor(const QvImage* grey, int32_t x, int32_t y);

  static bool CompareFeaturePtrByContrast(const SIFTFeature* a, const SIFTFeature* b) {
    return a->fContrast > b->fContrast;
  }
  static bool CompareFeaturePtrByLevel(const SIFTFeature* a, const SIFTFeature* b) { return a->nLevel < b->nLevel; }

  // The selection of one w x h octave of factor s: the strongest
  // 2500 / s^2 of `candidates` (sorted here by contrast), then per grid cell
  // below 350 / s^2 chosen its next strongest up to that quota, cells column
  // by column. `chosen` receives pointers into `candidates`' keypoints in
  // that order.
  static void SelectFeatures(std::vector<SIFTFeature*>& candidates, int32_t w, int32_t h, int32_t s,
                             std::vector<SIFTFeature*>& chosen);

  // Members, public for the tests of the rules above.
  bool m_bInitialized = false;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  QvImage* m_pGreyImage = nullptr;
  GaussianTableGenerator m_GaussianTables;
  GradientMap2D m_GradientMap;
  SIFTLocalBlockStructure m_BlockStructure;
  float* m_pfBaseBuffer = nullptr;         // H + 1 rows
  float** m_ppfGaussianBuffers = nullptr;  // kLevels planes of H rows
  float** m_ppfDoGBuffers = nullptr;       // kDifferences planes of H rows
  int32_t m_nThreadNumber = 1;
  engutil::PThreadControl* m_pThreadControls = nullptr;
  SE_ThreadParam* m_pThreadParams = nullptr;
  int32_t m_nStride = 0;  // bytes per row of every float plane
};

}  // namespace yoska
