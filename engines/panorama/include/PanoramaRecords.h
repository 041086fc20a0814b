// The engine's per-image, per-pair and per-match records. Images are told
// apart by nIndex only, never by address. Fields are in their fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engutil/core/Common.h"
#include "engutil/image/QvImage.h"
#include "engutil/numerics/tqMatrix.h"
#include "panorama/geometry/sift/FeaturePoint.h"

// OpenCV's FLANN, which the image records' descriptor matrices and k-d trees
// are, over the shared descriptor distance (panorama/geometry/DescriptorTree.h
// names the tree and includes both).
namespace cvflann {
template <typename T>
class Matrix;
template <typename Distance>
class Index;
}  // namespace cvflann
namespace engutil {
struct DescriptorL2;
}  // namespace engutil

namespace panorama {

using DescriptorMatrix = cvflann::Matrix<float>;
// Floats per descriptor row; rows lie 512 bytes apart.
inline constexpr int kDescriptorLength = 128;

struct ImageMatchingInfo;

// Burst-shot and cinemagraph tone matching of one frame; channels red,
// green, blue. Fresh: no samples, identity tables.
struct ToneMatchingData {
  int32_t nSampleCount = 0;
  double dSampleSum[3] = {0.0, 0.0, 0.0};
  uint8_t lut[3][256];  // new value = lut[channel][old value]
  int32_t nHistogram[3][256] = {};

  ToneMatchingData() {
    for (auto& table : lut)
      for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
  }
};

// Owns its descriptor matrices (each over a 16-byte aligned block from
// posix_memalign, freed with the matrix), its k-d trees and its two images,
// but not its feature points. A copy shares them all: records are copied
// only while they hold none.
struct ImageInfo {
  ImageInfo() = default;
  ImageInfo(const ImageInfo&) = default;
  ImageInfo& operator=(const ImageInfo&) = default;
  ~ImageInfo();
  // Source size width x height; with `scale` the working size is reduced,
  // keeping the aspect ratio, to just cover a `box` x `box` square when both
  // sides exceed it (else it equals the source size).
  ImageInfo(int index, int width, int height, bool scale, int box)
      : nIndex(index), nWidth(width), nHeight(height), nScaledWidth(width), nScaledHeight(height) {
    if (scale) engutil::tq_NeedScale2(nScaledWidth, nScaledHeight, box, box);
  }

  int nIndex = 0;  // position in the order of addition; neighbours differ by one
  std::string strPath;
  int nWidth = 0, nHeight = 0;              // source size
  int nScaledWidth = 0, nScaledHeight = 0;  // working size: the frame of feature positions
  std::vector<FeaturePoint*> vecFeatures;        // not deleted by the record
  std::vector<FeaturePoint*> vecCoarseFeatures;  // a subset of vecFeatures
  float fMeanLightness = 0.0f;                   // HLS lightness of the working image, 0 ... 255
  float fBrightRatio = 0.0f;                     // share of lightness above 235
  float fDarkRatio = 0.0f;                       // share of lightness below 20
  std::vector<ImageMatchingInfo*> vecMatchings;  // verified pairs with this image first (not owned)
  float fFocalRatio = 1.428f;                    // focal length as a multiple of the working width
  float fRotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // unit quaternion w, x, y, z, world to camera
  DescriptorMatrix* pDescriptors = nullptr;        // one row per entry of vecFeatures
  DescriptorMatrix* pCoarseDescriptors = nullptr;  // one row per entry of vecCoarseFeatures
  cvflann::Index<engutil::DescriptorL2>* pKDTree = nullptr;        // over pDescriptors
  cvflann::Index<engutil::DescriptorL2>* pCoarseKDTree = nullptr;  // over pCoarseDescriptors
  ToneMatchingData toneData;
  engutil::QvImage* pIncrementalImage = nullptr;  // incremental mode: the working-size colour image
  engutil::QvImage* pSIFTImage = nullptr;         // burst shot and cinemagraph: the same
  int nRotateDegree = 0;  // 0, 90 or 270: the quarter turn applied to the image

  // Rebuilds the k-d tree (one tree) of each descriptor matrix that is set,
  // at once, under a fixed seed, so trees and matches repeat; a missing
  // matrix leaves its tree unset.
  void BuildKDTrees();

  // Frees the matrix's elements and gives it the 3 x 3 projection P = T K R
  // of the image at its source size: a direction d lands at (u / t, v / t)
  // for P d = (u, v, t).
  void GetProjectionMatrix(engutil::TqMatrix<float>& matrix) const;
  // Frees both descriptor matrices and both k-d trees, once matching is
  // over; the pointers null.
  void ReleaseMatchingResources();
};

struct FeatureMatchInfo {
  FeaturePoint* pPoint1 = nullptr;  // in the first image
  FeaturePoint* pPoint2 = nullptr;  // in the second image
  float fInvDistance = 0.0f;        // 1 / squared descriptor distance to the nearest neighbour
  float fWeight = 1.0f;
  float fSquaredError = 0.0f;  // squared reprojection error under the pair's homography
};

// Nine floats, row-major: (x, y) maps to ((h0 x + h1 y + h2) / w,
// (h3 x + h4 y + h5) / w), w = h6 x + h7 y + h8; estimates have h8 = 1.
struct Homography {
  float h[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
};

struct HomographyData {
  float fH[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  float fMeanResidualX = 0.0f;
  float fMeanResidualY = 0.0f;
};

inline constexpr int kQuadrantBins = 16;

// One image's quadrant column (or row) of a coordinate: 0 below
// extent / 2 + 1, else 1 (integer halves).
inline int QuadrantOf(float coordinate, int extent) { return static_cast<int>(coordinate / (extent / 2 + 1)); }

struct ImageMatchingInfo {
  ImageMatchingInfo() { InitMatchingInfo(nullptr, nullptr, 0); }
  // Copied only before verification, while the inliers and bins are empty,
  // so every match pointer of a copy refers into its own array.
  ImageMatchingInfo(const ImageMatchingInfo& other)
      : pImage1(other.pImage1),
        pImage2(other.pImage2),
        nMatchCount(other.nMatchCount),
        pMatches(other.pMatches && other.nMatchCount > 0 ? new FeatureMatchInfo[other.nMatchCount] : nullptr),
        nLooseInlierCount(other.nLooseInlierCount),
        vecInliers(other.vecInliers),
        fError(other.fError),
        nVerifiedInlierCount(other.nVerifiedInlierCount),
        vecQuadrantMatches(other.vecQuadrantMatches),
        nDominantQuadrant(other.nDominantQuadrant) {
    for (int i = 0; pMatches && i < nMatchCount; ++i) pMatches[i] = other.pMatches[i];
    for (int i = 0; i < 9; ++i) fHomography[i] = other.fHomography[i];
  }
  ImageMatchingInfo& operator=(const ImageMatchingInfo&) = delete;
  ~ImageMatchingInfo() { delete[] pMatches; }

  // A fresh pair of `first` and `second` with room for `capacity` matches
  // (none below 1); identity homography, unclassified.
  void InitMatchingInfo(ImageInfo* first, ImageInfo* second, int capacity) {
    pImage1 = first;
    pImage2 = second;
    nMatchCount = capacity > 0 ? capacity : 0;
    nLooseInlierCount = 0;
    fError = 0.0f;
    nOverlapCount = 0;
    nVerifiedInlierCount = 0;
    fMeanResidualX = fMeanResidualY = 0.0f;
    nDominantQuadrant = -1;
    vecInliers.clear();
    vecQuadrantMatches.resize(vecQuadrantMatches.size() + kQuadrantBins);
    delete[] pMatches;
    pMatches = nullptr;
    if (nMatchCount > 0) pMatches = new FeatureMatchInfo[nMatchCount];
    const Homography identity;
    for (int i = 0; i < 9; ++i) fHomography[i] = identity.h[i];
  }

  // The bin of a match: 2 qy1 + qx1 + 4 qx2 + 8 qy2 over both working sizes.
  int QuadrantBin(const FeatureMatchInfo& match) const {
    return 2 * QuadrantOf(match.pPoint1->fY, pImage1->nScaledHeight) +
           QuadrantOf(match.pPoint1->fX, pImage1->nScaledWidth) +
           4 * QuadrantOf(match.pPoint2->fX, pImage2->nScaledWidth) +
           8 * QuadrantOf(match.pPoint2->fY, pImage2->nScaledHeight);
  }

  // "Greater" pairs have more candidate matches.
  bool operator>(const ImageMatchingInfo& other) const { return nMatchCount > other.nMatchCount; }

  ImageInfo* pImage1 = nullptr;  // its descriptors are the queries
  ImageInfo* pImage2 = nullptr;  // its k-d tree answers them
  int nMatchCount = 0;           // candidate matches; entries of pMatches
  FeatureMatchInfo* pMatches = nullptr;  // owned
  float fHomography[9];                  // first image's working coordinates to the second's
  int nLooseInlierCount = 0;
  std::vector<FeatureMatchInfo*> vecInliers;  // verified inliers (into pMatches, or elsewhere)
  float fError = 0.0f;  // mean line-length disagreement of the inliers; 10000 with none
  int nOverlapCount = 0;
  int nVerifiedInlierCount = 0;
  std::vector<std::vector<FeatureMatchInfo*>> vecQuadrantMatches;
  int nDominantQuadrant = -1;  // -1 until classified
  float fMeanResidualX = 0.0f;
  float fMeanResidualY = 0.0f;
};

}  // namespace panorama
