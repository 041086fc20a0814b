// The file-order methods of PyCatalogStore and the display order of images.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/AsyncQueries.h"
#include "catalogue/CatalogAnswers.h"
#include "catalogue/DBTaskImp.h"
#include "FacadeCalls.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"

namespace {


// Reads, writes and clears the stored file order, and asks for image id lists sorted with it. A
// method opens a CallScope, checks the script's argument, packs it into a local input and lets
// facade::Run carry out the CDBTaskImp operation; an answer comes back as a pointer held in
// param.ulResult. FolderMapAnswer and PositionAnswer turn such pointers into dictionaries. The
// asynchronous sort differs: its input lives on the heap and goes to the queue together with
// FreeExpandSorting. Failed calls are answered with an empty container, None or 0.
PyObject* EmptyDict() {
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    // The error must go before None is returned: CPython raises SystemError when a call returns a
    // value with an exception still set.
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pDict;
}

// {folder: [images]}; {} without a map.
PyObject* FolderMapAnswer(const DBTaskParam& param) {
  auto* pMap = reinterpret_cast<IDMapList*>(param.ulResult);
  return pMap ? buildMap2VectorPyObject(pMap) : EmptyDict();
}

// One id list read by folders or images: {} when the argument is not a list.
PyObject* ListRead(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pIDs) {
  // CheckExact turns away tuples and also subclasses of list.
  if (!pIDs || !PyList_CheckExact(pIDs)) return EmptyDict();
  vx_tuple<std::wstring> in(parsePylst2Wstring(pIDs));
  DBTaskParam param;
  if (!facade::Run(pStore, szTask, pfnTask, &in, param)) return EmptyDict();
  return FolderMapAnswer(param);
}

// Builds {folder: {image: position}}, for example {7: {101: 0.5}}, and frees the map on every
// path, since the owner takes it before anything can return. A null map gives {}.
PyObject* PositionAnswer(FolderPositionMap* pMap) {
  std::unique_ptr<FolderPositionMap, void (*)(FolderPositionMap*)> owner(pMap, &CDBTaskImp::deleteFolderPositionMap);
  PyObject* pDict = EmptyDict();
  // EmptyDict may have returned None, which must not reach PyDict_SetItem.
  if (!pMap || !PyDict_Check(pDict)) return pDict;
  for (const auto& folder : *pMap) {
    PyObject* pInner = PyDict_New();
    PyObject* pKey = PyLong_FromLong(folder.first);
    // A folder whose inner map is null still gets its key, with {} as its value.
    if (pInner && folder.second) {
      for (const auto& image : *folder.second) {
        PyObject* pImage = PyLong_FromLong(image.first);
        PyObject* pPosition = PyFloat_FromDouble(image.second);
        // PyDict_SetItem takes references of its own, so the ones made here are dropped afterwards
        // whether or not the entry went in.
        if (pImage && pPosition) PyDict_SetItem(pInner, pImage, pPosition);
        Py_XDECREF(pImage);
        Py_XDECREF(pPosition);
      }
    }
    if (pInner && pKey) PyDict_SetItem(pDict, pKey, pInner);
    Py_XDECREF(pInner);
    Py_XDECREF(pKey);
  }
  // An entry that could not be built is left out; its error is cleared so that the dictionary can
  // be returned.
  PyErr_Clear();
  return pDict;
}

// Keys that are ints become images, int and float values positions; other
// entries are left out.
bool ParsePositions(PyObject* pDict, ImagePositionMap& positions) {
  PyObject *pKey, *pValue;
  Py_ssize_t pos = 0;
  // PyDict_Next lends its key and value, so neither is released here.
  while (PyDict_Next(pDict, &pos, &pKey, &pValue)) {
    // bool is a subclass of int in Python, so a key True passes and becomes image 1.
    if (!PyLong_Check(pKey)) continue;
    const long nImage = PyLong_AsLong(pKey);
    // Both tests are needed because the width of long depends on the platform. For the key
    // 3000000000, a 32-bit long makes PyLong_AsLong set an error, while a 64-bit long holds the
    // value and the range test rejects it.
    if (PyErr_Occurred() || nImage < INT32_MIN || nImage > INT32_MAX) {
      PyErr_Clear();
      continue;
    }
    double dPosition;
    if (PyFloat_Check(pValue)) {
      dPosition = PyFloat_AsDouble(pValue);
    } else if (PyLong_Check(pValue)) {
      dPosition = PyLong_AsDouble(pValue);
      // An int too large for a double sets OverflowError; that entry is skipped and the loop goes
      // on.
      if (PyErr_Occurred()) {
        PyErr_Clear();
        continue;
      }
    } else {
      continue;
    }
    // Positions are kept in single precision, so whole numbers above 16777216 may be rounded:
    // 16777217 is stored as 16777216.
    positions[static_cast<int32_t>(nImage)] = static_cast<float>(dPosition);
  }
  return true;
}

// Deletes the id vector as well as the input, because the queued input owns its vector. The
// synchronous sort must not use this: there the vector belongs to a unique_ptr.
void FreeExpandSorting(void* pInput) {
  auto* pIn = static_cast<ExpandSortingInput*>(pInput);
  delete pIn->v1;
  delete pIn;
}

}  // namespace

int PyCatalogStore::UpdateFileOrder(int nFolderID, PyObject* pPositions) {
  CallScope scope(this);
  if (!scope || !pPositions || !PyDict_Check(pPositions)) return 0;
  ImagePositionMap positions;
  ParsePositions(pPositions, positions);
  // The input only points at the local map, so positions has to outlive the Run call. A dictionary
  // without usable entries still runs the task, with an empty map.
  FileOrderUpdateInput in(nFolderID, &positions);
  DBTaskParam param;
  return facade::Run(this, "UpdateFileOrder Task", &CDBTaskImp::UpdateFileOrder, &in, param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetFileOrderByFolderIDs(PyObject* pFolderIDs) {
  CallScope scope(this);
  if (!scope) return EmptyDict();
  return ListRead(this, "GetFileOrderByFolderIDs Task", &CDBTaskImp::GetFileOrderByFolderIDs, pFolderIDs);
}

PyObject* PyCatalogStore::GetFileOrderByImageIDs(PyObject* pImageIDs) {
  CallScope scope(this);
  if (!scope) return EmptyDict();
  return ListRead(this, "GetFileOrderByImageIDs Task", &CDBTaskImp::GetFileOrderByImageIDs, pImageIDs);
}

PyObject* PyCatalogStore::GetAllFileOrder() {
  CallScope scope(this);
  if (!scope) return EmptyDict();
  DBTaskParam param;
  // The cast gives the null input a type, which a bare nullptr would not offer for template
  // deduction.
  if (!facade::Run(this, "GetAllFileOrder Task", &CDBTaskImp::GetAllFileOrder, static_cast<void*>(nullptr), param)) return EmptyDict();
  return FolderMapAnswer(param);
}

PyObject* PyCatalogStore::GetFileOrderIndexByFolderIDs(PyObject* pFolderIDs) {
  CallScope scope(this);
  if (!scope || !pFolderIDs || !PyList_CheckExact(pFolderIDs)) return EmptyDict();
  vx_tuple<std::wstring> in(parsePylst2Wstring(pFolderIDs));
  DBTaskParam param;
  if (!facade::Run(this, "GetFileOrderIndexByFolderIDs Task", &CDBTaskImp::GetFileOrderIndexByFolderIDs, &in, param))
    return EmptyDict();
  return PositionAnswer(reinterpret_cast<FolderPositionMap*>(param.ulResult));
}

// Returns 1 when the task ran and 0 for a wrong argument or a failed run. An empty list is not
// turned away here, unlike a value that is not a list.
int PyCatalogStore::ClearFileOrderByFolderIDs(PyObject* pFolderIDs) {
  CallScope scope(this);
  if (!scope || !pFolderIDs || !PyList_CheckExact(pFolderIDs)) return 0;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pFolderIDs));
  DBTaskParam param;
  return facade::Run(this, "ClearFileOrderByFolderIDs Task", &CDBTaskImp::ClearFileOrderByFolderIDs, &in, param) ? 1
                                                                                                                   : 0;
}

int PyCatalogStore::ClearAllFileOrder() {
  CallScope scope(this);
  if (!scope) return 0;
  DBTaskParam param;
  return facade::Run(this, "ClearAllFileOrder Task", &CDBTaskImp::ClearAllFileOrder, static_cast<void*>(nullptr), param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetExpandSortingImageListByFileOrder(PyObject* pImageIDs, int nSortKind, bool bDescending) {
  CallScope scope(this);
  if (!scope || !pImageIDs || !PyList_CheckExact(pImageIDs)) return BuildIntList(nullptr);
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) return BuildIntList(nullptr);
  // The input borrows the vector, which pIDs keeps until the method returns.
  ExpandSortingInput in(pIDs.get(), nSortKind, bDescending);
  DBTaskParam param;
  if (!facade::Run(this, "GetExpandSortingImageListByFileOrder Task", &CDBTaskImp::GetExpandSortingImageListByFileOrder,
                    &in, param))
    return BuildIntList(nullptr);
  // The sorted ids are a vector that now belongs to this method; it is freed once BuildIntList has
  // made the script list.
  std::unique_ptr<std::vector<int32_t>> pOrder(reinterpret_cast<std::vector<int32_t>*>(param.ulResult));
  return BuildIntList(pOrder.get());
}

// Queues the same operation as the synchronous method and returns what QueueAsync reports; the two
// context numbers are passed along with the request. Nothing on this stack may be referenced by
// the input, since the task can run after the return.
int PyCatalogStore::AsyncGetExpandSortingImageListByFileOrder(int nContext1, int nContext2, PyObject* pImageIDs,
                                                              int nSortKind, bool bDescending) {
  CallScope scope(this);
  if (!scope || !pImageIDs || !PyList_CheckExact(pImageIDs)) return 0;
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) return 0;
  auto* pIn = new (std::nothrow) ExpandSortingInput(pIDs.get(), nSortKind, bDescending);
  if (!pIn) return 0;
  // The vector is given up only once the input exists. If the allocation above fails, pIDs still
  // frees it.
  pIDs.release();
  return QueueAsync(this, "GetExpandSortingImageListByFileOrder Task", &CDBTaskImp::GetExpandSortingImageListByFileOrder,
                    DB_TASK_PRIORITY_SORTING, DB_ASYNC_SORTED_IDS, nContext1, nContext2, pIn, &FreeExpandSorting);
}
