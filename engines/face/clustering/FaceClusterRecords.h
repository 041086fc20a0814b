// The records both clustering stages share: one face of a batch
// (CFaceData), one cluster of faces (CFaceGroup), a run of groups of one
// pose band that lie close together in time (CTimeGroupSet), the three
// distances between two groups (GroupDistSet), and the gap between two
// time ranges (TimeDistance). Times are the database's day numbers
// (year x 373 + month x 31 + day - 32).
#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>
#include <vector>

#include "face/base/CppSQLite3.h"
#include "face/clustering/FaceRecogShare.h"
#include "face/features/FaceSIFT.h"
#include "face/features/LBP.h"

namespace face {
inline namespace VX_FACE_NS {

enum FC_FeatureType : int32_t { FC_FEATURE_LBP = 0, FC_FEATURE_SIFT = 1 };
enum FC_ClusterType : int32_t { FC_LBP_ONLY = 0, FC_LBP_THEN_SIFT = 1 };

// Two groups are close in time when their ranges lie at most this far apart.
inline constexpr int32_t kCloseTimeGap = 5;

// The gap between the closed ranges [startA, endA] and [startB, endB]; 0
// when they overlap or touch.
int32_t TimeDistance(int32_t startA, int32_t endA, int32_t startB, int32_t endB);

// One face of a batch. A plain record copied by value: copies share the
// feature objects, which the holder of the face list frees explicitly.
class CFaceData {
 public:
  CFaceData() = default;

  // A new LBP object sized 96 x 96 with a buffer of its own (any old one
  // deleted); std::bad_alloc when the memory cannot be had.
  void AllocLBPBuffer();
  void FreeLBPBuffer();
  // A new LBP object sized 96 x 96 over `buffer` (36 864 bytes it does not
  // own); any old one deleted.
  void AttachLBPBuffer(uint8_t* buffer);
  // Forgets the outside buffer and deletes the object.
  void DetachLBPBuffer();
  FaceSIFT* AllocSIFTVector();
  void FreeSIFTVector();
  // Reads the current row: ids, time, neighbour count, importance and the
  // LBP blob; with withSift also the descriptor count and the SIFT blob.
  // The LBP object (and with withSift the SIFT object) must exist.
  void Load(CppSQLite3Query& query, bool withSift);

  int32_t photo_id = 0;
  int32_t face_id = 0;
  int32_t photo_time = 0;
  int32_t face_neighbor = 0;
  int32_t importance = 0;
  int32_t pose_band = 0;
  float tolerance = 1.0f;
  float similarity_ratio = 0.0f;
  CLBP* lbp = nullptr;
  int32_t num_SIFT_features = 0;
  FaceSIFT* sift = nullptr;
};

// One cluster; copies own their lists.
class CFaceGroup {
 public:
  CFaceGroup() = default;

  // Reads a temporary group's header from the current row; the lists,
  // stop_merge and group_variance are not touched.
  void Load(CppSQLite3Query& query);
  // The join of one face: the time range (with updateTime), both lists,
  // and the smallest tolerance and similarity ratio.
  void AddFace(int32_t index, const CFaceData& face, bool updateTime);
  int32_t FaceCount() const { return static_cast<int32_t>(face_indices.size()); }

  int32_t id = -1;
  int32_t group_type = 0;
  int32_t group_pose = 0;
  int32_t min_time = INT_MAX;
  int32_t max_time = 0;
  float group_variance = 0.0f;
  float group_tolerance = 1.0f;
  float similarity_ratio = 1.0f;
  bool stop_merge = false;
  bool is_duplicate = true;
  std::vector<int32_t> face_indices;
  std::vector<int32_t> face_ids;
};

// Groups of one pose band close together in time, in insertion order.
class CTimeGroupSet {
 public:
  CTimeGroupSet() = default;
  explicit CTimeGroupSet(const CFaceGroup& group);

  bool IsClose(const CFaceGroup& group) const;
  bool IsClose(const CTimeGroupSet& other) const;
  // True when a boundary of `group` lies within 5 of a boundary of one of
  // the set's groups (the last group looked at first).
  bool IsCloseInBoundary(const CFaceGroup& group) const;
  void AddGroup(const CFaceGroup& group);
  void AddGroupSet(const CTimeGroupSet& other);

  std::vector<CFaceGroup> groups;
  int32_t min_time = INT_MAX;
  int32_t max_time = 0;
  int32_t group_pose = 0;
};

// The distances between two groups over their face pairs; all FLT_MAX
// when the groups may not be compared.
struct GroupDistSet {
  float max_dist = FLT_MAX;
  float min_dist = FLT_MAX;
  float avg_dist = FLT_MAX;
};

}  // namespace VX_FACE_NS
}  // namespace face
