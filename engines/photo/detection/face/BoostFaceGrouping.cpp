/*
 * Binds the shared grouping steps to this engine's records and parameter table. The detector has
 * its raw hits refined for an orientation, then adds the turned faces to the upright ones and
 * filters the joint list last.
 */
#include "photo/detection/face/BoostFaceGrouping.h"

namespace photo {
inline namespace VX_PHOTO_NS {

namespace grouping = engutil::grouping;

bool IsEqualFace(const CvRect& a, const CvRect& b) { return grouping::IsSameFace(a, b); }

int32_t BoostFaceGrouping::m_fnMinNeighbors(BoostOrientation nOrientation,
                                            BoostPose nPose) const {
  return m_params[nOrientation][nPose].nMinNeighbors;
}

void BoostFaceGrouping::FilterOutSmallNeighborRectsFromGroup(
    std::vector<BoostFaceComponent>& kept, const std::vector<BoostFaceComponent>& components,
    BoostOrientation nOrientation) const {
  grouping::FilterOutSmallNeighborRects(
      kept, components, [&](int32_t pose) { return m_fnMinNeighbors(nOrientation, pose); });
}

void BoostFaceGrouping::RefineDetectResult(std::vector<BoostFace>& faces,
                                           BoostOrientation nOrientation) {
  // The minimum is looked up at each call by the group's pose, so it follows what SetParameters
  // last stored.
  const auto minNeighbors = [&](int32_t pose) { return m_fnMinNeighbors(nOrientation, pose); };
  grouping::RefineHits(m_rawFaces, faces, nOrientation, minNeighbors, minNeighbors);
}

void BoostFaceGrouping::CombineRotatedFacesIntoFaces(
    std::vector<BoostFace>& faces, const std::vector<BoostFace>& rotatedFaces) const {
  // Every decision against the upright list as it came in.
  const size_t upright = faces.size();
  // With 2 upright faces, entries 0 and 1 alone are compared. A face found in both turns can thus
  // be added twice; FilterOutNonFaces merges duplicates later.
  for (const BoostFace& r : rotatedFaces)
    if (grouping::FindCoveringFace(faces, upright, r) < 0) faces.push_back(r);
}

void BoostFaceGrouping::FilterOutNonFaces(std::vector<BoostFace>& faces) {
  grouping::FilterNonFaces(faces);
}

}  // namespace VX_PHOTO_NS
}  // namespace photo
