// One clustering run over one batch of faces: its distance matrices, the
// merge thresholds the merge strength shifts and each group's tolerance
// interpolates, the distances between groups, the agglomerative merge
// passes with their validity and stop rules, the partial merge into a full
// group, the split of large groups, the duplicate status, the bundles of
// unimportant faces, the group variance, the tolerances, and the writers of
// temporary and final groups.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "face/base/FaceEngineBase.h"
#include "face/clustering/FaceClusterRecords.h"
#include "face/clustering/FaceRecogShare.h"

namespace face {
inline namespace VX_FACE_NS {

// Rows: 0 in-folder stage, 1 final stage, 2 the final stage's second SIFT
// pass. Columns: [0] single faces, [1] closest pair, [2] farthest pair,
// [3] stop.
extern const float lbp_threshold_set[3][4];
extern const float sift_threshold_set[3][4];
// Per step of merge strength away from 5; rows LBP, SIFT.
extern const float threshold_modify_degree[2][4];
// The thresholds for tolerance 0; rows LBP, SIFT (column [3] unused).
extern const float base_threshold_set[2][4];

class CFaceClusterUnit {
 public:
  using StopRule = bool (CFaceClusterUnit::*)(const CFaceGroup& group) const;
  using ValidRule = bool (CFaceClusterUnit::*)(const CFaceGroup& a, const CFaceGroup& b, const GroupDistSet& dist,
                                               bool inFolderStage) const;

  // Consecutive faces of a duplicate group average at most this LBP distance.
  static constexpr float kDuplicateDistance = 300.0f;
  // The second SIFT pass leaves groups of this many faces alone.
  static constexpr int32_t kSecondPassFaceLimit = 8;
  // Unimportant faces are packed into groups of at most this many.
  static constexpr int32_t kUnimportantBundle = 10;

  CFaceClusterUnit(CFaceEngineBase* engine, int32_t mergeStrength, int32_t clusterMode);
  ~CFaceClusterUnit();
  CFaceClusterUnit(const CFaceClusterUnit&) = delete;
  CFaceClusterUnit& operator=(const CFaceClusterUnit&) = delete;

  // n x n matrices for the n faces (SIFT only when asked), diagonal 0: 0,
  // or 2 (no matrix left) when the memory cannot be had.
  int32_t AllocMemory(bool lbp, bool sift);
  // Deletes both matrices and, as asked, every face's LBP object
  // (detached from the shared buffer) and SIFT object.
  void FreeMemory(bool lbp, bool sift);
  void CalculateFaceDistances();
  void DoCalculateFaceDistances();

  void DetermineUsedThresholdSet(FC_FeatureType feature);
  // Threshold k (0 ... 2) of the feature in use for a pair whose smaller
  // tolerance is t.
  float PairThreshold(FC_FeatureType feature, int32_t k, float t) const;
  GroupDistSet GroupDistance(const CFaceGroup& a, const CFaceGroup& b) const;
  GroupDistSet GroupDistanceLBP(const CFaceGroup& a, const CFaceGroup& b) const;

  void InitCluster();
  void Cluster(FC_ClusterType type);
  void ClusterByLBP();
  void ClusterBySIFT();
  void DoCluster(FC_FeatureType feature, bool useGroupLimit, StopRule stopRule, ValidRule validRule);

  bool IsStopMerge(const CFaceGroup& group) const;
  bool IsStopMergeForSecondPass(const CFaceGroup& group) const;
  bool IsMergeValid(const CFaceGroup& a, const CFaceGroup& b, const GroupDistSet& dist, bool inFolderStage) const;
  bool IsMergeValidForSecondPass(const CFaceGroup& a, const CFaceGroup& b, const GroupDistSet& dist,
                                 bool inFolderStage) const;
  void AppendGroup(CFaceGroup& target, const CFaceGroup& source);

  // Large groups, duplicates, unimportant faces and writing.
  void AppendSelectedFacesToGroup(CFaceGroup& target, CFaceGroup& source, bool& sourceEmptied);
  void UpdateDuplicateStatus(CFaceGroup& group);
  void SplitLargeGroups();
  void ArrangeUnimportantFace();
  void ComputeGroupVariance();
  // 0, or 1 when a statement failed (everything rolled back).
  int32_t WriteTempGroups();
  int32_t WriteGroups();

  // Tolerances.
  void SetToleranceInFolder(int32_t photoCount);
  void SetToleranceCrossFolder();
  // The share of face pairs whose LBP distance lies below 7150.
  float CloseShare() const;

  CFaceEngineBase* m_pEngine;
  std::unique_ptr<CBottomTriangleMatrix<float>> m_pLBPMatrix;
  std::unique_ptr<CBottomTriangleMatrix<float>> m_pSIFTMatrix;
  CBottomTriangleMatrix<float>* m_pCurrentMatrix = nullptr;
  std::vector<CFaceData> m_faces;
  std::vector<CFaceGroup> m_groups;
  int32_t m_nThresholdSet = 0;
  float m_LBPThresholds[4] = {0, 0, 0, 0};
  float m_SIFTThresholds[4] = {0, 0, 0, 0};
  int32_t m_nFeatureInUse = FC_FEATURE_LBP;
  int32_t m_nMergeStrength;
  int32_t m_nClusterMode;
  CFaceDistanceCalculator m_calculator;

 private:
  // The smallest and largest distance of a matrix over the measured faces
  // of two groups (the first face of a duplicate group); false (both
  // FLT_MAX) for an empty group or two faces of one photo.
  bool MeasurePairs(const CBottomTriangleMatrix<float>& matrix, const CFaceGroup& a, const CFaceGroup& b,
                    GroupDistSet& dist) const;
  // The merge pass's key of two groups: the mean distance of a pair the
  // rules let merge, FLT_MAX for any other.
  float MergeKey(const CFaceGroup& a, const CFaceGroup& b, StopRule stopRule, ValidRule validRule,
                 bool inFolderStage) const;
  // The mean LBP distance of consecutive faces; false for one face or none.
  bool ConsecutiveMean(const CFaceGroup& group, float& mean) const;
  int32_t GroupMaxFaceCnt() const { return m_pEngine ? m_pEngine->GetGroupMaxFaceCnt() : 0; }
  // Writes every group in one transaction: its row by `insert`, whose
  // values `bindGroup` binds, then its faces' rows by `update` (?1 the
  // group's new id, ?2 the face's place, ?3 its id); each statement is
  // prepared once.
  template <typename BindGroup>
  int32_t WriteInTransaction(const char* insert, const char* update, BindGroup bindGroup);
};

}  // namespace VX_FACE_NS
}  // namespace face
