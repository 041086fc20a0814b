// The smart-collection and image-list methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <memory>
#include <new>

#include "catalogue/CatalogAnswers.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"
#include "catalogue/xqs.h"

namespace {

bool Run(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, void* pInput, DBTaskParam& param) {
  param = DBTaskParam{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = pInput;
  return pStore->RunTask(szTask, pfnTask, param);
}

// 1 once the task has run, 0 when the object is not ready or nothing ran.
int RunFlag(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, void* pInput) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) return 0;
  DBTaskParam param;
  return Run(pStore, szTask, pfnTask, pInput, param) ? 1 : 0;
}

// An id list answer as a set (or a list); None without one.
PyObject* RunIDRead(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, void* pInput, bool bSet) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) Py_RETURN_NONE;
  DBTaskParam param;
  if (!Run(pStore, szTask, pfnTask, pInput, param)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> ids(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
  if (!ids) Py_RETURN_NONE;
  return bSet ? BuildIntSet(ids.get()) : BuildIntList(ids.get());
}

std::optional<std::wstring> OptionalText(const WCHAR* pwzText) {
  if (!pwzText) return std::nullopt;
  return std::wstring(pwzText);
}

// One value of a condition's "Value": the record carries what earlier items
// of the same tuple set, as the script's conditions have always relied on.
void UpdateValue(PyObject* pItem, SearchConditionElemValue& value) {
  if (PyUnicode_Check(pItem)) {
    // Every character of the text, a NUL included: the value is compared as
    // the script wrote it.
    value.nType = SearchConditionElemValue::kText;
    Py_ssize_t nSize = 0;
    wchar_t* pWide = PyUnicode_AsWideCharString(pItem, &nSize);
    if (pWide) {
      value.wstrValue.assign(pWide, static_cast<size_t>(nSize));
      PyMem_Free(pWide);
    } else {
      PyErr_Clear();
      value.wstrValue.clear();
    }
  } else if (PyBytes_Check(pItem)) {
    value.nType = SearchConditionElemValue::kText;
    value.wstrValue = PyCatalogStore::PyObjToString(pItem);
  } else if (PyLong_CheckExact(pItem)) {
    int nOverflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(pItem, &nOverflow);
    if (PyErr_Occurred()) PyErr_Clear();
    value.nType = SearchConditionElemValue::kInt;
    value.nValue = (nOverflow || v < INT_MIN || v > INT_MAX) ? 0 : static_cast<int32_t>(v);
  } else if (PyFloat_Check(pItem)) {
    value.nType = SearchConditionElemValue::kFloat;
    value.fValue = static_cast<float>(PyFloat_AsDouble(pItem));
  }
}

void ParseValues(PyObject* pValue, SearchConditionElem& elem) {
  SearchConditionElemValue value;
  value.nType = SearchConditionElemValue::kInt;
  if (PyTuple_Check(pValue)) {
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(pValue); ++i) {
      UpdateValue(PyTuple_GET_ITEM(pValue, i), value);
      elem.values.push_back(value);
    }
  } else {
    UpdateValue(pValue, value);
    elem.values.push_back(value);
  }
}

bool IsTextKey(PyObject* pKey) { return PyUnicode_Check(pKey) || PyBytes_Check(pKey); }

SearchConditionElem ParseConditionItem(PyObject* pItem) {
  SearchConditionElem elem;
  if (!PyDict_CheckExact(pItem)) return elem;
  PyObject* pKey = nullptr;
  PyObject* pValue = nullptr;
  Py_ssize_t nPos = 0;
  while (PyDict_Next(pItem, &nPos, &pKey, &pValue)) {
    if (!IsTextKey(pKey)) continue;
    const std::wstring key = PyCatalogStore::PyObjToString(pKey);
    if (key == L"Criteria")
      elem.criteria = PyCatalogStore::PyObjToString(pValue);
    else if (key == L"Operation")
      elem.operation = PyCatalogStore::PyObjToString(pValue);
    else if (key == L"Value")
      ParseValues(pValue, elem);
  }
  return elem;
}

}  // namespace

void PyCatalogStore::ParseSearchCondition(PyObject* pObject, SearchCondition& search) {
  if (!pObject || !PyDict_CheckExact(pObject)) return;
  PyObject* pKey = nullptr;
  PyObject* pValue = nullptr;
  Py_ssize_t nPos = 0;
  while (PyDict_Next(pObject, &nPos, &pKey, &pValue)) {
    if (!IsTextKey(pKey)) continue;
    const std::wstring key = PyObjToString(pKey);
    if (key == L"Combine") {
      search.combine = PyObjToString(pValue);
    } else if (key == L"Condition" && PyList_Check(pValue)) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pValue); ++i)
        search.conditions.push_back(ParseConditionItem(PyList_GET_ITEM(pValue, i)));
    }
  }
}

PyObject* PyCatalogStore::CreateSmartCollection(WCHAR* pwzName, WCHAR* pwzCombine, WCHAR* pwzCondition,
                                                WCHAR* pwzItemCreateType) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  SmartCollectionCreateInput in(pwzName ? pwzName : L"", pwzCombine ? pwzCombine : L"",
                                pwzCondition ? pwzCondition : L"", pwzItemCreateType ? pwzItemCreateType : L"");
  DBTaskParam param;
  if (!Run(this, "CreateSmartCollection Task", &CDBTaskImp::CreateSmartCollection, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<vx_tuple<int32_t>> id(reinterpret_cast<vx_tuple<int32_t>*>(param.ulResult));
  if (!id) Py_RETURN_NONE;
  return PyLong_FromLong(id->v1);
}

PyObject* PyCatalogStore::UpdateSmartCollection(int nSCID, WCHAR* pwzName, WCHAR* pwzCombine, WCHAR* pwzCondition,
                                                WCHAR* pwzItemCreateType) {
  SmartCollectionUpdateInput in(nSCID, OptionalText(pwzName), OptionalText(pwzCombine), OptionalText(pwzCondition),
                                OptionalText(pwzItemCreateType));
  RunFlag(this, "UpdateSmartCollection Task", &CDBTaskImp::UpdateSmartCollection, &in);
  Py_RETURN_NONE;
}

PyObject* PyCatalogStore::AddImagetoSmartCollection(int nSCID, int nImageID) {
  SmartCollectionImageInput in(nSCID, nImageID);
  RunFlag(this, "AddImagetoSmartCollection Task", &CDBTaskImp::AddImagetoSmartCollection, &in);
  Py_RETURN_NONE;
}

int PyCatalogStore::DeleteImageFromSmartCollection(int nSCID, int nImageID) {
  SmartCollectionImageInput in(nSCID, nImageID);
  return RunFlag(this, "DeleteImageFromSmartCollection Task", &CDBTaskImp::DeleteImageFromSmartCollection, &in);
}

PyObject* PyCatalogStore::GetImageListBySCID(int nSCID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nSCID);
  DBTaskParam param;
  if (!Run(this, "GetImageListBySCID Task", &CDBTaskImp::GetImageListBySCID, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> ids(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
  return BuildIntList(ids.get());
}

PyObject* PyCatalogStore::GetAllSmartCollection() {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  DBTaskParam param;
  if (!Run(this, "GetAllSmartCollection Task", &CDBTaskImp::GetAllSmartCollection, nullptr, param)) Py_RETURN_NONE;
  std::unique_ptr<SmartCollectionList> list(reinterpret_cast<SmartCollectionList*>(param.ulResult));
  std::vector<std::unique_ptr<smartCollectionInfo>> rows;
  if (list)
    for (smartCollectionInfo* pInfo : *list) rows.emplace_back(pInfo);
  PyObject* pList = PyList_New(static_cast<Py_ssize_t>(rows.size()));
  if (!pList) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const smartCollectionInfo& r = *rows[i];
    PyList_SET_ITEM(pList, static_cast<Py_ssize_t>(i),
                    Py_BuildValue("{s:i,s:N,s:N,s:N,s:N}", "SCID", r.nSCID, "Name", NewUnicode(r.Name), "Combine",
                                  NewUnicode(r.Combine), "Condition", NewUnicode(r.Condition), "ItemCreateType",
                                  NewUnicode(r.ItemCreateType)));
  }
  return pList;
}

PyObject* PyCatalogStore::DoSmartCollectionSearch(PyObject* pCondition) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<SearchCondition> search(new (std::nothrow) SearchCondition());
  if (!search) Py_RETURN_NONE;
  ParseSearchCondition(pCondition, *search);
  SmartCollectionSearchInput in(search.get());
  return RunIDRead(this, "DoSmartCollectionSearch Task", &CDBTaskImp::DoSmartCollectionSearch, &in, true);
}

int PyCatalogStore::DeleteSmartCollection(int nSCID) {
  vx_tuple<int32_t> in(nSCID);
  return RunFlag(this, "DeleteSmartCollection Task", &CDBTaskImp::DeleteSmartCollection, &in);
}

int PyCatalogStore::AddPreviousImportImage(int nImageID) {
  vx_tuple<int32_t> in(nImageID);
  return RunFlag(this, "AddPreviousImportImage Task", &CDBTaskImp::AddPreviousImportImage, &in);
}

PyObject* PyCatalogStore::GetAllPreviousImport() {
  return RunIDRead(this, "GetAllPreviousImport Task", &CDBTaskImp::GetAllPreviousImport, nullptr, true);
}

int PyCatalogStore::CleanPreviousImport() {
  return RunFlag(this, "CleanPreviousImport Task", &CDBTaskImp::CleanPreviousImport, nullptr);
}

int PyCatalogStore::RemovePreviousImportImage(int nImageID) {
  vx_tuple<int32_t> in(nImageID);
  return RunFlag(this, "RemovePreviousImportImage Task", &CDBTaskImp::RemovePreviousImportImage, &in);
}

int PyCatalogStore::AddRecentEditedImage(int nImageID, WCHAR* pwzModifiedTime) {
  vx_tuple<int32_t, std::wstring> in(nImageID, pwzModifiedTime ? pwzModifiedTime : L"");
  return RunFlag(this, "AddRecentEditedImage Task", &CDBTaskImp::AddRecentEditedImage, &in);
}

PyObject* PyCatalogStore::GetAllRecentEdited() {
  return RunIDRead(this, "GetAllRecentEdited Task", &CDBTaskImp::GetAllRecentEdited, nullptr, false);
}

int PyCatalogStore::RemoveRecentEditedImage(int nImageID) {
  vx_tuple<int32_t> in(nImageID);
  return RunFlag(this, "RemoveRecentEditedImage Task", &CDBTaskImp::RemoveRecentEditedImage, &in);
}

int PyCatalogStore::AddImagesToMissingPhoto(PyObject* pImageIDs) {
  if (!IsNonEmptyList(pImageIDs)) return 0;
  std::unique_ptr<std::vector<int32_t>> ids(parsePyObj2Vector(pImageIDs));
  if (!ids) return 0;
  vx_tuple<std::vector<int32_t>*> in(ids.get());
  return RunFlag(this, "AddImagesToMissingPhoto Task", &CDBTaskImp::AddImagesToMissingPhoto, &in);
}

PyObject* PyCatalogStore::GetAllMissingPhotos() {
  return RunIDRead(this, "GetAllMissingPhotos Task", &CDBTaskImp::GetAllMissingPhotos, nullptr, true);
}

int PyCatalogStore::CleanMissingPhotos() {
  return RunFlag(this, "CleanMissingPhotos Task", &CDBTaskImp::CleanMissingPhotos, nullptr);
}

int PyCatalogStore::RemoveMissingPhotoImage(int nImageID) {
  vx_tuple<int32_t> in(nImageID);
  return RunFlag(this, "RemoveMissingPhotoImage Task", &CDBTaskImp::RemoveMissingPhotoImage, &in);
}
