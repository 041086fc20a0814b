// The merge pass as a plain loop: every pair of groups measured again after
// each merge, the first pair of the smallest mean taken. The cluster unit's
// pass keeps its measures between merges; this loop is what it must agree
// with, group for group (the tests), and what it is timed against (the
// benchmark).
#pragma once

#include <cfloat>
#include <cstddef>

#include "face/clustering/FaceClusterUnit.h"

namespace everypair {

inline void DoCluster(face::CFaceClusterUnit& unit, face::FC_FeatureType feature, bool useGroupLimit,
                      face::CFaceClusterUnit::StopRule stopRule, face::CFaceClusterUnit::ValidRule validRule) {
  using face::CFaceGroup;
  if (!unit.m_pEngine) return;
  unit.m_pCurrentMatrix = feature == face::FC_FEATURE_SIFT ? unit.m_pSIFTMatrix.get() : unit.m_pLBPMatrix.get();
  if (!unit.m_pCurrentMatrix) return;
  const bool inFolderStage = unit.m_nThresholdSet == 0;
  const float stop = feature == face::FC_FEATURE_SIFT ? unit.m_SIFTThresholds[3] : unit.m_LBPThresholds[3];
  auto& groups = unit.m_groups;
  while (groups.size() >= 2) {
    float best = FLT_MAX;
    size_t bestI = 0, bestJ = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
      if ((unit.*stopRule)(groups[i])) continue;
      for (size_t j = i + 1; j < groups.size(); ++j) {
        if ((unit.*stopRule)(groups[j])) continue;
        const face::GroupDistSet dist = unit.GroupDistance(groups[i], groups[j]);
        if ((unit.*validRule)(groups[i], groups[j], dist, inFolderStage) && best > dist.avg_dist) {
          best = dist.avg_dist;
          bestI = i;
          bestJ = j;
        }
      }
    }
    if (best > stop || bestI == bestJ) break;
    const bool jLarger = groups[bestJ].FaceCount() > groups[bestI].FaceCount();
    const size_t targetAt = jLarger ? bestJ : bestI, sourceAt = jLarger ? bestI : bestJ;
    CFaceGroup& target = groups[targetAt];
    CFaceGroup& source = groups[sourceAt];
    const int32_t m = unit.m_pEngine->GetGroupMaxFaceCnt();
    bool sourceEmptied = true;
    if (useGroupLimit && m > 0 && source.FaceCount() + target.FaceCount() >= m)
      unit.AppendSelectedFacesToGroup(target, source, sourceEmptied);
    else
      unit.AppendGroup(target, source);
    unit.UpdateDuplicateStatus(target);
    if (sourceEmptied) groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(sourceAt));
  }
}

// `Cluster` with the plain loop in every pass.
inline void Cluster(face::CFaceClusterUnit& unit, face::FC_ClusterType type) {
  using Unit = face::CFaceClusterUnit;
  unit.DetermineUsedThresholdSet(face::FC_FEATURE_LBP);
  const bool groupLimit = unit.m_pEngine && unit.m_pEngine->GetClusterType() == face::FC_LBP_ONLY;
  DoCluster(unit, face::FC_FEATURE_LBP, groupLimit, &Unit::IsStopMerge, &Unit::IsMergeValid);
  if (type == face::FC_LBP_THEN_SIFT) {
    unit.DetermineUsedThresholdSet(face::FC_FEATURE_SIFT);
    DoCluster(unit, face::FC_FEATURE_SIFT, false, &Unit::IsStopMerge, &Unit::IsMergeValid);
  }
  if (unit.m_nThresholdSet == 1 && type == face::FC_LBP_THEN_SIFT) {
    unit.SplitLargeGroups();
    unit.m_nThresholdSet = 2;
    unit.DetermineUsedThresholdSet(face::FC_FEATURE_SIFT);
    DoCluster(unit, face::FC_FEATURE_SIFT, true, &Unit::IsStopMergeForSecondPass, &Unit::IsMergeValidForSecondPass);
  }
  for (face::CFaceGroup& group : unit.m_groups)
    if (group.FaceCount() == 1 && group.group_type != 2) group.group_type = 1;
}

}  // namespace everypair
