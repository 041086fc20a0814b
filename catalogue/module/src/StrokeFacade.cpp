// The stroke, selection-mask and mask-contour methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "catalogue/CatalogScriptValues.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "FacadeCalls.h"
#include "catalogue/FacadeSupport.h"
#include "catalogue/PyCatalogStore.h"

namespace {

// `nLength` bytes of a script byte string; bytes past its end are zero
// bytes, a negative length gives none. False for a non-bytes argument or
// when memory is short. The blob writers get this copy, not the script's
// bytes: a length past the string's end would have the operation read
// beyond them.
bool TakeBytes(PyObject* pBytes, int nLength, std::string& out) {
  char* pData = nullptr;
  Py_ssize_t nSize = 0;
  if (!pBytes || !PyBytes_Check(pBytes) || PyBytes_AsStringAndSize(pBytes, &pData, &nSize) != 0) {
    PyErr_Clear();
    return false;
  }
  try {
    const size_t n = nLength > 0 ? static_cast<size_t>(nLength) : 0;
    out.assign(pData, std::min(n, static_cast<size_t>(nSize)));
    out.resize(n, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

PyObject* BytesOrNone(const unsigned char* pData, int32_t nLength) {
  if (!pData) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(pData), nLength);
}

// A blob column read without bytes (a selection row that has no mask yet)
// is an empty byte string: the dictionaries carry bytes, never None.
PyObject* BytesOrEmpty(const unsigned char* pData, int32_t nLength) {
  return PyBytes_FromStringAndSize(pData ? reinterpret_cast<const char*>(pData) : "", pData ? nLength : 0);
}

PyObject* StrokeDict(const StrokeInfo& s) {
  return Py_BuildValue("{s:i,s:i,s:N,s:N}", "ImageID", s.ImageID, "Type", s.Type, "Parameter", NewUnicode(s.Parameter),
                       "StrokePoints", BytesOrEmpty(s.pStrokePoints, s.nStrokePointsLength));
}

PyObject* MaskDict(const SelectionMaskInfo& m) {
  return Py_BuildValue("{s:i,s:i,s:i,s:i,s:N,s:N,s:i,s:i}", "ImageID", m.ImageID, "MaskID", m.MaskID, "IncrementalID",
                       m.IncrementalID, "StrokeStep", m.StrokeStep, "SelectionStroke",
                       BytesOrEmpty(m.pSelectionStroke, m.nSelectionStrokeLength), "SelectionMask",
                       BytesOrEmpty(m.pSelectionMask, m.nSelectionMaskLength), "ReferenceID", m.ReferenceID,
                       "RefOffset", m.RefOffset);
}

PyObject* StrokeListDict(StrokeInfoList* pList) {
  std::unique_ptr<StrokeInfoList, void (*)(StrokeInfoList*)> list(pList, &FreeStrokeInfoList);
  if (!list) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) return facade::NoneOnError(nullptr);
  for (const StrokeInfo* pInfo : *list)
    if (pInfo) facade::PutItem(pDict, PyLong_FromLong(pInfo->StrokeID), StrokeDict(*pInfo));
  PyErr_Clear();
  return pDict;
}

// With `bStrokeOnly` each value holds only "SelectionStroke".
PyObject* MaskMapDict(SelectionMaskMap* pMap, bool bStrokeOnly) {
  std::unique_ptr<SelectionMaskMap, void (*)(SelectionMaskMap*)> map(pMap, &FreeSelectionMaskMap);
  if (!map) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) return facade::NoneOnError(nullptr);
  for (const auto& entry : *map) {
    if (!entry.second) continue;
    const SelectionMaskInfo& m = *entry.second;
    facade::PutItem(pDict, PyLong_FromLong(entry.first),
                    bStrokeOnly ? Py_BuildValue("{s:N}", "SelectionStroke",
                                                BytesOrEmpty(m.pSelectionStroke, m.nSelectionStrokeLength))
                                : MaskDict(m));
  }
  PyErr_Clear();
  return pDict;
}

}  // namespace

int PyCatalogStore::InsertStroke(int nStrokeID, int nImageID, int nType, WCHAR* pwzParameter, PyObject* pPoints,
                                 int nLength) {
  CallScope scope(this);
  if (!scope) return 0;
  std::string points;
  if (!TakeBytes(pPoints, nLength, points)) return 0;
  std::unique_ptr<StrokeInfo> info(new (std::nothrow) StrokeInfo());
  if (!info) return 0;
  info->StrokeID = nStrokeID;
  info->ImageID = nImageID;
  info->Type = nType;
  info->Parameter = pwzParameter ? pwzParameter : L"";
  // The record points at the copy, which outlives the task.
  info->pStrokePoints = reinterpret_cast<unsigned char*>(points.data());
  info->nStrokePointsLength = static_cast<int32_t>(points.size());
  StrokeInsertInput in(info.get());
  DBTaskParam param;
  const bool bRan = facade::Run(this, "InsertStroke Task", &CDBTaskImp::InsertStroke, &in, param);
  info->pStrokePoints = nullptr;
  return bRan && param.ulResult == 0 ? 1 : 0;
}

PyObject* PyCatalogStore::GetStrokesByStrokeIDs(PyObject* pStrokeIDs, int nType) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  const Py_ssize_t nCount = PyList_Check(pStrokeIDs) ? PyList_Size(pStrokeIDs) : 0;
  IDTextKindCountInput in(parsePylst2Wstring(pStrokeIDs), nType, static_cast<int32_t>(nCount));
  DBTaskParam param;
  if (!facade::Run(this, "GetStrokesByStrokeIDs Task", &CDBTaskImp::GetStrokesByStrokeIDs, &in, param)) Py_RETURN_NONE;
  return StrokeListDict(reinterpret_cast<StrokeInfoList*>(param.ulResult));
}

PyObject* PyCatalogStore::GetStrokesByImageID(int nImageID, int nType) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  TwoIntInput in(nImageID, nType);
  DBTaskParam param;
  if (!facade::Run(this, "GetStrokesByImageID Task", &CDBTaskImp::GetStrokesByImageID, &in, param)) Py_RETURN_NONE;
  return StrokeListDict(reinterpret_cast<StrokeInfoList*>(param.ulResult));
}

PyObject* PyCatalogStore::GetStrokesByImageID_V3Beta(int nImageID, int nType) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  TwoIntInput in(nImageID, nType);
  DBTaskParam param;
  if (!facade::Run(this, "GetStrokesByImageID_V3Beta Task", &CDBTaskImp::GetStrokesByImageID_V3Beta, &in, param))
    Py_RETURN_NONE;
  std::unique_ptr<StrokeInfoV3BetaList> list(reinterpret_cast<StrokeInfoV3BetaList*>(param.ulResult));
  if (!list) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) return facade::NoneOnError(nullptr);
  for (const StrokeInfoV3Beta& s : *list)
    facade::PutItem(pDict, PyLong_FromLong(s.StrokeID),
                    Py_BuildValue("[iiNN]", s.ImageID, s.Type, NewUnicode(s.Parameter), NewUnicode(s.StrokePoints)));
  PyErr_Clear();
  return pDict;
}

int PyCatalogStore::DeleteStrokesByStrokeIDs(PyObject* pStrokeIDs, int nType) {
  CallScope scope(this);
  if (!scope) return 0;
  IDTextIntInput in(parsePylst2Wstring(pStrokeIDs), nType);
  DBTaskParam param;
  return facade::Run(this, "DeleteStrokesByStrokeIDs Task", &CDBTaskImp::DeleteStrokesByStrokeIDs, &in, param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetAvailableMaxStrokeID() {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run<void>(this, "GetAvailableMaxStrokeID Task", &CDBTaskImp::GetAvailableMaxStrokeID, nullptr, param))
    Py_RETURN_NONE;
  return PyLong_FromLong(static_cast<long>(static_cast<int64_t>(param.ulResult)));
}

namespace {

PyObject* InsertSelection(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int nImageID,
                          PyObject* pValues) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<mapObj> map(new (std::nothrow) mapObj());
  if (!map) Py_RETURN_NONE;
  PyCatalogStore::ParseMapPyObject(pValues, *map);
  SelectionInsertInput in(nImageID, map.get());
  DBTaskParam param;
  if (!facade::Run(pStore, szTask, pfnTask, &in, param)) Py_RETURN_NONE;
  return PyLong_FromLong(static_cast<long>(static_cast<int64_t>(param.ulResult)));
}

}  // namespace

PyObject* PyCatalogStore::InsertSelectionStroke(int nImageID, PyObject* pValues) {
  return InsertSelection(this, "InsertSelectionStroke Task", &CDBTaskImp::InsertSelectionStroke, nImageID, pValues);
}

PyObject* PyCatalogStore::InsertSelectionMask(int nImageID, PyObject* pValues) {
  return InsertSelection(this, "InsertSelectionMask Task", &CDBTaskImp::InsertSelectionMask, nImageID, pValues);
}

int PyCatalogStore::UpdateSelectionMask(int nSelectionID, PyObject* pMask, int nLength) {
  CallScope scope(this);
  if (!scope) return 0;
  std::string mask;
  if (!TakeBytes(pMask, nLength, mask)) return 0;
  BlobArg blob;
  blob.pData = reinterpret_cast<const unsigned char*>(mask.data());
  blob.nLength = static_cast<int32_t>(mask.size());
  SelectionMaskUpdateInput in(nSelectionID, blob);
  DBTaskParam param;
  if (!facade::Run(this, "UpdateSelectionMask Task", &CDBTaskImp::UpdateSelectionMask, &in, param)) return 0;
  return param.ulResult == kSelectionNotFound ? 0 : 1;
}

PyObject* PyCatalogStore::GetStrokeListBySelectionID(int nSelectionID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nSelectionID);
  DBTaskParam param;
  if (!facade::Run(this, "GetStrokeListBySelectionID Task", &CDBTaskImp::GetStrokeListBySelectionID, &in, param))
    Py_RETURN_NONE;
  return MaskMapDict(reinterpret_cast<SelectionMaskMap*>(param.ulResult), true);
}

PyObject* PyCatalogStore::GetReferenceMaskBySelectionID(int nSelectionID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nSelectionID);
  DBTaskParam param;
  if (!facade::Run(this, "GetReferenceMaskBySelectionID Task", &CDBTaskImp::GetReferenceMaskBySelectionID, &in, param))
    Py_RETURN_NONE;
  std::unique_ptr<SelectionMaskInfo, void (*)(SelectionMaskInfo*)> info(
      reinterpret_cast<SelectionMaskInfo*>(param.ulResult), &FreeSelectionMaskInfo);
  if (!info) Py_RETURN_NONE;
  return facade::NoneOnError(MaskDict(*info));
}

PyObject* PyCatalogStore::GetSelectionMaskBySelectionIDs(PyObject* pSelectionIDs) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  const Py_ssize_t nCount = PyList_Check(pSelectionIDs) ? PyList_Size(pSelectionIDs) : 0;
  IDTextIntInput in(parsePylst2Wstring(pSelectionIDs), static_cast<int32_t>(nCount));
  DBTaskParam param;
  if (!facade::Run(this, "GetSelectionMaskBySelectionIDs Task", &CDBTaskImp::GetSelectionMaskBySelectionIDs, &in,
                   param))
    Py_RETURN_NONE;
  return MaskMapDict(reinterpret_cast<SelectionMaskMap*>(param.ulResult), false);
}

int PyCatalogStore::DeleteSelectionMask(PyObject* pSelectionIDs) {
  CallScope scope(this);
  if (!scope) return 0;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pSelectionIDs));
  DBTaskParam param;
  return facade::Run(this, "DeleteSelectionMask Task", &CDBTaskImp::DeleteSelectionMask, &in, param) ? 1 : 0;
}

int PyCatalogStore::UpdateReferenceIDBySelectID(int nSelectionID, int nReferenceID) {
  CallScope scope(this);
  if (!scope) return 0;
  TwoIntInput in(nSelectionID, nReferenceID);
  DBTaskParam param;
  if (!facade::Run(this, "UpdateReferenceIDBySelectID Task", &CDBTaskImp::UpdateReferenceIDBySelectID, &in, param))
    return 0;
  return param.ulResult == kSelectionNotFound ? 0 : 1;
}

int PyCatalogStore::GetMaxIncrementalIDByMaskID(int nImageID, int nMaskID) {
  CallScope scope(this);
  if (!scope) return 0;
  TwoIntInput in(nImageID, nMaskID);
  DBTaskParam param;
  if (!facade::Run(this, "GetMaxIncrementalIDByMaskID Task", &CDBTaskImp::GetMaxIncrementalIDByMaskID, &in, param))
    return 0;
  return static_cast<int>(static_cast<int64_t>(param.ulResult));
}

PyObject* PyCatalogStore::InsertMaskContour(int nImageID, int nMaskID, PyObject* pContour, int nLength) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::string contour;
  if (!TakeBytes(pContour, nLength, contour)) Py_RETURN_NONE;
  BlobArg blob;
  blob.pData = reinterpret_cast<const unsigned char*>(contour.data());
  blob.nLength = static_cast<int32_t>(contour.size());
  MaskContourInput in(nImageID, nMaskID, blob);
  DBTaskParam param;
  if (!facade::Run(this, "InsertMaskContour Task", &CDBTaskImp::InsertMaskContour, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<ContourStoreResult> result(reinterpret_cast<ContourStoreResult*>(param.ulResult));
  if (!result) Py_RETURN_NONE;
  return facade::NoneOnError(NewUnicode(result->v1));
}

PyObject* PyCatalogStore::GetMaskContour(int nImageID, int nMaskID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  TwoIntInput in(nImageID, nMaskID);
  DBTaskParam param;
  if (!facade::Run(this, "GetMaskContour Task", &CDBTaskImp::GetMaskContour, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<ContourRecord, void (*)(ContourRecord*)> record(reinterpret_cast<ContourRecord*>(param.ulResult),
                                                                  &FreeContourRecord);
  if (!record) Py_RETURN_NONE;
  return facade::NoneOnError(BytesOrNone(record->v1, record->v2));
}

int PyCatalogStore::DeleteMaskContour(int nImageID, int nMaskID) {
  CallScope scope(this);
  if (!scope) return 0;
  TwoIntInput in(nImageID, nMaskID);
  DBTaskParam param;
  return facade::Run(this, "DeleteMaskContour Task", &CDBTaskImp::DeleteMaskContour, &in, param) ? 1 : 0;
}
