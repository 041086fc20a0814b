// Raw window hits into faces: the detector's parameter table handed to the
// shared grouping steps of HitGrouping.h.
#include <algorithm>

#include "engutil/face/BoostFaceDetector.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

bool IsEqualFace(const QvRect& a, const QvRect& b) { return grouping::IsSameFace(a, b); }

void BoostFaceDetector::FilterOutSmallNeighborRectsFromGroup(
    std::vector<BoostFaceComponent>& kept, const std::vector<BoostFaceComponent>& components,
    BoostOrientation nOrientation) const {
  // The minimum is looked up by pose in the row of nOrientation; neither index is checked here, so
  // the orientation must be 0 to 2 and the pose a valid column.
  grouping::FilterOutSmallNeighborRects(
      kept, components, [&](int32_t pose) { return m_params[nOrientation][pose].nMinNeighbors; });
}

void BoostFaceDetector::RefineDetectResult(const std::vector<BoostFace>& rawFaces,
                                           std::vector<BoostFace>& faces,
                                           BoostOrientation nOrientation,
                                           bool bUseMinNeighbors) {
  const auto table = [&](int32_t pose) { return m_params[nOrientation][pose].nMinNeighbors; };
  // Only this second lookup obeys bUseMinNeighbors: with a setting of 3 and the flag false, tested
  // gives 0 while table still gives 3.
  const auto tested = [&](int32_t pose) { return bUseMinNeighbors ? table(pose) : 0; };
  grouping::RefineHits(rawFaces, faces, nOrientation, table, tested);
}

void BoostFaceDetector::RefineDetectResultDebugMode(const std::vector<BoostFace>& rawFaces,
                                                    std::vector<BoostFace>& faces,
                                                    BoostOrientation nOrientation) const {
  // m_params is not consulted, so the configured minimums have no effect on this grouping.
  grouping::GroupHitsUnfiltered(rawFaces, faces, nOrientation);
}

void BoostFaceDetector::FilterOutNonFaces(std::vector<BoostFace>& faces) {
  grouping::FilterNonFaces(faces);
}

void BoostFaceDetector::SelectSingleFace(std::vector<BoostFace>& faces) {
  // An empty list must leave here, since faces[best] below needs an element.
  if (faces.size() < 2) return;
  size_t best = 0;
  // The strict comparison keeps the earliest of equals: areas 400, 900, 900 select index 1.
  for (size_t i = 1; i < faces.size(); ++i)
    if (grouping::Area(faces[i].rect) > grouping::Area(faces[best].rect)) best = i;
  // Copied out first because clear() destroys the element, its combinedFaces included.
  BoostFace largest = faces[best];
  faces.clear();
  faces.push_back(std::move(largest));
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
