// The face engine object: the host's two views IFaceRecog (its address is
// the object's) and IFaceRecogEx over the face database handle, the settings
// and the threads of one engine. Built with the tag writer object of its
// own, the clustering and search objects and the waiting analysis and save
// threads; destroyed through the IFaceRecog view's destructor.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engutil/threads/PThreadTool.h"
#include "face/base/FaceEngineBase.h"
#include "face/clustering/FaceCluster.h"
#include "face/engine/ActionManager.h"
#include "face/engine/AnalysisQueue.h"
#include "face/engine/InsertCommand.h"
#include "face/engine/QueryFill.h"
#include "face/engine/SyncQueue.h"
#include "face/engine/DetectThread.h"
#include "face/engine/SavePack.h"
#include "face/features/FaceRecords.h"
#include "face/include/FaceEmbedInterfaces.h"
#include "face/include/FaceRecog.h"
#include "face/search/FzSearch.h"
#include "platform/VxEntryGuard.h"

struct statvfs;

namespace face {
inline namespace VX_FACE_NS {

// The free space an export needs, at its start and every 501 rows (20 MiB),
// compared with the folder's free bytes as they are: dividing them by 255
// first would ask for some 5 GB free for a file of a few megabytes.
inline constexpr uint64_t kFaceDbExportMinFreeBytes = 20971520;

// The body of an operation of the two interfaces, run so that nothing is
// thrown out of them: a failed allocation answers E_OUTOFMEMORY, anything
// else thrown E_FAIL. An operation whose answer to a lack of memory is
// another catches it inside its body.
template <typename Body>
HRESULT GuardOperation(Body&& body) noexcept {
  return vxplatform::GuardCall(vxplatform::GuardAnswers<HRESULT>{E_OUTOFMEMORY, E_FAIL}, std::forward<Body>(body));
}

// The first base: empty, no virtual operations.
class CUnknown {};

// The engine's fatal check: the report on the standard error stream and in
// the log, then the process ends with status -1.
[[noreturn]] void FaceFatalCheck(const char* file, int line);
#define VX_FACE_FATAL_CHECK(condition) \
  do {                                 \
    if (!(condition)) ::face::FaceFatalCheck(__FILE__, __LINE__); \
  } while (0)

// Where an assignment sends its faces: the record type and the person
// (-2 Others, -3 not a face); for a person found or created by name, the
// name and the caller's output instead.
struct TagTarget {
  int32_t type = -1;
  int32_t personId = -1;
  const char* name = nullptr;
  int* personOut = nullptr;
};

class CFaceRecog : public CUnknown,
                   public IFaceRecog,
                   public CFaceEngineBase,
                   public IFaceRecogEx,
                   public CActionManager {
 public:
  CFaceRecog();
  ~CFaceRecog() override;
  // Marks the run aborted and joins the person-group search, the analysis
  // and the save thread (a cycle in progress finishes first). The release
  // path runs it before the object goes: a thread still calling into the
  // object while its destructor has begun would race with it.
  void StopThreads();
  CFaceRecog(const CFaceRecog&) = delete;
  CFaceRecog& operator=(const CFaceRecog&) = delete;

  // The class's factory: null, with E_OUTOFMEMORY in *result, when the
  // object cannot be made; `result` is left alone otherwise. `outer` is not
  // used.
  static CFaceRecog* CreateInstance(void* outer, int* result);

  // E_POINTER for a null `out`; the IFaceRecog or IFaceRecogEx view with
  // S_OK; otherwise null and E_FAIL.
  HRESULT NonDelegatingQueryInterface(const VxInterfaceId& iid, void** out);

  // The run status, under the status lock.
  FR_AnalyzeStatus GetAnalyzeStatus();
  void SetAnalyzeStatus(FR_AnalyzeStatus status);

  // Appends `count` ids of `source` to `ids` and a 0 to `flags` for each;
  // the second form the ids only. A null `source` is the fatal check.
  static void IntPointerToFaceVector(std::vector<int32_t>& ids, std::vector<int32_t>& flags, const int* source,
                                     int count);
  static void IntPointerToFaceVector(std::vector<int32_t>& ids, const int* source, int count);

  // Both views.
  int32_t AddRef() override { return 0; }
  int32_t Release() override { return 0; }

  // The engine services of the managers.
  int32_t GetCPUCount() const override { return static_cast<int32_t>(m_threadCount); }
  int32_t GetAnalyzePriority(int32_t& level) const override;
  int32_t GetGroupMaxFaceCnt() const override { return m_groupMaxFaceCount; }
  int32_t GetClusterType() const override { return m_clusterType; }
  int32_t GetClusterMergeStrength(int32_t& strength) const override;
  int32_t GetBatchGroupCnt(int32_t& minimum, int32_t& maximum) const override;

  // The face database: the schema check (with the upgrade of older files),
  // its creation, dropping and emptying.
  bool IsEmptyDB(bool& isEmpty) override;
  bool CreateDB() override;
  void DropDB() override;
  bool DeleteDB() override;
  // Creates the schema on `db` in one transaction, without the lock (also
  // for a connection of the caller's own); a null `db` is the fatal check.
  static bool DoCreateDB(CppSQLite3DB* db);
  // The database path for `folder`; empty when it would pass 255 bytes.
  static std::string DatabasePathOf(const char* folder);
  // Every face leaves its group and the groups go (one transaction).
  void ClearGroups();
  // The clean-up of rows marked for undo, each statement under the lock
  // alone; nothing while the database is closed.
  void ClearUnUsedFaces();
  void ClearUnUsedGroups();
  void ClearUnUsedPersons();
  void ClearUnUsedNotPersons();
  // Gives up the undo history: the queue is emptied and the unused faces,
  // groups and persons go, all under the queue lock so that no recording
  // comes between the clear and the clean-up.
  void ResetActionQueue();

  // The replays of a recorded action: applied again (redo) or reverted
  // (undo); nonzero when done.
  int32_t DoAction(const AM_UserAction& action) override;
  int32_t UnDoAction(const AM_UserAction& action) override;
  // The replay pairs of the recorded actions; true when done. The lists
  // are the record's; a missing representative value counts as 0.
  bool DoAddFacesToPerson(int personId, const std::vector<int32_t>& faces, const std::vector<int32_t>& values);
  bool UnDoAddFacesToPerson(int personId, const std::vector<int32_t>& faces, const std::vector<int32_t>& values) {
    return DoAddFacesToPerson(personId, faces, values);
  }
  bool DoAddPerson(int personId);
  bool UnDoAddPerson(int personId);
  bool DoAddFacesToNewPerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& values, int personId);
  // `created`: whether the recording created the person (only then may it
  // go out of use).
  bool UnDoAddFacesToNewPerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& values, int personId,
                               int sourcePersonId, bool created);
  bool DoDeletePerson(const std::vector<int32_t>& faces, int personId);
  bool UnDoDeletePerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& values, int personId);
  bool DoRenamePerson(const std::vector<int32_t>& faces, int personId, const std::string& name);
  bool UnDoRenamePerson(const std::vector<int32_t>& faces, int personId, const std::string& name) {
    return DoRenamePerson(faces, personId, name);
  }
  bool DoAddFacesToNotPerson(int personId, const std::vector<int32_t>& faces);
  bool UnDoAddFacesToNotPerson(int personId, const std::vector<int32_t>& faces);
  bool DoRemoveOnePersonFacesTaggedInfo(const std::vector<int32_t>& faces, const std::vector<int32_t>& values,
                                        int personId);
  bool UnDoRemoveOnePersonFacesTaggedInfo(const std::vector<int32_t>& faces, const std::vector<int32_t>& values,
                                          int personId);
  bool DoBatchApply(const std::vector<AM_Batch_Info>& entries);
  bool UndoBatchApply(const std::vector<AM_Batch_Info>& entries);
  // The replays of a face drawn by hand (type 8) and of removed faces
  // (type 15); in write mode they also add or remove the faces' regions
  // through the tag writer. Only the first entries of the type-8 lists
  // count. `groups` and `persons` of the undo of a removal are each face's
  // own; a face without an entry goes to `groupId` and `personId`. The two
  // type-8 replays answer false when their face cannot be tagged (redo) or
  // detached (undo), or when no database is open, rather than success: a
  // drawn face that was never tagged is not recorded, and an undo that
  // changed nothing does not move the queue.
  bool DoAddNewFaceToPerson(const std::vector<int32_t>& faces, int personId, const std::vector<int32_t>& photos,
                            int groupId);
  bool UnDoAddNewFaceToPerson(const std::vector<int32_t>& faces, const std::vector<int32_t>& photos);
  bool DoRemoveFaces(const std::vector<int32_t>& faces, const std::vector<int32_t>& photos);
  bool UndoRemoveFaces(const std::vector<int32_t>& faces, const std::vector<int32_t>& photos,
                       const std::vector<SV_Rect>& rects, int groupId, int personId,
                       const std::vector<int32_t>& groups = {}, const std::vector<int32_t>& persons = {});
  // What the tag writer needs about one face: its stored rectangle, its
  // photo's path and stored size. 0 (`found` false when the face has no
  // photo) or the query's error code, the outputs untouched.
  int GetAccessMetadataInfoFromDB(bool& found, SV_Rect& rect, std::string& path, int& width, int& height,
                                  int faceId);
  // The engine's face record as the tag writer's region: rectangle, pose,
  // neighbour count, importance and alternate rectangle; the tag type, the
  // name, the index and the representative value are left as they are.
  static void FR_FaceToFE_FaceEx(const FR_Face& face, FE_FaceEx& region);
  // The assignment family's group and list forms: the record gathered,
  // the representative faces chosen, then applied and pushed.
  HRESULT TagGroup(int groupId, const TagTarget& target);
  HRESULT TagFaces(const int* faceIds, int count, const TagTarget& target);
  // The live person of `name`, created when there is none (`created`).
  bool ResolvePersonByName(const char* name, int& personId, bool& created);
  // The faces of `groupId` as the current group list shows them, appended
  // with their representative values; 0 (nothing added without a
  // connection) or the query's error code, the lists untouched.
  int GetSelectedFacesInGroup(CppSQLite3DB* db, int groupId, std::vector<int32_t>& faces,
                              std::vector<int32_t>& values);
  // A person in use with that id or name; false while the database is
  // closed.
  bool IsPersonExist(int id);
  bool IsPersonExist(const char* name);
  // The folder and photo records of a photo path; false, both outputs
  // untouched, when the photo is unknown or the query fails. Takes the
  // database lock itself: not for callers that hold it.
  bool GetPathID(const char* path, int& folderId, int& photoId);
  // The stored size of a photo; false, the outputs untouched, when the
  // path is null, the photo unknown or the query fails.
  bool DoGetPhotoSize(const char* path, int& width, int& height);
  // The "finish" key: whether the last run returned.
  bool IsFinishSuccessfully();
  void SetFinishSuccessfully(bool finished);

  // IFaceRecog and IFaceRecogEx (the two person queries are also engine
  // services).
  HRESULT QueryPersonCnt(int& count) override;
  HRESULT QueryPersonIDs(int* ids) override;
  HRESULT SetThreadCount(int count) override;
  HRESULT GetThreadCount(int& count) override;
  HRESULT InitDataBase(const char* folder) override;
  HRESULT SetEmbedDataAccessMode(const FR_EmbedDataAccessMode& mode) override;
  HRESULT GetEmbedDataAccessMode(FR_EmbedDataAccessMode& mode) override;
  HRESULT SetReDetectFace(bool redetect) override;
  HRESULT GetReDetectFace(bool& redetect) override;
  HRESULT SetGroupMaxFaceCnt(int count) override;
  HRESULT GetGroupMaxFaceCnt(int& count) override;
  HRESULT SetNotifyWnd(void* window) override;
  HRESULT SetCallbackContext(void* context) override;
  HRESULT SetAnalyzeProgressContext(void* context) override;
  HRESULT SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType callback) override;
  HRESULT SetCallbackImageSize(int size) override;
  HRESULT SetCallbackToGetFaceInfo(void* context, SV_FuncGetFaceInfoType getInfo, SV_FuncFreeFaceInfoType freeInfo) override;
  HRESULT SetCallbackNotify(FR_FuncNotifyType callback) override;
  HRESULT AddToAnalyze(const FR_AnalysisFile& file) override;
  HRESULT StartAnalyze() override;
  HRESULT GetAnalyzeProgress(int& progress) override;
  HRESULT AbortAnalyze() override;
  HRESULT GetAnalyzeCount(int& count) override;
  HRESULT ClearAnalyzeList() override;
  HRESULT SetAnalyzePriority(int level) override;
  HRESULT GetAnalyzePriority(int& level) override;
  HRESULT IsRunning(bool& running) override;
  HRESULT CreateSVStrings(SV_String** strings, int count) override;
  HRESULT ReleaseSVStrings(SV_String** strings) override;
  HRESULT AddPerson(const char* name, int& personId) override;
  HRESULT DeletePerson(int personId) override;
  HRESULT RenamePerson(int personId, const char* name) override;
  HRESULT IsFolderExist(const char* folder, bool& exists) override;
  HRESULT IsPhotoExist(const char* path, bool& exists) override;
  HRESULT RenamePhotoPath(const char* newPath, const char* oldPath) override;
  HRESULT RemovePhotos(const SV_String* paths, int count) override;
  HRESULT RemoveFolders(const SV_String* folders, int count) override;
  HRESULT QueryPhotoID(const char* path, int& photoId) override;
  HRESULT GetPhotoSize(const char* path, int& width, int& height) override;
  HRESULT SetPhotoSize(const char* path, int width, int height) override;
  HRESULT GetStatus(FR_Status& status) override;
  HRESULT SetGroupDateRange(const FR_Date& start, const FR_Date& end) override;
  HRESULT GetGroupDateRange(FR_Date& start, FR_Date& end) override;
  HRESULT SetReceiveGroupParam(const FR_GroupRecvParam& param) override;
  HRESULT GetReceiveGroupParam(FR_GroupRecvParam& param) override;
  HRESULT QueryFaceCnt(const char* path, int& count) override;
  HRESULT QueryFaces(const char* path, FR_FaceInfo* faces) override;
  HRESULT QueryAllFaceCnt(int& count) override;
  HRESULT QueryAllFaces(FR_FaceInfo* faces) override;
  HRESULT QueryFaceInfo(int faceId, FR_FaceInfo& face) override;
  HRESULT QueryPersonID(const char* name, int& personId) override;
  HRESULT QueryPersonName(int personId, SV_String* name) override;
  HRESULT QueryFolderCnt(int& count) override;
  HRESULT QueryFolders(SV_String* folders) override;
  HRESULT QueryPhotoCnt(int& count) override;
  HRESULT QueryPhotos(SV_String* photos) override;
  HRESULT QueryPhotoDate(const char* path, FR_Date& date) override;
  HRESULT QueryFolderPhotoCnt(const char* folder, int& count) override;
  HRESULT QueryFolderPhotos(const char* folder, SV_String* photos) override;
  HRESULT QueryGroupCnt(int& count) override;
  HRESULT QueryGroups(FR_GroupInfo* groups) override;
  HRESULT QueryGroupFaceCnt(int groupId, int& count) override;
  HRESULT QueryGroupFaceIDs(int groupId, int* ids) override;
  HRESULT QueryPersonFaceCnt(int personId, int& count) override;
  HRESULT QueryPersonFaceIDs(int personId, int* ids) override;
  HRESULT AddGroupToPerson(int groupId, int personId) override;
  HRESULT AddFacesToPerson(const int* faceIds, int count, int personId) override;
  HRESULT AddOneFaceToPerson(int faceId, int personId) override;
  HRESULT AddGroupToNewPerson(int groupId, const char* name, int& personId) override;
  HRESULT AddFacesToNewPerson(const int* faceIds, int count, const char* name, int& personId) override;
  HRESULT AddOneFaceToNewPerson(int faceId, const char* name, int& personId) override;
  HRESULT AddGroupToOthers(int groupId) override;
  HRESULT AddFacesToOthers(const int* faceIds, int count) override;
  HRESULT AddOneFaceToOthers(int faceId) override;
  HRESULT AddGroupToNotAFace(int groupId) override;
  HRESULT AddFacesToNotAFace(const int* faceIds, int count) override;
  HRESULT AddOneFaceToNotAFace(int faceId) override;
  HRESULT AddNewFaceToPerson(const char* path, const SV_Rect& rect, int personId, int& faceId) override;
  HRESULT AddFacesToNotPerson(const int* faceIds, int count, int personId) override;
  HRESULT RemoveOnePersonFacesTaggedInfo(const int* faceIds, int count) override;
  HRESULT RemoveAllTaggedInfo() override;
  HRESULT RemoveFaces(const int* faceIds, int count) override;
  HRESULT SetFaceRect(int faceId, const SV_Rect& rect) override;
  HRESULT GetPersonData(int personId, FR_PersonData& data) override;
  HRESULT SetPersonData(int personId, const FR_PersonData& data) override;
  HRESULT SetSearchOption(FR_SearchOption option) override;
  HRESULT GetSearchOption(FR_SearchOption& option) override;
  HRESULT AddSearchPerson(int personId) override;
  HRESULT SearchPerson(int& count) override;
  HRESULT RetrieveSearchResult(FR_SearchItem* items) override;
  HRESULT GuessGroups(FR_GroupInfo* groups, int count) override;
  HRESULT GuessFace(int faceId, FR_GuessItem& guess) override;
  HRESULT SetBatchGroupCnt(int minimum, int maximum) override;
  HRESULT GetBatchGroupCnt(int& minimum, int& maximum) override;
  HRESULT BatchGuess(bool& found) override;
  HRESULT BatchApply(const int* groupIds, const FR_GuessItem* guesses, int count) override;
  HRESULT StartFindPersonGroups(int personId, int option) override;
  HRESULT GetFindPersonGroupsProgress(int& progress) override;
  HRESULT AbortFindPersonGroups() override;
  HRESULT Undo() override;
  HRESULT Redo() override;
  HRESULT CanUndo(bool& can) override;
  HRESULT CanRedo(bool& can) override;
  HRESULT QuerySyncQueueSize(int& size) override;
  HRESULT PopUpSyncQueue() override;
  HRESULT PopUpSyncQueueEx(const char*& path) override;
  HRESULT ExportDatabase(const char* path, const int* personIds, int count) override;
  HRESULT FaceClustering() override;
  HRESULT ClearDB() override;
  HRESULT SetClusterMergeStrength(int strength) override;
  HRESULT GetClusterMergeStrength(int& strength) override;
  HRESULT QueryFacesEx(const char* path, FR_FaceInfoEx* faces) override;
  HRESULT QueryEmbeddedFaceCnt(const char* path, int& count) override;
  HRESULT QueryEmbeddedFaces(const char* path, FR_FaceInfo* faces) override;
  HRESULT QueryAllGroupFaceCnt(FR_GroupSize* sizes) override;
  HRESULT ClearUndoRedoQueue() override;
  HRESULT GetAnalyzeInfo(FR_AnalyzeInfo& info) override;
  HRESULT QueryFaceGroupInfo(int faceId, int& groupId, FR_RecvGroupType& kind) override;
  HRESULT SetFuzzySearchCallback(FR_FuncFuzzySearchType callback) override;
  HRESULT DumpFaceImagesOfAllPoeple(const char* folder) override;
  HRESULT ClearFaceCache() override;
  HRESULT UndoEx(AM_UserActionElement& action) override;
  HRESULT RedoEx(AM_UserActionElement& action) override;
  HRESULT IsAnalyzeAbort(bool& aborted) override;
  HRESULT SetClusterType(int type) override;
  HRESULT SetEnableCUDA(bool enable) override;
  HRESULT GetEnableCUDA(bool& enable) override;
  HRESULT SetEnableDC(bool enable) override;
  HRESULT GetEnableDC(bool& enable) override;
  HRESULT SyncDataBase(const char* path) override;

  // ---- export into a new file and merge from another file ----
  // The insert statement of one copied row (empty for no pairs); the rows
  // themselves are inserted with their values bound (RunInsertCommand).
  static std::string PackageAsInsertCommand(const std::string& table, const ColumnValues& pairs);
  // A stored reference translated by `map`: "-1" for none or an unknown id,
  // a negative value unchanged.
  static std::string ToValidID(const char* value, const std::vector<ID_Map>& map);
  // The ids as decimal numbers joined by ","; empty for null.
  static std::string PreparePhotoIDStrings(const int* ids, int count);
  // Whether the file system of `folder` has kFaceDbExportMinFreeBytes free.
  static bool IsEnoughDiskSpaceToExport(const char* folder);
  // The file-system statistics the space checks read (statvfs unless a
  // test puts its own in).
  static int (*s_exportStatvfs)(const char* path, struct statvfs* info);

 protected:
  // The export: each step's state is 0 done, 1 stopped for lack of space,
  // 2 failed.
  int ExportSVFolder(CppSQLite3DB& file, const char* folder, const std::string& ids);
  int ExportSVPhoto(CppSQLite3DB& file, const char* folder, const std::string& ids);
  int ExportSVPerson(CppSQLite3DB& file, const char* folder, const std::string& ids);
  int ExportSVGroup(CppSQLite3DB& file, const char* folder, const std::string& ids);
  int ExportSVFace(CppSQLite3DB& file, const char* folder, const std::string& ids);
  // The rows `sql` gives with the joined photo ids `ids` bound as its JSON
  // array, copied into `table` of `file`.
  int ExportTable(CppSQLite3DB& file, const char* folder, const char* table, const char* sql,
                  const std::string& ids);
  static int ExportRecordIntoTable(CppSQLite3DB& file, CppSQLite3Query& row, const char* table);
  static int UpdateExportGroupStatus(CppSQLite3DB& file);
  static int LoadExportGroupSortByFaceCnt(CppSQLite3DB& file, FR_GroupType type, std::vector<int>& ids);
  // The merge: one copier per table, each true when its rows went in.
  bool InsertSVFolder(CppSQLite3DB& other, std::vector<ID_Map>& folders);
  bool InsertSVPhoto(CppSQLite3DB& other, std::vector<ID_Map>& photos, const std::vector<ID_Map>& folders);
  bool InsertSVPerson(CppSQLite3DB& other, std::vector<ID_Map>& persons);
  bool InsertSVGroup(CppSQLite3DB& other, std::vector<ID_Map>& groups);
  bool InsertSVFace(CppSQLite3DB& other, const std::vector<ID_Map>& folders, const std::vector<ID_Map>& photos,
                    const std::vector<ID_Map>& groups, const std::vector<ID_Map>& persons);
  // Inserts the rows in one transaction, appending (old id, new id) to
  // `map` (when given) for each row that went in.
  bool InsertRecordsIntoDatabase(const std::vector<InsertRow>& rows, std::vector<ID_Map>* map);

 protected:
  // The threads' bodies: each waits for its start, runs one cycle and
  // reports it done, until its control closes.
  static void* AnalyzeThreadBody(void* self);
  static void* SaveThreadBody(void* self);
  // One cycle of each (nothing yet). Not virtual: the threads run them
  // until the destructor has joined them.
  // No exception leaves a thread: a run cut short by one still lowers the
  // running flag; a save cycle cut short stops the run's saving.
  void AnalyzeRun() {
    try {
      Proc_Analyze();
    } catch (...) {
      m_running = false;
    }
  }
  void SaveRun() {
    try {
      Proc_SaveToDB();
    } catch (...) {
      SetAnalyzeStatus(FR_AnalyzeNoEnoughMemory);
    }
    m_saveRunning = false;
  }

  // One analysis run: the "finish" key, the disk check, the photos of the
  // queue analysed folder by folder, the clustering and the group order,
  // the host notified by the run status, the clean-up.
  void Proc_Analyze();
  // The photos already in the database into the database photo list.
  void GetPhotoListInDB();
  // Marks the groups holding untagged faces of queued, stored photos as
  // belonging to the current analysis (all others unmarked).
  void SetCurrentAnalysisGroups();
  // The detection part of a run: the detection threads and the save thread
  // folder by folder, each folder clustered, then the final clustering.
  void AnalyzePhotos();
  // A detection thread's body and its work on its record's folder.
  static void* Thread_DetectFace(void* record);
  void Proc_DetectFace(TParam_Detect& param);
  // A pair from the front of the pool, waiting while it is empty; false
  // when the saving stopped (the run status is no longer none, or the save
  // thread returned) so that no pair may come back.
  bool TakeBufferPair(FR_BufferPair*& pair);
  bool TurnToStoredOrientation(SaveDBPack& pack);
  // The host's notification of a finished run and its log line.
  void NotifyAnalyzeEnd(int32_t command, const char* name);
  // The host's notify and progress callbacks, each called with its context
  // as the host set them last (when set), outside the settings lock.
  void NotifyHost(int32_t command);
  void ReportProgress(const FR_AnalysisPack& progress);

  // The run's collaborators, replaceable by tests: each detection thread's
  // analyzer (null when it cannot be made), the clustering of one folder
  // (its key) and of all folders (0 done, 1 database error, 2 out of
  // memory), and the group order.
  virtual std::unique_ptr<FR_PhotoAnalyzer> MakePhotoAnalyzer() { return MakeSelectorAnalyzer(); }
  virtual int32_t ClusterFolder(const std::string& key) { return m_cluster.Cluster(key.c_str()); }
  virtual int32_t ClusterAll() { return m_cluster.Cluster(); }
  virtual void OrderGroups();

  // The save thread's cycle: stores the save queue's packs one at a time
  // (folder, photo, faces, persons; one transaction a pack), hands
  // each stored photo to the progress callback and returns its buffer pair
  // to the pool, until the queue is empty after the detection-finished flag
  // was raised, a statement fails (FR_AnalyzeDatabaseError) or the disk
  // check after every 50th stored pack finds too little room
  // (FR_AnalyzeDiskFull).
  void Proc_SaveToDB();
  // Frees every pack left in the save queue with its blobs, headers and
  // pair; nothing of them is stored.
  void ClearSaveDBQueue();
  // One pack's rows in one transaction; false, nothing of the pack stored,
  // at the first failed statement. `ids` and `rects` receive each face's row and
  // its rectangle scaled for the host.
  bool StoreSavePack(const SaveDBPack& pack, std::vector<int32_t>& ids, std::vector<SV_Rect>& rects);
  // The buffer-pair pool: emptied and filled with up to
  // kBufferPairsPerFolder empty pairs (those that could be had; a test may
  // give fewer); emptied, every pair freed.
  virtual void AllocateResources();
  void FreeResources();
  // The person-group search's thread: one search per start (the person and
  // budget of the last StartFindPersonGroups), then the finish notification.
  static void* Thread_FindPersonGroups(void* self);

  // The photo id of a known photo path (both of its ids set).
  bool PhotoIdOf(const char* path, int& photoId);
  // Whether the folder name, as given, is a known folder.
  bool IsKnownFolder(const char* folder);
  // The current group list: the folder kind's LIKE pattern, the values of
  // its statements and its key for the fill guard.
  std::string ReceiveFolderPattern() const;
  void BindGroupList(BoundStatement& query) const;
  std::string GroupListKey() const;
  std::string GroupFacesKey(int groupId) const;
  // The faces a replay changed go to the tag-writing queue in write mode.
  void EnqueueChangedFaces(const std::vector<int32_t>& faces);
  // Whether the not-person replays also withdraw the guesses for `personId`.
  bool IsSearchedPersonList(int personId) const;

  IFaceEmbed* m_faceEmbed = nullptr;
  IFaceEmbedEx* m_faceEmbedEx = nullptr;
  FR_FolderList m_analyzeList;  // under m_queueLock
  FR_FolderList m_dbPhotoList;
  engutil::PThreadControl m_analyzeThread;
  std::atomic<uint32_t> m_threadCount{1};
  std::atomic<int32_t> m_detectThreadCount{1};
  std::atomic<int32_t> m_priority{-15};
  engutil::PThreadControl m_saveThread;
  std::atomic<bool> m_detectFinished{false};
  std::deque<SaveDBPack> m_saveQueue;  // under m_saveQueueLock
  std::deque<FR_BufferPair*> m_bufferPool;  // under m_poolLock
  std::atomic<bool> m_saveRunning{false};  // a save thread cycle is under way
  std::vector<std::unique_ptr<TParam_Detect>> m_detectParams;
  // Changed by the analysis thread and walked by SetAnalyzePriority on the
  // host's, both under m_detectThreadsLock.
  std::vector<std::unique_ptr<engutil::PThreadControl>> m_detectThreads;
  engutil::PCritSec m_detectThreadsLock;
  engutil::PCritSec m_statusLock;
  engutil::PCritSec m_queueLock;
  engutil::PCritSec m_saveQueueLock;
  engutil::PCritSec m_poolLock;
  // The host's callbacks with their contexts, and the settings the engine's
  // own threads read as a set (the face-info source, the embed switches,
  // the re-detection, the batch group counts), while the host may set them
  // on another thread: under m_settingsLock. Its readers copy and let go.
  mutable engutil::PCritSec m_settingsLock;
  FR_FuncNotifyType m_notifyCallback = nullptr;
  void* m_notifyContext = nullptr;
  void* m_progressContext = nullptr;
  FR_RunCounters m_runCounters;
  void* m_faceInfoContext = nullptr;
  SV_FuncGetFaceInfoType m_getFaceInfo = nullptr;
  SV_FuncFreeFaceInfoType m_freeFaceInfo = nullptr;
  int32_t m_groupDateStart = 0;
  int32_t m_groupDateEnd = 0x7FFFFFFF;
  std::atomic<int32_t> m_runTotal{0};
  FR_AnalyzeStatus m_analyzeStatus = FR_AnalyzeNone;
  std::atomic<bool> m_running{false};
  FR_GroupRecvParam m_receiveGroup;
  int32_t m_receivePerson = -1;
  // Read by the batch guess and the person-group search while the host may
  // set the receive-group record on another thread.
  std::atomic<bool> m_currentAnalysis{false};
  CSyncQueue m_syncQueue;
  // The photo of the last face a pop wrote; handed to the host until the
  // next pop.
  std::string m_lastPoppedPath;
  engutil::PThreadControl m_findPersonGroupsThread;
  std::atomic<int32_t> m_findPersonId{0};  // also read by the replays on the host's threads
  int32_t m_findPersonOption = 0;  // the time budget in seconds
  std::atomic<int32_t> m_analysisImageSize{1024};
  FR_FuncUpdateAnalyzeProgressType m_progressCallback = nullptr;
  std::atomic<int32_t> m_groupMaxFaceCount{16};
  int32_t m_batchGroupMinimum = 6;
  int32_t m_batchGroupMaximum = 10;
  FR_EmbedDataAccessMode m_embedAccessMode;
  bool m_redetectFace = false;
  CFaceCluster m_cluster;
  CFuzzySearch m_fuzzySearch;
  int32_t m_clusterType = 1;
  FillLimits m_fillLimits;
};

}  // namespace VX_FACE_NS
}  // namespace face
