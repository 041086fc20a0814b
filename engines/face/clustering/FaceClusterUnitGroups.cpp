// The cluster unit's partial merge, duplicate status, split of large
// groups, bundles of unimportant faces, group variance and writers.
#include <cfloat>
#include <climits>

#include <string>

#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"
#include "face/clustering/FaceClusterUnit.h"

namespace face {
inline namespace VX_FACE_NS {

void CFaceClusterUnit::AppendSelectedFacesToGroup(CFaceGroup& target, CFaceGroup& source, bool& sourceEmptied) {
  sourceEmptied = false;
  // Without the engine (the group limit) or the pass's matrix the distances
  // would be read through null; an empty source has no anchor. Nothing moves.
  if (!m_pEngine || !m_pCurrentMatrix || source.face_indices.empty()) return;
  const CBottomTriangleMatrix<float>& matrix = *m_pCurrentMatrix;
  const int32_t m = m_pEngine->GetGroupMaxFaceCnt();
  std::vector<CFaceGroup> working;
  for (const int32_t index : source.face_indices) {
    working.emplace_back();
    working.back().AddFace(index, m_faces[index], true);
  }
  int32_t anchor = source.face_indices[0];
  float nearest = FLT_MAX;
  for (const int32_t a : source.face_indices)
    for (const int32_t b : target.face_indices) {
      const float d = matrix.Get(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
      if (d < nearest) nearest = d, anchor = a;
    }
  while (target.FaceCount() < m && !working.empty()) {
    size_t pick = 0;
    float best = FLT_MAX;
    for (size_t k = 0; k < working.size(); ++k) {
      const float d = matrix.Get(static_cast<uint32_t>(anchor), static_cast<uint32_t>(working[k].face_indices[0]));
      if (k == 0 || d < best) best = d, pick = k;
    }
    const int32_t index = working[pick].face_indices[0];
    target.AddFace(index, m_faces[index], true);
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  sourceEmptied = true;
  if (!working.empty()) {
    CFaceGroup rest = working.front();
    for (size_t k = 1; k < working.size(); ++k) {
      const int32_t index = working[k].face_indices[0];
      rest.AddFace(index, m_faces[index], true);
    }
    // The faces left behind keep the pose band of the group they came from
    // (every face of a group shares it).
    rest.group_pose = source.group_pose;
    source = std::move(rest);
    UpdateDuplicateStatus(source);
    sourceEmptied = false;
  }
  target.stop_merge = true;
}

bool CFaceClusterUnit::ConsecutiveMean(const CFaceGroup& group, float& mean) const {
  const int32_t n = group.FaceCount();
  // (No LBP matrix: no distance to read through null, the status stays.)
  if (n < 2 || !m_pLBPMatrix) return false;
  float sum = 0.0f;
  for (int32_t k = 0; k + 1 < n; ++k)
    sum += m_pLBPMatrix->Get(static_cast<uint32_t>(group.face_indices[k]),
                             static_cast<uint32_t>(group.face_indices[k + 1]));
  mean = sum / static_cast<float>(n - 1);
  return true;
}

void CFaceClusterUnit::UpdateDuplicateStatus(CFaceGroup& group) {
  float mean = 0.0f;
  if (group.is_duplicate && ConsecutiveMean(group, mean) && mean > kDuplicateDistance) group.is_duplicate = false;
}

void CFaceClusterUnit::SplitLargeGroups() {
  const int32_t m = GroupMaxFaceCnt();
  if (m <= 0) return;
  const size_t count = m_groups.size();
  for (size_t gi = 0; gi < count; ++gi) {
    const int32_t s = m_groups[gi].FaceCount();
    if (s <= m) continue;
    const int32_t parts = (s - 1) / m;
    int32_t taken = 0;
    for (int32_t k = 0; k < parts; ++k) {
      int32_t size = m;
      if (k == parts - 1 && m >= 5 && s - taken < m + 3) size = s - taken - 3;
      CFaceGroup part;
      part.group_pose = m_groups[gi].group_pose;
      part.is_duplicate = m_groups[gi].is_duplicate;
      part.stop_merge = m_groups[gi].stop_merge || size == m;
      for (int32_t p = taken; p < taken + size; ++p) {
        const int32_t index = m_groups[gi].face_indices[p];
        part.AddFace(index, m_faces[index], true);
      }
      m_groups.push_back(std::move(part));
      taken += size;
    }
    CFaceGroup& g = m_groups[gi];
    g.face_indices.erase(g.face_indices.begin(), g.face_indices.begin() + taken);
    g.face_ids.erase(g.face_ids.begin(), g.face_ids.begin() + taken);
    g.min_time = INT_MAX;
    g.max_time = 0;
    for (const int32_t index : g.face_indices) {
      g.min_time = std::min(g.min_time, m_faces[index].photo_time);
      g.max_time = std::max(g.max_time, m_faces[index].photo_time);
    }
    if (!g.stop_merge) g.stop_merge = g.FaceCount() == m;
  }
}

void CFaceClusterUnit::ArrangeUnimportantFace() {
  std::vector<CFaceGroup> kept, bundles;
  int32_t k = 0;
  for (CFaceGroup& group : m_groups) {
    if (group.group_type != 2) {
      kept.push_back(std::move(group));
      continue;
    }
    if (k++ % kUnimportantBundle == 0) {
      bundles.push_back(std::move(group));
    } else {
      for (const int32_t index : group.face_indices) bundles.back().AddFace(index, m_faces[index], true);
    }
  }
  for (CFaceGroup& bundle : bundles) kept.push_back(std::move(bundle));
  m_groups = std::move(kept);
}

void CFaceClusterUnit::ComputeGroupVariance() {
  // No LBP matrix: no distance to read through null; the variances stay.
  if (!m_pLBPMatrix) return;
  for (CFaceGroup& group : m_groups) {
    const int32_t n = group.FaceCount();
    group.group_variance = 0.0f;
    if (n < 2) continue;
    float sum = 0.0f;
    for (int32_t l = 1; l < n; ++l)
      sum += m_pLBPMatrix->Get(static_cast<uint32_t>(group.face_indices[0]),
                               static_cast<uint32_t>(group.face_indices[l]));
    group.group_variance = sum / static_cast<float>(n - 1);
  }
}

namespace cluster_detail {

// One group's row by `insert` (its values bound) and its faces' rows by
// `update`; the group's id becomes the new row's.
bool WriteGroupRows(CppSQLite3DB& db, CFaceGroup& group, BoundStatement& insert, BoundStatement& update) {
  if (insert.Exec() != 0) return false;
  group.id = static_cast<int32_t>(db.lastRowId());
  for (size_t j = 0; j < group.face_ids.size(); ++j)
    if (update.Reset().Int(1, group.id).Int(2, static_cast<int>(j)).Int(3, group.face_ids[j]).Exec() != 0)
      return false;
  return true;
}

// A REAL column's value in the six-decimal text the rows were always
// written with; bound as text, the column's REAL affinity stores the number
// that text gives, as it did when the text stood in the statement.
std::string SixDecimals(float value) {
  char text[64];
  sqlite3_snprintf(sizeof text, text, "%f", static_cast<double>(value));
  return text;
}

}  // namespace cluster_detail

template <typename BindGroup>
int32_t CFaceClusterUnit::WriteInTransaction(const char* insert, const char* update, BindGroup bindGroup) {
  // No engine or no open database is a database failure: answering 0 with
  // nothing written would report the unit's groups as stored.
  if (!m_pEngine) return 1;
  HeldDB db(m_pEngine);
  if (!db) return 1;
  if (db->execDML("BEGIN TRANSACTION") != 0) {
    return 1;
  }
  bool done = true;
  {
    BoundStatement groupRow(*db, insert);
    BoundStatement faceRow(*db, update);
    for (CFaceGroup& group : m_groups) {
      if (!cluster_detail::WriteGroupRows(*db, group, bindGroup(groupRow.Reset(), group), faceRow)) {
        done = false;
        break;
      }
    }
  }
  if (done && db->execDML("END TRANSACTION") != 0) done = false;
  if (!done) db->execDML("ROLLBACK");
  return done ? 0 : 1;
}

int32_t CFaceClusterUnit::WriteTempGroups() {
  return WriteInTransaction(
      "INSERT INTO SV_tgroup (group_type, group_pose, min_time, max_time, group_tolerance, similarity_ratio, "
      "is_duplicate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      "UPDATE SV_face SET tgroup_id=?1, order_in_group=?2 WHERE id=?3",
      [](BoundStatement& row, const CFaceGroup& group) -> BoundStatement& {
        return row.Int(1, group.group_type)
            .Int(2, group.group_pose)
            .Int(3, group.min_time)
            .Int(4, group.max_time)
            .Text(5, cluster_detail::SixDecimals(group.group_tolerance))
            .Text(6, cluster_detail::SixDecimals(group.similarity_ratio))
            .Int(7, group.is_duplicate ? 1 : 0);
      });
}

int32_t CFaceClusterUnit::WriteGroups() {
  return WriteInTransaction(
      "INSERT INTO SV_group (group_type, face_cnt, group_start_date, group_end_date, group_variance, "
      "is_current_analysis) VALUES (?1, ?2, ?3, ?4, ?5, 1)",
      "UPDATE SV_face SET group_id=?1, order_in_group=?2, tgroup_id=-1 WHERE id=?3",
      [](BoundStatement& row, const CFaceGroup& group) -> BoundStatement& {
        return row.Int(1, group.group_type)
            .Int(2, group.FaceCount())
            .Int(3, group.min_time)
            .Int(4, group.max_time)
            .Text(5, cluster_detail::SixDecimals(group.group_variance));
      });
}

}  // namespace VX_FACE_NS
}  // namespace face
