// The display order of the groups of unnamed faces.
#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>

#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"
#include "face/clustering/FaceRecogShare.h"

namespace face {
inline namespace VX_FACE_NS {

namespace order_detail {

constexpr const char kOrdinaryGroups[] =
    "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
    "g.group_type=0 AND g.is_used=1 ORDER BY face_cnt DESC, group_id ASC";
constexpr const char kSingleFaceGroups[] =
    "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
    "g.group_type=1 AND g.is_used=1 ORDER BY face_neighbor DESC, group_id ASC";
constexpr const char kUnimportantGroups[] =
    "SELECT DISTINCT group_id FROM SV_face as f, SV_group as g WHERE f.person_id=-1 AND f.group_id=g.id AND "
    "g.group_type=2 AND g.is_used=1 ORDER BY face_cnt DESC, group_id ASC";

void ReleaseFeatures(std::vector<GOD_FaceData>& faces) {
  for (GOD_FaceData& face : faces) {
    if (face.lbp) face.lbp->FreeBuffer();
    delete face.lbp;
    face.lbp = nullptr;
  }
}

}  // namespace order_detail

void CGroupOrderDeterminer::AppendGroupIds(const char* sql, std::vector<int32_t>& list) {
  // Without the engine there is no database handle to read through.
  if (!m_pEngine) return;
  HeldDB db(m_pEngine);
  if (!db) return;
  CppSQLite3Query rows;
  if (db->execQuery(rows, sql) == 0) {
    for (; !rows.eof(); rows.nextRow()) list.push_back(rows.getIntField("group_id", 0));
    rows.finalize();
  }
}

void CGroupOrderDeterminer::Clear() {
  m_clusters.clear();
  m_candidates.clear();
}

void CGroupOrderDeterminer::ArrangeAllGroups(bool byFaceCount) {
  // A second arrangement on one determiner would otherwise append a second
  // copy of every id, and UpdateGroupOrder would store each group at its
  // second, wrong position.
  m_order.clear();
  ArrangeGroupedGroups(byFaceCount);
  ArrangeOtherGroups();
}

void CGroupOrderDeterminer::ArrangeGroupedGroups(bool byFaceCount) {
  if (byFaceCount)
    ArrangeGroupedGroupsByFaceCnt();
  else
    ArrangeGroupedGroupsBySimilarity();
}

void CGroupOrderDeterminer::ArrangeGroupedGroupsByFaceCnt() {
  Clear();
  AppendGroupIds(order_detail::kOrdinaryGroups, m_order);
}

void CGroupOrderDeterminer::ArrangeOtherGroups() {
  AppendGroupIds(order_detail::kSingleFaceGroups, m_order);
  AppendGroupIds(order_detail::kUnimportantGroups, m_order);
}

std::vector<std::pair<size_t, size_t>> CGroupOrderDeterminer::Chunks(size_t candidates) {
  std::vector<std::pair<size_t, size_t>> chunks;
  for (size_t first = 0; first < candidates; first += kChunkGroups)
    chunks.emplace_back(first, std::min(candidates, first + kChunkGroups));
  return chunks;
}

void CGroupOrderDeterminer::ArrangeGroupedGroupsBySimilarity() {
  Clear();
  AppendGroupIds(order_detail::kOrdinaryGroups, m_candidates);
  for (const auto& [first, end] : Chunks(m_candidates.size())) Cluster(first, end);
  // Stable sorts: members and clusters of equal counts keep their order.
  for (GOD_FaceGroup& cluster : m_clusters)
    std::stable_sort(cluster.members.begin(), cluster.members.end(), std::greater<GOD_FaceData>());
  std::stable_sort(m_clusters.begin(), m_clusters.end(), std::greater<GOD_FaceGroup>());
  PushIntoOrderList();
}

void CGroupOrderDeterminer::LoadRepresentativeFace(std::vector<GOD_FaceData>& faces, size_t first, size_t end) {
  // Without the engine there is no database handle to read through; a range
  // past the candidates would read past their list.
  if (!m_pEngine) return;
  for (size_t p = first; p < end && p < m_candidates.size(); ++p) {
    // The connection is taken for each group; its statement and cursor
    // live while it is held and go before it on every path out.
    HeldDB db(m_pEngine);
    if (!db) return;
    BoundStatement query(
        *db, "SELECT face_lbp, face_cnt FROM SV_face as f, SV_group as g WHERE f.group_id=g.id AND group_id=?1");
    CppSQLite3Query rows;
    if (query.Int(1, m_candidates[p]).Query(rows) == 0 && !rows.eof()) {
      GOD_FaceData face;
      face.group_id = m_candidates[p];
      face.face_cnt = rows.getIntField("face_cnt", 0);
      // The histogram's buffer is its owner's to free.
      auto freeLbp = [](CLBP* f) {
        f->FreeBuffer();
        delete f;
      };
      std::unique_ptr<CLBP, decltype(freeLbp)> lbp(new CLBP, freeLbp);
      lbp->SetSize(96, 96);
      lbp->AllocBuffer();
      // An empty blob leaves the histogram empty, never stale.
      lbp->ZeroBuffer();
      int length = 0;
      const unsigned char* blob = rows.getBlobField("face_lbp", length);
      if (blob) lbp->LoadFromBlobField(blob, length);
      face.lbp = lbp.get();
      faces.push_back(face);
      lbp.release();
    }
  }
}

void CGroupOrderDeterminer::Cluster(size_t first, size_t end) {
  std::vector<GOD_FaceData> faces;
  try {
    LoadRepresentativeFace(faces, first, end);
    DoCluster(faces);
  } catch (...) {
    order_detail::ReleaseFeatures(faces);
    throw;
  }
  order_detail::ReleaseFeatures(faces);
  // The clusters' copies no longer name the released features.
  for (GOD_FaceGroup& cluster : m_clusters)
    for (GOD_FaceData& member : cluster.members) member.lbp = nullptr;
}

void CGroupOrderDeterminer::CalculateFaceDistances(CBottomTriangleMatrix<float>& matrix,
                                                   const std::vector<GOD_FaceData>& faces) {
  int32_t threads = 1, priority = 0;
  // (Without the engine: one worker at the normal priority, not a read
  // through null.)
  if (m_pEngine) {
    threads = m_pEngine->GetCPUCount();
    m_pEngine->GetAnalyzePriority(priority);
  }
  m_calculator.Clear();
  m_calculator.Setup(&matrix, nullptr, threads, priority);
  for (const GOD_FaceData& face : faces) m_calculator.m_lbpList.push_back(face.lbp);
  m_calculator.CalcDist();
}

float CGroupOrderDeterminer::GroupDisance(const CBottomTriangleMatrix<float>& matrix, const GOD_FaceGroup& a,
                                          const GOD_FaceGroup& b) {
  float largest = 0.0f, smallest = FLT_MAX;
  for (const int32_t i : a.indices)
    for (const int32_t j : b.indices) {
      const float d = matrix.Get(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      if (d > largest) largest = d;
      if (d < smallest) smallest = d;
    }
  return (largest + smallest) / 2.0f;
}

void CGroupOrderDeterminer::DoCluster(std::vector<GOD_FaceData>& faces) {
  const size_t n = faces.size();
  std::vector<GOD_FaceGroup> clusters;
  for (size_t c = 0; c < n; ++c) {
    GOD_FaceGroup cluster;
    cluster.indices.push_back(static_cast<int32_t>(c));
    cluster.members.push_back(faces[c]);
    cluster.total = faces[c].face_cnt;
    clusters.push_back(std::move(cluster));
  }
  // Without storage for the distances the groups stay single clusters.
  CBottomTriangleMatrix<float> matrix;
  if (n >= 2 && n <= CFaceDistanceCalculator::kMaxFaces && matrix.Allocate(static_cast<uint32_t>(n))) {
    matrix.m_diagonal = 0.0f;
    CalculateFaceDistances(matrix, faces);
    while (clusters.size() >= 2) {
      float best = FLT_MAX;
      size_t bestI = 0, bestJ = 0;
      for (size_t i = 0; i < clusters.size(); ++i)
        for (size_t j = i + 1; j < clusters.size(); ++j) {
          const float d = GroupDisance(matrix, clusters[i], clusters[j]);
          if (d < best) best = d, bestI = i, bestJ = j;
        }
      // No pair below the float maximum leaves bestI == bestJ: a cluster is
      // never merged into itself.
      if (best > kMergeDistance || bestI == bestJ) break;
      GOD_FaceGroup& target = clusters[bestI];
      GOD_FaceGroup& source = clusters[bestJ];
      target.indices.insert(target.indices.end(), source.indices.begin(), source.indices.end());
      target.members.insert(target.members.end(), source.members.begin(), source.members.end());
      target.total += source.total;
      clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(bestJ));
    }
  }
  for (GOD_FaceGroup& cluster : clusters) m_clusters.push_back(std::move(cluster));
}

void CGroupOrderDeterminer::PushIntoOrderList() {
  for (int32_t t = 0; t < CutFaceCnt; ++t)
    for (GOD_FaceGroup& cluster : m_clusters) {
      size_t taken = 0;
      while (taken < cluster.members.size() && cluster.members[taken].face_cnt >= CutFaceNum[t])
        m_order.push_back(cluster.members[taken++].group_id);
      cluster.members.erase(cluster.members.begin(), cluster.members.begin() + static_cast<std::ptrdiff_t>(taken));
      cluster.indices.erase(cluster.indices.begin(),
                            cluster.indices.begin() + static_cast<std::ptrdiff_t>(std::min(taken, cluster.indices.size())));
    }
  for (const GOD_FaceGroup& cluster : m_clusters)
    for (const GOD_FaceData& member : cluster.members) m_order.push_back(member.group_id);
}

void CGroupOrderDeterminer::UpdateGroupOrder() {
  // Without the engine there is no database handle to write through.
  if (!m_pEngine) return;
  HeldDB db(m_pEngine);
  if (!db) return;
  db->execDML("BEGIN TRANSACTION");
  {
    BoundStatement update(*db, "UPDATE SV_group SET group_order=?1 WHERE id=?2");
    for (size_t p = 0; p < m_order.size(); ++p)
      update.Reset().Int(1, static_cast<int>(p)).Int(2, m_order[p]).Exec();
  }
  db->execDML("END TRANSACTION");
}

}  // namespace VX_FACE_NS
}  // namespace face
