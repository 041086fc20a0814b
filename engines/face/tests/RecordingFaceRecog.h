// A recording implementation of both engine views: each operation stores
// its interface position and answers it, so a call through the table shows
// which entry it reached. The destructor counts itself.
#pragma once

#include "face/include/FaceRecog.h"

namespace facerecording {

// The numbers are written by hand and run from 0 to 26. The table's order comes from the
// declarations in IFaceRecogEx, not from the order of these overrides, so moving a line here
// changes nothing, while an entry inserted in the interface means renumbering all that follow it.
// A call aimed at entry 5 that answers 4 landed one entry too early.
class RecordingFaceRecogEx : public IFaceRecogEx {
 public:
  // -1 lies outside the range of positions and means no entry has been reached yet. Two calls to
  // the same entry leave the same number, so a test that must see the second one sets this back to
  // -1 between them.
  int last = -1;
  // Leaves no trace when it runs; of the two classes here, only RecordingFaceRecog counts its
  // destruction.
  ~RecordingFaceRecogEx() = default;

  int32_t AddRef() override { return last = 0; }
  // Keeps no reference count and destroys nothing, so the object lives as long as its creator
  // keeps it, however often this is called.
  int32_t Release() override { return last = 1; }
  HRESULT FaceClustering() override { return last = 2; }
  HRESULT ClearDB() override { return last = 3; }
  HRESULT SetClusterMergeStrength(int) override { return last = 4; }
  // The reference is not written: a caller that passes 7 still holds 7 afterwards and gets 5 as
  // the answer. The same goes for the other output parameters in both classes.
  HRESULT GetClusterMergeStrength(int&) override { return last = 5; }
  // The pointers are neither read nor filled, so null arguments also answer 6.
  HRESULT QueryFacesEx(const char*, FR_FaceInfoEx*) override { return last = 6; }
  HRESULT QueryEmbeddedFaceCnt(const char*, int&) override { return last = 7; }
  HRESULT QueryEmbeddedFaces(const char*, FR_FaceInfo*) override { return last = 8; }
  HRESULT QueryAllGroupFaceCnt(FR_GroupSize*) override { return last = 9; }
  HRESULT ClearUndoRedoQueue() override { return last = 10; }
  HRESULT GetAnalyzeInfo(FR_AnalyzeInfo&) override { return last = 11; }
  HRESULT QueryFaceGroupInfo(int, int&, FR_RecvGroupType&) override { return last = 12; }
  // The callback is neither kept nor called; the call only leaves its number.
  HRESULT SetFuzzySearchCallback(FR_FuncFuzzySearchType) override { return last = 13; }
  HRESULT DumpFaceImagesOfAllPoeple(const char*) override { return last = 14; }
  HRESULT ClearFaceCache() override { return last = 15; }
  HRESULT UndoEx(AM_UserActionElement&) override { return last = 16; }
  HRESULT RedoEx(AM_UserActionElement&) override { return last = 17; }
  HRESULT IsAnalyzeAbort(bool&) override { return last = 18; }
  HRESULT SetThreadCount(int) override { return last = 19; }
  HRESULT GetThreadCount(int&) override { return last = 20; }
  HRESULT SetClusterType(int) override { return last = 21; }
  HRESULT SetEnableCUDA(bool) override { return last = 22; }
  HRESULT GetEnableCUDA(bool&) override { return last = 23; }
  HRESULT SetEnableDC(bool) override { return last = 24; }
  HRESULT GetEnableDC(bool&) override { return last = 25; }
  // Last of the 27 entries, since counting starts at 0.
  HRESULT SyncDataBase(const char*) override { return last = 26; }
};

// Works like the class above for the larger interface, with positions 0 to 106. The analysis test
// calls the plug-in's engine object by these same positions, for example 2 with the database
// folder, 16 to queue a photo and 17 to start the run, so a change of order in IFaceRecog touches
// both places.
class RecordingFaceRecog : public IFaceRecog {
 public:
  // Keeps a reference to the caller's counter, which must therefore outlive the object. The
  // counter is not set to zero here; the caller gives it its starting value.
  explicit RecordingFaceRecog(int& destroyed) : destroyed_(destroyed) {}
  // The override keyword compiles only because IFaceRecog's destructor is virtual, so deleting
  // through an IFaceRecog pointer also arrives here. It adds one instead of setting a flag, so
  // several objects can share a counter: two objects destroyed take it from 0 to 2. It leaves last
  // alone.
  ~RecordingFaceRecog() override { ++destroyed_; }
  int last = -1;

  int32_t AddRef() override { return last = 0; }
  // Does not delete the object, so the destruction counter stays as it is after this call.
  int32_t Release() override { return last = 1; }
  HRESULT InitDataBase(const char*) override { return last = 2; }
  HRESULT SetEmbedDataAccessMode(const FR_EmbedDataAccessMode&) override { return last = 3; }
  HRESULT GetEmbedDataAccessMode(FR_EmbedDataAccessMode&) override { return last = 4; }
  HRESULT SetReDetectFace(bool) override { return last = 5; }
  HRESULT GetReDetectFace(bool&) override { return last = 6; }
  HRESULT SetGroupMaxFaceCnt(int) override { return last = 7; }
  HRESULT GetGroupMaxFaceCnt(int&) override { return last = 8; }
  // This entry and the next two all take one void pointer, so the compiler could not tell a mix-up
  // among them; only the answers 9, 10 and 11 do.
  HRESULT SetNotifyWnd(void*) override { return last = 9; }
  HRESULT SetCallbackContext(void*) override { return last = 10; }
  HRESULT SetAnalyzeProgressContext(void*) override { return last = 11; }
  HRESULT SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType) override { return last = 12; }
  HRESULT SetCallbackImageSize(int) override { return last = 13; }
  HRESULT SetCallbackToGetFaceInfo(void*, SV_FuncGetFaceInfoType, SV_FuncFreeFaceInfoType) override { return last = 14; }
  HRESULT SetCallbackNotify(FR_FuncNotifyType) override { return last = 15; }
  HRESULT AddToAnalyze(const FR_AnalysisFile&) override { return last = 16; }
  HRESULT StartAnalyze() override { return last = 17; }
  HRESULT GetAnalyzeProgress(int&) override { return last = 18; }
  HRESULT AbortAnalyze() override { return last = 19; }
  HRESULT GetAnalyzeCount(int&) override { return last = 20; }
  HRESULT ClearAnalyzeList() override { return last = 21; }
  HRESULT SetAnalyzePriority(int) override { return last = 22; }
  HRESULT GetAnalyzePriority(int&) override { return last = 23; }
  // The flag keeps the caller's value, so a test looks at the answer 24 and not at the flag.
  HRESULT IsRunning(bool&) override { return last = 24; }
  // Allocates nothing and leaves the caller's pointer as it was, so there is nothing to hand to
  // the release entry that follows.
  HRESULT CreateSVStrings(SV_String**, int) override { return last = 25; }
  HRESULT ReleaseSVStrings(SV_String**) override { return last = 26; }
  HRESULT AddPerson(const char*, int&) override { return last = 27; }
  HRESULT DeletePerson(int) override { return last = 28; }
  HRESULT RenamePerson(int, const char*) override { return last = 29; }
  HRESULT IsFolderExist(const char*, bool&) override { return last = 30; }
  HRESULT IsPhotoExist(const char*, bool&) override { return last = 31; }
  HRESULT RenamePhotoPath(const char*, const char*) override { return last = 32; }
  HRESULT RemovePhotos(const SV_String*, int) override { return last = 33; }
  HRESULT RemoveFolders(const SV_String*, int) override { return last = 34; }
  HRESULT QueryPhotoID(const char*, int&) override { return last = 35; }
  HRESULT GetPhotoSize(const char*, int&, int&) override { return last = 36; }
  HRESULT SetPhotoSize(const char*, int, int) override { return last = 37; }
  HRESULT GetStatus(FR_Status&) override { return last = 38; }
  HRESULT SetGroupDateRange(const FR_Date&, const FR_Date&) override { return last = 39; }
  HRESULT GetGroupDateRange(FR_Date&, FR_Date&) override { return last = 40; }
  HRESULT SetReceiveGroupParam(const FR_GroupRecvParam&) override { return last = 41; }
  HRESULT GetReceiveGroupParam(FR_GroupRecvParam&) override { return last = 42; }
  HRESULT QueryFaceCnt(const char*, int&) override { return last = 43; }
  // Writes no elements, so the array behind the pointer needs no particular size here.
  HRESULT QueryFaces(const char*, FR_FaceInfo*) override { return last = 44; }
  HRESULT QueryAllFaceCnt(int&) override { return last = 45; }
  HRESULT QueryAllFaces(FR_FaceInfo*) override { return last = 46; }
  HRESULT QueryFaceInfo(int, FR_FaceInfo&) override { return last = 47; }
  HRESULT QueryPersonCnt(int&) override { return last = 48; }
  HRESULT QueryPersonIDs(int*) override { return last = 49; }
  HRESULT QueryPersonID(const char*, int&) override { return last = 50; }
  HRESULT QueryPersonName(int, SV_String*) override { return last = 51; }
  HRESULT QueryFolderCnt(int&) override { return last = 52; }
  HRESULT QueryFolders(SV_String*) override { return last = 53; }
  HRESULT QueryPhotoCnt(int&) override { return last = 54; }
  HRESULT QueryPhotos(SV_String*) override { return last = 55; }
  HRESULT QueryPhotoDate(const char*, FR_Date&) override { return last = 56; }
  HRESULT QueryFolderPhotoCnt(const char*, int&) override { return last = 57; }
  HRESULT QueryFolderPhotos(const char*, SV_String*) override { return last = 58; }
  HRESULT QueryGroupCnt(int&) override { return last = 59; }
  HRESULT QueryGroups(FR_GroupInfo*) override { return last = 60; }
  HRESULT QueryGroupFaceCnt(int, int&) override { return last = 61; }
  HRESULT QueryGroupFaceIDs(int, int*) override { return last = 62; }
  HRESULT QueryPersonFaceCnt(int, int&) override { return last = 63; }
  HRESULT QueryPersonFaceIDs(int, int*) override { return last = 64; }
  // Shares its parameter types with entry 67, so the number is what separates a group call from a
  // single-face call.
  HRESULT AddGroupToPerson(int, int) override { return last = 65; }
  HRESULT AddFacesToPerson(const int*, int, int) override { return last = 66; }
  HRESULT AddOneFaceToPerson(int, int) override { return last = 67; }
  HRESULT AddGroupToNewPerson(int, const char*, int&) override { return last = 68; }
  HRESULT AddFacesToNewPerson(const int*, int, const char*, int&) override { return last = 69; }
  HRESULT AddOneFaceToNewPerson(int, const char*, int&) override { return last = 70; }
  HRESULT AddGroupToOthers(int) override { return last = 71; }
  HRESULT AddFacesToOthers(const int*, int) override { return last = 72; }
  HRESULT AddOneFaceToOthers(int) override { return last = 73; }
  HRESULT AddGroupToNotAFace(int) override { return last = 74; }
  HRESULT AddFacesToNotAFace(const int*, int) override { return last = 75; }
  HRESULT AddOneFaceToNotAFace(int) override { return last = 76; }
  HRESULT AddNewFaceToPerson(const char*, const SV_Rect&, int, int&) override { return last = 77; }
  HRESULT AddFacesToNotPerson(const int*, int, int) override { return last = 78; }
  HRESULT RemoveOnePersonFacesTaggedInfo(const int*, int) override { return last = 79; }
  HRESULT RemoveAllTaggedInfo() override { return last = 80; }
  HRESULT RemoveFaces(const int*, int) override { return last = 81; }
  HRESULT SetFaceRect(int, const SV_Rect&) override { return last = 82; }
  HRESULT GetPersonData(int, FR_PersonData&) override { return last = 83; }
  HRESULT SetPersonData(int, const FR_PersonData&) override { return last = 84; }
  HRESULT SetSearchOption(FR_SearchOption) override { return last = 85; }
  HRESULT GetSearchOption(FR_SearchOption&) override { return last = 86; }
  HRESULT AddSearchPerson(int) override { return last = 87; }
  HRESULT SearchPerson(int&) override { return last = 88; }
  HRESULT RetrieveSearchResult(FR_SearchItem*) override { return last = 89; }
  HRESULT GuessGroups(FR_GroupInfo*, int) override { return last = 90; }
  HRESULT GuessFace(int, FR_GuessItem&) override { return last = 91; }
  HRESULT SetBatchGroupCnt(int, int) override { return last = 92; }
  HRESULT GetBatchGroupCnt(int&, int&) override { return last = 93; }
  HRESULT BatchGuess(bool&) override { return last = 94; }
  HRESULT BatchApply(const int*, const FR_GuessItem*, int) override { return last = 95; }
  HRESULT StartFindPersonGroups(int, int) override { return last = 96; }
  HRESULT GetFindPersonGroupsProgress(int&) override { return last = 97; }
  HRESULT AbortFindPersonGroups() override { return last = 98; }
  // Position 99 belongs to this interface alone; the Ex view has its own UndoEx at 16. A number
  // therefore means something only together with the object it was read from.
  HRESULT Undo() override { return last = 99; }
  HRESULT Redo() override { return last = 100; }
  HRESULT CanUndo(bool&) override { return last = 101; }
  HRESULT CanRedo(bool&) override { return last = 102; }
  HRESULT QuerySyncQueueSize(int&) override { return last = 103; }
  HRESULT PopUpSyncQueue() override { return last = 104; }
  // The caller's pointer is not redirected, so it must not be read as a path unless the caller set
  // it beforehand.
  HRESULT PopUpSyncQueueEx(const char*&) override { return last = 105; }
  HRESULT ExportDatabase(const char*, const int*, int) override { return last = 106; }
 private:
  // Being a reference, it lets the count be read after the object is gone, and it also removes the
  // implicit copy assignment of the class.
  int& destroyed_;
};

}  // namespace facerecording
