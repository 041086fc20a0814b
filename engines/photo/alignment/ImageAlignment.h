// The frame aligner of the multi-frame HDR merge: registers the bracketed
// frames of one merge onto a common target frame.
//
// Road of one merge: SetImageNumber (N), one SetSourceImageBGRA32 per frame
// (reduced to fit 800 x 800, turned grey, feature points and descriptors),
// SetExposureOrder, then FindTargetImage: per neighbouring pair of the
// exposure order a kd-tree match of the descriptors, a no-motion test and a
// homography by random sampling (ImageAlignmentHomography.cpp); when a pair
// fails only the largest group of connected frames stays valid, otherwise
// the frame that the others reach with the least displacement becomes the
// target.
//
// Homographies are nine floats, row major; (x, y) maps to
// ((h0 x + h1 y + h2) / w, (h3 x + h4 y + h5) / w) with w = h6 x + h7 y + h8,
// the division skipped when |w - 1| < FLT_EPSILON. A homography estimated
// from a match list maps each match's query point onto its reference point.
// Forward pair homography i maps the frame at exposure position i + 1 onto
// the frame at position i; backward i is its inverse.
//
// Randomness. The kd-tree's randomised split choice draws from the calling
// thread's OpenCV generator, which is reset to seed 0 around every tree and
// restored afterwards; the match sampling draws from a private generator
// seeded 0 (the C library's sequence on this platform). Results therefore
// repeat, and two aligners, or other users of rand(), never disturb each
// other.
//
// Threads. One caller at a time; the workers run only the jobs the caller
// posts (type 2: scoring of hypotheses), each reading its own record, and
// the caller waits for all before reading any result. Memory exhaustion
// throws std::bad_alloc; everything else is told by booleans and the
// per-frame valid flags.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "photo/alignment/ImageAlignmentSIFT.h"
#include "photo/alignment/MultiCoreParameter.h"
#include "photo/image/MHDRImagePlanar.h"
#include "photo/image/MultiFrameHDRExposure.h"
#include "photo/include/IHdr.h"
#include "photo/base/AmbrelThreads.h"
#include "photo/base/EngineSettings.h"
#include "photo/base/QvImageUtil.h"

namespace cvflann {
template <typename T>
class Matrix;
template <typename T>
struct L2;
template <typename Distance>
class Index;
}  // namespace cvflann

namespace photo {
inline namespace VX_PHOTO_NS {
namespace ImageAlignment {

using Homography = float[9];
using DescriptorMatrix = cvflann::Matrix<float>;
using DescriptorIndex = cvflann::Index<cvflann::L2<float>>;

// Left, top, right, bottom.
struct AlignmentRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

struct ImageResizeScale {
  float x = 1.0f;
  float y = 1.0f;
};

// The alignment data of one frame.
struct ImageAlignmentInfo {
  int32_t nWidth = 0;  // source size
  int32_t nHeight = 0;
  int32_t nAlignWidth = 0;  // size of the grey alignment image
  int32_t nAlignHeight = 0;
  std::vector<FeaturePoint*> vFeature;  // owned
  // One row of 128 floats per feature point, row i belonging to point i;
  // the matrix and its floats are owned.
  DescriptorMatrix* pDescriptor = nullptr;

  ImageAlignmentInfo() = default;
  ~ImageAlignmentInfo();
  ImageAlignmentInfo(const ImageAlignmentInfo&) = delete;
  ImageAlignmentInfo& operator=(const ImageAlignmentInfo&) = delete;
  // Frees the descriptor matrix and its floats.
  void ReleaseDescriptor();
};

// One match: the queried frame's point and the indexed frame's point.
struct FeatureMatchInfo {
  const FeaturePoint* pQuery = nullptr;
  const FeaturePoint* pReference = nullptr;
};

using MatchList = std::vector<const FeatureMatchInfo*>;

// The matching of one frame pair.
struct ImageAlignmentMatchingInfo {
  const ImageAlignmentInfo* pQueryInfo = nullptr;
  const ImageAlignmentInfo* pIndexInfo = nullptr;
  int32_t nMatchCount = 0;
  std::vector<FeatureMatchInfo> pMatch;  // the accepted matches
  float fHomography[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // identity until verified
  MatchList vInlier;                                   // into pMatch
};

// The scoring job of one worker.
struct PickInliersThreadParameter {
  int32_t nHomographyNumber = 0;
  const MatchList* pMatch = nullptr;
  std::vector<std::array<float, 9>>* pHomography = nullptr;
  float fThreshold = 0.0f;
  int32_t nMaxInlier = 0;
  float fBestHomography[9] = {};  // meaningful while nMaxInlier > 0
};

// The solving job of one worker (off the estimation road).
struct HomographyThreadParameter {
  int32_t nHomographyNumber = 0;
  const std::vector<std::array<const FeatureMatchInfo*, 4>>* pSample = nullptr;
  std::vector<std::array<float, 9>>* pHomography = nullptr;
};

// The perspective-warp job (type 4); every worker gets a copy of its own.
struct GetAlignedImageParameter {
  const MHDRImagePlanar* pSrcImage = nullptr;
  const MHDRImagePlanar* pDstImage = nullptr;
  // Maps frame-space positions of the output area to source pixel positions.
  const float* pHomography = nullptr;
  int64_t nLeft = 0;  // the output area in frame space, right and bottom exclusive
  int64_t nTop = 0;
  int64_t nRight = 0;
  int64_t nBottom = 0;
  int32_t nDepthMode = 0;  // 1: 16-bit planes; 0: 8-bit planes
  // The worker's own plane lists.
  const uint8_t* pSrcPlane[4] = {};
  uint8_t* pDstPlane[4] = {};
  // Set by the worker when its band could not be done; the poster throws
  // std::bad_alloc once every worker has finished.
  bool bFailed = false;
};

class ImageAlignment {
 public:
  static constexpr int32_t kAlignmentBox = 800;
  static constexpr int32_t kDescriptorLength = 128;
  static constexpr int32_t kChecks = 128;
  static constexpr float kNearestBound = 0.333f;
  static constexpr float kRatio = 0.6f;
  static constexpr int32_t kManyToOneLimit = 2;
  static constexpr float kStaticTolerance = 0.25f;
  static constexpr float kScoringThreshold = 1.25f;
  static constexpr int32_t kMinimumInliers = 6;
  static constexpr int32_t kHypothesisCount = 6000;
  static constexpr int32_t kSampleSize = 4;
  static constexpr float kRefitTolerance = 0.25f;
  static constexpr float kContrastThreshold = 6.0f;
  static constexpr float kEdgeThreshold = 12.1f;
  static constexpr int32_t kOctaves = 2;

  // One job record and one shell per suggested thread. std::bad_alloc.
  ImageAlignment();
  ~ImageAlignment();
  ImageAlignment(const ImageAlignment&) = delete;
  ImageAlignment& operator=(const ImageAlignment&) = delete;

  // ---- what the merge calls ----
  // Not owned; handed to every worker's shell and to the feature extractor.
  void SetThreadPool(PThreadPool* pool);
  void SetInternalParameter(MultiFrameHDRInternalParameter parameter) { m_internalParameter = parameter; }
  // Starts a new set of N >= 1 frames: every frame valid, no data.
  void SetImageNumber(int32_t number);
  // Intake of frame `index` (< N): an 8-bit picture whose first three planes
  // are blue, green, red. False, and the frame invalid, when it yields no
  // feature point (also for a picture of another form).
  bool SetSourceImageBGRA32(const MHDRImagePlanar* source, int32_t index);
  // Copies the first N records.
  void SetExposureOrder(const MultiFrameHDRExposure* order);
  // False when every neighbouring pair was static.
  void GetSuggestedImageAlignmentMode(bool& alignment) const { alignment = !m_bAllStatic; }
  void GetSuggestedImageAlignmentImageSize(int32_t& width, int32_t& height) const {
    width = m_nMaxWidth;
    height = m_nMaxHeight;
  }
  // valid[f] = valid[f] and the frame's own valid flag, f < N.
  void GetIsAlignmentValid(bool* valid) const;

  // ---- the steps ----
  // Feature points and the descriptor matrix of one frame's grey image;
  // false when there is no point.
  bool GetImageFeature(const QvImage* grey, ImageAlignmentInfo& info);
  // grey = (934 B + 4809 G + 2449 R + 4096) >> 13.
  static void BGRToGray(const uint8_t* blue, const uint8_t* green, const uint8_t* red, uint8_t* grey,
                        int32_t width, int32_t height, int32_t sourceStride, int32_t greyStride);
  // The homography that maps b's alignment image onto a's; false when the
  // pair cannot be registered. An absent frame, or one without points,
  // fails with the identity.
  bool GetHomography(const ImageAlignmentInfo* a, const ImageAlignmentInfo* b, float* homography,
                     bool& isStatic);
  // The accepted matches of query's points against the indexed frame.
  void FeatureMatchingBetweenImage(const ImageAlignmentInfo& query, const ImageAlignmentInfo& indexed,
                                   const DescriptorMatrix& queryDescriptor, DescriptorIndex& index,
                                   ImageAlignmentMatchingInfo& info);
  // The acceptance rules on the two nearest neighbours of each query point
  // (index -1: none), and the many-to-one drop. Appends to info.pMatch.
  static void AcceptMatches(const ImageAlignmentInfo& query, const ImageAlignmentInfo& indexed,
                            const int32_t* nearest, const float* distances, ImageAlignmentMatchingInfo& info);
  // More than half the matches within 0.25 pixel on both axes.
  static bool IsStaticImage(const ImageAlignmentMatchingInfo& info);
  // At least 6 inliers: the homography into info.fHomography.
  bool ImageVerification(ImageAlignmentMatchingInfo& info, bool& isStatic);
  // Pair homographies, static and valid decisions and the target, for the
  // frame space width x height.
  void FindTargetImage(int32_t width, int32_t height);
  // flags[i] for the pair at positions (i, i + 1).
  void FindLargestGroupAndUpdateValidImage(const bool* flags);
  static void* ImageAlignmentThreadEntry(void* parameter);
  void ImageAlignmentMultiCore(MultiCoreParameter* parameter);
  void Uninitialize();

  // ---- aligned frames and the crop (ImageAlignmentOutput.cpp) ----
  // Pair homographies, target and the largest rectangle every aligned frame
  // covers, in frame space; then frees the frames' alignment data. `rect`
  // is written only when a target was found. A second call before the
  // next SetImageNumber returns at once, touching nothing.
  void GetAutoCropRect(AlignmentRect& rect);
  // The largest rectangle of nonzero mask bytes into m_rcCrop; the first
  // found wins ties (rows top to bottom). No nonzero byte: (0, 0, 0, 0).
  void FindCropRect(const uint8_t* mask, int64_t width, int64_t height, int64_t stride);
  // Frame `index` (as set; one not in the exposure order counts as the
  // first position) warped onto the target frame: whole, 16-bit, the
  // destination W x H; or cut to the crop rectangle, 8- or 16-bit, the
  // destination at least the rectangle's size. Source and destination have
  // the same plane count (3 or 4 on the warp path). std::bad_alloc.
  void GetAlignedImageBGRA64(const MHDRImagePlanar* source, int32_t index, const MHDRImagePlanar* destination);
  void GetCroppedAlignedImageBGRA32(const MHDRImagePlanar* source, int32_t index,
                                    const MHDRImagePlanar* destination);
  void GetCroppedAlignedImageBGRA64(const MHDRImagePlanar* source, int32_t index,
                                    const MHDRImagePlanar* destination);
  // One worker's row band of a warp job; the other workers' bands are
  // disjoint. Pixels mapping outside the source are not written.
  void PerspectiveTransformBGRA64MultiThread(GetAlignedImageParameter& parameter, int32_t index, int32_t count);
  void PerspectiveTransformBGRA32MultiThread(GetAlignedImageParameter& parameter, int32_t index, int32_t count);
  // Bilinear samples at (x, y) from the neighbours at the floor and the
  // ceiling; whole positions copy the pixel. Interleaved four-sample pixels
  // (stride in bytes) give three samples; planar images one per plane.
  static void InterpolateImagePixelSRGB(float x, float y, const uint8_t* pixels, int32_t stride, uint8_t* out);
  static void InterpolateImagePixelBGRA64(float x, float y, const uint16_t* pixels, int32_t stride, uint16_t* out);
  static void InterpolateImagePixel8U(float x, float y, const MHDRImagePlanar* image, uint8_t* out);
  static void InterpolateImagePixel16U(float x, float y, const MHDRImagePlanar* image, uint16_t* out);

  // ---- homography estimation (ImageAlignmentHomography.cpp) ----
  bool GetMotion(const MatchList& matches, float threshold, MatchList& inliers, float* homography,
                 bool& isStatic);
  bool ComputeHomography(const MatchList& matches, std::vector<std::array<float, 9>>& hypotheses, int32_t count);
  // Least squares from the first n matches; a degenerate solve gives the
  // identity. vt may be the only vector output: u null asks for no left
  // vectors (the same right vectors within rounding).
  static void HomographyEstimation(const FeatureMatchInfo* const* matches, int32_t n, float* homography, float* a,
                                   float* s, float* u, float* vt);
  void PickInliers(const MatchList& matches, std::vector<std::array<float, 9>>& hypotheses, int32_t count,
                   float threshold, float* best);
  static void PickInliersMultiThread(PickInliersThreadParameter& parameter, int32_t index, int32_t count);
  // The refit over all matches (no left vectors asked).
  static void CalculateInlierHomography(const MatchList& matches, float* homography);
  // The same refit with the full decomposition.
  static void CalculateInlierHomographyFull(const MatchList& matches, float* homography);
  static bool IsStaticHomography(const float* homography);
  static void NormalizeHormography(float* homography);
  static void ResetHomography(float* homography);
  static void HomographyMultiplication(const float* a, const float* b, float* product);
  // forward[to - 1] ... forward[from] for from < to, backward[to] ...
  // backward[from - 1] for from > to; arrays of 9 floats per pair.
  static void GetIndirectHomography(int32_t from, int32_t to, const float* forward, const float* backward,
                                    float* result);
  static void RescaleHomography(float* homography, ImageResizeScale a, ImageResizeScale b);
  static void CalculateProjectPixel(float x, float y, float& px, float& py, const float* homography);
  // Normalises the homography in place.
  static float GetProjectionError(float* homography, int32_t width, int32_t height);
  static bool IsIntInList(const std::vector<int32_t>& list, int32_t value);
  static void HomographyEstimationMultiThread(const HomographyThreadParameter& parameter, int32_t index,
                                              int32_t count);

  // ---- state, read by the crop and output steps and the tests ----
  int32_t m_nImageNumber = 0;
  int32_t m_nTargetImage = 0;
  int32_t m_nTargetOrder = 0;
  int32_t* m_pImageWidth = nullptr;
  int32_t* m_pImageHeight = nullptr;
  int32_t m_nMaxWidth = 0;
  int32_t m_nMaxHeight = 0;
  AlignmentRect m_rcCrop;
  bool m_bAlignmentValid = false;
  bool m_bAllStatic = false;
  MultiFrameHDRInternalParameter m_internalParameter;
  float* m_pForwardHomography = nullptr;
  float* m_pBackwardHomography = nullptr;
  std::unique_ptr<bool[]> m_pIsValid;
  ImageAlignmentInfo** m_ppImageInfo = nullptr;
  MultiFrameHDRExposure* m_pExposureOrder = nullptr;
  int32_t m_nThreadNumber = 0;
  std::unique_ptr<MultiCoreParameter[]> m_pThreadParameter;
  std::unique_ptr<PThreadControlShell[]> m_pThreadShell;
  PThreadPool* m_pThreadPool = nullptr;
  // The per-frame alignment data were freed by GetAutoCropRect.
  bool m_bAlignmentDataReleased = false;
  // Test hook: the warp worker of this index reports a failure instead of
  // warping (-1: none).
  int32_t m_nWarpFailureWorker = -1;
};

}  // namespace ImageAlignment
}  // namespace VX_PHOTO_NS
}  // namespace photo
