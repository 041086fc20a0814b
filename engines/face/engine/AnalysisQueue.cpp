// The analysis queue of the engine object: the photo lists, queueing,
// start, progress, abort and the analysis priority.
#include <algorithm>
#include <cstring>

#include "face/base/EngineServices.h"
#include "face/engine/AnalysisQueue.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/PathSplit.h"

namespace face {
// Keeps the photos waiting for analysis grouped by folder, and lets callers fill the list, start a
// run, follow it and stop it. Adding, finding and deleting derive the same folder key from a path,
// so each searches a single folder's photos. The engine operations run inside GuardOperation and
// touch the shared list only under m_queueLock. m_running separates the phases: while it is set,
// photos and a second start are refused, and without it there is nothing to abort.
inline namespace VX_FACE_NS {

// ---- the photo list ----

namespace analysisqueue {

// Compares exactly, so the key has to be in its stored form already; callers pass it through
// FolderKeyOf or WithoutTrailingSlashes first.
int FolderIndex(const std::vector<FR_FileFolder>& folders, const std::string& key) {
  for (size_t i = 0; i < folders.size(); ++i)
    if (folders[i].name == key) return static_cast<int>(i);
  return -1;
}

int PhotoIndex(const FR_FileFolder& folder, const std::string& path) {
  for (size_t i = 0; i < folder.photos.size(); ++i)
    if (folder.photos[i].path == path) return static_cast<int>(i);
  return -1;
}

}  // namespace analysisqueue

void FR_FolderList::AddPhoto(const FR_FilePhoto& photo) {
  const std::string key = FolderKeyOf(photo.path);
  const int index = analysisqueue::FolderIndex(m_folders, key);
  if (index >= 0) {
    m_folders[static_cast<size_t>(index)].photos.push_back(photo);
    return;
  }
  FR_FileFolder folder;
  folder.name = key;
  folder.photos.push_back(photo);
  // A new folder goes to the end, so the indexes of the existing ones stay valid; a run walks the
  // folders by index.
  m_folders.push_back(std::move(folder));
}

// The index counts within one folder, so 0 can stand for the first photo of several folders. Use
// it to tell whether a photo is listed, not as its position in the whole list.
int FR_FolderList::HasPhoto(const std::string& path) const {
  const int folder = analysisqueue::FolderIndex(m_folders, FolderKeyOf(path));
  return folder < 0 ? -1 : analysisqueue::PhotoIndex(m_folders[static_cast<size_t>(folder)], path);
}

int FR_FolderList::HasFolder(const std::string& folder) const {
  return analysisqueue::FolderIndex(m_folders, WithoutTrailingSlashes(folder));
}

FR_FilePhoto FR_FolderList::DeletePhoto(const std::string& path) {
  const int folderIndex = analysisqueue::FolderIndex(m_folders, FolderKeyOf(path));
  if (folderIndex < 0) return FR_FilePhoto();
  FR_FileFolder& folder = m_folders[static_cast<size_t>(folderIndex)];
  const int photoIndex = analysisqueue::PhotoIndex(folder, path);
  if (photoIndex < 0) return FR_FilePhoto();
  // Moved out before the erase, which destroys the entry.
  FR_FilePhoto removed = std::move(folder.photos[static_cast<size_t>(photoIndex)]);
  folder.photos.erase(folder.photos.begin() + photoIndex);
  // Erasing the folder ends the life of the `folder` reference and moves later folders down by
  // one, so indexes fetched earlier no longer fit.
  if (folder.photos.empty() && folder.videos.empty()) m_folders.erase(m_folders.begin() + folderIndex);
  return removed;
}

// Keeps the order of the remaining folders but shifts their indexes. A run calls it only after its
// walk over the folders.
void FR_FolderList::RemoveEmptyFolders() {
  m_folders.erase(std::remove_if(m_folders.begin(), m_folders.end(),
                                 [](const FR_FileFolder& folder) {
                                   return folder.photos.empty() && folder.videos.empty();
                                 }),
                  m_folders.end());
}

int FR_FolderList::GetAllPhotoCount() const {
  int count = 0;
  for (const FR_FileFolder& folder : m_folders) count += static_cast<int>(folder.photos.size());
  return count;
}

int FR_FolderList::GetAllEntryCount() const {
  int count = 0;
  for (const FR_FileFolder& folder : m_folders)
    count += static_cast<int>(folder.photos.size() + folder.videos.size());
  return count;
}

// Each counter is read on its own, so during a run the fields may belong to slightly different
// moments.
FR_AnalyzeInfo FR_RunCounters::Snapshot() const {
  FR_AnalyzeInfo info;
  info.fTotalTime = fTotalTime;
  info.fLoadTime = fLoadTime;
  info.fResizeTime = fResizeTime;
  info.fDetectTime = fDetectTime;
  info.fLastPhotoTime = fLastPhotoTime;
  info.nPhotoCnt = nPhotoCnt;
  return info;
}

// Called at the beginning of a run, before its detection threads are created.
void FR_RunCounters::Reset() {
  fTotalTime = 0;
  fLoadTime = 0;
  fResizeTime = 0;
  fDetectTime = 0;
  fLastPhotoTime = 0;
  nPhotoCnt = 0;
}

int32_t AnalyzeProgressOf(int32_t remaining, int32_t total, int32_t clustering) {
  if (total == 0) total = 1;
  // Widened to 64 bits because the product passes the 32-bit range above 21,474,836 photos. The
  // percentage is cut to a whole number: 1 of 3 gives 33.
  const int64_t queued = int64_t{remaining} * 100 / total;
  // Equals 80 - 0.8 * queued + 0.2 * clustering in whole numbers. With 50 of 200 photos left and
  // clustering at 50, queued is 25 and the result (100 - 200 + 800) / 10 = 70. A full queue with
  // clustering at 0 gives 0, an empty queue with clustering at 100 gives 100.
  return static_cast<int32_t>((2 * int64_t{clustering} - 8 * queued + 800) / 10);
}

// ---- the queue operations ----

// A path that fills all 512 bytes without its terminating zero is refused,
// before its debug line: as text it would be read past the record's field.
HRESULT CFaceRecog::AddToAnalyze(const FR_AnalysisFile& file) {
  return GuardOperation([&]() -> HRESULT {
    if (!std::memchr(file.path, 0, sizeof file.path)) return E_FAIL;
    if (myConfig.m_nDumpInfo) tq_dprintf("AddToAnalyze: %s %d", file.path, file.is_callback ? 1 : 0);
    // The list is closed to new photos from the accepted start until the run has ended.
    if (m_running) return E_FAIL;
    FR_FilePhoto photo;
    photo.path = file.path;
    photo.is_callback = file.is_callback;
    engutil::PAutoLock hold(m_queueLock);
    m_analyzeList.AddPhoto(photo);
    return S_OK;
  });
}

HRESULT CFaceRecog::StartAnalyze() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("StartAnalyze - Is Run? %d", m_running ? 1 : 0);
    // The flag is raised here, not only when the thread begins the run: a
    // second start before then would be taken for an idle engine.
    bool idle = false;
    // Test and set are one atomic step, so of two simultaneous starts exactly one goes on.
    if (!m_running.compare_exchange_strong(idle, true)) return E_FAIL;
    {
      engutil::PAutoLock hold(m_queueLock);
      // Taken before the thread is signalled, since the run shortens the list and the progress is
      // measured against its full length.
      m_runTotal = m_analyzeList.GetAllEntryCount();
    }
    m_analyzeThread.SetPriority(m_priority);
    m_analyzeThread.SignalStart();
    return S_OK;
  });
}

HRESULT CFaceRecog::GetAnalyzeProgress(int& progress) {
  return GuardOperation([&]() -> HRESULT {
    // Read once, so that the progress and the debug line describe the same state. An idle engine
    // reports 0, also right after a finished run.
    const bool running = m_running;
    progress = 0;
    if (running) {
      int32_t remaining = 0;
      {
        engutil::PAutoLock hold(m_queueLock);
        remaining = m_analyzeList.GetAllPhotoCount();
      }
      progress = AnalyzeProgressOf(remaining, m_runTotal, m_cluster.GetProgress());
    }
    if (myConfig.m_nDumpInfo) tq_dprintf("GetAnalyzeProgress: Pros=%d IsRun? %d", progress, running ? 1 : 0);
    return S_OK;
  });
}

HRESULT CFaceRecog::AbortAnalyze() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("AbortAnalyze- Is Run? %d", m_running ? 1 : 0);
    if (!m_running) return E_FAIL;
    // Only leaves a request: the call returns at once, and the run stops when it next looks at the
    // status. The host learns of the end from the abort notification.
    SetAnalyzeStatus(FR_AnalyzeAbort);
    return S_OK;
  });
}

HRESULT CFaceRecog::GetAnalyzeCount(int& count) {
  return GuardOperation([&]() -> HRESULT {
    {
      engutil::PAutoLock hold(m_queueLock);
      count = m_analyzeList.GetAllPhotoCount();
    }
    if (myConfig.m_nDumpInfo) tq_dprintf("GetAnalyzeCount: %d", count);
    return S_OK;
  });
}

HRESULT CFaceRecog::ClearAnalyzeList() {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("ClearAnalyzeList");
    engutil::PAutoLock hold(m_queueLock);
    m_analyzeList.Clear();
    return S_OK;
  });
}

// The level is kept even when a thread could not take it; during a run
// every thread is tried: the analysis thread, the save thread, then the
// run's detection threads in index order (a run starts its detection
// threads at the level kept here).
HRESULT CFaceRecog::SetAnalyzePriority(int level) {
  return GuardOperation([&]() -> HRESULT {
    if (myConfig.m_nDumpInfo) tq_dprintf("SetAnalyzePriority: %d", level);
    m_priority = level;
    if (!m_running) return S_OK;
    bool applied = m_analyzeThread.SetPriority(level) != 0;
    // The call stands before `&& applied` so that it is made even after an earlier failure; the
    // other way round, one refusal would skip the remaining threads.
    applied = m_saveThread.SetPriority(level) != 0 && applied;
    engutil::PAutoLock hold(m_detectThreadsLock);
    for (const std::unique_ptr<engutil::PThreadControl>& control : m_detectThreads)
      applied = control->SetPriority(level) != 0 && applied;
    return applied ? S_OK : E_FAIL;
  });
}

HRESULT CFaceRecog::GetAnalyzePriority(int& level) {
  return GuardOperation([&]() -> HRESULT {
    level = m_priority;
    if (myConfig.m_nDumpInfo) tq_dprintf("GetAnalyzePriority: %d", level);
    return S_OK;
  });
}

HRESULT CFaceRecog::IsRunning(bool& running) {
  return GuardOperation([&]() -> HRESULT {
    // Still true while the end notification goes out, since the run clears the flag as its very
    // last step.
    running = m_running;
    if (myConfig.m_nDumpInfo) tq_dprintf("IsRunning: %d", running ? 1 : 0);
    return S_OK;
  });
}

HRESULT CFaceRecog::GetAnalyzeInfo(FR_AnalyzeInfo& info) {
  return GuardOperation([&]() -> HRESULT {
    info = m_runCounters.Snapshot();
    return S_OK;
  });
}

HRESULT CFaceRecog::IsAnalyzeAbort(bool& aborted) {
  return GuardOperation([&]() -> HRESULT {
    // True only while an abort is pending: the run sets the status back before it notifies the
    // host.
    aborted = GetAnalyzeStatus() == FR_AnalyzeAbort;
    return S_OK;
  });
}

}  // namespace VX_FACE_NS
}  // namespace face
