// The face module's agent: one instance of the face engine Selvan, opened
// from "<module folder>/../Kernel/Orlin/Selvan.so", with the agent as the
// context of every callback the engine makes, and the five script callables
// that answer those callbacks.
//
// Construction, Init, the setters and destruction run on the script's
// thread with the interpreter lock held. The engine calls back on its own
// threads from the moment Init registers the callbacks.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "face/include/FaceRecog.h"
#include "support/PyCallback.h"

class CQELImageBuffer;

#ifndef SWIG
namespace orlin {

// "<folder>/../Kernel/Orlin/Selvan.so"; an empty folder gives a path that
// begins with "/../".
std::string SelvanLibraryPath(const std::string& folder);

// A pixel request of the engine that waits for the script's pixels: the
// engine's buffer and the geometry the engine asked for. Valid only while
// the request is in progress.
struct WaitingBuffer {
  unsigned char* buffer;
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint64_t serial;  // order of the requests, the latest highest
};

// Waiting requests by photo path and requesting thread, so that two
// requests for one path on two engine threads stay apart.
typedef std::map<std::pair<std::wstring, std::thread::id>, WaitingBuffer> SelvanBufferMap;

}  // namespace orlin
#endif

class OrlinAgent : public PyCallback {
 public:
  OrlinAgent();
  ~OrlinAgent() override;
  OrlinAgent(const OrlinAgent&) = delete;
  OrlinAgent& operator=(const OrlinAgent&) = delete;

  // True when the library is open, the engine object made, the callbacks
  // registered and the database opened in `pyDBPath` (a unicode string).
  bool Init(PyObject* pyDBPath);

  bool SetCompleteCallback(PyObject* pCallable);
  bool SetProgressCallback(PyObject* pCallable);
  bool SetGetImgBufCallback(PyObject* pCallable);
  bool SetGetImgSizeCallback(PyObject* pCallable);
  // Needs the engine object: the face-info callbacks are registered here.
  bool SetGetFaceInfoCallback(PyObject* pCallable);

  // Copies and turns the shared buffer's pixels into the engine buffer that
  // waits for `path`.
  bool FillSelvanBuffer(CQELImageBuffer* pBuffer, int width, int height, int stride, int orientation,
                        const wchar_t* path);
  bool SetPhotoSize(const wchar_t* path, int width, int height);
  // A new tuple (width, height); (0, 0) on any failure.
  PyObject* GetPhotoSize(const wchar_t* path);

  // The forwarding operations: each calls the engine and turns its records
  // into script values. Without an engine object, or when the engine
  // fails, each answers its failure value (0, false, -1, None or an empty
  // list or dictionary); failures write a debug line.

  // The analysis queue (OrlinQueueOps.cpp).
  bool AddToAnalyze(const wchar_t* path, const wchar_t* stereoType);
  bool StartAnalyze();
  bool AbortAnalyze();
  bool ClearAnalyzeList();
  int GetAnalyzeCount();
  int GetAnalyzeProgress();
  bool IsRunning();
  bool SetAnalyzePriority(int priority);
  int GetAnalyzePriority();
  int QuerySyncQueueSize();
  bool PopUpSyncQueue();

  // Persons (OrlinPersonOps.cpp).
  int AddPerson(const wchar_t* name);
  bool DeletePerson(int personID);
  bool RenamePerson(int personID, const wchar_t* name);
  int QueryPersonCnt();
  PyObject* QueryPersonIDs();
  int QueryPersonID(const wchar_t* name);
  PyObject* QueryPersonName(int personID);
  PyObject* QueryPersonNames();
  bool IsPersonExist(int personID);
  bool IsPersonExist(const wchar_t* personName);
  int QueryPersonFaceCnt(int personID);
  PyObject* QueryPersonFaceIDs(int personID);

  // Faces and tagging (OrlinFaceOps.cpp).
  bool AddOneFaceToPerson(int faceID, int personID);
  int AddOneFaceToNewPerson(int faceID, const wchar_t* name);
  bool AddOneFaceToOthers(int faceID);
  bool AddFacesToPerson(FR_RecvGroupType kind, PyObject* faceIDs, int personID);
  int AddFacesToNewPerson(PyObject* faceIDs, const wchar_t* name);
  bool AddFacesToOthers(PyObject* faceIDs);
  bool AddFacesToNotAFace(PyObject* faceIDs);
  bool AddFacesToNotPerson(FR_RecvGroupType kind, PyObject* faceIDs, int personID);
  int AddNewFaceToPerson(const wchar_t* path, int personID, int left, int top, int right, int bottom);
  bool RemoveFaces(PyObject* faceIDs);
  bool RemoveOnePersonFacesTaggedInfo(PyObject* faceIDs);
  bool RemoveAllTaggedInfo();
  bool SetFaceRect(int faceID, int left, int top, int right, int bottom);
  int QueryFaceCnt(const wchar_t* path);
  PyObject* QueryFaceIDs(const wchar_t* path);
  PyObject* QueryFaces(const wchar_t* path);
  PyObject* QueryFaceInfo(int faceID);
  int QueryAllFaceCnt();
  PyObject* QueryAllFaces();
  PyObject* QueryAllFaceIDsToFaceInfos();

  // Groups (OrlinGroupOps.cpp).
  bool SetReceiveGroupParam(const wchar_t* folder, FR_RecvGroupType kind);
  int GetReceiveGroupParam();
  int QueryGroupCnt(const wchar_t* folder, FR_RecvGroupType kind);
  PyObject* QueryGroups(FR_RecvGroupType kind, const wchar_t* groupFolder);
  PyObject* QueryGroups(FR_RecvGroupType kind);
  int QueryGroupFaceCnt(FR_RecvGroupType kind, int groupID);
  PyObject* QueryGroupFaceIDs(FR_RecvGroupType kind, int groupID);
  bool AddGroupToPerson(FR_RecvGroupType kind, int groupID, int personID);
  int AddGroupToNewPerson(FR_RecvGroupType kind, int groupID, const wchar_t* name);
  bool AddGroupToOthers(FR_RecvGroupType kind, int groupID);
  bool AddGroupToNotAFace(FR_RecvGroupType kind, int groupID);

  // Guesses and search (OrlinGuessOps.cpp).
  PyObject* GuessFace(int faceID);
  PyObject* GuessGroups(PyObject* groups);
  bool SetBatchGroupCnt(int minCount, int maxCount);
  PyObject* GetBatchGroupCnt();
  bool BatchGuess();
  bool BatchGuessPersonGroups(FR_RecvGroupType kind, int personID, int option);
  bool AbortFindPersonGroups();
  int GetFindPersonGroupsProgress();
  bool AddSearchPerson(int personID);
  PyObject* RetrieveSearchResult(const FR_SearchOption option);

  // Undo and redo, photos and folders (OrlinPhotoOps.cpp).
  bool Undo();
  bool Redo();
  bool UndoByType(FR_RecvGroupType kind);
  bool RedoByType(FR_RecvGroupType kind);
  bool CanUndo();
  bool CanRedo();
  bool IsPhotoExist(const wchar_t* path);
  bool IsFolderExist(const wchar_t* folder);
  int QueryPhotoID(wchar_t* path);
  int QueryPhotoCnt();
  PyObject* QueryPhotos();
  bool RenamePhotoPath(const wchar_t* newPath, const wchar_t* oldPath);
  bool RemovePhotos(PyObject* paths);
  bool RemoveFolders(PyObject* folders);
  PyObject* GetStatus();

  // Settings and export (OrlinSettingOps.cpp).
  bool SetReDetectFace(bool redetect);
  bool GetReDetectFace();
  bool SetEmbedDataAccessMode(bool read, bool write);
  bool IsEmbedReadMode();
  bool IsEmbedWriteMode();
  bool SetGroupMaxFaceCnt(int count);
  int GetGroupMaxFaceCnt();
  bool SetCallbackImageSize(int size);
  int ExportDatabase(wchar_t* folder, PyObject* photoIDs);

#ifndef SWIG
  // The twins of IsPersonExist.
  bool _IsPersonExist(int personID);
  bool _IsPersonExist(const wchar_t* name);

  // Saves the engine's group-list record into `saved` and sets {kind, empty
  // folder}; the saved type, or -1 when an engine call failed.
  int SetGroupParam(FR_RecvGroupType kind, FR_GroupRecvParam& saved);
  // Sets the saved record again; false (with its line) when that failed.
  bool RestoreGroupParam(const FR_GroupRecvParam& saved);

  // Internal steps of Init.
  HRESULT InitializeSelvanModule();
  HRESULT SetRequestImageBuffer();
  HRESULT SetUpdateProgressCallback();
  HRESULT SetSelvanDBPath(PyObject* pyDBPath);

  // The map helpers (OrlinImageSupply.cpp).
  // Records the calling thread's request for `path`; erases it again.
  void AddWaitingBuffer(const std::wstring& path, unsigned char* buffer, uint32_t width, uint32_t height,
                        uint32_t stride);
  void EraseWaitingBuffer(const std::wstring& path);
  // The calling thread's request for `path`, else the latest one for it;
  // end() when none waits. Called with m_csBufferHandle held.
  orlin::SelvanBufferMap::iterator FindWaitingBuffer(const std::wstring& path);

  // The members, in this order; the engine callbacks (OrlinCallbacks.cpp)
  // reach the holders. A holder whose allocation failed stays null.
  PyCallback* m_pProgressCallback;
  PyCallback* m_pCompleteCallback;
#endif
  // 0 at construction; only scripts change them (through the accessors).
  long long m_debugCallbackCount;
  double m_debugTotalBlockingTime;
#ifndef SWIG
  PyCallback* m_pGetImgBufCallback;
  PyCallback* m_pGetImgSizeCallback;
  PyCallback* m_pGetFaceInfoCallback;
  std::recursive_mutex m_csBufferHandle;  // guards m_pMapSelvanBuffer; never held while taking the interpreter lock
  orlin::SelvanBufferMap m_pMapSelvanBuffer;
  uint64_t m_nextBufferSerial = 0;  // guarded by m_csBufferHandle
  void* m_hSelvanLib;
  IFaceRecog* m_pFaceRecog;
  // Held by Init and by the calls that give the interpreter lock up for
  // their whole run, so that no two of them overlap on one agent and the
  // destructor waits for the one running (support/OneCall.h).
  std::recursive_mutex m_csCall;

 private:
  bool StoreCallable(PyCallback* pHolder, PyObject* pCallable, const char* szFailure);
#endif
};

#ifndef SWIG
// The engine callbacks, registered with the agent as context.
extern "C" {
void FR_FaceRecogNotify(void* context, const FR_NotifyCommand& command);
void FR_AnalyzingInfo(void* context, const FR_AnalysisPack& pack);
int SV_LoadImageSize(void* context, const char* path, uint32_t* width, uint32_t* height);
int SV_LoadImageByPyImage(void* context, const char* path, unsigned char* buffer, uint32_t width, uint32_t height,
                          uint32_t stride);
int FR_GetFaceInfos(void* userData, const char* path, SV_Rect** rects, SV_String** names, FR_TagType** types,
                    int& count);
void FR_FreeFaceInfos(void* userData, SV_Rect** rects, SV_String** names, FR_TagType** types, int count);
}
#endif
