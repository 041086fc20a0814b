// The analysis run of the engine object: the run's frame (the "finish"
// key, the disk check, the notification and the clean-up), the groups of
// the current analysis, the folder-by-folder driver of the detection and
// save threads, and the buffer-pair pool of a folder.
#include <algorithm>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "face/base/EngineServices.h"
#include "face/clustering/FaceRecogShare.h"
#include "face/base/BoundStatement.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DiskSpace.h"
#include "face/engine/FaceSchema.h"

namespace face {
// Takes one analysis run from the queued photos to the closing notification. Proc_Analyze is the
// frame: it clears the remains of an unfinished run, checks the preconditions, marks the current
// groups, lets AnalyzePhotos work and then cleans up. AnalyzePhotos creates the detection threads
// once and wakes them with the save thread for each folder in turn, clustering a folder after both
// have finished. The analysis status is the shared stop signal: a value other than FR_AnalyzeNone
// ends the walk over the folders and later selects the notification.
inline namespace VX_FACE_NS {

namespace analysisrun {

// One statement under its own acquisition; its result is not looked at.
void RunUnchecked(CSQ3BaseDB& handle, const char* sql) {
  HeldDB db(handle);
  if (!db) return;
  db->execDML(sql);
}

// The status's share of a run's clustering result.
FR_AnalyzeStatus StatusOfClustering(int32_t result) {
  // Only 2 and 1 are failures; other results count as success.
  if (result == 2) return FR_AnalyzeNoEnoughMemory;
  if (result == 1) return FR_AnalyzeDatabaseError;
  return FR_AnalyzeNone;
}

// A folder's name as the database stores it (with its closing slash).
std::string FolderKey(std::string key) {
  // Needed to compare queue names with stored ones: "/a/b" becomes "/a/b/", "/a/b/" stays, and an
  // empty name becomes "/".
  if (key.empty() || key.back() != '/') key += '/';
  return key;
}

// The folders holding stored faces that no clustering reached.
std::vector<std::string> UnclusteredFolders(CSQ3BaseDB& handle) {
  // The names are copied out and the database given back before the caller clusters them. Without
  // a database the list is empty, which reads as nothing to do.
  std::vector<std::string> folders;
  HeldDB db(handle);
  if (!db) return folders;
  BoundStatement query(*db, schema::kSelectUnclusteredFolders);
  bool row = false;
  while (query.Step(row) && row) folders.emplace_back(query.TextColumn(0));
  return folders;
}

int32_t Percent(float part, float whole) {
  // A whole of 0 counts as 1 to avoid dividing by zero. The fraction is dropped: 30 of 120 gives
  // 25, 2 of 3 gives 66.
  return static_cast<int32_t>(part * 100.0f / (whole == 0.0f ? 1.0f : whole));
}

}  // namespace analysisrun

void CFaceRecog::AllocateResources() {
  // Empties the pool first, so it never grows beyond one folder's pairs. FreeResources takes
  // m_poolLock itself and therefore runs before the lock is taken here.
  FreeResources();
  engutil::PAutoLock hold(m_poolLock);
  for (int i = 0; i < kBufferPairsPerFolder; ++i) {
    // A pair that cannot be allocated is left out and the folder runs with fewer; the caller
    // checks for a pool with none.
    FR_BufferPair* const pair = new (std::nothrow) FR_BufferPair;
    if (pair) m_bufferPool.push_back(pair);
  }
}

// The pool owns its pairs, so this must not run while a thread still uses one. AnalyzePhotos calls
// it after waiting for the detection threads and the save thread.
void CFaceRecog::FreeResources() {
  engutil::PAutoLock hold(m_poolLock);
  for (FR_BufferPair* pair : m_bufferPool) delete pair;
  m_bufferPool.clear();
}

void CFaceRecog::OrderGroups() {
  CGroupOrderDeterminer order(this);
  order.ArrangeAllGroups(true);
  order.UpdateGroupOrder();
}

void CFaceRecog::NotifyAnalyzeEnd(int32_t command, const char* name) {
  NotifyHost(command);
  tq_dprintf("%s", name);
}

void CFaceRecog::GetPhotoListInDB() {
  HeldDB db(*this);
  if (!db) return;
  BoundStatement query(*db, schema::kSelectPhotoPaths);
  bool row = false;
  while (query.Step(row) && row) {
    FR_FilePhoto photo;
    // The two columns are joined without a separator, so the folder column has to end with its
    // slash.
    photo.path = std::string(query.TextColumn(0)) + query.TextColumn(1);
    m_dbPhotoList.AddPhoto(photo);
  }
}

void CFaceRecog::SetCurrentAnalysisGroups() {
  // The rows first, then the queue (never both locks at once).
  struct Row {
    std::string path;
    int group;
  };
  std::vector<Row> rows;
  HeldDB db(*this);
  if (!db) return;
  // Marks of the previous analysis go first, so that only groups found below carry one afterwards.
  db->execDML(schema::kClearCurrentAnalysis);
  {
    BoundStatement query(*db, schema::kSelectUntaggedFacePaths);
    bool row = false;
    while (query.Step(row) && row)
      rows.push_back({std::string(query.TextColumn(0)) + query.TextColumn(1), query.Column(2)});
  }
  db.Release();

  std::vector<int> groups;
  {
    engutil::PAutoLock hold(m_queueLock);
    bool collected = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Relies on rows of one group being adjacent. With groups 4, 4, 4, 9 and only the second
      // photo queued, 4 is added at the second row, the third is skipped, and the change to 9
      // starts a new search.
      if (i == 0 || rows[i].group != rows[i - 1].group) collected = false;
      if (collected) continue;
      if (m_analyzeList.HasPhoto(rows[i].path) >= 0) {
        groups.push_back(rows[i].group);
        collected = true;
      }
    }
  }

  HeldDB marks(*this);
  if (!marks) return;
  // One transaction around all marks spares a commit for each group.
  marks->execDML("BEGIN TRANSACTION");
  for (const int id : groups) BoundStatement(*marks, schema::kMarkCurrentAnalysis).Int(1, id).Run();
  marks->execDML("END TRANSACTION");
}

void CFaceRecog::AnalyzePhotos() {
  int32_t photoCount = 0;
  {
    engutil::PAutoLock hold(m_queueLock);
    photoCount = m_analyzeList.GetAllPhotoCount();
  }
  // Leaves before any thread is created, and so also without the final clustering.
  if (photoCount < 1) return;
  m_saveThread.SetPriority(m_priority);

  m_detectThreads.clear();
  m_detectParams.clear();
  const int32_t threads = m_detectThreadCount;
  for (int32_t i = 0; i < threads; ++i) {
    // A thread that cannot be set up is skipped, and the run goes on with the others.
    std::unique_ptr<TParam_Detect> param(new (std::nothrow) TParam_Detect);
    std::unique_ptr<engutil::PThreadControl> control(new (std::nothrow) engutil::PThreadControl);
    if (!param || !control) continue;
    param->selector = MakePhotoAnalyzer();
    if (!param->selector) continue;
    // Counts the threads kept so far, not the loop index, so the numbers have no gaps: if the
    // second of three fails, the third gets 1.
    param->threadIndex = static_cast<int32_t>(m_detectParams.size());
    param->owner = this;
    param->control = control.get();
    // The parameter block must be complete by now, since the new thread receives a pointer to it.
    // Moving the unique_ptr into the list afterwards does not move the block.
    if (control->CreateThreadRun(&CFaceRecog::Thread_DetectFace, param.get()) != 0) continue;
    control->SetPriority(m_priority);
    m_detectParams.push_back(std::move(param));
    m_detectThreads.push_back(std::move(control));
  }

  double detectionSeconds = 0;
  std::vector<std::string> clustered;  // the folders' names as stored
  // Walks by index because the lock is released between folders. A folder whose photos have all
  // been taken keeps its entry until the loop is over, so the indexes hold.
  for (int folder = 0;; ++folder) {
    std::string key;
    {
      engutil::PAutoLock hold(m_queueLock);
      const std::vector<FR_FileFolder>& folders = m_analyzeList.Folders();
      if (static_cast<size_t>(folder) >= folders.size()) break;
      if (folders[static_cast<size_t>(folder)].photos.empty()) continue;
      // Copied, since the entry may only be read under the lock and the name is needed again for
      // clustering.
      key = folders[static_cast<size_t>(folder)].name;
    }
    AllocateResources();
    {
      // Without a single pair no photo could be handed on: the detection
      // threads would wait for the save thread for ever.
      engutil::PAutoLock hold(m_poolLock);
      if (m_bufferPool.empty()) SetAnalyzeStatus(FR_AnalyzeNoEnoughMemory);
    }
    // Also catches an abort that came in since the last folder.
    if (GetAnalyzeStatus() != FR_AnalyzeNone) break;
    const std::clock_t start = std::clock();
    // Both flags are set before any thread is woken, so none sees the values left by the previous
    // folder. The save thread is started first, ready for the detection threads' results.
    m_detectFinished = false;
    m_saveRunning = true;
    m_saveThread.SignalStart();
    for (const std::unique_ptr<TParam_Detect>& param : m_detectParams) {
      param->folderIndex = folder;
      param->control->SignalStart();
    }
    for (const std::unique_ptr<engutil::PThreadControl>& control : m_detectThreads) control->WaitComplete(-1);
    // Set after the last detection thread has completed and before the save thread is waited for,
    // so that the save thread can know no more photos will come.
    m_detectFinished = true;
    m_saveThread.WaitComplete(-1);
    // std::clock counts the processor time of the whole process, so parallel work adds up: four
    // threads busy for 2 seconds give about 8.
    detectionSeconds += static_cast<double>(std::clock() - start) / 1000000.0;
    FreeResources();

    // An aborted run still clusters the folder it was in, so the faces stored so far get their
    // groups; only a database error skips this.
    if (GetAnalyzeStatus() != FR_AnalyzeDatabaseError) {
      const FR_AnalyzeStatus status = analysisrun::StatusOfClustering(ClusterFolder(key));
      if (status != FR_AnalyzeNone) SetAnalyzeStatus(status);
      clustered.push_back(analysisrun::FolderKey(key));
    }
    if (GetAnalyzeStatus() != FR_AnalyzeNone) break;
  }
  // The folders a stopped run stored faces in and never clustered, unless
  // this run clustered them.
  if (GetAnalyzeStatus() == FR_AnalyzeNone) {
    for (const std::string& key : analysisrun::UnclusteredFolders(*this)) {
      if (std::find(clustered.begin(), clustered.end(), key) != clustered.end()) continue;
      const FR_AnalyzeStatus status = analysisrun::StatusOfClustering(ClusterFolder(key));
      if (status != FR_AnalyzeNone) SetAnalyzeStatus(status);
      if (GetAnalyzeStatus() != FR_AnalyzeNone) break;
    }
  }
  {
    engutil::PAutoLock hold(m_queueLock);
    // Not earlier, because removing entries would shift the indexes the loop above and the
    // detection threads use.
    m_analyzeList.RemoveEmptyFolders();
  }

  const FR_AnalyzeInfo info = m_runCounters.Snapshot();
  const float photos = info.nPhotoCnt > 0 ? static_cast<float>(info.nPhotoCnt) : 1.0f;
  const float average = info.fTotalTime / photos;
  const float load = info.fLoadTime / photos;
  const float resize = info.fResizeTime / photos;
  const float detect = info.fDetectTime / photos;
  // What the three measured steps leave over: an average of 100 ms with 20 loading, 10 resizing
  // and 50 detecting gives 20.
  const float others = average - load - resize - detect;
  tq_dprintf("detection: %.2f seconds, avg %.2f ms (%d photos)", detectionSeconds,
             1000.0 * detectionSeconds / photoCount, photoCount);
  tq_dprintf("procesing time per image: %.3f", static_cast<double>(average));
  tq_dprintf("load_photo: %.3f(%d%%), resize_photo: %.3f(%d%%), detect_face:%.3f(%d%%), others:%.3f(%d%%)",
             static_cast<double>(load), analysisrun::Percent(load, average), static_cast<double>(resize),
             analysisrun::Percent(resize, average), static_cast<double>(detect),
             analysisrun::Percent(detect, average), static_cast<double>(others),
             analysisrun::Percent(others, average));

  // The threads are closed before their parameter blocks are freed, as each works on a plain
  // pointer to its block.
  for (const std::unique_ptr<engutil::PThreadControl>& control : m_detectThreads) control->CloseThread();
  m_detectThreads.clear();
  m_detectParams.clear();
  m_dbPhotoList.Clear();

  if (GetAnalyzeStatus() != FR_AnalyzeDatabaseError) {
    // Runs over all folders once the detection threads are gone, also after an abort or a lack of
    // memory.
    const FR_AnalyzeStatus status = analysisrun::StatusOfClustering(ClusterAll());
    if (status != FR_AnalyzeNone) SetAnalyzeStatus(status);
  }
  ClearSaveDBQueue();
  // A thread count changed during the run takes effect here, for the next one.
  m_detectThreadCount = static_cast<int32_t>(m_threadCount.load());
}

void CFaceRecog::Proc_Analyze() {
  m_running = true;
  // The mark is taken away below and set again only at the very end, so finding it missing means
  // an earlier run broke off; its leftovers are removed before new faces are stored.
  if (!IsFinishSuccessfully()) {
    analysisrun::RunUnchecked(*this, schema::kDeleteTimeGroups);
    analysisrun::RunUnchecked(*this, schema::kUnlinkUngroupedFaces);
    analysisrun::RunUnchecked(*this, schema::kClearUnUsedFaces);
  }
  SetFinishSuccessfully(false);
  m_runCounters.Reset();

  int32_t photos = 0;
  int32_t files = 0;
  {
    engutil::PAutoLock hold(m_queueLock);
    photos = m_analyzeList.GetAllPhotoCount();
    files = m_analyzeList.GetAllEntryCount();
  }
  tq_dprintf("==> Analyze %d files (%d photos, %d videos)", files, photos, files - photos);
  // A status set here skips the analysis but not the rest: the host is still notified and the
  // clean-up still runs.
  if (!HasRoomForDatabase(DBFolder())) SetAnalyzeStatus(FR_AnalyzeDiskFull);
  // Without the shape model no face could be aligned and every photo would
  // be stored without its faces. The model is read from memory where its
  // file cannot be written, so only a lack of memory left it unread; the
  // photos stay queued.
  if (GetAnalyzeStatus() == FR_AnalyzeNone && files > 0 && !engutil::bDummy)
    SetAnalyzeStatus(FR_AnalyzeNoEnoughMemory);

  if (GetAnalyzeStatus() == FR_AnalyzeNone && files > 0) {
    GetPhotoListInDB();
    // Has to come before AnalyzePhotos, which empties the queue that the stored faces are compared
    // with.
    SetCurrentAnalysisGroups();
    AnalyzePhotos();
    if (GetAnalyzeStatus() != FR_AnalyzeDatabaseError) OrderGroups();
  }

  struct Ending {
    FR_AnalyzeStatus status;
    int32_t command;
    const char* name;
  };
  // Pairs each status with its host command and the text for the debug line. A status without an
  // entry would send no notification and stay set, so a new status needs a line here.
  static constexpr Ending kEndings[] = {
      {FR_AnalyzeNone, FR_CMD_ANALYZE_FINISH, "FR_CMD_ANALYZE_FINISH"},
      {FR_AnalyzeAbort, FR_CMD_ANALYZE_ABORT, "FR_CMD_ANALYZE_ABORT"},
      {FR_AnalyzeNoEnoughMemory, FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY,
       "FR_CMD_ANALYZE_TERMINATE_NO_ENOUGH_MEMORY"},
      {FR_AnalyzeDatabaseError, FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR, "FR_CMD_ANALYZE_TERMINATE_DATABASE_ERROR"},
      {FR_AnalyzeDiskFull, FR_CMD_ANALYZE_TERMINATE_DISK_FULL, "FR_CMD_ANALYZE_TERMINATE_DISK_FULL"},
  };
  const FR_AnalyzeStatus status = GetAnalyzeStatus();
  for (const Ending& ending : kEndings) {
    if (ending.status != status) continue;
    // Reset before the notification, so that a host asking in response no longer sees the ended
    // run's status, and the next run does not stop on it.
    if (status != FR_AnalyzeNone) SetAnalyzeStatus(FR_AnalyzeNone);
    NotifyAnalyzeEnd(ending.command, ending.name);
    break;
  }

  // The undo records refer to faces, groups and persons by id, so they are dropped before the
  // clean-up below can remove what they name.
  ClearActionQueue();
  ClearUnUsedFaces();
  ClearUnUsedGroups();
  ClearUnUsedPersons();
  // After the persons have been cleaned up, so the cache does not keep the removed ones.
  m_fuzzySearch.UpdateCache();
  SetFinishSuccessfully(true);
  // Last of all, because a new start is accepted from here on and its run reads the finish mark.
  m_running = false;
}

}  // namespace VX_FACE_NS
}  // namespace face
