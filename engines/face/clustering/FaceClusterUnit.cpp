#include "face/clustering/FaceClusterUnit.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <vector>

namespace face {
inline namespace VX_FACE_NS {

const float lbp_threshold_set[3][4] = {
    {7605.0f, 7385.0f, 8320.0f, 8150.0f},
    {7675.0f, 7385.0f, 8320.0f, 8150.0f},
    {7875.0f, 7550.0f, 8340.0f, 8150.0f},
};
const float sift_threshold_set[3][4] = {
    {12.95f, 9.0f, 26.85f, 25.0f},
    {12.95f, 9.0f, 26.85f, 25.0f},
    {14.55f, 9.95f, 29.45f, 25.0f},
};
const float threshold_modify_degree[2][4] = {
    {30.0f, 20.0f, 40.0f, 30.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
};
const float base_threshold_set[2][4] = {
    {7420.0f, 7045.0f, 8150.0f, 7700.0f},
    {10.4f, 8.55f, 26.85f, 25.0f},
};

namespace cluster_detail {

// Gaps a merge may bridge: the in-folder stage and the final stage.
constexpr int32_t kInFolderTimeGap = 372;

int32_t MeasuredFaces(const CFaceGroup& g) { return g.is_duplicate ? 1 : g.FaceCount(); }

bool TimeRuleHolds(const CFaceGroup& a, const CFaceGroup& b, bool inFolderStage) {
  const int32_t gap = TimeDistance(a.min_time, a.max_time, b.min_time, b.max_time);
  return gap <= (inFolderStage ? kInFolderTimeGap : kCloseTimeGap);
}

}  // namespace cluster_detail

CFaceClusterUnit::CFaceClusterUnit(CFaceEngineBase* engine, int32_t mergeStrength, int32_t clusterMode)
    : m_pEngine(engine), m_nMergeStrength(mergeStrength), m_nClusterMode(clusterMode) {}

CFaceClusterUnit::~CFaceClusterUnit() = default;

int32_t CFaceClusterUnit::AllocMemory(bool lbp, bool sift) {
  m_pLBPMatrix.reset();
  m_pSIFTMatrix.reset();
  const size_t n = m_faces.size();
  const auto make = [n](std::unique_ptr<CBottomTriangleMatrix<float>>& matrix) {
    matrix.reset(new (std::nothrow) CBottomTriangleMatrix<float>);
    // The matrix counts its rows in 32 bits: a larger batch would wrap.
    if (!matrix || n > UINT32_MAX || !matrix->Allocate(static_cast<uint32_t>(n))) return false;
    matrix->m_diagonal = 0.0f;
    return true;
  };
  if ((lbp && !make(m_pLBPMatrix)) || (sift && !make(m_pSIFTMatrix))) {
    m_pLBPMatrix.reset();
    m_pSIFTMatrix.reset();
    return 2;
  }
  return 0;
}

void CFaceClusterUnit::FreeMemory(bool lbp, bool sift) {
  m_pLBPMatrix.reset();
  m_pSIFTMatrix.reset();
  m_pCurrentMatrix = nullptr;
  for (CFaceData& face : m_faces) {
    if (lbp) face.DetachLBPBuffer();
    if (sift) face.FreeSIFTVector();
  }
}

void CFaceClusterUnit::CalculateFaceDistances() {
  // Without the engine there is no thread count or priority to read
  // through; no distance is computed.
  if (!m_pEngine) return;
  const int32_t threads = m_pEngine->GetCPUCount();
  int32_t priority = 0;
  m_pEngine->GetAnalyzePriority(priority);
  m_calculator.Clear();
  m_calculator.Setup(m_pLBPMatrix.get(), m_pSIFTMatrix.get(), threads, priority);
  for (const CFaceData& face : m_faces) {
    if (m_pLBPMatrix) m_calculator.m_lbpList.push_back(face.lbp);
    if (m_pSIFTMatrix) m_calculator.m_siftList.push_back(face.sift);
  }
  DoCalculateFaceDistances();
}

void CFaceClusterUnit::DoCalculateFaceDistances() {
  if (m_pLBPMatrix) m_calculator.CalcDist();
  if (m_pSIFTMatrix) m_calculator.CalcSIFTDist();
}

void CFaceClusterUnit::DetermineUsedThresholdSet(FC_FeatureType feature) {
  m_nFeatureInUse = feature;
  // The tables have three rows; a set index outside them would be read
  // past their end.
  const int32_t r = m_nThresholdSet < 0 ? 0 : (m_nThresholdSet > 2 ? 2 : m_nThresholdSet);
  const float s = static_cast<float>(m_nMergeStrength - 5);
  for (int k = 0; k < 4; ++k) {
    m_LBPThresholds[k] = lbp_threshold_set[r][k] + s * threshold_modify_degree[FC_FEATURE_LBP][k];
    m_SIFTThresholds[k] = sift_threshold_set[r][k] + s * threshold_modify_degree[FC_FEATURE_SIFT][k];
  }
}

float CFaceClusterUnit::PairThreshold(FC_FeatureType feature, int32_t k, float t) const {
  const float thr = feature == FC_FEATURE_SIFT ? m_SIFTThresholds[k] : m_LBPThresholds[k];
  if (t >= 1.0f) return thr;
  const float base = base_threshold_set[feature == FC_FEATURE_SIFT ? 1 : 0][k];
  return base + t * (thr - base);
}

bool CFaceClusterUnit::MeasurePairs(const CBottomTriangleMatrix<float>& matrix, const CFaceGroup& a,
                                    const CFaceGroup& b, GroupDistSet& dist) const {
  dist = GroupDistSet{};
  if (a.face_indices.empty() || b.face_indices.empty()) return false;
  const int32_t nA = cluster_detail::MeasuredFaces(a), nB = cluster_detail::MeasuredFaces(b);
  float largest = -FLT_MAX, smallest = FLT_MAX, sum = 0.0f;
  for (int32_t p = 0; p < nA; ++p) {
    const int32_t fa = a.face_indices[p];
    for (int32_t q = 0; q < nB; ++q) {
      const int32_t fb = b.face_indices[q];
      if (m_faces[fa].photo_id == m_faces[fb].photo_id) {
        dist = GroupDistSet{};
        return false;
      }
      const float d = matrix.Get(static_cast<uint32_t>(fa), static_cast<uint32_t>(fb));
      if (d > largest) largest = d;
      if (d < smallest) smallest = d;
      sum += d;
    }
  }
  dist.max_dist = largest;
  dist.min_dist = smallest;
  dist.avg_dist = sum / static_cast<float>(nA * nB);
  return true;
}

GroupDistSet CFaceClusterUnit::GroupDistance(const CFaceGroup& a, const CFaceGroup& b) const {
  GroupDistSet dist;
  // No matrix is no distance (FLT_MAX), not a read through null.
  if (m_pCurrentMatrix) MeasurePairs(*m_pCurrentMatrix, a, b, dist);
  return dist;
}

GroupDistSet CFaceClusterUnit::GroupDistanceLBP(const CFaceGroup& a, const CFaceGroup& b) const {
  GroupDistSet dist;
  // No matrix is no distance (FLT_MAX), not a read through null.
  if (m_pLBPMatrix) MeasurePairs(*m_pLBPMatrix, a, b, dist);
  return dist;
}

bool CFaceClusterUnit::IsStopMerge(const CFaceGroup& group) const { return group.stop_merge; }

bool CFaceClusterUnit::IsStopMergeForSecondPass(const CFaceGroup& group) const {
  return group.stop_merge || group.FaceCount() >= kSecondPassFaceLimit;
}

bool CFaceClusterUnit::IsMergeValid(const CFaceGroup& a, const CFaceGroup& b, const GroupDistSet& dist,
                                    bool inFolderStage) const {
  if (!cluster_detail::TimeRuleHolds(a, b, inFolderStage)) return false;
  const FC_FeatureType feature = static_cast<FC_FeatureType>(m_nFeatureInUse);
  const float t = a.group_tolerance < b.group_tolerance ? a.group_tolerance : b.group_tolerance;
  const bool singleA = a.FaceCount() == 1 || a.is_duplicate, singleB = b.FaceCount() == 1 || b.is_duplicate;
  if (singleA && singleB) return dist.min_dist < PairThreshold(feature, 0, t);
  return dist.min_dist < PairThreshold(feature, 1, t) && dist.max_dist < PairThreshold(feature, 2, t);
}

bool CFaceClusterUnit::IsMergeValidForSecondPass(const CFaceGroup& a, const CFaceGroup& b, const GroupDistSet& dist,
                                                 bool inFolderStage) const {
  const bool single = cluster_detail::MeasuredFaces(a) == 1 && cluster_detail::MeasuredFaces(b) == 1;
  if (!cluster_detail::TimeRuleHolds(a, b, inFolderStage)) return false;
  const float t = a.group_tolerance < b.group_tolerance ? a.group_tolerance : b.group_tolerance;
  const auto passes = [&](FC_FeatureType feature, float smallest, float largest) {
    if (single) return smallest < PairThreshold(feature, 0, t);
    return smallest < PairThreshold(feature, 1, t) && largest < PairThreshold(feature, 2, t);
  };
  if (passes(FC_FEATURE_SIFT, dist.min_dist, dist.max_dist)) return true;
  const GroupDistSet lbp = GroupDistanceLBP(a, b);
  return passes(FC_FEATURE_LBP, lbp.min_dist, lbp.max_dist);
}

void CFaceClusterUnit::AppendGroup(CFaceGroup& target, const CFaceGroup& source) {
  for (const int32_t index : source.face_indices) target.AddFace(index, m_faces[index], true);
}

float CFaceClusterUnit::MergeKey(const CFaceGroup& a, const CFaceGroup& b, StopRule stopRule, ValidRule validRule,
                                 bool inFolderStage) const {
  if ((this->*stopRule)(a) || (this->*stopRule)(b)) return FLT_MAX;
  const GroupDistSet dist = GroupDistance(a, b);
  return (this->*validRule)(a, b, dist, inFolderStage) ? dist.avg_dist : FLT_MAX;
}

// Each pass keeps the merge key of every pair of groups (the pair's mean
// distance when it may merge, FLT_MAX when not: a key is picked only below
// the best so far, which starts at FLT_MAX) and each group's best partner
// behind it. A merge changes the target and, after a partial merge, the
// source, and nothing else: only their pairs are measured again, and only
// the rows whose best partner was one of them are scanned again. The pair
// picked is the one the scan of every pair in list order picks: the
// smallest key, the earlier pair on a tie. A group is named by its first
// place; a merge only removes groups, so names rise with places.
void CFaceClusterUnit::DoCluster(FC_FeatureType feature, bool useGroupLimit, StopRule stopRule, ValidRule validRule) {
  // A pass without the engine (its group limit) or without the pass's
  // matrix would read through null; it merges nothing.
  if (!m_pEngine) return;
  m_pCurrentMatrix = feature == FC_FEATURE_SIFT ? m_pSIFTMatrix.get() : m_pLBPMatrix.get();
  if (!m_pCurrentMatrix) return;
  const bool inFolderStage = m_nThresholdSet == 0;
  const float stop = feature == FC_FEATURE_SIFT ? m_SIFTThresholds[3] : m_LBPThresholds[3];
  // The key matrix names groups in 32 bits: more would wrap.
  if (m_groups.size() < 2 || m_groups.size() > UINT32_MAX) return;
  const uint32_t n = static_cast<uint32_t>(m_groups.size());
  std::vector<uint32_t> names(n);
  for (uint32_t k = 0; k < n; ++k) names[k] = k;
  // Without the memory for the keys every key is measured when asked for.
  CBottomTriangleMatrix<float> keys;
  const bool keep = keys.Allocate(n);
  const auto measure = [&](size_t i, size_t j) {
    return MergeKey(m_groups[i], m_groups[j], stopRule, validRule, inFolderStage);
  };
  // The key of the groups at places i < j.
  const auto key = [&](size_t i, size_t j) { return keep ? keys.Get(names[i], names[j]) : measure(i, j); };
  const auto remeasure = [&](size_t i, size_t j) {
    if (keep) keys.Set(names[i], names[j], measure(i < j ? i : j, i < j ? j : i));
  };
  std::vector<float> rowKey(n, FLT_MAX);
  std::vector<uint32_t> rowPartner(n);
  const auto scanRow = [&](size_t i) {
    float best = FLT_MAX;
    uint32_t partner = names[i];
    for (size_t j = i + 1; j < names.size(); ++j) {
      const float k = key(i, j);
      if (best > k) best = k, partner = names[j];
    }
    rowKey[names[i]] = best;
    rowPartner[names[i]] = partner;
  };
  const auto placeOf = [&](uint32_t name) {
    return static_cast<size_t>(std::lower_bound(names.begin(), names.end(), name) - names.begin());
  };
  if (keep)
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) keys.Set(names[i], names[j], measure(i, j));
  for (size_t i = 0; i < n; ++i) scanRow(i);

  while (m_groups.size() >= 2) {
    float best = FLT_MAX;
    size_t bestI = 0, bestJ = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (best > rowKey[names[i]]) {
        best = rowKey[names[i]];
        bestI = i;
        bestJ = placeOf(rowPartner[names[i]]);
      }
    }
    // A row with no partner names its own group; a group is never merged
    // into itself.
    if (best > stop || bestI == bestJ) break;
    const bool jLarger = m_groups[bestJ].FaceCount() > m_groups[bestI].FaceCount();
    const size_t targetAt = jLarger ? bestJ : bestI, sourceAt = jLarger ? bestI : bestJ;
    CFaceGroup& target = m_groups[targetAt];
    CFaceGroup& source = m_groups[sourceAt];
    const int32_t m = m_pEngine->GetGroupMaxFaceCnt();
    bool sourceEmptied = true;
    if (useGroupLimit && m > 0 && source.FaceCount() + target.FaceCount() >= m)
      AppendSelectedFacesToGroup(target, source, sourceEmptied);
    else
      AppendGroup(target, source);
    UpdateDuplicateStatus(target);
    const uint32_t targetName = names[targetAt], sourceName = names[sourceAt];
    if (sourceEmptied) {
      m_groups.erase(m_groups.begin() + static_cast<std::ptrdiff_t>(sourceAt));
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(sourceAt));
    }
    // The changed groups' places, and their pairs measured again.
    size_t changed[2] = {placeOf(targetName), 0};
    const size_t nChanged = sourceEmptied ? 1 : 2;
    if (!sourceEmptied) changed[1] = placeOf(sourceName);
    for (size_t c = 0; c < nChanged; ++c)
      for (size_t x = 0; x < names.size(); ++x)
        if (x != changed[c] && (c == 0 || x != changed[0])) remeasure(x, changed[c]);
    for (size_t i = 0; i < names.size(); ++i) {
      const uint32_t name = names[i];
      if (name == targetName || name == sourceName || rowPartner[name] == targetName ||
          rowPartner[name] == sourceName) {
        scanRow(i);
        continue;
      }
      // The row's other keys stand: a changed pair behind it takes the row
      // when its key is smaller, or equal and its group earlier.
      for (size_t c = 0; c < nChanged; ++c) {
        if (changed[c] <= i) continue;
        const float k = key(i, changed[c]);
        const uint32_t other = names[changed[c]];
        if (rowKey[name] > k || (rowKey[name] == k && rowKey[name] < FLT_MAX && other < rowPartner[name])) {
          rowKey[name] = k;
          rowPartner[name] = other;
        }
      }
    }
  }
}

void CFaceClusterUnit::InitCluster() {
  for (size_t i = 0; i < m_faces.size(); ++i) {
    CFaceGroup group;
    group.group_pose = m_faces[i].pose_band;
    group.AddFace(static_cast<int32_t>(i), m_faces[i], true);
    if (m_faces[i].importance == 0) {
      group.group_type = 2;
      group.stop_merge = true;
    }
    m_groups.push_back(std::move(group));
  }
}

void CFaceClusterUnit::ClusterByLBP() {
  DetermineUsedThresholdSet(FC_FEATURE_LBP);
  // (Without the engine there is no setting to read, and the pass does
  // nothing.)
  const bool groupLimit = m_pEngine && m_pEngine->GetClusterType() == FC_LBP_ONLY;
  DoCluster(FC_FEATURE_LBP, groupLimit, &CFaceClusterUnit::IsStopMerge, &CFaceClusterUnit::IsMergeValid);
}

void CFaceClusterUnit::ClusterBySIFT() {
  DetermineUsedThresholdSet(FC_FEATURE_SIFT);
  DoCluster(FC_FEATURE_SIFT, false, &CFaceClusterUnit::IsStopMerge, &CFaceClusterUnit::IsMergeValid);
}

void CFaceClusterUnit::Cluster(FC_ClusterType type) {
  ClusterByLBP();
  if (type == FC_LBP_THEN_SIFT) ClusterBySIFT();
  if (m_nThresholdSet == 1 && type == FC_LBP_THEN_SIFT) {
    SplitLargeGroups();
    m_nThresholdSet = 2;
    DetermineUsedThresholdSet(FC_FEATURE_SIFT);
    DoCluster(FC_FEATURE_SIFT, true, &CFaceClusterUnit::IsStopMergeForSecondPass,
              &CFaceClusterUnit::IsMergeValidForSecondPass);
  }
  for (CFaceGroup& group : m_groups)
    if (group.FaceCount() == 1 && group.group_type != 2) group.group_type = 1;
}

}  // namespace VX_FACE_NS
}  // namespace face
