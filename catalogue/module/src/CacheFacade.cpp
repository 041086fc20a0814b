// The preview-cache and edited-cache methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/CatalogScriptValues.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/EditAnswers.h"
#include "FacadeCalls.h"
#include "catalogue/FacadeSupport.h"
#include "catalogue/PyCatalogStore.h"

namespace {

// Takes ownership of the map, which the unique_ptr frees on each return path. A null map gives
// None, while an empty one gives an empty dictionary.
PyObject* PathMapDict(CachePathMap* pMap) {
  std::unique_ptr<CachePathMap> map(pMap);
  if (!map) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) return facade::NoneOnError(nullptr);
  for (const auto& entry : *map) facade::PutItem(pDict, PyLong_FromLong(entry.first), NewUnicode(entry.second));
  // An insertion may have left an error pending. Returning a valid object with an error still set
  // would make the interpreter raise SystemError, so it is dropped here.
  PyErr_Clear();
  return pDict;
}

// ulResult carries a heap pointer to the text, and this helper becomes its owner. A null pointer
// gives None when bNoneWhenMissing is true and an empty string otherwise, so a caller chooses
// whether "no answer" can be told from "empty answer".
PyObject* TextAnswer(DBTaskParam& param, bool bNoneWhenMissing) {
  std::unique_ptr<vx_tuple<std::wstring>> text(reinterpret_cast<vx_tuple<std::wstring>*>(param.ulResult));
  if (!text && bNoneWhenMissing) Py_RETURN_NONE;
  return facade::NoneOnError(NewUnicode(text ? text->v1 : std::wstring()));
}

// The path dictionary of an edited-cache answer; an empty one when the
// facade is not ready or nothing could be queued.
PyObject* EditedPaths(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pImageIDs) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) return PyDict_New();
  std::unique_ptr<vx_tuple<std::wstring>> in;
  // A null list leaves `in` empty and the task receives a null input. That differs from an empty
  // list, which is sent as the text "()".
  if (pImageIDs) {
    in.reset(new (std::nothrow) vx_tuple<std::wstring>(parsePylst2Wstring(pImageIDs)));
    if (!in) return PyDict_New();
  }
  DBTaskParam param;
  if (!facade::Run(pStore, szTask, pfnTask, in.get(), param)) return PyDict_New();
  return BuildPathListDict(reinterpret_cast<PathListMap*>(param.ulResult));
}

// Shared body of the two yes/no questions. Not being ready, a failed run and a negative answer all
// come back as 0, so the caller cannot tell them apart.
int EditedCacheFlag(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int nImageID) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) return 0;
  std::unique_ptr<EditedCacheStep> step(new (std::nothrow) EditedCacheStep());
  if (!step) return 0;
  step->ImageID = nImageID;
  // `in` is built from a raw pointer while `step` keeps ownership, so `step` has to stay alive
  // until Run has returned.
  EditedCacheInput in(step.get());
  DBTaskParam param;
  if (!facade::Run(pStore, szTask, pfnTask, &in, param)) return 0;
  // Exactly 1 counts as yes; a result of 2, for example, is reported as 0.
  return param.ulResult == 1 ? 1 : 0;
}

}  // namespace

// Returns 1 when the task ran without failure and 0 otherwise; the task's ulResult is not looked
// at. An argument that is not a list still runs the task, with an empty level list.
int PyCatalogStore::UpdatePreviewCacheAndLevel(int nImageID, WCHAR* pwzQuality, WCHAR* pwzDataPath, PyObject* pLevels) {
  // Declared before the other locals so that it is destroyed after them: the inputs and any result
  // holder are gone before the call scope ends. The methods below keep the same order.
  CallScope scope(this);
  if (!scope) return 0;
  std::unique_ptr<CacheLevelList> levels(new (std::nothrow) CacheLevelList());
  if (!levels) return 0;
  if (PyList_Check(pLevels)) {
    try {
      for (Py_ssize_t i = 0; i < PyList_Size(pLevels); ++i) {
        PyObject* pItem = PyList_GetItem(pLevels, i);
        // Entries that are not dictionaries are skipped without failing the call, so [{"a": 1}, 5,
        // {"b": 2}] yields two levels.
        if (!pItem || !PyDict_Check(pItem)) continue;
        // The new level is added first and then filled in place, which avoids copying its maps.
        levels->emplace_back();
        ParseMapPyObject(pItem, levels->back());
      }
    } catch (const std::bad_alloc&) {
      // A C++ exception must not travel up into the interpreter's C frames, so running out of
      // memory ends as 0 before anything is queued.
      return 0;
    }
  }
  PreviewCacheUpdateInput in(nImageID, facade::Wide(pwzQuality), facade::Wide(pwzDataPath), levels.get());
  DBTaskParam param;
  return facade::Run(this, "UpdatePreviewCacheAndLevel Task", &CDBTaskImp::UpdatePreviewCacheAndLevel, &in, param) ? 1
                                                                                                                   : 0;
}

// Answers a six-item tuple: the record's text, its number, then data offset, data length, width
// and height. None covers not ready, a failed run and a missing record.
PyObject* PyCatalogStore::GetImageCacheInfo(int nImageID, WCHAR* pwzQuality, int nLevel) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  CacheLevelInput in(nImageID, facade::Wide(pwzQuality), nLevel);
  DBTaskParam param;
  if (!facade::Run(this, "GetImageCacheInfo Task", &CDBTaskImp::GetImageCacheInfo, &in, param)) Py_RETURN_NONE;
  // The record is released through FreeCacheInfoRecord instead of a plain delete, on each return
  // below.
  std::unique_ptr<CacheInfoRecord, void (*)(CacheInfoRecord*)> record(
      reinterpret_cast<CacheInfoRecord*>(param.ulResult), &FreeCacheInfoRecord);
  if (!record) Py_RETURN_NONE;
  // v3 may be null even when the record exists; the last four items then come from a default
  // ImageDBObject.
  const ImageDBObject level = record->v3 ? *record->v3 : ImageDBObject();
  // "N" hands the new string's reference to the tuple, so it must not be released here as well.
  return facade::NoneOnError(Py_BuildValue("(Niiiii)", NewUnicode(record->v1), record->v2, level.DataOffset,
                                           level.DataLength, level.Width, level.Height));
}

PyObject* PyCatalogStore::ClearCache(int nImageID, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  ImageQualityInput in(nImageID, facade::Wide(pwzQuality));
  DBTaskParam param;
  if (!facade::Run(this, "ClearCache Task", &CDBTaskImp::ClearCache, &in, param)) Py_RETURN_NONE;
  return TextAnswer(param, true);
}

PyObject* PyCatalogStore::ClearCacheEx(PyObject* pImageIDs, WCHAR* pwzQuality) {
  CallScope scope(this);
  // Without the list check, an empty list or another object would become the text "()" and still
  // be queued. GetPreviewCachePathEx has no such check and does send "()".
  if (!scope || !IsNonEmptyList(pImageIDs)) Py_RETURN_NONE;
  IDTextQualityInput in(parsePylst2Wstring(pImageIDs), facade::Wide(pwzQuality));
  DBTaskParam param;
  if (!facade::Run(this, "ClearCacheEx Task", &CDBTaskImp::ClearCacheEx, &in, param)) Py_RETURN_NONE;
  return PathMapDict(reinterpret_cast<CachePathMap*>(param.ulResult));
}

// None means not ready or a failed run; a run that produced no record gives ("", []) instead, so a
// script can still unpack two items.
PyObject* PyCatalogStore::GetAvailableCacheLevel(int nImageID, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  ImageQualityInput in(nImageID, facade::Wide(pwzQuality));
  DBTaskParam param;
  if (!facade::Run(this, "GetAvailableCacheLevel Task", &CDBTaskImp::GetAvailableCacheLevel, &in, param))
    Py_RETURN_NONE;
  std::unique_ptr<CacheLevelsRecord> record(reinterpret_cast<CacheLevelsRecord*>(param.ulResult));
  if (!record) return facade::NoneOnError(Py_BuildValue("(N[])", NewUnicode(std::wstring())));
  // BuildIntList copies the numbers into Python objects, so the record can be freed on return.
  return facade::NoneOnError(Py_BuildValue("(NN)", NewUnicode(record->v1), BuildIntList(&record->v2)));
}

PyObject* PyCatalogStore::GetPreviewCachePath(int nImageID, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  ImageQualityInput in(nImageID, facade::Wide(pwzQuality));
  DBTaskParam param;
  if (!facade::Run(this, "GetPreviewCachePath Task", &CDBTaskImp::GetPreviewCachePath, &in, param)) Py_RETURN_NONE;
  return TextAnswer(param, true);
}

PyObject* PyCatalogStore::GetPreviewCachePathEx(PyObject* pImageIDs, WCHAR* pwzQuality) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  IDTextQualityInput in(parsePylst2Wstring(pImageIDs), facade::Wide(pwzQuality));
  DBTaskParam param;
  if (!facade::Run(this, "GetPreviewCachePathEx Task", &CDBTaskImp::GetPreviewCachePathEx, &in, param)) Py_RETURN_NONE;
  return PathMapDict(reinterpret_cast<CachePathMap*>(param.ulResult));
}

// After a successful run the answer is a list, empty when the task returned none.
PyObject* PyCatalogStore::GetPreviewCacheQuality(int nImageID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nImageID);
  DBTaskParam param;
  if (!facade::Run(this, "GetPreviewCacheQuality Task", &CDBTaskImp::GetPreviewCacheQuality, &in, param))
    Py_RETURN_NONE;
  std::unique_ptr<QualityList> list(reinterpret_cast<QualityList*>(param.ulResult));
  PyObject* pList = PyList_New(0);
  if (!pList) return facade::NoneOnError(nullptr);
  if (list)
    for (const std::wstring& quality : *list) {
      PyObject* pText = NewUnicode(quality);
      if (pText) PyList_Append(pList, pText);
      // PyList_Append takes its own reference, unlike PyList_SET_ITEM, so the local one is
      // released here.
      Py_XDECREF(pText);
    }
  PyErr_Clear();
  return pList;
}

// Failure gives an empty dictionary here, where GetPreviewCachePathEx gives None.
PyObject* PyCatalogStore::GetPreviewCacheQualityEx(PyObject* pImageIDs) {
  CallScope scope(this);
  if (!scope) return PyDict_New();
  vx_tuple<std::wstring> in(parsePylst2Wstring(pImageIDs));
  DBTaskParam param;
  if (!facade::Run(this, "GetPreviewCacheQualityEx Task", &CDBTaskImp::GetPreviewCacheQualityEx, &in, param))
    return PyDict_New();
  return BuildPathListDict(reinterpret_cast<PathListMap*>(param.ulResult));
}

int PyCatalogStore::UpdatePreviewCacheAccessTime(int nImageID) {
  CallScope scope(this);
  if (!scope) return 0;
  vx_tuple<int32_t> in(nImageID);
  DBTaskParam param;
  return facade::Run(this, "UpdatePreviewCacheAccessTime Task", &CDBTaskImp::UpdatePreviewCacheAccessTime, &in, param)
             ? 1
             : 0;
}

PyObject* PyCatalogStore::GetImagesOrderByAccessTime() {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  DBTaskParam param;
  // The input type is spelled out as void because it cannot be deduced from nullptr.
  if (!facade::Run<void>(this, "GetImagesOrderByAccessTime Task", &CDBTaskImp::GetImagesOrderByAccessTime, nullptr,
                         param))
    Py_RETURN_NONE;
  std::unique_ptr<AccessOrderList> list(reinterpret_cast<AccessOrderList*>(param.ulResult));
  if (!list) return PyList_New(0);
  return BuildIntPairList(list.get());
}

// Answers the number delivered by the task, or None when it is -1 or the step could not be queued
// or run.
PyObject* PyCatalogStore::AddEditedCacheStep(int nImageID, WCHAR* pwzPath, WCHAR* pwzPresetCommand, WCHAR* pwzFormat,
                                             int nWidth, int nHeight, WCHAR* pwzSetting) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<EditedCacheStep> step(new (std::nothrow) EditedCacheStep());
  if (!step) Py_RETURN_NONE;
  step->ImageID = nImageID;
  step->Width = nWidth;
  step->Height = nHeight;
  step->Path = facade::Wide(pwzPath);
  step->PresetCommand = facade::Wide(pwzPresetCommand);
  step->Format = facade::Wide(pwzFormat);
  step->Setting = facade::Wide(pwzSetting);
  EditedCacheInput in(step.get());
  DBTaskParam param;
  if (!facade::Run(this, "AddEditedCacheStep Task", &CDBTaskImp::AddEditedCacheStep, &in, param)) Py_RETURN_NONE;
  // Here ulResult is the number itself and not a pointer, so there is nothing to free. With a
  // 64-bit unsigned long, all bits set becomes -1 after the cast, while 42 stays 42.
  const int64_t nID = static_cast<int64_t>(param.ulResult);
  if (nID == -1) Py_RETURN_NONE;
  return PyLong_FromLong(static_cast<long>(nID));
}

int PyCatalogStore::IsEditedCache(int nImageID) {
  return EditedCacheFlag(this, "IsEditedCache Task", &CDBTaskImp::IsEditedCache, nImageID);
}

int PyCatalogStore::IsEditedCacheUnique(int nImageID) {
  return EditedCacheFlag(this, "IsEditedCacheUnique Task", &CDBTaskImp::IsEditedCacheUnique, nImageID);
}

PyObject* PyCatalogStore::GetEditedCachePath(PyObject* pImageIDs) {
  return EditedPaths(this, "GetEditedCachePath Task", &CDBTaskImp::GetEditedCachePath, pImageIDs);
}

// Takes no image list, so the task gets a null input instead of an id text.
PyObject* PyCatalogStore::ClearEditedCacheStep() {
  return EditedPaths(this, "ClearEditedCacheStep Task", &CDBTaskImp::ClearEditedCacheStep, nullptr);
}

PyObject* PyCatalogStore::UpdateMissingEditedCache(PyObject* pImageIDs) {
  return EditedPaths(this, "UpdateMissingEditedCache Task", &CDBTaskImp::UpdateMissingEditedCache, pImageIDs);
}
