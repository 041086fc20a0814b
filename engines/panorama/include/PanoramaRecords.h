// The engine's per-image, per-pair and per-match records. Images are told
// apart by nIndex only, never by address. Fields are in their fixed order;
// the matching and rendering stages add theirs beside these.
#pragma once

#include <string>
#include <vector>

#include "panorama/geometry/SIFT/FeaturePoint.h"

namespace panorama {

struct ImageMatchingInfo;

struct ImageInfo {
  int nIndex = 0;  // position in the order of addition; neighbours differ by one
  std::string strPath;
  int nWidth = 0, nHeight = 0;              // source size
  int nScaledWidth = 0, nScaledHeight = 0;  // working size: the frame of feature positions
  std::vector<FeaturePoint*> vecFeatures;
  std::vector<ImageMatchingInfo*> vecMatchings;  // verified pairs with this image first (not owned)
  float fFocalRatio = 1.428f;                    // focal length as a multiple of the working width
  float fRotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};  // unit quaternion w, x, y, z, world to camera
};

struct FeatureMatchInfo {
  FeaturePoint* pPoint1 = nullptr;  // in the first image
  FeaturePoint* pPoint2 = nullptr;  // in the second image
  float fInvDistance = 0.0f;        // 1 / squared descriptor distance to the nearest neighbour
};

struct ImageMatchingInfo {
  ImageInfo* pImage1 = nullptr;
  ImageInfo* pImage2 = nullptr;
  int nMatchCount = 0;  // candidate matches; "greater" pairs have more
  std::vector<FeatureMatchInfo*> vecInliers;  // verified inliers
};

}  // namespace panorama
