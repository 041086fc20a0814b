// The tag methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/AsyncQueries.h"
#include "catalogue/CatalogAnswers.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

// Runs the tag operation with `pInput` (null: none); false when the task
// could not be queued. The answer stays in `param.ulResult`.
bool RunTagTask(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, void* pInput, DBTaskParam& param) {
  param = DBTaskParam{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = pInput;
  return pStore->RunTask(szTask, pfnTask, param);
}

PyObject* EmptyList() { return BuildIntList(nullptr); }

// A tag list answer: [] without a map.
PyObject* TagList(const DBTaskParam& param, bool bForm) {
  auto* pMap = reinterpret_cast<TagNameMap*>(param.ulResult);
  return pMap ? ProduceIUList(pMap, bForm) : EmptyList();
}

PyObject* IDListAnswer(const DBTaskParam& param) {
  std::unique_ptr<std::vector<int32_t>> ids(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
  return BuildIntList(ids.get());
}

void FreeTagListKind(void* pInput) { delete static_cast<TagListKindInput*>(pInput); }

}  // namespace

PyObject* PyCatalogStore::GetAllTextTag() {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  DBTaskParam param;
  if (!RunTagTask(this, "GetAllTextTag Task", &CDBTaskImp::GetAllTextTag, nullptr, param)) Py_RETURN_NONE;
  return TagList(param, false);
}

int PyCatalogStore::UpdateAllTextTag() {
  CallScope scope(this);
  if (!scope) return 0;
  DBTaskParam param;
  return RunTagTask(this, "UpdateAllTextTag Task", &CDBTaskImp::UpdateAllTextTag, nullptr, param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetTextTagList(int nParentID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t> in(nParentID);
  DBTaskParam param;
  if (!RunTagTask(this, "GetAllTextTag Task", &CDBTaskImp::GetTextTagList, &in, param)) Py_RETURN_NONE;
  return TagList(param, false);
}

PyObject* PyCatalogStore::GetTagsByImageID(int nImageID, int nKind) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  vx_tuple<int32_t, int32_t> in(nImageID, nKind);
  DBTaskParam param;
  if (!RunTagTask(this, "GetTagsByImageID Task", &CDBTaskImp::GetTagsByImageID, &in, param)) Py_RETURN_NONE;
  return TagList(param, false);
}

PyObject* PyCatalogStore::GetTagsByImageIDEx(PyObject* pImageIDs, int nKind) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs)) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> images(parsePyObj2Vector(pImageIDs));
  if (!images) Py_RETURN_NONE;
  ImagesKindInput in(images.get(), nKind);
  DBTaskParam param;
  if (!RunTagTask(this, "GetTagsByImageIDEx Task", &CDBTaskImp::GetTagsByImageIDEx, &in, param)) Py_RETURN_NONE;
  return parseTagMapInfo(reinterpret_cast<ImageTagMap*>(param.ulResult));
}

PyObject* PyCatalogStore::AddImageTag(int nTagID, int nSecond, int nImageID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  ImageTagInput in(nTagID, nSecond, nImageID);
  DBTaskParam param;
  if (!RunTagTask(this, "AddImageTag Task", &CDBTaskImp::AddImageTag, &in, param)) Py_RETURN_NONE;
  return PyLong_FromLong(nTagID);
}

PyObject* PyCatalogStore::AddImageTags(PyObject* pTagIDs, int nSecond, int nImageID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> tags(parsePyObj2Vector(pTagIDs));
  if (!tags) Py_RETURN_NONE;
  ImageTagsInput in(tags.get(), nSecond, nImageID);
  DBTaskParam param;
  if (!RunTagTask(this, "AddImageTags Task", &CDBTaskImp::AddImageTags, &in, param)) Py_RETURN_NONE;
  return PyDict_New();
}

PyObject* PyCatalogStore::GetImageIDsByTag(WCHAR* pwzTagName, int nKind) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  TagListKindInput in(pwzTagName ? pwzTagName : L"", nKind);
  DBTaskParam param;
  if (!RunTagTask(this, "GetImageIDsByTag Task", &CDBTaskImp::GetImageIDsByTag, &in, param)) Py_RETURN_NONE;
  return IDListAnswer(param);
}

int PyCatalogStore::DeleteTag(PyObject* pTagIDs, int nKind, bool bSync) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pTagIDs)) return 0;
  std::unique_ptr<TagListKindInput> in(new (std::nothrow) TagListKindInput(parsePylst2Wstring(pTagIDs), nKind));
  if (!in) return 0;
  if (!bSync)
    return QueueAsync(this, "DeleteTag Task", &CDBTaskImp::DeleteTag, DB_TASK_PRIORITY_NORMAL, DB_ASYNC_TAG_DELETE, 0,
                      0, in.release(), &FreeTagListKind);
  DBTaskParam param;
  return RunTagTask(this, "DeleteTag Task", &CDBTaskImp::DeleteTag, in.get(), param) ? 1 : 0;
}

PyObject* PyCatalogStore::CreateImageTag(WCHAR* pwzName, int nKind, int nParentID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  TagCreateInput in(pwzName ? pwzName : L"", nKind, nParentID);
  DBTaskParam param;
  if (!RunTagTask(this, "CreateImageTag Task", &CDBTaskImp::CreateImageTag, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<vx_tuple<int32_t>> id(reinterpret_cast<vx_tuple<int32_t>*>(param.ulResult));
  if (!id) Py_RETURN_NONE;
  return PyLong_FromLong(id->v1);
}

PyObject* PyCatalogStore::CreateImageTagEx(PyObject* pNames, int nKind) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pNames)) Py_RETURN_NONE;
  std::vector<std::wstring> names;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(pNames); ++i) {
    PyObject* pItem = PyList_GET_ITEM(pNames, i);
    // A name with an embedded NUL would stand for its first part, and find
    // that tag; it is refused as the binding refuses such text.
    if (!PyUnicode_Check(pItem) || PyUnicode_FindChar(pItem, 0, 0, PyUnicode_GET_LENGTH(pItem), 1) != -1) {
      PyErr_SetString(PyExc_TypeError,
                      "in method 'PyCatalogStore_CreateImageTagEx', argument 2 of type 'list of str'");
      return nullptr;
    }
    names.push_back(PyObjToString(pItem));
  }
  TagCreateExInput in(&names, nKind);
  DBTaskParam param;
  if (!RunTagTask(this, "CreateImageTagEx Task", &CDBTaskImp::CreateImageTagEx, &in, param)) Py_RETURN_NONE;
  std::unique_ptr<TagIDByName> map(reinterpret_cast<TagIDByName*>(param.ulResult));
  if (!map) Py_RETURN_NONE;
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  for (const auto& entry : *map) {
    PyObject* pKey = PyLong_FromLong(entry.second);
    PyObject* pValue = NewUnicode(entry.first);
    if (pKey && pValue) PyDict_SetItem(pDict, pKey, pValue);
    Py_XDECREF(pKey);
    Py_XDECREF(pValue);
  }
  return pDict;
}

int PyCatalogStore::DeleteImageTag(int nTagID, PyObject* pImageIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pImageIDs)) return 0;
  TagRenameInput in(nTagID, parsePylst2Wstring(pImageIDs));
  DBTaskParam param;
  return RunTagTask(this, "DeleteImageTag Task", &CDBTaskImp::DeleteImageTag, &in, param) ? 1 : 0;
}

PyObject* PyCatalogStore::RenameTextTag(int nTagID, WCHAR* pwzName) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  TagRenameInput in(nTagID, pwzName ? pwzName : L"");
  DBTaskParam param;
  if (!RunTagTask(this, "RenameTextTag Task", &CDBTaskImp::RenameTextTag, &in, param)) Py_RETURN_NONE;
  return IDListAnswer(param);
}

PyObject* PyCatalogStore::GetImageIDsByTagIDs(PyObject* pTagIDs) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pTagIDs)) Py_RETURN_NONE;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pTagIDs));
  DBTaskParam param;
  if (!RunTagTask(this, "GetImageIDsByTagIDs Task", &CDBTaskImp::GetImageIDsByTagIDs, &in, param)) Py_RETURN_NONE;
  return buildMap2VectorPyObject(reinterpret_cast<IDMapList*>(param.ulResult));
}

PyObject* PyCatalogStore::GetTagParentByTagID(PyObject* pTagIDs, bool bForm) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pTagIDs)) Py_RETURN_NONE;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pTagIDs));
  DBTaskParam param;
  if (!RunTagTask(this, "GetTagParentByTagID Task", &CDBTaskImp::GetTagParentByTagID, &in, param)) Py_RETURN_NONE;
  auto* pMap = reinterpret_cast<TagParentMap*>(param.ulResult);
  return pMap ? ProduceTagParentList(pMap, bForm) : EmptyList();
}

PyObject* PyCatalogStore::GetTagsByTagIDs(PyObject* pTagIDs, bool bForm) {
  CallScope scope(this);
  if (!scope || !IsNonEmptyList(pTagIDs)) Py_RETURN_NONE;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pTagIDs));
  DBTaskParam param;
  if (!RunTagTask(this, "GetTagsByTagIDs Task", &CDBTaskImp::GetTagsByTagIDs, &in, param)) Py_RETURN_NONE;
  return TagList(param, bForm);
}

int PyCatalogStore::MoveTextTag(int nTagID, int nParentID) {
  CallScope scope(this);
  if (!scope) return 0;
  vx_tuple<int32_t, int32_t> in(nTagID, nParentID);
  DBTaskParam param;
  return RunTagTask(this, "MoveAlbum Task", &CDBTaskImp::MoveTextTag, &in, param) ? 1 : 0;
}
