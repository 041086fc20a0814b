// The debug operations: one window walked through every stage of the
// upright cascade, and the per-pose lists of scores and thresholds it
// leaves.
#include "engutil/face/BoostFaceDetector.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

int32_t BoostFaceDetector::DetectSampleForDebug(int32_t* poseHits, int32_t& bestLength,
                                                int32_t& bestPose, int32_t x, int32_t y,
                                                double dScale) {
  if (!poseHits) return 0;
  m_debugInfo.clear();
  for (int32_t p = 0; p < kBoostPoseCount; ++p) poseHits[p] = 0;
  bestPose = 0;
  bestLength = 0;
  CascadeClassifierShell& shell = m_pShells[0];
  if (!m_uprightCascade.m_pStages) return 1;  // no cascade: every window a non-face
  if (!shell.AttachCascade(&m_uprightCascade)) return 0;
  shell.Update(m_sum, m_sqsum, m_tiltedSum, dScale);
  shell.EvaluateNoStop(m_debugInfo, x, y);
  shell.DetachCascade();
  for (size_t i = 0; i < m_debugInfo.size(); ++i) {
    const std::vector<StageDebugInfo>& list = m_debugInfo[i];
    int32_t length = static_cast<int32_t>(list.size());
    bool passed = true;
    for (size_t k = 0; k < list.size(); ++k) {
      if (list[k].fThreshold > list[k].fScore) {
        length = static_cast<int32_t>(k) + 1;
        passed = false;
        break;
      }
    }
    // A pose without a chain (a cascade without its exit) is no hit.
    if (passed && !list.empty()) poseHits[i] = 1;
    if (length > bestLength) {
      bestLength = length;
      bestPose = static_cast<int32_t>(i);
    }
  }
  return 1;
}

int32_t BoostFaceDetector::GetCascadeLength(int32_t& length, BoostPose nPose) const {
  if (m_debugInfo.size() != kBoostPoseCount || nPose < 0 || nPose >= kBoostPoseCount) return 0;
  length = static_cast<int32_t>(m_debugInfo[static_cast<size_t>(nPose)].size());
  return length > 0 ? 1 : 0;
}

int32_t BoostFaceDetector::GetPoseDebugInfo(float* pScores, float* pThresholds,
                                            BoostPose nPose) const {
  if (m_debugInfo.size() != kBoostPoseCount || !pScores || !pThresholds || nPose < 0 ||
      nPose >= kBoostPoseCount)
    return 0;
  const std::vector<StageDebugInfo>& list = m_debugInfo[static_cast<size_t>(nPose)];
  for (size_t k = 0; k < list.size(); ++k) {
    pScores[k] = list[k].fScore;
    pThresholds[k] = list[k].fThreshold;
  }
  return 1;
}

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
