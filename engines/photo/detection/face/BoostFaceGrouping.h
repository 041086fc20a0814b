// The engine's face records and the grouping of the boost face detector's
// raw hits: one face or raw hit (BoostFace), a same-pose group of hits
// (BoostFaceComponent), and the list steps the detector runs after its scans
// (BoostFaceGrouping, which the detector derives from). The steps are the
// shared ones of the utility library's grouping, over this engine's records:
// the minimum-neighbours test is always on, the raw hits are the detector's
// own list, and a turned-picture face that an upright one covers is dropped.
#pragma once

#include <opencv2/core/types_c.h>

#include <cstdint>
#include <vector>

#include "engutil/face/BoostFaceDetectorRecords.h"
#include "engutil/face/HitGrouping.h"
#include "photo/base/EngineSettings.h"

namespace photo {
inline namespace VX_PHOTO_NS {

// The orientations of the passes (0 turned by -30 degrees, 1 upright, 2
// turned by +30), the pose labels (0 to 4, 2 frontal; the parameter table
// has a sixth column no step reads) and the setting of one orientation and
// pose: the detectors' shared records.
using engutil::BoostDetectParam;
using engutil::BoostOrientation;
using engutil::BoostPose;
using engutil::kBoostParamPoseCount;
using engutil::kBoostPoseCount;
constexpr BoostOrientation kBoostOrientationUpright = engutil::kOrientationUpright;
constexpr int32_t kBoostOrientationCount = engutil::kOrientationCount;

// By pose: the central pose ranks highest.
using engutil::g_pose_priority;

// One raw hit or one face. Raw hits sort by width, then y, then x.
struct BoostFace {
  CvRect rect{0, 0, 0, 0};         // in the picture given to the detector
  CvRect rotatedRect{0, 0, 0, 0};  // in the turned picture it was found in; zero upright
  int32_t nNeighbors = 0;          // support: 1 for a raw hit
  int32_t nPose = 2;
  int32_t nOrientation = kBoostOrientationUpright;

  bool operator<(const BoostFace& other) const {
    if (rect.width != other.rect.width) return rect.width < other.rect.width;
    if (rect.y != other.rect.y) return rect.y < other.rect.y;
    return rect.x < other.rect.x;
  }
};

// Raw hits of one pose taken for the same face: pose 2 and no support when
// empty, else the last hit's pose and the members' summed support.
using BoostFaceComponent = engutil::grouping::FaceComponent<BoostFace>;

// The same-face rule for two rectangles (symmetric).
bool IsEqualFace(const CvRect& a, const CvRect& b);

class BoostFaceGrouping {
 public:
  // Groups the sorted raw hits of m_rawFaces, drops weak groups, folds
  // side-pose groups into overlapping groups of more central poses, and
  // appends to `faces` one average face (orientation `nOrientation`) per
  // group with at least the pose's minimum neighbours.
  void RefineDetectResult(std::vector<BoostFace>& faces, BoostOrientation nOrientation);
  // Appends to `kept`, in order, the components no far better supported
  // component of their overlap group outweighs.
  void FilterOutSmallNeighborRectsFromGroup(std::vector<BoostFaceComponent>& kept,
                                            const std::vector<BoostFaceComponent>& components,
                                            BoostOrientation nOrientation) const;
  // Appends the turned-picture faces that no upright face of `faces` covers
  // by more than 30 % of their area; the covered ones are dropped.
  void CombineRotatedFacesIntoFaces(std::vector<BoostFace>& faces,
                                    const std::vector<BoostFace>& rotatedFaces) const;
  // Merges duplicates, then drops faces inside others and faces mostly
  // under a much larger face.
  void FilterOutNonFaces(std::vector<BoostFace>& faces);

  // By orientation and pose.
  BoostDetectParam m_params[kBoostOrientationCount][kBoostParamPoseCount] = {};
  // The raw hits of the orientation being refined, sorted by the scan.
  std::vector<BoostFace> m_rawFaces;

 private:
  int32_t m_fnMinNeighbors(BoostOrientation nOrientation, BoostPose nPose) const;
};

}  // namespace VX_PHOTO_NS
}  // namespace photo
