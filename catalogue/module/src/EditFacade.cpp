// The edit history and develop-setting methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/CatalogAnswers.h"
#include "catalogue/CatalogScriptValues.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/EditAnswers.h"
#include "FacadeCalls.h"
#include "catalogue/FacadeSupport.h"
#include "catalogue/PyCatalogStore.h"

namespace {

PyObject* NewUnicodeKey(const std::wstring& text) { return NewUnicode(text); }

// Either map may be null, which is how a step with only whole numbers or only texts is passed in;
// its fields are then simply absent. With both given, the fields share one flat dict, so nothing
// in the answer marks which map a field came from.
PyObject* StepDict(const std::map<std::wstring, int32_t>* pInts, const std::map<std::wstring, std::wstring>* pTexts) {
  PyObject* pDict = PyDict_New();
  if (!pDict) return nullptr;
  if (pInts)
    for (const auto& e : *pInts) facade::PutItem(pDict, NewUnicodeKey(e.first), PyLong_FromLong(e.second));
  if (pTexts)
    for (const auto& e : *pTexts) facade::PutItem(pDict, NewUnicodeKey(e.first), NewUnicode(e.second));
  return pDict;
}

// The layout depends on bText: Text sits at index 3 when present and pushes the rest along, so
// ValueString is item 5 of six with it and item 4 of five without. The "N" codes hand the new
// strings over to the list, so they need no release here, and a string that is null makes the
// whole build fail with null.
PyObject* StepList(const ImageDevelopHistoryStep& s, bool bText) {
  if (bText)
    return Py_BuildValue("[iNNNNN]", s.id, NewUnicode(s.Formating), NewUnicode(s.Name), NewUnicode(s.Text),
                         NewUnicode(s.RelValueString), NewUnicode(s.ValueString));
  return Py_BuildValue("[iNNNN]", s.id, NewUnicode(s.Formating), NewUnicode(s.Name), NewUnicode(s.RelValueString),
                       NewUnicode(s.ValueString));
}

}  // namespace

// Turns the answer of the ReadHistoryEx task into {image id: {step id: {field: value}}}. It takes
// ownership of pMap, while pImageIDs stays the caller's and sets the order in which images are
// added. Requested images without an entry are left out, and a null map or list gives an empty
// dict rather than None.
PyObject* parseHistory(HistoryFieldMap* pMap, const std::vector<int32_t>* pImageIDs) {
  // Owned before anything can fail, so that each early return below still frees the map.
  std::unique_ptr<HistoryFieldMap> map(pMap);
  PyObject* pResult = PyDict_New();
  if (!pResult) return facade::NoneOnError(nullptr);
  if (!map || !pImageIDs) return pResult;
  for (int32_t nImage : *pImageIDs) {
    auto found = map->find(nImage);
    if (found == map->end()) continue;
    mapMetadata& image = found->second;
    PyObject* pImage = PyDict_New();
    if (!pImage) break;
    // Whole-number and text fields arrive in separate maps keyed by step id and are joined here.
    // With steps {7} in mapInt and {7, 9} in mapWString, this loop builds 7 from both and erases
    // its texts, leaving only 9 for the next loop. Without the erase, step 7 would be put a second
    // time with its texts alone.
    for (const auto& step : image.mapInt) {
      auto texts = image.mapWString.find(step.first);
      facade::PutItem(pImage, PyLong_FromLong(step.first),
                      StepDict(&step.second, texts == image.mapWString.end() ? nullptr : &texts->second));
      if (texts != image.mapWString.end()) image.mapWString.erase(texts);
    }
    for (const auto& step : image.mapWString)
      facade::PutItem(pImage, PyLong_FromLong(step.first), StepDict(nullptr, &step.second));
    facade::PutItem(pResult, PyLong_FromLong(nImage), pImage);
    map->erase(found);  // a repeated id of the list appears once
  }
  // Running out of memory part-way yields a shorter dict, not an exception. The error has to be
  // cleared because Python does not accept a returned value while an exception is still set.
  PyErr_Clear();
  return pResult;
}

// Takes ownership of pMap. FreePathListMap is the deleter because the entries hold pointers to
// their path lists, which deleting the map alone would not free. A null map gives an empty dict,
// and an entry with a null list keeps its key with an empty list.
PyObject* BuildPathListDict(PathListMap* pMap) {
  std::unique_ptr<PathListMap, void (*)(PathListMap*)> map(pMap, &FreePathListMap);
  PyObject* pResult = PyDict_New();
  if (!pResult) return facade::NoneOnError(nullptr);
  if (!map) return pResult;
  for (const auto& entry : *map) {
    PyObject* pList = PyList_New(0);
    if (!pList) break;
    if (entry.second)
      for (const std::wstring& path : *entry.second) {
        PyObject* pPath = NewUnicode(path);
        if (pPath) PyList_Append(pList, pPath);
        // PyList_Append takes a reference of its own, so the one from NewUnicode is dropped here
        // whether or not the append worked.
        Py_XDECREF(pPath);
      }
    facade::PutItem(pResult, PyLong_FromLong(entry.first), pList);
  }
  PyErr_Clear();
  return pResult;
}

// Answers the new step in the six-item layout that StepList gives with text, or None on failure.
PyObject* PyCatalogStore::AddHistoryStep(int nImageID, WCHAR* pwzText, WCHAR* pwzFormating, WCHAR* pwzName,
                                         int nHasDevelopAdjustments, int nIsBlackWhite, WCHAR* pwzRelValueString,
                                         WCHAR* pwzValueString, int nEditedCacheID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<ImageDevelopHistoryStep> step(new (std::nothrow) ImageDevelopHistoryStep());
  if (!step) Py_RETURN_NONE;
  step->ImageID = nImageID;
  step->HasDevelopAdjustments = nHasDevelopAdjustments;
  step->IsBlackWhite = nIsBlackWhite;
  step->EditedCacheID = nEditedCacheID;
  step->Text = facade::Wide(pwzText);
  step->Formating = facade::Wide(pwzFormating);
  step->Name = facade::Wide(pwzName);
  step->RelValueString = facade::Wide(pwzRelValueString);
  step->ValueString = facade::Wide(pwzValueString);
  // The input only borrows the step; the unique_ptr keeps it alive through the synchronous task
  // and for the answer built afterwards.
  HistoryAddInput in(step.get());
  DBTaskParam param;
  if (!facade::Run(this, "AddHistoryStep Task", &CDBTaskImp::AddHistoryStep, &in, param)) Py_RETURN_NONE;
  // An answer of -1 means no step was added. It is compared as a signed value because ulResult
  // carries it as raw bits.
  const int64_t nID = static_cast<int64_t>(param.ulResult);
  if (nID == -1) Py_RETURN_NONE;
  const ImageDevelopHistoryStep& s = *step;
  return facade::NoneOnError(Py_BuildValue("[iNNNNN]", static_cast<int>(nID), NewUnicode(s.Formating),
                                           NewUnicode(s.Name), NewUnicode(s.Text), NewUnicode(s.RelValueString),
                                           NewUnicode(s.ValueString)));
}

// None means the read failed, while an image without steps can still give an empty list. bWithText
// goes both to the task and to StepList, so what is read and the layout of each item stay in
// agreement.
PyObject* PyCatalogStore::ReadHistory(int nImageID, bool bWithText) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  HistoryReadInput in(nImageID, bWithText);
  DBTaskParam param;
  if (!facade::Run(this, "ReadHistory Task", &CDBTaskImp::ReadHistory, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<HistoryStepList> steps(reinterpret_cast<HistoryStepList*>(param.ulResult));
  if (!steps) Py_RETURN_NONE;
  PyObject* pList = PyList_New(0);
  if (!pList) return facade::NoneOnError(nullptr);
  for (const ImageDevelopHistoryStep& s : *steps) {
    PyObject* pStep = StepList(s, bWithText);
    // A step that could not be built is skipped, and the rest of the history is still returned.
    if (pStep) PyList_Append(pList, pStep);
    Py_XDECREF(pStep);
  }
  PyErr_Clear();
  return pList;
}

PyObject* PyCatalogStore::ReadHistoryEx(PyObject* pImageIDs, PyObject* pFieldIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs) || !IsNonEmptyList(pFieldIDs)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> images(parsePyObj2Vector(pImageIDs));
  std::unique_ptr<std::vector<int32_t>> fields(parsePyObj2Vector(pFieldIDs));
  // The null checks must come first, since the range check dereferences fields. Field ids out of
  // range refuse the call before any task runs.
  if (!images || !fields || !HistoryFieldsInRange(*fields)) Py_RETURN_NONE;
  EditFieldReadInput in(images.get(), fields.get());
  DBTaskParam param;
  if (!facade::Run(this, "ReadHistoryEx Task", &CDBTaskImp::ReadHistoryEx, &in, param)) Py_RETURN_NONE;
  // The image list is used twice, by the task and again here to order the answer, so it must
  // outlive both. parseHistory frees the map.
  return parseHistory(reinterpret_cast<HistoryFieldMap*>(param.ulResult), images.get());
}

PyObject* PyCatalogStore::GetHistoryTextByHistoryID(int nHistoryID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nHistoryID);
  DBTaskParam param;
  if (!facade::Run(this, "GetHistoryTextByHistoryID Task", &CDBTaskImp::GetHistoryTextByHistoryID, &in, param))
    Py_RETURN_NONE;
  std::unique_ptr<vx_tuple<std::wstring>> text(reinterpret_cast<vx_tuple<std::wstring>*>(param.ulResult));
  if (!text) Py_RETURN_NONE;
  return facade::NoneOnError(NewUnicode(text->v1));
}

int PyCatalogStore::UpdateHistoryText(int nImageID, int nHistoryID, WCHAR* pwzText) {
  CallScope scope(this);
  if (!scope) return 0;
  HistoryTextInput in(nImageID, nHistoryID, facade::Wide(pwzText));
  DBTaskParam param;
  if (!facade::Run(this, "UpdateHistoryText Task", &CDBTaskImp::UpdateHistoryText, &in, param)) return 0;
  // Only an answer of 1 counts as failure; the script gets the reverse, 1 for success and 0 for
  // failure.
  return param.ulResult == 1 ? 0 : 1;
}

// Failure gives an empty dict, the same as a deletion with no paths to report, so a caller cannot
// tell the two apart by the answer.
PyObject* PyCatalogStore::DeleteHistory(int nImageID, int nHistoryID) {
  CallScope scope(this);
  if (!scope) return PyDict_New();
  ImageStepInput in(nImageID, nHistoryID);
  DBTaskParam param;
  if (!facade::Run(this, "DeleteHistory Task", &CDBTaskImp::DeleteHistory, &in, param)) return PyDict_New();
  return BuildPathListDict(reinterpret_cast<PathListMap*>(param.ulResult));
}

PyObject* PyCatalogStore::UpdateDevelopSetting(int nImageID, int nHistoryID, WCHAR* pwzLastEditDate) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  // The record used for history texts serves here too, with the last edit date in its text place.
  HistoryTextInput in(nImageID, nHistoryID, facade::Wide(pwzLastEditDate));
  DBTaskParam param;
  if (!facade::Run(this, "UpdateDevelopSetting Task", &CDBTaskImp::UpdateDevelopSetting, &in, param)) Py_RETURN_NONE;
  // The result points to a separate cache record in v5, hence its own deleter. pCache below is
  // borrowed from it and valid only while result lives.
  std::unique_ptr<DevelopUpdateResult, void (*)(DevelopUpdateResult*)> result(
      reinterpret_cast<DevelopUpdateResult*>(param.ulResult), &FreeDevelopUpdateResult);
  if (!result) Py_RETURN_NONE;
  const EditedCacheRecord* pCache = result->v5;
  // Without a cache record an empty tuple takes its place, so the answer has five items either
  // way.
  PyObject* pCacheTuple = pCache ? Py_BuildValue("(NNii)", NewUnicode(pCache->v1), NewUnicode(pCache->v2), pCache->v3,
                                                 pCache->v4)
                                 : PyTuple_New(0);
  if (!pCacheTuple) return facade::NoneOnError(nullptr);
  // The order is v1, v2, v4, v3: the text goes before the last number, unlike the order of the
  // fields. GetDevelopSetting answers its four items in the same order.
  return facade::NoneOnError(
      Py_BuildValue("[iiNiN]", result->v1, result->v2, NewUnicode(result->v4), result->v3, pCacheTuple));
}

PyObject* PyCatalogStore::GetDevelopSetting(int nImageID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nImageID);
  DBTaskParam param;
  if (!facade::Run(this, "GetDevelopSetting Task", &CDBTaskImp::GetDevelopSetting, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<DevelopSettingRecord> record(reinterpret_cast<DevelopSettingRecord*>(param.ulResult));
  if (!record) Py_RETURN_NONE;
  return facade::NoneOnError(Py_BuildValue("[iiNi]", record->v1, record->v2, NewUnicode(record->v4), record->v3));
}

// Works like ReadHistoryEx, but checks the fields against the develop-setting range and leaves the
// answer to parseMetadata.
PyObject* PyCatalogStore::GetDevelopSettingEx(PyObject* pImageIDs, PyObject* pFieldIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs) || !IsNonEmptyList(pFieldIDs)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> images(parsePyObj2Vector(pImageIDs));
  std::unique_ptr<std::vector<int32_t>> fields(parsePyObj2Vector(pFieldIDs));
  if (!images || !fields || !DevSettingFieldsInRange(*fields)) Py_RETURN_NONE;
  EditFieldReadInput in(images.get(), fields.get());
  DBTaskParam param;
  if (!facade::Run(this, "GetDevelopSettingEx Task", &CDBTaskImp::GetDevelopSettingEx, &in, param)) Py_RETURN_NONE;
  return parseMetadata(reinterpret_cast<mapMetadata*>(param.ulResult), images.get());
}

int PyCatalogStore::UpdateExistDevelopSetting(int nImageID, PyObject* pValues) {
  CallScope scope(this);
  if (!scope) return 0;
  std::unique_ptr<mapObj> map(new (std::nothrow) mapObj());
  if (!map) return 0;
  ParseMapPyObject(pValues, *map);
  // The input holds a plain pointer to the map, which stays owned here until the task has
  // returned.
  DevelopExistInput in(nImageID, map.get());
  DBTaskParam param;
  if (!facade::Run(this, "UpdateExistDevelopSetting Task", &CDBTaskImp::UpdateExistDevelopSetting, &in, param))
    return 0;
  return param.ulResult == 1 ? 0 : 1;
}

int PyCatalogStore::UpdateDevSettingToNewImageID(int nOldImageID, int nNewImageID) {
  CallScope scope(this);
  if (!scope) return 0;
  // The second place of this record, a history id in DeleteHistory, carries the new image id here.
  ImageStepInput in(nOldImageID, nNewImageID);
  DBTaskParam param;
  if (!facade::Run(this, "UpdateDevSettingToNewImageID Task", &CDBTaskImp::UpdateDevSettingToNewImageID, &in, param))
    return 0;
  // Stricter than the update methods above: only 0 is success. An answer of 2 would give 0 here
  // but 1 from UpdateHistoryText.
  return param.ulResult == 0 ? 1 : 0;
}
