// The cinemagraph's alignment of every frame to the base frame: the burst
// shot's matching (task kind 5) and pair verification with its similarity
// fallback, with the hypotheses scored as task kind 6. There is no subject
// to leave out (the run's subject rectangle is empty), so every match takes
// part.
//
// Threads. The alignment runs on the stage worker and fans out to the
// matching workers for the matching and, once or twice per pair, for the
// scoring; each worker writes only its own parameter record, which the
// caller reads after every worker has completed.
#include "panorama/engine/PanoramaProcess.h"

namespace panorama {

bool PanoramaProcess::CGImageAlignment() {
  if (!HasEveryFrameRecord()) return false;
  m_vecExcludedFrameIds.clear();
  return AlignFramesToBase(kCinemaGraphSteps);
}

bool PanoramaProcess::CGImageVerification(ImageMatchingInfo* pair, int mode, int& /*unused*/, float& residualX,
                                          float& residualY) {
  return VerifyPairMotion(pair, mode, residualX, residualY, &PanoramaProcess::CGGetMotion);
}

bool PanoramaProcess::CGGetMotion(ImageMatchingInfo* pair, const std::vector<FeatureMatchInfo*>& candidates,
                                  float loose, float tight, std::vector<FeatureMatchInfo*>& inliers, int& looseCount,
                                  std::vector<int>& positions, float* homography, int mode, int unused) {
  return GetMotion(pair, candidates, loose, tight, inliers, looseCount, positions, homography, mode, unused,
                   TASK_CG_PICK_INLIERS);
}

void PanoramaProcess::CGPickInliers(const std::vector<FeatureMatchInfo*>& candidates,
                                    const std::vector<Homography>& hypotheses, int n, float loose, float tight,
                                    std::vector<FeatureMatchInfo*>& inliers, std::vector<int>& positions,
                                    float* homography, int& looseCount, int flag, bool& retry) {
  PickInliers(candidates, hypotheses, n, loose, tight, inliers, positions, homography, looseCount, flag, retry,
              TASK_CG_PICK_INLIERS);
}

void PanoramaProcess::CGPickInliers_Thread(CGPickInliersThreadParameter* param, int worker) {
  // The engine's scoring share is the cinemagraph's: a contiguous slice of
  // nCount / workers hypotheses from nFirst, the last worker to the pass's
  // end, a strictly longer inlier list replacing the worker's best.
  PickInliers_Thread(param, worker);
}

void PanoramaProcess::CGPickInliersTask(PanoramaProcess& engine, void* param, int32_t worker) {
  engine.CGPickInliers_Thread(static_cast<CGPickInliersThreadParameter*>(param), worker);
}

}  // namespace panorama
