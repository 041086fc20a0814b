/*
 * Manages the feature objects of faces, loads faces and groups from database rows, and maintains
 * the time ranges that closeness tests work on. A face's feature object has to exist before its
 * row is loaded, or its blob is skipped. Faces join a group through AddFace, which can widen the
 * range and lower the tolerance; groups join a time set, whose range widens likewise. IsClose then
 * measures those ranges with TimeDistance.
 */
#include "face/clustering/FaceClusterRecords.h"

#include <algorithm>
#include <cstdlib>

namespace face {
inline namespace VX_FACE_NS {

// Touching ranges fall through to the last return: [3, 7] and [7, 9] give 0, while [10, 20] and
// [25, 30] give 25 - 20 = 5. A range still empty (INT_MAX to 0) is far from [5, 5]: INT_MAX - 5.
int32_t TimeDistance(int32_t startA, int32_t endA, int32_t startB, int32_t endB) {
  if (std::max(startA, startB) < std::min(endA, endB)) return 0;
  // 64-bit differences: day numbers near the int range's ends still give a
  // gap that compares right (clamped to the int range).
  const auto clampGap = [](int64_t gap) { return static_cast<int32_t>(std::min<int64_t>(gap, INT_MAX)); };
  if (endB < startA) return clampGap(static_cast<int64_t>(startA) - endB);
  if (endA < startB) return clampGap(static_cast<int64_t>(startB) - endA);
  return 0;
}

// ---- CFaceData ----

void CFaceData::AllocLBPBuffer() {
  delete lbp;
  // Cleared before the allocations below, so a throw leaves null here and not a deleted address.
  lbp = nullptr;
  CLBP* fresh = new CLBP;
  fresh->SetSize(96, 96);
  try {
    fresh->AllocBuffer();
  } catch (...) {
    delete fresh;
    throw;
  }
  lbp = fresh;
}

// For an object that owns its buffer; one set by AttachLBPBuffer goes through DetachLBPBuffer
// instead.
void CFaceData::FreeLBPBuffer() {
  if (!lbp) return;
  lbp->FreeBuffer();
  delete lbp;
  lbp = nullptr;
}

void CFaceData::AttachLBPBuffer(uint8_t* buffer) {
  delete lbp;
  lbp = new CLBP;
  lbp->SetSize(96, 96);
  lbp->histogram = buffer;
}

void CFaceData::DetachLBPBuffer() {
  if (!lbp) return;
  // The outside buffer is unhooked first, so that deleting the object cannot reach memory it does
  // not own.
  lbp->histogram = nullptr;
  delete lbp;
  lbp = nullptr;
}

FaceSIFT* CFaceData::AllocSIFTVector() {
  delete sift;
  sift = nullptr;
  sift = new FaceSIFT;
  return sift;
}

void CFaceData::FreeSIFTVector() {
  delete sift;
  sift = nullptr;
}

void CFaceData::Load(CppSQLite3Query& query, bool withSift) {
  face_id = query.getIntField("face_id");
  photo_id = query.getIntField("photo_id");
  photo_time = query.getIntField("photo_time");
  face_neighbor = query.getIntField("face_neighbor");
  importance = query.getIntField("importance");
  int length = 0;
  // A face without its feature object, or a NULL blob column (no bytes),
  // would otherwise be decoded through null; the feature stays as it was,
  // as an empty blob leaves it.
  const unsigned char* text = query.getBlobField("face_lbp", length);
  if (lbp && text) lbp->LoadFromBlobField(text, length);
  if (withSift) {
    num_SIFT_features = query.getIntField("num_SIFT_features");
    text = query.getBlobField("face_SIFT", length);
    if (sift && text) sift->LoadFromBlobField(text, length, num_SIFT_features);
  }
}

// ---- CFaceGroup ----

void CFaceGroup::Load(CppSQLite3Query& query) {
  id = query.getIntField("id");
  group_type = query.getIntField("group_type");
  group_pose = query.getIntField("group_pose");
  min_time = query.getIntField("min_time");
  max_time = query.getIntField("max_time");
  group_tolerance = static_cast<float>(query.getFloatField("group_tolerance"));
  similarity_ratio = static_cast<float>(query.getFloatField("similarity_ratio"));
  is_duplicate = query.getIntField("is_duplicate") > 0;
}

void CFaceGroup::AddFace(int32_t index, const CFaceData& face, bool updateTime) {
  if (updateTime) {
    // A new group's range starts inverted (INT_MAX, 0), so a first face at day 1000 sets both ends
    // to 1000.
    max_time = std::max(max_time, face.photo_time);
    min_time = std::min(min_time, face.photo_time);
  }
  face_indices.push_back(index);
  face_ids.push_back(face.face_id);
  // The strictest member rules the group: tolerances 1.0 and 0.4 leave 0.4.
  group_tolerance = std::min(group_tolerance, face.tolerance);
  similarity_ratio = std::min(similarity_ratio, face.similarity_ratio);
}

// ---- CTimeGroupSet ----

CTimeGroupSet::CTimeGroupSet(const CFaceGroup& group)
    : groups{group}, min_time(group.min_time), max_time(std::max(group.max_time, 0)), group_pose(group.group_pose) {}

bool CTimeGroupSet::IsClose(const CFaceGroup& group) const {
  return TimeDistance(min_time, max_time, group.min_time, group.max_time) <= kCloseTimeGap;
}

bool CTimeGroupSet::IsClose(const CTimeGroupSet& other) const {
  return TimeDistance(min_time, max_time, other.min_time, other.max_time) <= kCloseTimeGap;
}

// Compares ends, not spans: a group at [50, 50] against one at [0, 100] is 50 from both ends and
// fails here, though IsClose sees a gap of 0.
bool CTimeGroupSet::IsCloseInBoundary(const CFaceGroup& group) const {
  const auto near = [](int32_t a, int32_t b) { return std::llabs(static_cast<int64_t>(a) - b) <= kCloseTimeGap; };
  for (auto h = groups.rbegin(); h != groups.rend(); ++h) {
    if (near(group.min_time, h->min_time) || near(group.min_time, h->max_time) || near(group.max_time, h->min_time) ||
        near(group.max_time, h->max_time))
      return true;
  }
  return false;
}

// The set keeps its own group_pose, whatever the added group's is.
void CTimeGroupSet::AddGroup(const CFaceGroup& group) {
  max_time = std::max(max_time, group.max_time);
  min_time = std::min(min_time, group.min_time);
  groups.push_back(group);
}

void CTimeGroupSet::AddGroupSet(const CTimeGroupSet& other) {
  for (const CFaceGroup& group : other.groups) AddGroup(group);
}

}  // namespace VX_FACE_NS
}  // namespace face
