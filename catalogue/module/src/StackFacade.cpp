// The raw-version and photo-stack methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/CatalogScriptValues.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/DBTaskImp.h"
#include "FacadeCalls.h"
#include "catalogue/FacadeSupport.h"
#include "catalogue/PyCatalogStore.h"

namespace {

int32_t ItemInt(PyObject* pItem) {
  int overflow = 0;
  const long long value = PyLong_Check(pItem) ? PyLong_AsLongLongAndOverflow(pItem, &overflow) : 0;
  if (PyErr_Occurred()) PyErr_Clear();
  if (overflow || value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// The stacks of the script's list (numbered by position from 1; elements of
// fewer than two images skipped), with their expanded state from the
// dictionary under the stack's first image (0 when it has none). Null when
// memory is short.
PhotoStackList* parsePhotoStackInfo(PyObject* pStacks, PyObject* pExpand) {
  std::unique_ptr<PhotoStackList, void (*)(PhotoStackList*)> list(new (std::nothrow) PhotoStackList(),
                                                                  &FreePhotoStackList);
  if (!list) return nullptr;
  const Py_ssize_t n = PyList_Size(pStacks);
  try {
    for (Py_ssize_t k = 0; k < n; ++k) {
      PyObject* pStack = PyList_GetItem(pStacks, k);
      if (!pStack || !PySequence_Check(pStack)) continue;
      const Py_ssize_t nItems = PySequence_Size(pStack);
      if (nItems < 2) {
        PyErr_Clear();
        continue;
      }
      std::unique_ptr<PhotoStackGroupInfo> info(new PhotoStackGroupInfo());
      info->nStackID = static_cast<int32_t>(k + 1);
      for (Py_ssize_t i = 0; i < nItems; ++i) {
        PyObject* pItem = PySequence_GetItem(pStack, i);
        info->vecImageIDs.push_back(pItem ? ItemInt(pItem) : 0);
        Py_XDECREF(pItem);
      }
      PyObject* pKey = PyLong_FromLong(info->vecImageIDs.front());
      PyObject* pState = pKey ? PyDict_GetItem(pExpand, pKey) : nullptr;
      Py_XDECREF(pKey);
      info->bExpand = static_cast<int8_t>(pState ? ItemInt(pState) & 0xFF : 0);
      list->push_back(info.get());
      info.release();
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  PyErr_Clear();
  return list.release();
}

// {folder id: ([[image ids] per stack], {first image id: state})}; frees
// the map.
PyObject* buildStackInfoPyObject(PhotoStackMap* pMap) {
  std::unique_ptr<PhotoStackMap, void (*)(PhotoStackMap*)> map(pMap, &CDBTaskImp::deleteStackGroupinfo);
  PyObject* pResult = PyDict_New();
  if (!pResult || !map) {
    PyErr_Clear();
    return pResult ? pResult : Py_NewRef(Py_None);
  }
  for (const auto& folder : *map) {
    PyObject* pStacks = PyList_New(0);
    PyObject* pStates = PyDict_New();
    if (pStacks && pStates && folder.second) {
      for (const PhotoStackGroupInfo* pInfo : *folder.second) {
        if (!pInfo) continue;
        std::vector<int32_t> ids(pInfo->vecImageIDs);
        PyObject* pIDs = BuildIntList(&ids);
        if (pIDs) PyList_Append(pStacks, pIDs);
        Py_XDECREF(pIDs);
        if (!pInfo->vecImageIDs.empty())
          facade::PutItem(pStates, PyLong_FromLong(pInfo->vecImageIDs.front()), PyLong_FromLong(pInfo->bExpand));
      }
    }
    PyObject* pPair = pStacks && pStates ? PyTuple_Pack(2, pStacks, pStates) : nullptr;
    Py_XDECREF(pStacks);
    Py_XDECREF(pStates);
    facade::PutItem(pResult, PyLong_FromLong(folder.first), pPair);
  }
  PyErr_Clear();
  return pResult;
}

int RunIDText(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pIDs, bool bCheckList) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope || (bCheckList && !PyList_CheckExact(pIDs))) return 0;
  vx_tuple<std::wstring> in(parsePylst2Wstring(pIDs));
  DBTaskParam param{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = &in;
  return pStore->RunTask(szTask, pfnTask, param) ? 1 : 0;
}

PyObject* ReadStacks(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pIDs) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope || (pIDs && !PyList_CheckExact(pIDs))) return PyDict_New();
  std::unique_ptr<vx_tuple<std::wstring>> in;
  if (pIDs) {
    in.reset(new (std::nothrow) vx_tuple<std::wstring>(parsePylst2Wstring(pIDs)));
    if (!in) return PyDict_New();
  }
  DBTaskParam param{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = in.get();
  if (!pStore->RunTask(szTask, pfnTask, param)) return PyDict_New();
  return buildStackInfoPyObject(reinterpret_cast<PhotoStackMap*>(param.ulResult));
}

int ReadImageColumn(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, int nImageID) {
  PyCatalogStore::CallScope scope(pStore);
  if (!scope) return 0;
  vx_tuple<int32_t> in(nImageID);
  DBTaskParam param{};
  param.pDB = pStore->TaskImp()->m_pDB;
  param.pInput = &in;
  if (!pStore->RunTask(szTask, pfnTask, param)) return 0;
  return static_cast<int>(static_cast<int64_t>(param.ulResult));
}

}  // namespace

PyObject* PyCatalogStore::GetRawVersionByImageIDs(PyObject* pImageIDs) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<std::vector<int32_t>> ids(parsePyObj2Vector(pImageIDs));
  if (!ids) Py_RETURN_NONE;
  IDVectorInput in(ids.get());
  DBTaskParam param;
  if (!facade::Run(this, "GetRawVersionByImageIDs Task", &CDBTaskImp::GetRawVersionByImageIDs, &in, param))
    Py_RETURN_NONE;
  std::unique_ptr<RawVersionList> pairs(reinterpret_cast<RawVersionList*>(param.ulResult));
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (pairs)
    for (const auto& pair : *pairs) facade::PutItem(pDict, PyLong_FromLong(pair.first), PyLong_FromLong(pair.second));
  return pDict;
}

int PyCatalogStore::UpdateRawVersion(PyObject* pImageIDs, int nVersion) {
  CallScope scope(this);
  if (!scope) return 0;
  std::unique_ptr<std::vector<int32_t>> ids(parsePyObj2Vector(pImageIDs));
  if (!ids) return 0;
  RawVersionUpdateInput in(ids.get(), nVersion);
  DBTaskParam param;
  return facade::Run(this, "UpdateRawVersion Task", &CDBTaskImp::UpdateRawVersion, &in, param) ? 1 : 0;
}

int PyCatalogStore::UpdatePhotoStackInfo(int nFolderID, PyObject* pStacks, PyObject* pExpandStates) {
  CallScope scope(this);
  if (!scope || !PyList_CheckExact(pStacks) || !PyDict_CheckExact(pExpandStates)) return 0;
  std::unique_ptr<PhotoStackList, void (*)(PhotoStackList*)> stacks(parsePhotoStackInfo(pStacks, pExpandStates),
                                                                    &FreePhotoStackList);
  if (!stacks) return 0;
  PhotoStackUpdateInput in(nFolderID, stacks.get());
  DBTaskParam param;
  return facade::Run(this, "UpdatePhotoStackInfo Task", &CDBTaskImp::UpdatePhotoStackInfo, &in, param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetPhotoStackInfoByFolderIDs(PyObject* pFolderIDs) {
  return ReadStacks(this, "GetPhotoStackInfoByFolderIDs Task", &CDBTaskImp::GetPhotoStackInfoByFolderIDs, pFolderIDs);
}

PyObject* PyCatalogStore::GetPhotoStackInfoByImageIDs(PyObject* pImageIDs) {
  return ReadStacks(this, "GetPhotoStackInfoByImageIDs Task", &CDBTaskImp::GetPhotoStackInfoByImageIDs, pImageIDs);
}

PyObject* PyCatalogStore::GetAllPhotoStackInfo() {
  return ReadStacks(this, "GetAllPhotoStackInfo Task", &CDBTaskImp::GetAllPhotoStackInfo, nullptr);
}

int PyCatalogStore::ClearPhotoStackInfoByFolderIDs(PyObject* pFolderIDs) {
  return RunIDText(this, "ClearPhotoStackInfoByFolderIDs Task", &CDBTaskImp::ClearPhotoStackInfoByFolderIDs,
                   pFolderIDs, true);
}

int PyCatalogStore::ClearAllPhotoStackInfo() {
  CallScope scope(this);
  if (!scope) return 0;
  DBTaskParam param{};
  param.pDB = m_pTaskImp->m_pDB;
  return RunTask("ClearAllPhotoStackInfo Task", &CDBTaskImp::ClearAllPhotoStackInfo, param) ? 1 : 0;
}

int PyCatalogStore::CancelPhotoStack(PyObject* pParentIDs) {
  return RunIDText(this, "CancelPhotoStack Task", &CDBTaskImp::CancelPhotoStack, pParentIDs, true);
}

int PyCatalogStore::GetStackParentID(int nImageID) {
  return ReadImageColumn(this, "GetStackParentID Task", &CDBTaskImp::GetStackParentID, nImageID);
}

int PyCatalogStore::IsStackExpand(int nImageID) {
  return ReadImageColumn(this, "IsStackExpand Task", &CDBTaskImp::IsStackExpand, nImageID);
}

int PyCatalogStore::GetStackIndex(int nImageID) {
  return ReadImageColumn(this, "GetStackIndex Task", &CDBTaskImp::GetStackIndex, nImageID);
}

int PyCatalogStore::UpdateAllStackExpandStatus(int nExpand) {
  CallScope scope(this);
  if (!scope) return 0;
  vx_tuple<int8_t> in(static_cast<int8_t>(nExpand));
  DBTaskParam param;
  return facade::Run(this, "UpdateAllStackExpandStatus Task", &CDBTaskImp::UpdateAllStackExpandStatus, &in, param) ? 1
                                                                                                                   : 0;
}

int PyCatalogStore::UpdateExpandStatusByStackParentID(PyObject* pParentIDs, int nExpand) {
  CallScope scope(this);
  if (!scope) return 0;
  IDTextStateInput in(parsePylst2Wstring(pParentIDs), static_cast<int8_t>(nExpand));
  DBTaskParam param;
  return facade::Run(this, "UpdateExpandStatusByStackParentID Task", &CDBTaskImp::UpdateExpandStatusByStackParentID,
                     &in, param)
             ? 1
             : 0;
}
