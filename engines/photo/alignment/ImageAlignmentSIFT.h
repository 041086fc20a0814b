// The feature points of one grey alignment image, each with a 128-float
// descriptor, for the frame aligner of the multi-frame HDR merge.
//
// A scale-space extractor with few levels: per octave (the image, then its
// half) six Gaussian levels from a fixed 7 x 7 kernel table, five
// differences, extrema on differences 1 ... 3 against their 26 neighbours,
// a sub-pixel offset in the image plane, rejection of edge responses and of
// weak responses in flat saturated areas, one orientation per point, a
// budget of points per octave (the strongest, then a top-up per ninth of
// the image) and a 4 x 4 x 8 descriptor from a rotated 16 x 16 gradient
// patch.
//
// Positions. A point's four positions are in pixels of the full alignment
// image (octave pixels times the octave's scale factor); (fX, fY) carry the
// sub-pixel offset, (fRoundX, fRoundY) the whole pixel the selection grid
// and the descriptor use.
//
// Ownership. The points and descriptors handed out belong to the caller:
// each point a `new` FeaturePoint, each descriptor a `new float[128]`.
// Candidates not kept are deleted here. One extraction at a time per
// object; the calling thread fills the job records, posts every worker and
// waits for all before it reads anything.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engutil/sift/SIFTShare.h"
#include "photo/alignment/MultiCoreParameter.h"
#include "engutil/memory/MemoryManager.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/QvImageUtil.h"

namespace photo {
inline namespace VX_PHOTO_NS {

using engutil::GaussianTableGenerator;
using engutil::GradientMap2D;
using engutil::QvPoint;
using engutil::SIFTLocalBlockStructure;

struct FeaturePoint {
  float fRoundX = 0.0f;  // whole-pixel x times the scale factor
  float fRoundY = 0.0f;
  float fX = 0.0f;  // refined x, kept inside the search area, times the scale factor
  float fY = 0.0f;
  int32_t nLevel = 0;  // difference level, 1 ... 3
  int32_t nScale = 0;  // 1 for the full image, 2 for its half
  float fOrientation = 0.0f;  // radians, 0 <= theta < 2 pi
  float fContrast = 0.0f;     // |interpolated difference response|, for ranking
};

using FeaturePointList = std::vector<std::unique_ptr<FeaturePoint>>;

// Job type 1: one worker's rows of the extremum search on one level.
struct ComputeLocalExtremaThreadParameter {
  const QvImage* pOctaveImage = nullptr;  // 8-bit, for the saturation test
  const QvImage* pGaussian = nullptr;     // G at the level, for the orientation
  const QvImage* pLowerDoG = nullptr;     // D at level - 1, level, level + 1
  const QvImage* pMiddleDoG = nullptr;
  const QvImage* pUpperDoG = nullptr;
  FeaturePointList* pOutput = nullptr;  // the worker's own list
  int32_t nScale = 1;
  int32_t nLevel = 1;
  int32_t nXStart = 0, nXEnd = 0;  // end exclusive
  int32_t nYStart = 0, nYEnd = 0;
};

// Job type 3: the six convolutions of one band of rows; every worker gets
// the same record.
struct GaussianSmoothParameter {
  const QvImage* pFloatImage = nullptr;
  QvImage* const* ppGaussian = nullptr;  // six float levels
  const GaussianTableGenerator* pTable = nullptr;
};

// A float plane of engutil::g_memory_manager.
struct SIFTPlaneFree {
  void operator()(float* plane) const { engutil::g_memory_manager.AlignedFree(plane); }
};
using SIFTPlane = std::unique_ptr<float[], SIFTPlaneFree>;

class ImageAlignmentSIFT {
 public:
  static constexpr int32_t kLevels = 6;
  static constexpr int32_t kDifferences = 5;
  static constexpr int32_t kDescriptorLength = 128;
  static constexpr int32_t kSearchBorder = 11;
  static constexpr int32_t kPatchSize = 16;
  static constexpr int32_t kPointBudget = 2500;  // per octave, over s^2
  static constexpr int32_t kCellQuota = 350;     // per ninth, over s^2
  static constexpr float kDescriptorClamp = 0.3f;

  // Builds the kernel table, the descriptor cells and one worker per
  // suggested thread. std::bad_alloc when they cannot be had.
  ImageAlignmentSIFT(int32_t width, int32_t height, float contrastThreshold, float edgeThreshold);
  ~ImageAlignmentSIFT();
  ImageAlignmentSIFT(const ImageAlignmentSIFT&) = delete;
  ImageAlignmentSIFT& operator=(const ImageAlignmentSIFT&) = delete;

  // (Re)allocates the gradient map, zeroed, and the extraction planes for
  // the construction size (the caller passes that size). std::bad_alloc,
  // with the extraction planes released, when they cannot be had.
  void InitialSIFTBuffer(int32_t width, int32_t height);
  void UninitialSIFTBuffer();
  // Not owned; given to every worker's shell.
  void SetThreadPool(PThreadPool* pool);

  // Appends the points of `octaves` octaves of an 8-bit one-channel image
  // and one descriptor per point (descriptor i of those appended belongs to
  // appended point i); returns the number appended. Nothing is appended for
  // a null image, another format, an image larger than the construction
  // size or before InitialSIFTBuffer.
  int32_t ExtractSIFTFeatures(const QvImage* image, int32_t octaves, std::vector<FeaturePoint*>& points,
                              std::vector<float*>& descriptors);
  // One octave at scale factor `scale`.
  int32_t ExtractSIFTFeaturesOneScale(const QvImage* image, int32_t scale, std::vector<FeaturePoint*>& points,
                                      std::vector<float*>& descriptors);

  // ---- the workers ----
  static void* ImageAlignmentSIFTThreadEntry(void* parameter);
  // Job type 1 the extremum search, 3 the smoothing, anything else nothing.
  void ImageAlignmentSIFTMultiCore(MultiCoreParameter& parameter);
  // Rows nYStart + index, nYStart + index + count, ... below nYEnd.
  void ComputeLocalExtremaMultiThread(const ComputeLocalExtremaThreadParameter& parameter, int32_t index,
                                      int32_t count) const;
  // Output rows 3 ... h - 4 of the octave cut into `count` contiguous bands
  // from the split of h - 14; band `index` of all six levels.
  static void GuassianSmoothMultiThread(const GaussianSmoothParameter& parameter, int32_t index, int32_t count);
  // The rows [first, end) of `index`'s band.
  static void GetSmoothBand(int32_t height, int32_t index, int32_t count, int32_t& first, int32_t& end);

  // ---- the rules of the extremum search ----
  // rows[r] points at column x - 1 of rows y - 1, y, y + 1 of a difference
  // level. The sub-pixel offset of the quadric through the nine values; an
  // offset of 1 or more on either axis, or one that is not finite (the
  // curvature's determinant is 0 at some strict extrema), becomes (0, 0).
  // dx and dy are the centre's first differences.
  static void GetAcuratePointOffset(const float* const rows[3], float& ox, float& oy, float& dx, float& dy);
  // Whether a point at (x, y) of the 8-bit octave image with difference
  // response `response` survives the saturation test: a weak response
  // (|response| <= 0.15) at a saturated pixel (<= 5 or >= 250) is dropped
  // when its whole 3 x 3 block is saturated. A pixel on the image's outer
  // row or column is kept untested.
  static bool CheckValidationByNeighborIntensity(const QvImage* image, int32_t x, int32_t y, float response);
  // True when the curvature ratio (dxx + dyy)^2 / (dxx dyy - dxy^2) at the
  // centre of `rows` is not below the edge bound (a negative ratio, a
  // saddle, is no edge; a zero determinant is).
  bool IsEdgePoint(const float* const rows[3]) const;

  // ---- selection and descriptors ----
  // The octave's budget: the 2500 / s^2 strongest candidates, then for each
  // ninth of the w x h octave (column by column) the next strongest up to
  // 350 / s^2 kept there; the rest are deleted. The kept points go to
  // `points` by level (1, 2, 3); returns how many.
  static int32_t SelectFeaturePoints(FeaturePointList& candidates, int32_t width, int32_t height, int32_t scale,
                                     std::vector<FeaturePoint*>& points);
  // The gradient map of a w x h level: (w - 1) x (h - 1) central
  // differences, row 0 and column 0 zero.
  void FillGradientMap(const QvImage* level);
  // The 16 x 16 gradient patch about (x, y) of the level in the gradient
  // map, turned by `orientation`: magnitudes and directions relative to
  // it, index u * 16 + v.
  void GetFeatureRotateBlock(int32_t x, int32_t y, float orientation, float* magnitude,
                             float* direction) const;
  void ConstructSIFTDescriptor(const float* magnitude, const float* direction, float* descriptor) const;
  // Unit length, then every value cut at 0.3 and not rescaled; a zero
  // vector stays.
  static void NormalizeFeatureDescriptor(float* descriptor);
  static bool CompareFeaturePtrByContrast(const FeaturePoint* a, const FeaturePoint* b) {
    return a->fContrast > b->fContrast;
  }
  static bool CompareFeaturePtrByLevel(const FeaturePoint* a, const FeaturePoint* b) {
    return a->nLevel < b->nLevel;
  }

  // ---- helpers off the extraction road ----
  // Releases the extraction planes and the gradient map.
  void FreeMemory();
  static void RotateByAngle(float x, float y, float angle, float& rx, float& ry);
  // The gradient map's dx (useX) or dy at (p1.x, p1.y), (p1.x, p2.y),
  // (p2.x, p1.y) and (p2.x, p2.y).
  void GetGradientValue(QvPoint p1, QvPoint p2, float& a, float& b, float& c, float& d, bool useX) const;
  bool IsLowContrastPoint(float response) const;
  // {p, p + step, p + 2 step}, step in bytes.
  static void RetrieveNeighboringData(const float* p, int32_t step, const float* rows[3]);

  // The 7 x 7 valid convolution of rows [first, end) of a width-column
  // float plane (row stride `stride` floats) with `kernel`, written at the
  // window centres, columns 3 ... width - 4; the vector form gives the same
  // sums in the same order.
  static void ConvolveValidRows(const float* source, float* destination, int32_t width, int32_t stride,
                                int32_t first, int32_t end, const float* kernel, bool vector);

  int32_t m_nWidth;
  int32_t m_nHeight;
  GaussianTableGenerator m_gaussianTable;
  GradientMap2D m_gradientMap;
  SIFTLocalBlockStructure m_blockStructure;
  SIFTPlane m_pFloatImage;
  SIFTPlane m_ppGaussian[kLevels];
  SIFTPlane m_ppDoG[kDifferences];
  float m_fContrastThreshold;  // kept; no extraction step applies it
  float m_fEdgeThreshold;
  int32_t m_nThreadNumber = 0;
  std::unique_ptr<MultiCoreParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;

 private:
  // Posts job `type` with worker t's record `records`[t] (stride `size`
  // bytes) to every worker and waits for all; a share that did not run on
  // its worker runs here through `rerun`(t).
  template <typename Rerun>
  void RunJob(int32_t type, void* records, size_t size, Rerun&& rerun);
  void SmoothLevels(const QvImage* floatImage, QvImage* const* levels);
  void FindCandidates(const QvImage* image, const QvImage* levels, const QvImage* differences, int32_t scale,
                      FeaturePointList& candidates);
  void DescribePoints(const QvImage* levels, int32_t scale, FeaturePoint* const* points, int32_t count,
                      std::vector<float*>& descriptors);
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
