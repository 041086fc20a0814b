// The panorama engine's feature extractor: extrema of a six-level
// difference-of-Gaussian stack per pyramid image, refined by one quadric
// step, freed of edge responses and of weak responses in saturated areas,
// oriented by the gradient at their own pixel, capped and spread over a
// 3 x 3 grid, each with a 128-float descriptor of a rotated 16 x 16
// gradient patch (SIFTDescriptor.cpp).
//
// Every threshold is a constant; the settings record is kept for the
// caller's sake and never read. One thread at a time per extractor, no
// locks; distinct extractors share nothing.
//
// Ownership. The features and descriptors appended to the caller's lists
// belong to the caller: each feature a `new FeaturePoint`, each descriptor a
// `new float[128]`. An allocation failure during a call propagates as
// std::bad_alloc and appends nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/image/QvImage.h"
#include "engutil/sift/SIFTShare.h"
#include "panorama/geometry/sift/FeaturePoint.h"

struct PanoramaSetting;

namespace panorama {

using engutil::GaussianTableGenerator;
using engutil::GradientMap2D;
using engutil::QvImage;
using engutil::QvPoint;
using engutil::QvPoint2D32f;
using engutil::SIFTLocalBlockStructure;

// Nearest int, halves away from zero.
inline int tq_Round(float v) { return v >= 0.0f ? int(v + 0.5f) : int(v - 0.5f); }

// A float plane of the extractor's working buffers (16-byte aligned rows).
struct SIFTPlaneFree {
  void operator()(float* plane) const;
};
using SIFTPlane = std::unique_ptr<float[], SIFTPlaneFree>;

class SIFT {
 public:
  static constexpr int32_t kLevels = 6;
  static constexpr int32_t kDifferences = 5;
  static constexpr int32_t kDescriptorLength = 128;
  static constexpr int32_t kMargin = 11;     // scanned: margin ... size - 1 - margin
  static constexpr int32_t kPatch = 16;
  static constexpr int32_t kFeatureBudget = 2500;  // per pyramid image, over s^2
  static constexpr int32_t kCellTarget = 300;      // per grid cell, over s^2
  static constexpr int32_t kCellTargetSparse = 350;
  static constexpr int32_t kSparsePerCell = 67;
  static constexpr float kDescriptorClamp = 0.3f;

  // Builds the kernels and the descriptor cells; no buffers yet.
  // std::bad_alloc when they cannot be had.
  SIFT(PanoramaSetting* setting, int32_t width, int32_t height);
  ~SIFT();
  SIFT(const SIFT&) = delete;
  SIFT& operator=(const SIFT&) = delete;

  // A zeroed (width - 1) x (height - 1) gradient map and the working
  // buffers; false, with no buffers kept, when any cannot be had.
  bool Initialize();
  bool AllocateSIFTExtractionBuffers();
  void FreeSIFTExtractionBuffers();

  // Appends the features of `nScaleCount` pyramid images (factors 1, 2, 4
  // ..., each a nearest-neighbour reduction of `image`) and one descriptor
  // each, descriptor i of those appended belonging to feature i; returns
  // the number appended. Nothing is appended for a null image, one that is
  // not 8-bit single-channel, one larger than the construction size, or
  // before a successful Initialize. A pyramid image of size 0 is skipped.
  int32_t ExtractSIFTFeatures(const QvImage* image, int32_t nScaleCount, std::vector<FeaturePoint*>& features,
                              std::vector<float*>& descriptors, bool bFillAllCells);
  // One pyramid image of factor `nScale`.
  int32_t ExtractSIFTFeaturesOneScale(const QvImage* image, int32_t nScale, std::vector<FeaturePoint*>& features,
                                      std::vector<float*>& descriptors, bool bFillAllCells);

  // ---- the rules of one candidate ----
  // rows[r] = p + r * stride bytes: rows y - 1, y, y + 1 from column x - 1.
  static void RetrieveNeighboringData(const float* p, int32_t stride, const float* rows[3]) {
    engutil::RetrieveNeighboringData(p, stride, rows);
  }
  // The quadric's offset from the centre of `rows`; (0, 0) when it reaches
  // 1 on either axis.
  static void GetAcuratePointOffset(const float* const rows[3], QvPoint2D32f* offset);
  static void ComputePointContrast(const float* const rows[3], const QvPoint2D32f& offset, float* contrast);
  // True when the curvature ratio at the centre is not below 12.1 (a saddle
  // is no edge; a zero determinant is one).
  static bool IsEdgePoint(const float* const rows[3]);
  // False only when the 3 x 3 grey block about (x, y) is saturated (every
  // pixel <= 5 or >= 250); a pixel on the image's outer border passes.
  static bool CheckValidationByNeighborIntensity(const QvImage* grey, int32_t x, int32_t y);
  // Whether a candidate with raw difference value `response`, refined to
  // (x, y), is dropped as a weak response in a saturated area.
  static bool IsSaturatedWeakPoint(const QvImage* grey, int32_t x, int32_t y, float response);
  // The refined position: the rounded offset added, kept inside the margin
  // of a width x height image.
  static void RefinedPosition(int32_t x, int32_t y, const QvPoint2D32f& offset, int32_t width, int32_t height,
                              int32_t* rx, int32_t* ry);
  static void PixelPositionToBlockIndex(int x, int y, int scale, int width, int height, int* column, int* row) {
    engutil::PixelPositionToBlockIndex(x, y, scale, width, height, column, row);
  }
  static bool CompareFeaturePtrByContrast(const FeaturePoint* a, const FeaturePoint* b) {
    return b->fContrast < a->fContrast;
  }
  static bool CompareFeaturePtrByLevel(const FeaturePoint* a, const FeaturePoint* b) { return a->nLevel < b->nLevel; }

  // The grid selection of one width x height pyramid image of factor
  // `scale`: the strongest budget, the per-cell top-ups and (scale 1) the
  // sparse marks. The kept features go to `kept` ordered by level; the
  // others are freed. Returns how many were kept.
  static int32_t SelectFeatures(std::vector<std::unique_ptr<FeaturePoint>>& candidates, int32_t width,
                                int32_t height, int32_t scale, bool bFillAllCells,
                                std::vector<std::unique_ptr<FeaturePoint>>& kept);

  // ---- the descriptor (SIFTDescriptor.cpp) ----
  // The gradient map of a width x height smoothed plane (row stride in
  // bytes): central differences at 1 ... size - 2, row 0 and column 0 zero.
  void FillGradientMap(const float* level, int32_t width, int32_t height, int32_t stride);
  // The rotated 16 x 16 samples about (x, y) of the current map:
  // magnitudes and angles relative to theta, both [p][q].
  void GetFeatureRotateBlock(float x, float y, float theta, float magnitude[kPatch][kPatch],
                             float orientation[kPatch][kPatch]) const;
  void ConstructSIFTDescriptor(const float magnitude[kPatch][kPatch], const float orientation[kPatch][kPatch],
                               float* descriptor) const;
  // Unit length, then each value cut at 0.3; a zero vector stays. Nothing
  // for a null pointer. `vector` chooses the packed form; both give the
  // same bits.
  static void NormalizeFeatureDescriptor(float* descriptor, bool vector = true);
  // One gradient component (gx when bX) at (p0.x, p0.y), (p0.x, p1.y),
  // (p1.x, p0.y) and (p1.x, p1.y).
  void GetGradientValue(const QvPoint& p0, const QvPoint& p1, float& a, float& b, float& c, float& d,
                        bool bX) const {
    m_gradientMap.GetGradientValue(p0, p1, a, b, c, d, bX);
  }
  static void RotateByAngle(float x, float y, float angle, float& rx, float& ry) {
    engutil::RotateByAngle(x, y, angle, rx, ry);
  }

  const GradientMap2D& GradientMap() const { return m_gradientMap; }

 private:
  // An 8-bit single-channel image with pixels that fits the buffers, once
  // they exist.
  bool Accepts(const QvImage* image) const;

  PanoramaSetting* m_pSetting;  // kept, never read
  int32_t m_nWidth;
  int32_t m_nHeight;
  int32_t m_nStride = 0;  // bytes per row of every working plane
  GaussianTableGenerator m_gaussianTable;
  SIFTLocalBlockStructure m_blockStructure;
  GradientMap2D m_gradientMap;
  SIFTPlane m_pFloatImage;
  SIFTPlane m_pGaussian[kLevels];
  SIFTPlane m_pDoG[kDifferences];
};

}  // namespace panorama
