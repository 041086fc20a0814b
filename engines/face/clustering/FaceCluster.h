// The engine object's clustering of faces into groups: the in-folder stage
// (a folder's unassigned faces, pose band by pose band, in batches, into
// temporary groups), the final stage (the temporary groups gathered into
// sets close in time, clustered into final groups), their progress, and
// the marking of a face list's representative faces. It reads the engine's
// settings and database through its owner. Results: 0 success, 1 database
// failure, 2 out of memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "face/base/FaceEngineBase.h"
#include "face/clustering/FaceClusterRecords.h"

namespace face {
inline namespace VX_FACE_NS {

class CFaceClusterUnit;

class CFaceCluster {
 public:
  // The most faces an in-folder batch holds; a final batch takes whole
  // temporary groups until it reaches this many.
  static constexpr int32_t kBatchFaces = 3000;

  explicit CFaceCluster(CFaceEngineBase* owner) : m_owner(owner) {}
  CFaceCluster(const CFaceCluster&) = delete;
  CFaceCluster& operator=(const CFaceCluster&) = delete;

  // The in-folder stage for the folder stored under `folderPath` with a
  // "/" appended (null or empty: "/"); 0 and nothing done when there is no
  // such folder.
  int32_t Cluster(const char* folderPath);
  int32_t Cluster(int32_t folderId);
  // The final stage.
  int32_t Cluster();
  // Every folder's in-folder stage, then the final stage; results ignored.
  void ReCluster();
  // Done sets x 100 / total sets of the running final stage; 0 otherwise.
  int32_t GetProgress() const;
  void SetClusterMode(int32_t mode) { m_nClusterMode = mode; }

  // 0 when the lookup ran (folderId set only when the folder exists), 1
  // when it failed.
  int32_t GetFolderID(int32_t& folderId, const char* folderPath);
  int32_t GetPhotoCountFromFolderID(int32_t& count, int32_t folderId);
  // One in-folder batch of a pose band's faces after lastFaceId.
  int32_t LoadFace(bool& done, CFaceClusterUnit& unit, int32_t& lastFaceId, int32_t poseBand, int32_t folderId);
  // One final batch: whole groups of `set` after lastGroupIndex.
  int32_t LoadFace(bool& done, CFaceClusterUnit& unit, int32_t& lastGroupIndex, const CTimeGroupSet& set);
  int32_t LoadTempGroups(std::vector<CTimeGroupSet>& sets);
  int32_t DeleteTempGroups(const std::vector<CTimeGroupSet>& sets);

  static int32_t InitGPU() { return 0; }
  static void UninitGPU() {}

  // Read and written directly by the engine object.
  int32_t m_nMergeStrength = 5;
  // Written by the clustering thread, read by the progress display.
  std::atomic<int32_t> m_nTotalSets{0};
  std::atomic<int32_t> m_nDoneSets{0};
  int32_t m_nClusterMode = 0;

 private:
  int32_t ClusterFolder(int32_t folderId);
  int32_t ClusterFinal();

  CFaceEngineBase* m_owner;
};

// Clears the representative mark of every listed face, then marks the face
// nearest to the list's mean LBP histogram and the one farthest from it
// (one face: that face), in one transaction; marks[i] receives the new
// mark of faceIds[i] (marks grows to the list's length). 1 when written, 0
// for an empty list, no handle or a failed statement (rolled back).
int32_t SetRepresentativeFaces(std::vector<int32_t>& marks, const std::vector<int32_t>& faceIds, CSQ3BaseDB* db);

}  // namespace VX_FACE_NS
}  // namespace face
