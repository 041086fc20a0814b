// The face detector's records: its sum images (summed-area tables of the
// grey picture that the cascade reads in place of pixels), the faces it
// reports, the settings of a search and the pieces of work its threads share.
#pragma once

#include <cstdint>
#include <vector>

#include "engutil/image/QvImage.h"
#include "engutil/face/HitGrouping.h"

#include "engutil/core/VariantSettings.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// The four element offsets of a rectangle's corners in a table of `step`
// elements per row; the rectangle's sum is v[p0] + v[p3] - v[p1] - v[p2].
using SumOffsetsFn = void (*)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                              int32_t pOffsets[4]);

// Upright rectangle, (x, y) its top-left corner.
void SumOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                int32_t pOffsets[4]);
// Rectangle turned by 45 degrees: (x, y) its top corner, the width side
// running down-right and the height side down-left.
void TiltedOffests(int32_t x, int32_t y, int32_t width, int32_t height, int32_t step,
                   int32_t pOffsets[4]);

// One sum image of 32-bit floats.
struct BoostSum {
  explicit BoostSum(bool tilted)
      : bTilted(tilted), pfnOffsets(tilted ? TiltedOffests : SumOffests) {}
  ~BoostSum() { Free(); }
  BoostSum(const BoostSum&) = delete;
  BoostSum& operator=(const BoostSum&) = delete;

  // Replaces the buffer by one of width x height floats (16-byte aligned);
  // false, holding none, when the size is not positive or the memory is not
  // to be had.
  bool Allocate(int32_t width, int32_t height);
  void Free();
  void ZeroBuffer(int32_t width, int32_t height);
  bool IsValidSize(int32_t width, int32_t height) const;

  bool bTilted;
  int32_t nStep = 0;  // width + 1 (upright, squared), width + 2 (tilted)
  SumOffsetsFn pfnOffsets;
  float* pData = nullptr;
  int32_t nCapacity = 0;
};

// What one call of the sum images fills: the plain and squared tables of
// `image`, the scratch's first row holding the columns' running squared
// sums in double (exact integers: every entry is below 2^53).
struct SumStripJob {
  const QvImage* pImage = nullptr;
  BoostSum* pSum = nullptr;
  BoostSum* pSqSum = nullptr;
  double* pColumns = nullptr;
};

// The three tables one searched picture needs.
struct BoostSumSet {
  BoostSum sum{false};
  BoostSum sqsum{false};
  BoostSum tilted{true};
};

// Where faces are searched: in a copy turned by minus the rotate degree, in
// the picture itself, or in a copy turned by plus the rotate degree. Tables
// indexed by orientation have three rows in this order.
using BoostOrientation = int32_t;
constexpr BoostOrientation kOrientationMinus = 0;
constexpr BoostOrientation kOrientationUpright = 1;
constexpr BoostOrientation kOrientationPlus = 2;
constexpr int32_t kOrientationCount = 3;

// The cascade's pose labels 0 to 4; 5 is a column of the parameter table that
// no search reads.
using BoostPose = int32_t;
constexpr int32_t kBoostPoseCount = 5;
constexpr int32_t kBoostParamPoseCount = 6;

// Stored by the detector, read by no step.
using BoostDetectorMode = int32_t;

// By pose: a rejected window whose deepest pose went no further than this
// lets the scan skip the next position.
extern const int32_t g_threshold_enough_nonface[kBoostPoseCount];
// By pose: a face group is absorbed only by an overlapping group of higher
// priority (the frontal pose 2 highest).
extern const int32_t g_pose_priority[kBoostPoseCount];

struct CombinedRotateBoostFace {
  QvRect rect;         // in the picture handed to the detector
  QvRect rotatedRect;  // in the turned copy
  int32_t nPose;
  int32_t nOrientation;
};

// One face. Raw detections sort by width, then y, then x.
struct BoostFace {
  QvRect rect{0, 0, 0, 0};         // in the picture handed to the detector
  QvRect rotatedRect{0, 0, 0, 0};  // in the turned copy it was found in; zero when upright
  std::vector<CombinedRotateBoostFace> combinedFaces;
  int32_t nNeighbors = 0;  // raw detections behind the face; 1 for a raw one
  int32_t nPose = 2;
  int32_t nOrientation = kOrientationUpright;

  bool operator<(const BoostFace& other) const {
    if (rect.width != other.rect.width) return rect.width < other.rect.width;
    if (rect.y != other.rect.y) return rect.y < other.rect.y;
    return rect.x < other.rect.x;
  }
};

// Each field is used only when 0 or more (the rectangle only when all four
// are).
struct BoostDetectConstraint {
  QvRect rect{-1, -1, -1, -1};
  int32_t nMinFaceSize = -1;
  int32_t nMaxFaceSize = -1;
};

// The setting of one orientation and pose.
struct BoostDetectParam {
  int32_t nMinFaceSize;  // pixels
  int32_t nMinNeighbors;
  float fScaleStep;  // factor between successive scales
};

// A scale and the region the second pass searches at it.
struct BoostScaleInfo {
  int32_t nScaleIndex;
  QvRect rect;
};

namespace facedetect {

// One of the equal runs of scan rows a scale is cut into (band nBand of
// nCount), so that the workers share a large scale's windows instead of one
// of them scanning it alone. Each row is scanned whole by one band, so the
// windows evaluated and their answers do not depend on the cut.
struct ScanBand {
  int32_t nBand = 0;
  int32_t nCount = 1;
};

// The item (a scale index or a pending scale) whose bands a pass is handing
// out; spent when nNext reaches nCount.
template <typename T>
struct BandCursor {
  T item{};
  int32_t nNext = 0;
  int32_t nCount = 0;
};

}  // namespace facedetect

// One single-face search task.
struct DetectSingleFaceInfo {
  double dScale = 0.0;
  int32_t nWindowSize = 0;
  int32_t nOrientation = kOrientationUpright;
  bool bDone = false;
  std::vector<BoostFace> faces;
};

class BoostFaceDetector;

// The workers' pass that makes one column strip each of the plain and
// squared sum images.
constexpr int32_t kPassSumStrips = 2;

// The argument of one worker thread.
struct TParam_DetectFace {
  int32_t nThreadIndex = -1;
  int32_t nWindowSize = 20;
  int32_t nPass = 0;  // 0 first pass, 1 second pass, kPassSumStrips
  bool bSingleFace = false;
  const QvImage* pImage = nullptr;
  BoostFaceDetector* pDetector = nullptr;
};

// What one orientation is searched on in single-face mode.
struct BoostSearchContext {
  QvSize size{0, 0};
  int32_t nWindowSize = 20;
  const BoostSum* pSum = nullptr;
  const BoostSum* pSqSum = nullptr;
  const BoostSum* pTiltedSum = nullptr;
};

// Raw detections of one pose that are taken for the same face.
using BoostFaceComponent = grouping::FaceComponent<BoostFace>;

// The same-face rule: the overlap covers more than half of each rectangle,
// and more than 60 % of each unless the smaller lies inside the larger.
bool IsEqualFace(const QvRect& a, const QvRect& b);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
