#include "face/clustering/FaceCluster.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"
#include "face/base/EngineServices.h"
#include "face/clustering/FaceClusterUnit.h"
#include "platform/VxEntryGuard.h"

namespace face {
inline namespace VX_FACE_NS {

namespace driver_detail {

constexpr const char* kBandCondition[3] = {
    "f.face_pose>0 AND f.face_pose<=3",
    "f.face_pose>3 AND f.face_pose<=5",
    "f.face_pose>5 AND f.face_pose<=7",
};

// The batch's shared histogram buffer for `faces` faces, zeroed (a face
// whose blob is empty keeps an empty histogram); false when it cannot be had.
bool AllocSharedBuffer(CFaceClusterUnit& unit, int64_t faces) {
  delete[] unit.m_calculator.m_pLBPBuffer;
  unit.m_calculator.m_pLBPBuffer = nullptr;
  const int64_t bytes = (faces > 0 ? faces : 0) * kFaceLBPBytes;
  unit.m_calculator.m_pLBPBuffer = new (std::nothrow) uint8_t[bytes > 0 ? bytes : 1]();
  return unit.m_calculator.m_pLBPBuffer != nullptr;
}

// Releases what a batch took: the matrices, the faces' feature objects and
// the shared buffer.
class BatchMemory {
 public:
  BatchMemory(CFaceClusterUnit& unit, bool sift) : m_unit(unit), m_sift(sift) {}
  ~BatchMemory() {
    m_unit.FreeMemory(true, m_sift);
    delete[] m_unit.m_calculator.m_pLBPBuffer;
    m_unit.m_calculator.m_pLBPBuffer = nullptr;
  }
  BatchMemory(const BatchMemory&) = delete;
  BatchMemory& operator=(const BatchMemory&) = delete;

 private:
  CFaceClusterUnit& m_unit;
  bool m_sift;
};

// A clustering step that throws answers 2 for a failed allocation, 1 for
// anything else.
constexpr vxplatform::GuardAnswers<int32_t> kStepAnswers{2, 1};

}  // namespace driver_detail


int32_t CFaceCluster::GetProgress() const {
  const int32_t total = m_nTotalSets.load();
  return m_nDoneSets.load() * 100 / (total == 0 ? 1 : total);
}

int32_t CFaceCluster::GetFolderID(int32_t& folderId, const char* folderPath) {
  // A null path is looked up as the empty one ("/"), not read through.
  std::string path = folderPath ? folderPath : "";
  if (path.empty() || path.back() != '/') path += '/';
  HeldDB db(m_owner);
  if (!db) return 1;
  BoundStatement query(*db, "SELECT id FROM SV_folder WHERE folder_name=?1");
  CppSQLite3Query rows;
  if (query.Text(1, path).Query(rows) != 0) return 1;
  if (!rows.eof()) folderId = rows.getIntField("id");
  rows.finalize();
  return 0;
}

int32_t CFaceCluster::GetPhotoCountFromFolderID(int32_t& count, int32_t folderId) {
  HeldDB db(m_owner);
  if (!db) return 1;
  int value = 0;
  if (BoundStatement(*db, "SELECT COUNT (*) FROM SV_photo WHERE folder_id=?1").Int(1, folderId).Scalar(value) != 0)
    return 1;
  count = value;
  return 0;
}

int32_t CFaceCluster::Cluster(const char* folderPath) {
  int32_t folderId = INT_MIN;
  if (GetFolderID(folderId, folderPath) != 0) return 1;
  if (folderId == INT_MIN) return 0;
  return Cluster(folderId);
}

int32_t CFaceCluster::Cluster(int32_t folderId) {
  // Without the engine there is no database to reach: a database failure,
  // not a read through null.
  if (!m_owner) return 1;
  return vxplatform::GuardCall(driver_detail::kStepAnswers, [&] { return ClusterFolder(folderId); });
}

int32_t CFaceCluster::ClusterFolder(int32_t folderId) {
  int32_t band = 0, lastFaceId = -1;
  for (;;) {
    CFaceClusterUnit unit(m_owner, m_nMergeStrength, m_nClusterMode);
    bool done = true;
    int32_t r = 0;
    {
      driver_detail::BatchMemory memory(unit, false);
      r = LoadFace(done, unit, lastFaceId, band, folderId);
      if (r == 0 && !unit.m_faces.empty()) {
        if (unit.AllocMemory(true, false) != 0) r = 2;
        if (r == 0) unit.CalculateFaceDistances();
        if (r == 0 && band == 0) {
          int32_t photos = 0;
          if (GetPhotoCountFromFolderID(photos, folderId) != 0)
            r = 1;
          else
            unit.SetToleranceInFolder(photos);
        }
        if (r == 0) {
          unit.m_nThresholdSet = 0;
          unit.InitCluster();
          unit.Cluster(FC_LBP_ONLY);
          r = unit.WriteTempGroups();
        }
      }
    }
    if (done) {
      lastFaceId = -1;
      ++band;
    }
    if (r != 0) return r;
    if (done && band > 2) return 0;
  }
}

int32_t CFaceCluster::LoadFace(bool& done, CFaceClusterUnit& unit, int32_t& lastFaceId, int32_t poseBand,
                               int32_t folderId) {
  // A band outside the three would read past the condition table.
  if (poseBand < 0 || poseBand > 2) return 1;
  HeldDB db(m_owner);
  if (!db) return 1;
  // The band's condition is a fixed text; the ids are bound.
  const std::string band = driver_detail::kBandCondition[poseBand];
  const std::string count =
      "SELECT COUNT(*) FROM SV_face AS f, SV_Photo AS p WHERE group_id=-1 AND p.id=f.photo_id AND f.id>?1 AND "
      "f.folder_id=?2 AND " + band + " ORDER BY f.id ASC";
  int faces = 0;
  if (BoundStatement(*db, count.c_str()).Int(1, lastFaceId).Int(2, folderId).Scalar(faces) != 0) return 1;
  const int32_t capacity = faces < kBatchFaces ? (faces > 0 ? faces : 0) : kBatchFaces;
  if (!driver_detail::AllocSharedBuffer(unit, capacity)) return 2;
  const std::string select =
      "SELECT f.id AS face_id, face_lbp, face_neighbor, importance, p.id AS photo_id, photo_time FROM SV_face AS "
      "f, SV_Photo AS p WHERE group_id=-1 AND p.id=f.photo_id AND f.id>?1 AND f.folder_id=?2 AND " + band +
      " ORDER BY f.id ASC";
  BoundStatement query(*db, select.c_str());
  CppSQLite3Query rows;
  if (query.Int(1, lastFaceId).Int(2, folderId).Query(rows) != 0) return 1;
  done = true;
  for (; !rows.eof(); rows.nextRow()) {
    // The buffer holds the counted faces; rows that came after the count
    // wait for the next batch.
    if (static_cast<int32_t>(unit.m_faces.size()) == capacity) {
      done = false;
      break;
    }
    CFaceData face;
    face.pose_band = poseBand;
    unit.m_faces.push_back(face);
    CFaceData& loaded = unit.m_faces.back();
    loaded.AttachLBPBuffer(unit.m_calculator.m_pLBPBuffer +
                           static_cast<int64_t>(unit.m_faces.size() - 1) * kFaceLBPBytes);
    loaded.Load(rows, false);
    lastFaceId = loaded.face_id;
    if (static_cast<int32_t>(unit.m_faces.size()) == kBatchFaces) {
      done = false;
      break;
    }
  }
  rows.finalize();
  return 0;
}

int32_t CFaceCluster::LoadTempGroups(std::vector<CTimeGroupSet>& sets) {
  HeldDB db(m_owner);
  if (!db) return 1;
  CppSQLite3Query rows;
  if (db->execQuery(rows,
                    "SELECT id, group_type, group_pose, min_time, max_time, group_tolerance, similarity_ratio, "
                    "is_duplicate FROM SV_tgroup ORDER BY min_time ASC, max_time DESC") != 0)
    return 1;
  for (; !rows.eof(); rows.nextRow()) {
    CFaceGroup group;
    group.Load(rows);
    bool placed = false;
    for (CTimeGroupSet& set : sets) {
      if (set.group_pose == group.group_pose && set.IsCloseInBoundary(group)) {
        set.AddGroup(group);
        placed = true;
        break;
      }
    }
    if (!placed) sets.emplace_back(group);
  }
  rows.finalize();
  return 0;
}

int32_t CFaceCluster::LoadFace(bool& done, CFaceClusterUnit& unit, int32_t& lastGroupIndex,
                               const CTimeGroupSet& set) {
  const size_t first = static_cast<size_t>(lastGroupIndex + 1);
  size_t end = set.groups.size();
  done = true;
  int64_t sum = 0;
  {
    HeldDB db(m_owner);
    if (!db) return 1;
    BoundStatement counter(*db,
                           "SELECT COUNT(*) FROM SV_face AS f, SV_Photo AS p WHERE group_id=-1 AND p.id=f.photo_id "
                           "AND f.tgroup_id=?1 ORDER BY order_in_group");
    for (size_t i = first; i < end; ++i) {
      int count = 0;
      if (counter.Reset().Int(1, set.groups[i].id).Scalar(count) != 0) return 1;
      sum += count;
      if (sum >= kBatchFaces && i + 1 < end) {
        end = i + 1;
        done = false;
        lastGroupIndex = static_cast<int32_t>(i);
        break;
      }
    }
  }
  if (!driver_detail::AllocSharedBuffer(unit, sum)) return 2;
  const int32_t m = m_owner->GetGroupMaxFaceCnt();
  const bool lbpOnly = m_owner->GetClusterType() == FC_LBP_ONLY;
  for (size_t i = first; i < end; ++i) {
    CFaceGroup group = set.groups[i];
    // The connection is taken for each group; its statement with it.
    HeldDB db(m_owner);
    if (!db) return 1;
    BoundStatement query(*db,
                         "SELECT f.id AS face_id, face_lbp, num_SIFT_features, face_SIFT, face_neighbor, importance, "
                         "p.id AS photo_id, photo_time FROM SV_face AS f, SV_Photo AS p WHERE group_id=-1 AND "
                         "p.id=f.photo_id AND f.tgroup_id=?1 ORDER BY order_in_group");
    CppSQLite3Query rows;
    if (query.Int(1, group.id).Query(rows) != 0) return 1;
    // Faces beyond the counted ones (written in between) have no slice.
    for (; !rows.eof() && static_cast<int64_t>(unit.m_faces.size()) < sum; rows.nextRow()) {
      unit.m_faces.emplace_back();
      CFaceData& face = unit.m_faces.back();
      face.AttachLBPBuffer(unit.m_calculator.m_pLBPBuffer +
                           static_cast<int64_t>(unit.m_faces.size() - 1) * kFaceLBPBytes);
      face.AllocSIFTVector();
      face.Load(rows, true);
      face.tolerance = group.group_tolerance;
      face.similarity_ratio = group.similarity_ratio;
      group.AddFace(static_cast<int32_t>(unit.m_faces.size() - 1), face, false);
    }
    rows.finalize();
    if (group.group_type == 2) {
      group.stop_merge = true;
    } else {
      group.group_type = 0;
      group.stop_merge = lbpOnly && m > 0 && group.FaceCount() >= m;
    }
    unit.m_groups.push_back(std::move(group));
  }
  return 0;
}

int32_t CFaceCluster::DeleteTempGroups(const std::vector<CTimeGroupSet>& sets) {
  HeldDB db(m_owner);
  if (!db) return 1;
  if (db->execDML("BEGIN TRANSACTION") != 0) return 1;
  bool failed = false;
  {
    BoundStatement remove(*db, "DELETE FROM SV_tgroup WHERE id=?1");
    for (const CTimeGroupSet& set : sets) {
      for (const CFaceGroup& group : set.groups) {
        if (remove.Reset().Int(1, group.id).Exec() != 0) {
          failed = true;
          break;
        }
      }
      if (failed) break;
    }
  }
  if (!failed && db->execDML("END TRANSACTION") != 0) failed = true;
  if (failed) {
    db->execDML("ROLLBACK");
    return 1;
  }
  return 0;
}

int32_t CFaceCluster::Cluster() {
  // Without the engine there is no database to reach: a database failure,
  // not a read through null.
  if (!m_owner) return 1;
  return vxplatform::GuardCall(driver_detail::kStepAnswers, [&] { return ClusterFinal(); });
}

int32_t CFaceCluster::ClusterFinal() {
  std::vector<CTimeGroupSet> sets;
  int32_t r = LoadTempGroups(sets);
  if (r == 0) {
    m_nTotalSets = static_cast<int32_t>(sets.size());
    m_nDoneSets = 0;
    tq_dprintf("*** Start Final Clustering: Divided into %d Sets ***", static_cast<int>(sets.size()));
    const int32_t type = m_owner->GetClusterType();
    const bool sift = type == FC_LBP_THEN_SIFT;
    for (const CTimeGroupSet& set : sets) {
      int32_t lastGroupIndex = -1;
      bool done = false;
      while (r == 0 && !done) {
        CFaceClusterUnit unit(m_owner, m_nMergeStrength, m_nClusterMode);
        driver_detail::BatchMemory memory(unit, true);
        r = LoadFace(done, unit, lastGroupIndex, set);
        if (r != 0 || unit.m_faces.empty()) continue;
        if (unit.AllocMemory(true, sift) != 0) {
          r = 2;
          continue;
        }
        unit.CalculateFaceDistances();
        if (set.group_pose == 0 && unit.m_faces.size() > 100) unit.SetToleranceCrossFolder();
        unit.m_nThresholdSet = 1;
        unit.Cluster(static_cast<FC_ClusterType>(type));
        unit.ArrangeUnimportantFace();
        unit.ComputeGroupVariance();
        r = unit.WriteGroups();
      }
      if (r != 0) break;
      ++m_nDoneSets;
    }
  }
  // The temporary groups go after a failure too; a failed delete does not
  // change the result.
  DeleteTempGroups(sets);
  m_nTotalSets = 0;
  m_nDoneSets = 0;
  return r;
}

void CFaceCluster::ReCluster() {
  // (Without the engine there is no database to read the folders from.)
  if (!m_owner) return;
  std::vector<int32_t> ids;
  {
    HeldDB db(m_owner);
    CppSQLite3Query rows;
    if (db && db->execQuery(rows, "SELECT id FROM SV_folder ORDER BY id") == 0) {
      for (; !rows.eof(); rows.nextRow()) ids.push_back(rows.getIntField("id"));
      rows.finalize();
    }
  }
  for (const int32_t id : ids) Cluster(id);
  Cluster();
}

// ---- representative faces ----

int32_t SetRepresentativeFaces(std::vector<int32_t>& marks, const std::vector<int32_t>& faceIds, CSQ3BaseDB* handle) {
  const size_t n = faceIds.size();
  // (A missing handle has no database to write: nothing is marked.)
  if (n == 0 || !handle) return 0;
  // A list of marks shorter than the faces would be written past its end.
  if (marks.size() < n) marks.resize(n, 0);
  HeldDB db(handle);
  if (!db) return 0;
  if (db->execDML("BEGIN TRANSACTION") != 0) return 0;
  bool ok = true;
  try {
    BoundStatement setMark(*db, "UPDATE SV_face SET representative=?1 WHERE id=?2");
    const auto mark = [&](size_t k) {
      if (setMark.Reset().Int(1, 1).Int(2, faceIds[k]).Exec() != 0) return false;
      marks[k] = 1;
      return true;
    };
    for (size_t i = 0; ok && i < n; ++i) {
      ok = setMark.Reset().Int(1, 0).Int(2, faceIds[i]).Exec() == 0;
      if (ok) marks[i] = 0;
    }
    if (ok && n == 1) ok = mark(0);
    if (ok && n >= 2) {
      // One face's histogram at a time, read twice (for the mean, then for
      // the distances), so that the memory does not grow with the list. A
      // face without a row or with an empty blob counts as an empty
      // histogram.
      std::vector<uint8_t> faceBytes(static_cast<size_t>(kFaceLBPBytes), 0);
      std::vector<uint8_t> meanBytes(static_cast<size_t>(kFaceLBPBytes), 0);
      std::vector<uint64_t> sums(static_cast<size_t>(kFaceLBPBytes), 0);
      CLBP face;
      CLBP mean;
      face.SetSize(96, 96);
      mean.SetSize(96, 96);
      face.histogram = faceBytes.data();
      mean.histogram = meanBytes.data();
      BoundStatement histogram(*db, "SELECT face_lbp FROM SV_face WHERE id=?1");
      const auto load = [&](size_t k) {
        std::fill(faceBytes.begin(), faceBytes.end(), uint8_t{0});
        CppSQLite3Query rows;
        const bool read = histogram.Reset().Int(1, faceIds[k]).Query(rows) == 0;
        if (read && !rows.eof()) {
          int length = 0;
          const unsigned char* blob = rows.getBlobField("face_lbp", length);
          if (blob) face.LoadFromBlobField(blob, length);
        }
        rows.finalize();
        return read;
      };
      for (size_t k = 0; ok && k < n; ++k) {
        ok = load(k);
        for (size_t p = 0; ok && p < sums.size(); ++p) sums[p] += faceBytes[p];
      }
      if (ok) {
        for (size_t p = 0; p < sums.size(); ++p) {
          const uint64_t value = sums[p] / n;
          meanBytes[p] = static_cast<uint8_t>(value > 255 ? 255 : value);
        }
        size_t nearest = n, farthest = n;
        float nearestDistance = FLT_MAX, farthestDistance = 0.0f;
        for (size_t k = 0; ok && k < n; ++k) {
          ok = load(k);
          if (!ok) break;
          const float d = CLBP::LBP_Distance(mean, face, INT_MAX);
          if (d < nearestDistance) nearestDistance = d, nearest = k;
          if (d > farthestDistance) farthestDistance = d, farthest = k;
        }
        if (ok && farthest < n) ok = mark(farthest);
        if (ok && nearest < n) ok = mark(nearest);
      }
    }
  } catch (...) {
    ok = false;
  }
  if (ok && db->execDML("END TRANSACTION") == 0) return 1;
  db->execDML("ROLLBACK");
  return 0;
}

}  // namespace VX_FACE_NS
}  // namespace face
