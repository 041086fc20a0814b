// The folder, image-id and deletion methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogAnswers.h"
#include "catalogue/CatalogValues.h"
#include "FacadeCalls.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

// Answers the script's questions about folders and image ids, and carries out deletions,
// relocations and virtual copies. A method opens its scope through VX_READY_OR, packs its
// arguments with facade::New, runs one CDBTaskImp operation through facade::Run and converts what
// param.ulResult holds. Plain numbers are read straight from ulResult; objects go through
// facade::Take or a map builder. Relocations and time changes also send an event through CallBack
// after the task has left a result. Many methods tell a call that could not start (None) from a
// task that failed ([] or {}).
typedef vx_tuple<int32_t> IdInput;
// Carries lists of ids too, written out as text by parsePylst2Wstring.
typedef vx_tuple<std::wstring> TextInput;
// Holds a borrowed pointer: the vector must stay owned elsewhere until the task has run.
typedef vx_tuple<std::vector<int32_t>*> ListInput;

// Returns None, with the error cleared, if no list can be made, so callers that append check the
// type first.
PyObject* NewList() {
  PyObject* pList = PyList_New(0);
  if (!pList) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pList;
}

PyObject* NewDict() {
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pDict;
}

// An id list the operation left, as a script list ([] for none).
PyObject* TakeIdList(const DBTaskParam& param) {
  auto pIDs = facade::Take<std::vector<int32_t>>(param);
  return pIDs ? BuildIntList(pIDs.get()) : NewList();
}

// A vx_tuple<int32_t> the operation left, as an int (None for none).
PyObject* TakeId(const DBTaskParam& param) {
  auto pID = facade::Take<vx_tuple<int32_t>>(param);
  if (!pID) Py_RETURN_NONE;
  return PyLong_FromLong(pID->v1);
}

// Converts the records one by one into dictionaries, in the order of the vector. No result gives
// [], and a record that cannot be appended is dropped without ending the list.
PyObject* TakeFolderInfoList(const DBTaskParam& param) {
  auto pList = facade::Take<std::vector<FolderInfo>>(param);
  PyObject* pOut = NewList();
  if (!pList || !PyList_Check(pOut)) return pOut;
  for (const FolderInfo& info : *pList) {
    PyObject* pDict = BuildFolderInfoDict(info);
    if (PyList_Append(pOut, pDict) != 0) PyErr_Clear();
    // The list has taken its own reference, so the one from BuildFolderInfoDict is released here.
    Py_DECREF(pDict);
  }
  return pOut;
}

// The answer is nested: a tuple holding a raw pointer to the report. Freeing the tuple does not
// free the report, so a second unique_ptr takes it over.
PyObject* TakeDeleteReport(const DBTaskParam& param) {
  auto pResult = facade::Take<vx_tuple<deleteFolderChangeList*>>(param);
  if (!pResult) return NewDict();
  std::unique_ptr<deleteFolderChangeList> pReport(pResult->v1);
  return parseDeleteFolderChangeList(pReport.get());
}

}  // namespace

// Expands to plain statements without braces, because scope must live until the end of the calling
// method. It therefore works only inside member functions, at most once per block, and not as the
// body of an unbraced if. The value is evaluated only when the scope is not ready, so no object is
// created in vain.
#define VX_READY_OR(value) \
  CallScope scope(this);   \
  if (!scope) return value

// As a list, a failed run or a missing result gives []. As a set, the same cases give None, so the
// script can tell them from an empty catalogue. Py_BuildValue with an empty format returns None.
PyObject* PyCatalogStore::GetAllImageID(bool bAsSet) {
  VX_READY_OR(Py_BuildValue(""));
  DBTaskParam param;
  if (!facade::Run<void>(this, "GetAllImageID Task", &CDBTaskImp::GetAllImageID, nullptr, param))
    return bAsSet ? Py_BuildValue("") : NewList();
  auto pIDs = facade::Take<std::vector<int32_t>>(param);
  if (!bAsSet) return pIDs ? BuildIntList(pIDs.get()) : NewList();
  if (!pIDs) Py_RETURN_NONE;
  PyObject* pList = BuildIntList(pIDs.get());
  // PySet_New reads the ids out of the list, which is then no longer needed.
  PyObject* pSet = PySet_New(pList);
  Py_DECREF(pList);
  if (!pSet) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pSet;
}

PyObject* PyCatalogStore::GetAllFolderIDList() {
  VX_READY_OR(Py_BuildValue(""));
  DBTaskParam param;
  if (!facade::Run<void>(this, "GetAllFolderIDList Task", &CDBTaskImp::GetAllFolderIDList, nullptr, param))
    return NewList();
  return TakeIdList(param);
}

PyObject* PyCatalogStore::GetDiskList() {
  VX_READY_OR(Py_BuildValue(""));
  DBTaskParam param;
  if (!facade::Run<void>(this, "GetDiskList Task", &CDBTaskImp::GetDiskList, nullptr, param)) return NewList();
  auto pMap = facade::Take<std::map<std::wstring, bool>>(param);
  PyObject* pList = NewList();
  if (!pMap || !PyList_Check(pList)) return pList;
  // A std::map is walked in key order, so the names come out sorted. The bool beside each name is
  // not passed on.
  for (const auto& entry : *pMap) {
    PyObject* pName = NewUnicode(entry.first);
    if (PyList_Append(pList, pName) != 0) PyErr_Clear();
    Py_DECREF(pName);
  }
  return pList;
}

// Null paths are passed as empty text, because a std::wstring cannot be built from a null pointer.
// A missing input gives None, a failed task [].
PyObject* PyCatalogStore::SearchImageIDsByFolder(WCHAR* pwzFolderPath, WCHAR* pwzRootPath) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(vx_tuple<std::wstring, std::wstring>(pwzFolderPath ? pwzFolderPath : L"",
                                                               pwzRootPath ? pwzRootPath : L""));
  DBTaskParam param;
  // The order of the test matters: || stops at a null pIn, so Run is not reached without an input.
  if (!pIn || !facade::Run(this, "SearchImageIDsByFolder Task", &CDBTaskImp::SearchImageIDsByFolder, pIn.get(), param))
    return pIn ? NewList() : Py_BuildValue("");
  return TakeIdList(param);
}

PyObject* PyCatalogStore::SearchImageIDsByFolderID(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  // The operation takes its id as text in parentheses: folder 42 is sent as (42).
  auto pIn = facade::New(TextInput(L"(" + std::to_wstring(nFolderID) + L")"));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "SearchImageIDsByFolderID Task", &CDBTaskImp::SearchImageIDsByFolderID, pIn.get(),
                           param))
    return pIn ? NewList() : Py_BuildValue("");
  return TakeIdList(param);
}

PyObject* PyCatalogStore::SearchImageIDsByFolderIDs(PyObject* pFolderIDs) {
  VX_READY_OR(NewDict());
  // An empty list is answered at once, without running a task.
  if (!IsNonEmptyList(pFolderIDs)) return NewDict();
  auto pIn = facade::New(TextInput(parsePylst2Wstring(pFolderIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "SearchImageIDsByFolderIDs Task", &CDBTaskImp::SearchImageIDsByFolderIDs, pIn.get(),
                           param))
    return NewDict();
  IDMapList* pMap = reinterpret_cast<IDMapList*>(param.ulResult);
  return pMap ? buildMap2VectorPyObject(pMap) : NewDict();
}

PyObject* PyCatalogStore::SearchAllImageIDsByRootFolderID(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "SearchAllImageIDsByRootFolderID Task", &CDBTaskImp::SearchAllImageIDsByRootFolderID,
                           pIn.get(), param))
    return pIn ? NewList() : Py_BuildValue("");
  return TakeIdList(param);
}

// Returns 0 for an empty folder as well as for a call that failed, so 0 alone does not prove that
// the folder has no images.
int PyCatalogStore::GetImagesCountByFolderID(int nFolderID) {
  VX_READY_OR(0);
  auto pIn = facade::New(IdInput(nFolderID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetImagesCountByFolderID Task", &CDBTaskImp::GetImagesCountByFolderID, pIn.get(),
                           param))
    return 0;
  // The count is the number itself, not a pointer. Only the low 32 bits are kept: 0x0000000C there
  // gives 12.
  return static_cast<int>(static_cast<uint32_t>(param.ulResult & 0xffffffffu));
}

// The three ways to fail, no scope, no run and no result, look the same to the script: None.
PyObject* PyCatalogStore::GetImageProjectFolder(int nImageID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nImageID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetImageProjectFolder Task", &CDBTaskImp::GetImageProjectFolder, pIn.get(), param))
    Py_RETURN_NONE;
  auto pText = facade::Take<vx_tuple<std::wstring>>(param);
  if (!pText) Py_RETURN_NONE;
  return NewUnicode(pText->v1);
}

int PyCatalogStore::DeleteImageList(int nConfirm, PyObject* pImageIDs) {
  VX_READY_OR(0);
  // A zero nConfirm ends the call before the ids are even read, so nothing is deleted.
  if (nConfirm == 0) return 0;
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) return 0;
  // pIDs is declared before pIn and outlives it; the input holds just the address of the vector.
  auto pIn = facade::New(ListInput(pIDs.get()));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "DeleteImageList Task", &CDBTaskImp::DeleteImageList, pIn.get(), param)) return 0;
  // Means that the task ran. It does not say how many images were removed; DeleteImageListEx
  // returns a report.
  return 1;
}

// Like DeleteImageList but without the confirmation argument, and with the report as its answer.
// An unreadable id list gives None, a failed task {}.
PyObject* PyCatalogStore::DeleteImageListEx(PyObject* pImageIDs) {
  VX_READY_OR(Py_BuildValue(""));
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) Py_RETURN_NONE;
  auto pIn = facade::New(ListInput(pIDs.get()));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "DeleteImageListEx Task", &CDBTaskImp::DeleteImageListEx, pIn.get(), param)) return NewDict();
  return TakeDeleteReport(param);
}

// Shares the report format of DeleteImageListEx, so a script can handle both answers alike.
PyObject* PyCatalogStore::DeleteImagesByFolderID(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "DeleteImagesByFolderID Task", &CDBTaskImp::DeleteImagesByFolderID, pIn.get(), param))
    return NewDict();
  return TakeDeleteReport(param);
}

// Answers with a list of folder changes, not with the dictionary the image deletions return.
PyObject* PyCatalogStore::DeleteFolder(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "DeleteFolder Task", &CDBTaskImp::DeleteFolder, pIn.get(), param)) return NewList();
  auto pChanges = facade::Take<foldeChangeList>(param);
  // The list is built while pChanges still owns the vector; a missing result is passed on as null.
  return ProduceFolderList(pChanges ? &pChanges->vecFolderChange : nullptr);
}

// A null disk name is sent as empty text.
PyObject* PyCatalogStore::GetRootFolderList(WCHAR* pwzDiskName) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(TextInput(pwzDiskName ? pwzDiskName : L""));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "GetRootFolderList Task", &CDBTaskImp::GetRootFolderList, pIn.get(), param)) return NewList();
  return TakeFolderInfoList(param);
}

PyObject* PyCatalogStore::GetFolderList(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "GetFolderList Task", &CDBTaskImp::GetFolderList, pIn.get(), param)) return NewList();
  return TakeFolderInfoList(param);
}

// Returns one dictionary, or None when the task fails or leaves no record.
PyObject* PyCatalogStore::GetFolderInfo(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "GetFolderInfo Task", &CDBTaskImp::GetFolderInfo, pIn.get(), param)) Py_RETURN_NONE;
  auto pInfo = facade::Take<FolderInfo>(param);
  if (!pInfo) Py_RETURN_NONE;
  return BuildFolderInfoDict(*pInfo);
}

// Builds {folder id: info} from the records the task left. The key comes from the record and not
// from the argument, so an id without a record simply has no entry.
PyObject* PyCatalogStore::GetFolderInfos(PyObject* pFolderIDs) {
  VX_READY_OR(NewDict());
  if (!IsNonEmptyList(pFolderIDs)) return NewDict();
  auto pIn = facade::New(TextInput(parsePylst2Wstring(pFolderIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetFolderInfos Task", &CDBTaskImp::GetFolderInfos, pIn.get(), param))
    return NewDict();
  auto pList = facade::Take<std::vector<FolderInfo*>>(param);
  PyObject* pDict = NewDict();
  if (!pList) return pDict;
  for (FolderInfo* pInfo : *pList) {
    // The vector holds raw pointers, so each record is taken over here and freed at the end of its
    // pass.
    std::unique_ptr<FolderInfo> pOwned(pInfo);
    // Uses continue and not break: when the dictionary is None, the loop must still go through the
    // remaining records to free them.
    if (!PyDict_Check(pDict)) continue;
    PyObject* pKey = PyLong_FromLong(pInfo->nID);
    PyObject* pValue = BuildFolderInfoDict(*pInfo);
    // Without a key the SetItem call is skipped. Either failure leaves this folder out and clears
    // the error for the next pass.
    if (!pKey || PyDict_SetItem(pDict, pKey, pValue) != 0) PyErr_Clear();
    Py_XDECREF(pKey);
    Py_DECREF(pValue);
  }
  return pDict;
}

PyObject* PyCatalogStore::GetFolderIDByImageID(int nImageID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nImageID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetFolderIDByImageID Task", &CDBTaskImp::GetFolderIDByImageID, pIn.get(), param))
    Py_RETURN_NONE;
  return TakeId(param);
}

// Returns {image id: folder id}; a missing map is handed to BuildIntMapDict as null.
PyObject* PyCatalogStore::GetFolderIDByImageIDs(PyObject* pImageIDs) {
  VX_READY_OR(NewDict());
  if (!IsNonEmptyList(pImageIDs)) return NewDict();
  auto pIn = facade::New(TextInput(parsePylst2Wstring(pImageIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetFolderIDByImageIDs Task", &CDBTaskImp::GetFolderIDByImageIDs, pIn.get(), param))
    return NewDict();
  auto pMap = facade::Take<std::map<int32_t, int32_t>>(param);
  return BuildIntMapDict(pMap.get());
}

int PyCatalogStore::IsLeafFolder(int nFolderID) {
  VX_READY_OR(0);
  auto pIn = facade::New(IdInput(nFolderID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "IsLeafFolder Task", &CDBTaskImp::IsLeafFolder, pIn.get(), param)) return 0;
  // The answer is one byte, so the higher bits are masked off: 0x01 gives 1, and 0x100 gives 0.
  return (param.ulResult & 0xff) ? 1 : 0;
}

// An id found comes back as an int and None stands for a failed run or no result, the same as in
// GetParentFolderID and GetFolderIDByAbsPath.
PyObject* PyCatalogStore::GetRootFolderID(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetRootFolderID Task", &CDBTaskImp::GetRootFolderID, pIn.get(), param))
    Py_RETURN_NONE;
  return TakeId(param);
}

PyObject* PyCatalogStore::GetParentFolderID(int nFolderID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nFolderID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetParentFolderID Task", &CDBTaskImp::GetParentFolderID, pIn.get(), param))
    Py_RETURN_NONE;
  return TakeId(param);
}

namespace {

// The change list of a relocation as the script's (word, folder id) list;
// the images whose file paths were rewritten go to the callback's event.
PyObject* AnswerRelocation(PyCatalogStore* pStore, const DBTaskParam& param) {
  // As with the delete report, the tuple and the change list inside it are freed separately.
  auto pResult = facade::Take<vx_tuple<foldeChangeList*>>(param);
  if (!pResult) Py_RETURN_NONE;
  std::unique_ptr<foldeChangeList> pChanges(pResult->v1);
  PyObject* pList = ProduceFolderList(pChanges ? &pChanges->vecFolderChange : nullptr);
  std::vector<int32_t> images;
  if (pChanges)
    for (const FolderChange& change : pChanges->vecImageChange) images.push_back(change.second);
  PyObject* pImages = BuildIntList(&images);
  // Sent whenever the task left a result, even if no image changed; the list is then empty.
  // Without a result the function has already returned and no event goes out.
  pStore->CallBack("sO", PY_EVENT_FILE_ROBUSTREPRESENTATION_CHANGE, pImages);
  // The event does not take over the list, so this reference is released after the call.
  Py_DECREF(pImages);
  return pList;
}

}  // namespace

// Differs from RelocateImagePath just in the operation and in whose id is sent; both get their
// answer and their event from AnswerRelocation.
PyObject* PyCatalogStore::RelocateFolderPath(int nFolderID, WCHAR* pwzNewPath) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(vx_tuple<int32_t, std::wstring>(nFolderID, pwzNewPath ? pwzNewPath : L""));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "RelocateFolderPath Task", &CDBTaskImp::RelocateFolderPath, pIn.get(), param))
    Py_RETURN_NONE;
  return AnswerRelocation(this, param);
}

PyObject* PyCatalogStore::RelocateImagePath(int nImageID, WCHAR* pwzNewPath) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(vx_tuple<int32_t, std::wstring>(nImageID, pwzNewPath ? pwzNewPath : L""));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "RelocateImagePath Task", &CDBTaskImp::RelocateImagePath, pIn.get(), param))
    Py_RETURN_NONE;
  return AnswerRelocation(this, param);
}

PyObject* PyCatalogStore::GetFolderIDByAbsPath(WCHAR* pwzFolderPath) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(TextInput(pwzFolderPath ? pwzFolderPath : L""));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetFolderIDByAbsPath Task", &CDBTaskImp::GetFolderIDByAbsPath, pIn.get(), param))
    Py_RETURN_NONE;
  return TakeId(param);
}

int PyCatalogStore::UpdateImageMTime(int nImageID, WCHAR* pwzTime) {
  VX_READY_OR(0);
  // Copied once because the text is used twice: as task input and again in the event.
  const std::wstring time = pwzTime ? pwzTime : L"";
  auto pIn = facade::New(vx_tuple<int32_t, std::wstring>(nImageID, time));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "UpdateImageMTime Task", &CDBTaskImp::UpdateImageMTime, pIn.get(), param)) return 0;
  auto pIDs = facade::Take<std::vector<int32_t>>(param);
  // No result means no event and 0. An empty id vector still sends the event and returns 1.
  if (!pIDs) return 0;
  PyObject* pImages = BuildIntList(pIDs.get());
  PyObject* pTime = NewUnicode(time);
  // Runs after the task, so listeners hear of the new time only once the update has been carried
  // out.
  CallBack("sOO", PY_EVENT_FILE_LAST_MODIFICATION_TIME_CHANGE, pImages, pTime);
  Py_DECREF(pImages);
  Py_DECREF(pTime);
  return 1;
}

// Returns the two numbers of the result as a tuple, or None when the task fails or leaves nothing.
PyObject* PyCatalogStore::AddImageVirtualCopy(int nImageID, bool bResetOrientation) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(vx_tuple<int32_t, bool>(nImageID, bResetOrientation));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "AddImageVirtualCopy Task", &CDBTaskImp::AddImageVirtualCopy, pIn.get(), param))
    Py_RETURN_NONE;
  auto pResult = facade::Take<vx_tuple<int32_t, int32_t>>(param);
  if (!pResult) Py_RETURN_NONE;
  return Py_BuildValue("(ii)", pResult->v1, pResult->v2);
}

// The order is target first, then source; swapping the arguments would copy the information the
// other way.
int PyCatalogStore::CopyImageInfo(int nTargetID, int nSourceID) {
  VX_READY_OR(0);
  auto pIn = facade::New(vx_tuple<int32_t, int32_t>(nTargetID, nSourceID));
  DBTaskParam param;
  // The information copy has always run under the name of the copy task.
  if (!pIn || !facade::Run(this, "AddImageVirtualCopy Task", &CDBTaskImp::CopyImageInfo, pIn.get(), param)) return 0;
  return 1;
}

PyObject* PyCatalogStore::GetImageIDsByMasterID(int nMasterID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nMasterID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetImageIDsByMasterID Task", &CDBTaskImp::GetImageIDsByMasterID, pIn.get(), param))
    return pIn ? NewList() : Py_BuildValue("");
  return TakeIdList(param);
}

PyObject* PyCatalogStore::GetImageIDsByMasterIDs(PyObject* pMasterIDs) {
  VX_READY_OR(NewList());
  // Answers without a task when there are no ids; later answers are dictionaries.
  if (!IsNonEmptyList(pMasterIDs)) return NewList();
  auto pIn = facade::New(TextInput(parsePylst2Wstring(pMasterIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetImageIDsByMasterIDs Task", &CDBTaskImp::GetImageIDsByMasterIDs, pIn.get(), param))
    return NewDict();
  IDMapList* pMap = reinterpret_cast<IDMapList*>(param.ulResult);
  return pMap ? buildMap2VectorPyObject(pMap) : NewDict();
}
