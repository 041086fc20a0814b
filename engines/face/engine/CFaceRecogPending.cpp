// The engine object's operations whose behaviour comes with the database,
// the analysis, the tagging, the queries and the search: until each is
// built here, it changes nothing and answers E_FAIL.
#include "face/engine/CFaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

int32_t CFaceRecog::GetAnalyzePriority(int32_t& level) const {
  level = m_priority;
  return 0;
}

int32_t CFaceRecog::GetClusterMergeStrength(int32_t& strength) const {
  strength = m_cluster.m_nMergeStrength;
  return 0;
}

int32_t CFaceRecog::GetBatchGroupCnt(int32_t& minimum, int32_t& maximum) const {
  minimum = m_batchGroupMinimum;
  maximum = m_batchGroupMaximum;
  return 0;
}

// The schema: no tables yet.
bool CFaceRecog::IsEmptyDB(bool& isEmpty) {
  isEmpty = true;
  return false;
}
bool CFaceRecog::CreateDB() { return false; }
void CFaceRecog::DropDB() {}
bool CFaceRecog::DeleteDB() { return false; }

HRESULT CFaceRecog::InitDataBase(const char*) { return E_FAIL; }
HRESULT CFaceRecog::SetEmbedDataAccessMode(const FR_EmbedDataAccessMode&) { return E_FAIL; }
HRESULT CFaceRecog::GetEmbedDataAccessMode(FR_EmbedDataAccessMode&) { return E_FAIL; }
HRESULT CFaceRecog::SetReDetectFace(bool) { return E_FAIL; }
HRESULT CFaceRecog::GetReDetectFace(bool&) { return E_FAIL; }
HRESULT CFaceRecog::SetGroupMaxFaceCnt(int) { return E_FAIL; }
HRESULT CFaceRecog::GetGroupMaxFaceCnt(int&) { return E_FAIL; }
HRESULT CFaceRecog::SetNotifyWnd(void*) { return E_FAIL; }
HRESULT CFaceRecog::SetCallbackContext(void*) { return E_FAIL; }
HRESULT CFaceRecog::SetAnalyzeProgressContext(void*) { return E_FAIL; }
HRESULT CFaceRecog::SetUpdateAnalyzeProgressCallback(FR_FuncUpdateAnalyzeProgressType) { return E_FAIL; }
HRESULT CFaceRecog::SetCallbackImageSize(int) { return E_FAIL; }
HRESULT CFaceRecog::SetCallbackToGetFaceInfo(void*, SV_FuncGetFaceInfoType, SV_FuncFreeFaceInfoType) { return E_FAIL; }
HRESULT CFaceRecog::SetCallbackNotify(FR_FuncNotifyType) { return E_FAIL; }
HRESULT CFaceRecog::AddToAnalyze(const FR_AnalysisFile&) { return E_FAIL; }
HRESULT CFaceRecog::StartAnalyze() { return E_FAIL; }
HRESULT CFaceRecog::GetAnalyzeProgress(int&) { return E_FAIL; }
HRESULT CFaceRecog::AbortAnalyze() { return E_FAIL; }
HRESULT CFaceRecog::GetAnalyzeCount(int&) { return E_FAIL; }
HRESULT CFaceRecog::ClearAnalyzeList() { return E_FAIL; }
HRESULT CFaceRecog::SetAnalyzePriority(int) { return E_FAIL; }
HRESULT CFaceRecog::GetAnalyzePriority(int&) { return E_FAIL; }
HRESULT CFaceRecog::IsRunning(bool&) { return E_FAIL; }
HRESULT CFaceRecog::CreateSVStrings(SV_String**, int) { return E_FAIL; }
HRESULT CFaceRecog::ReleaseSVStrings(SV_String**) { return E_FAIL; }
HRESULT CFaceRecog::AddPerson(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::DeletePerson(int) { return E_FAIL; }
HRESULT CFaceRecog::RenamePerson(int, const char*) { return E_FAIL; }
HRESULT CFaceRecog::IsFolderExist(const char*, bool&) { return E_FAIL; }
HRESULT CFaceRecog::IsPhotoExist(const char*, bool&) { return E_FAIL; }
HRESULT CFaceRecog::RenamePhotoPath(const char*, const char*) { return E_FAIL; }
HRESULT CFaceRecog::RemovePhotos(const SV_String*, int) { return E_FAIL; }
HRESULT CFaceRecog::RemoveFolders(const SV_String*, int) { return E_FAIL; }
HRESULT CFaceRecog::QueryPhotoID(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::GetPhotoSize(const char*, int&, int&) { return E_FAIL; }
HRESULT CFaceRecog::SetPhotoSize(const char*, int, int) { return E_FAIL; }
HRESULT CFaceRecog::GetStatus(FR_Status&) { return E_FAIL; }
HRESULT CFaceRecog::SetGroupDateRange(const FR_Date&, const FR_Date&) { return E_FAIL; }
HRESULT CFaceRecog::GetGroupDateRange(FR_Date&, FR_Date&) { return E_FAIL; }
HRESULT CFaceRecog::SetReceiveGroupParam(const FR_GroupRecvParam&) { return E_FAIL; }
HRESULT CFaceRecog::GetReceiveGroupParam(FR_GroupRecvParam&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFaceCnt(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFaces(const char*, FR_FaceInfo*) { return E_FAIL; }
HRESULT CFaceRecog::QueryAllFaceCnt(int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryAllFaces(FR_FaceInfo*) { return E_FAIL; }
HRESULT CFaceRecog::QueryFaceInfo(int, FR_FaceInfo&) { return E_FAIL; }
HRESULT CFaceRecog::QueryPersonCnt(int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryPersonIDs(int*) { return E_FAIL; }
HRESULT CFaceRecog::QueryPersonID(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryPersonName(int, SV_String*) { return E_FAIL; }
HRESULT CFaceRecog::QueryFolderCnt(int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFolders(SV_String*) { return E_FAIL; }
HRESULT CFaceRecog::QueryPhotoCnt(int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryPhotos(SV_String*) { return E_FAIL; }
HRESULT CFaceRecog::QueryPhotoDate(const char*, FR_Date&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFolderPhotoCnt(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFolderPhotos(const char*, SV_String*) { return E_FAIL; }
HRESULT CFaceRecog::QueryGroupCnt(int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryGroups(FR_GroupInfo*) { return E_FAIL; }
HRESULT CFaceRecog::QueryGroupFaceCnt(int, int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryGroupFaceIDs(int, int*) { return E_FAIL; }
HRESULT CFaceRecog::QueryPersonFaceCnt(int, int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryPersonFaceIDs(int, int*) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToPerson(int, int) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToPerson(const int*, int, int) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToPerson(int, int) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToNewPerson(int, const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToNewPerson(const int*, int, const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToNewPerson(int, const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToOthers(int) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToOthers(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToOthers(int) { return E_FAIL; }
HRESULT CFaceRecog::AddGroupToNotAFace(int) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToNotAFace(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::AddOneFaceToNotAFace(int) { return E_FAIL; }
HRESULT CFaceRecog::AddNewFaceToPerson(const char*, const SV_Rect&, int, int&) { return E_FAIL; }
HRESULT CFaceRecog::AddFacesToNotPerson(const int*, int, int) { return E_FAIL; }
HRESULT CFaceRecog::RemoveOnePersonFacesTaggedInfo(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::RemoveAllTaggedInfo() { return E_FAIL; }
HRESULT CFaceRecog::RemoveFaces(const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::SetFaceRect(int, const SV_Rect&) { return E_FAIL; }
HRESULT CFaceRecog::GetPersonData(int, FR_PersonData&) { return E_FAIL; }
HRESULT CFaceRecog::SetPersonData(int, const FR_PersonData&) { return E_FAIL; }
HRESULT CFaceRecog::SetSearchOption(FR_SearchOption) { return E_FAIL; }
HRESULT CFaceRecog::GetSearchOption(FR_SearchOption&) { return E_FAIL; }
HRESULT CFaceRecog::AddSearchPerson(int) { return E_FAIL; }
HRESULT CFaceRecog::SearchPerson(int&) { return E_FAIL; }
HRESULT CFaceRecog::RetrieveSearchResult(FR_SearchItem*) { return E_FAIL; }
HRESULT CFaceRecog::GuessGroups(FR_GroupInfo*, int) { return E_FAIL; }
HRESULT CFaceRecog::GuessFace(int, FR_GuessItem&) { return E_FAIL; }
HRESULT CFaceRecog::SetBatchGroupCnt(int, int) { return E_FAIL; }
HRESULT CFaceRecog::GetBatchGroupCnt(int&, int&) { return E_FAIL; }
HRESULT CFaceRecog::BatchGuess(bool&) { return E_FAIL; }
HRESULT CFaceRecog::BatchApply(const int*, const FR_GuessItem*, int) { return E_FAIL; }
HRESULT CFaceRecog::StartFindPersonGroups(int, int) { return E_FAIL; }
HRESULT CFaceRecog::GetFindPersonGroupsProgress(int&) { return E_FAIL; }
HRESULT CFaceRecog::AbortFindPersonGroups() { return E_FAIL; }
HRESULT CFaceRecog::Undo() { return E_FAIL; }
HRESULT CFaceRecog::Redo() { return E_FAIL; }
HRESULT CFaceRecog::CanUndo(bool&) { return E_FAIL; }
HRESULT CFaceRecog::CanRedo(bool&) { return E_FAIL; }
HRESULT CFaceRecog::QuerySyncQueueSize(int&) { return E_FAIL; }
HRESULT CFaceRecog::PopUpSyncQueue() { return E_FAIL; }
HRESULT CFaceRecog::PopUpSyncQueueEx(const char*&) { return E_FAIL; }
HRESULT CFaceRecog::ExportDatabase(const char*, const int*, int) { return E_FAIL; }
HRESULT CFaceRecog::FaceClustering() { return E_FAIL; }
HRESULT CFaceRecog::ClearDB() { return E_FAIL; }
HRESULT CFaceRecog::SetClusterMergeStrength(int) { return E_FAIL; }
HRESULT CFaceRecog::GetClusterMergeStrength(int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFacesEx(const char*, FR_FaceInfoEx*) { return E_FAIL; }
HRESULT CFaceRecog::QueryEmbeddedFaceCnt(const char*, int&) { return E_FAIL; }
HRESULT CFaceRecog::QueryEmbeddedFaces(const char*, FR_FaceInfo*) { return E_FAIL; }
HRESULT CFaceRecog::QueryAllGroupFaceCnt(FR_GroupSize*) { return E_FAIL; }
HRESULT CFaceRecog::ClearUndoRedoQueue() { return E_FAIL; }
HRESULT CFaceRecog::GetAnalyzeInfo(FR_AnalyzeInfo&) { return E_FAIL; }
HRESULT CFaceRecog::QueryFaceGroupInfo(int, int&, FR_RecvGroupType&) { return E_FAIL; }
HRESULT CFaceRecog::SetFuzzySearchCallback(FR_FuncFuzzySearchType) { return E_FAIL; }
HRESULT CFaceRecog::DumpFaceImagesOfAllPoeple(const char*) { return E_FAIL; }
HRESULT CFaceRecog::ClearFaceCache() { return E_FAIL; }
HRESULT CFaceRecog::UndoEx(AM_UserActionElement&) { return E_FAIL; }
HRESULT CFaceRecog::RedoEx(AM_UserActionElement&) { return E_FAIL; }
HRESULT CFaceRecog::IsAnalyzeAbort(bool&) { return E_FAIL; }
HRESULT CFaceRecog::SetClusterType(int) { return E_FAIL; }
HRESULT CFaceRecog::SetEnableCUDA(bool) { return E_FAIL; }
HRESULT CFaceRecog::GetEnableCUDA(bool&) { return E_FAIL; }
HRESULT CFaceRecog::SetEnableDC(bool) { return E_FAIL; }
HRESULT CFaceRecog::GetEnableDC(bool&) { return E_FAIL; }
HRESULT CFaceRecog::SyncDataBase(const char*) { return E_FAIL; }

}  // namespace VX_FACE_NS
}  // namespace face
