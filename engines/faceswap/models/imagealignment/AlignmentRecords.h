// The records the feature extraction, the image alignment and the engine's
// session records share: a SIFT key point with its descriptor, a match
// between two feature lists, a match carried with its positions, and a face
// box that travels with a feature list. Plain values, copied whole.
//
// A homography is 9 floats h0..h8, row-major: (x, y) maps to
// ((h0 x + h1 y + h2) / w, (h3 x + h4 y + h5) / w) with w = h6 x + h7 y + h8.
// Points and rectangles are mapped forward; an image warp maps backward
// (each target pixel takes the source pixel at H(x, y)).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engutil/image/QvImage.h"

namespace yoska {

using engutil::QvPoint2D32f;
using engutil::QvRect;

// Where a feature lies relative to the faces of its image.
enum SIFTLocationType : int32_t {
  SIFT_LOCATION_NONE = 0,
  SIFT_LOCATION_FACE = 1,
  SIFT_LOCATION_AROUND_FACE = 2,
  SIFT_LOCATION_BODY = 3,
};

struct SIFTFeature {
  float fX;             // column, full-resolution pixels of the extractor's image
  float fY;             // row, same units
  int32_t nLevel;       // difference-of-Gaussian level: 1, 2 or 3
  int32_t nOctaveScale; // 1 full size, 2 half size
  float fOrientation;   // radians in [0, 2 pi)
  float fContrast;      // absolute interpolated response, grey levels
  float fDescriptor[128];  // 16 cells x 8 orientation bins
  int32_t nLocationType;   // SIFTLocationType; 0 when extracted
  float fLocationWeight;   // 1.0 when extracted
};

// One match: an index into each of the two feature lists.
struct IA_FeatureMatchInfo {
  int32_t featureIndex1;
  int32_t featureIndex2;
};

// A match carried with its positions, location types and weights.
struct IA_FeaturePairInfo {
  QvPoint2D32f point1;
  int32_t kind1;
  float weight1;
  QvPoint2D32f point2;
  int32_t kind2;
  float weight2;
};

// A face box in the analysed image's pixels; faceKind 1 upright, 0 and 2
// found in the two turned passes.
struct AlignmentFaceInfo {
  QvRect rect;
  int32_t faceKind;
};

static_assert(sizeof(SIFTFeature) == 544 && offsetof(SIFTFeature, nLevel) == 8 &&
                  offsetof(SIFTFeature, fContrast) == 20 && offsetof(SIFTFeature, fDescriptor) == 24 &&
                  offsetof(SIFTFeature, nLocationType) == 536 && offsetof(SIFTFeature, fLocationWeight) == 540,
              "SIFTFeature layout");
static_assert(sizeof(IA_FeatureMatchInfo) == 8 && offsetof(IA_FeatureMatchInfo, featureIndex2) == 4,
              "IA_FeatureMatchInfo layout");
static_assert(sizeof(IA_FeaturePairInfo) == 32 && offsetof(IA_FeaturePairInfo, kind1) == 8 &&
                  offsetof(IA_FeaturePairInfo, weight1) == 12 && offsetof(IA_FeaturePairInfo, point2) == 16 &&
                  offsetof(IA_FeaturePairInfo, kind2) == 24 && offsetof(IA_FeaturePairInfo, weight2) == 28,
              "IA_FeaturePairInfo layout");
static_assert(sizeof(AlignmentFaceInfo) == 20 && offsetof(AlignmentFaceInfo, faceKind) == 16,
              "AlignmentFaceInfo layout");

}  // namespace yoska
