// Raw eye hits into eyes: the eye detector's parameter table handed to the
// shared grouping steps of engutil/face/HitGrouping.h. Their priority
// merging ranks poses by the face detector's table, which holds the same
// values as g_eye_pose_priority; with the built-in cascade every hit has
// pose 0, so it never merges.
#include "faceswap/models/detector/BoostEyeDetector.h"

namespace yoska {

namespace grouping = engutil::grouping;

void BoostEyeDetector::FilterOutSmallNeighborRectsFromGroup(
    std::vector<BoostEyeComponent>& kept, const std::vector<BoostEyeComponent>& components,
    BoostOrientation nOrientation) const {
  grouping::FilterOutSmallNeighborRects(
      kept, components, [&](int32_t pose) { return m_params[nOrientation][pose].nMinNeighbors; });
}

void BoostEyeDetector::RefineDetectResult(std::vector<BoostEye>& eyes,
                                          BoostOrientation nOrientation) {
  const auto table = [&](int32_t pose) { return m_params[nOrientation][pose].nMinNeighbors; };
  grouping::RefineHits(m_candidates, eyes, nOrientation, table, table);
}

void BoostEyeDetector::CombineRotatedFacesIntoFaces(std::vector<BoostEye>& eyes,
                                                    const std::vector<BoostEye>& rotated) const {
  const size_t upright = eyes.size();
  for (const BoostEye& r : rotated)
    if (grouping::FindCoveringFace(eyes, upright, r) < 0) eyes.push_back(r);
}

void BoostEyeDetector::FilterOutNonFaces(std::vector<BoostEye>& eyes) {
  grouping::FilterNonFaces(eyes);
}

}  // namespace yoska
