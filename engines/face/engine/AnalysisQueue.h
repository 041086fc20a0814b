// The engine's photo lists: the photos queued for analysis and, during a
// run, those already in the face database, grouped by folder in the order
// the folders were first seen; and the run's counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "face/include/FaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

struct FR_FilePhoto {
  std::string path;  // the whole path as queued
  bool is_callback = false;
};

struct FR_FileFolder {
  std::string name;                 // the folder key of its photos
  std::vector<std::string> videos;  // counted by a run's start; nothing fills it
  std::vector<FR_FilePhoto> photos;  // in the order they were added
};

class FR_FolderList {
 public:
  // Appends the photo to its folder's entry, making the entry when the
  // folder is new. The same path queued twice gives two entries.
  void AddPhoto(const FR_FilePhoto& photo);
  // The index within its folder of the first entry with exactly `path`;
  // -1 when there is none.
  int HasPhoto(const std::string& path) const;
  // The index of the folder entry named `folder` without its trailing "/"s;
  // -1 when there is none.
  int HasFolder(const std::string& folder) const;
  // Removes and answers the first entry with exactly `path` (an empty entry
  // when none matches); a folder left with neither photos nor videos goes.
  FR_FilePhoto DeletePhoto(const std::string& path);
  // Photo entries over all folders (videos not counted).
  int GetAllPhotoCount() const;
  // Photo entries and video names over all folders.
  int GetAllEntryCount() const;
  void Clear() { m_folders.clear(); }
  // Removes and answers the folder entry at `index` (from HasFolder), with
  // its lists; appends a whole entry after the others.
  FR_FileFolder TakeFolder(int index) {
    FR_FileFolder folder = std::move(m_folders[static_cast<size_t>(index)]);
    m_folders.erase(m_folders.begin() + index);
    return folder;
  }
  void AppendFolder(FR_FileFolder folder) { m_folders.push_back(std::move(folder)); }
  // The photo entries of the folder entry at `index` (below the folder
  // count), for the detection threads to take from the front.
  std::vector<FR_FilePhoto>& PhotosOf(int index) { return m_folders[static_cast<size_t>(index)].photos; }
  // Removes every folder entry left with neither photos nor videos.
  void RemoveEmptyFolders();

  const std::vector<FR_FileFolder>& Folders() const { return m_folders; }

 private:
  std::vector<FR_FileFolder> m_folders;
};

// The counters of the current run, updated by the detection threads and
// copied out without a lock (a reader may see a value one step old).
struct FR_RunCounters {
  std::atomic<float> fTotalTime{0};
  std::atomic<float> fLoadTime{0};
  std::atomic<float> fResizeTime{0};
  std::atomic<float> fDetectTime{0};
  std::atomic<float> fLastPhotoTime{0};
  std::atomic<int32_t> nPhotoCnt{0};

  FR_AnalyzeInfo Snapshot() const;
  void Reset();
};

// The progress of a run from the photos still queued (`remaining`), the
// run's total (0 counts as 1) and the clustering's progress: the queue
// counts for 80 points, the clustering for 20.
int32_t AnalyzeProgressOf(int32_t remaining, int32_t total, int32_t clustering);

}  // namespace VX_FACE_NS
}  // namespace face
