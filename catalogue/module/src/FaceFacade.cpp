// The face-tag and face-engine photo-id methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "catalogue/FaceTasks.h"
#include "FacadeCalls.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

typedef vx_tuple<std::vector<int32_t>*> ListInput;

// The script int as a 32-bit id; false for anything else.
bool ReadId(PyObject* pObject, int32_t& nValue) {
  if (!pObject || !PyLong_Check(pObject)) return false;
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(pObject, &overflow);
  if (overflow || (value == -1 && PyErr_Occurred()) || value < INT32_MIN || value > INT32_MAX) {
    PyErr_Clear();
    return false;
  }
  nValue = static_cast<int32_t>(value);
  return true;
}

// {face id: (image id, confirmed)} as a face map; false (and an incomplete
// map) when an entry does not have that form. Only the true object itself
// confirms a face: a tuple without a second item records the face
// unconfirmed. A key or image id that is not a 32-bit int has no id to
// record, and an empty tuple no image: such an entry refuses the call
// rather than filing a face under an id nobody gave.
bool ParseFaces(PyObject* pDict, FaceMap& faces) {
  if (!pDict || !PyDict_Check(pDict)) return false;
  PyObject* pKey = nullptr;
  PyObject* pValue = nullptr;
  Py_ssize_t pos = 0;
  while (PyDict_Next(pDict, &pos, &pKey, &pValue)) {
    int32_t nFace = 0, nImage = 0;
    if (!ReadId(pKey, nFace) || !PyTuple_Check(pValue) || PyTuple_GET_SIZE(pValue) < 1 ||
        !ReadId(PyTuple_GET_ITEM(pValue, 0), nImage))
      return false;
    const bool bConfirmed = PyTuple_GET_SIZE(pValue) > 1 && PyTuple_GET_ITEM(pValue, 1) == Py_True;
    faces.emplace(nFace, std::make_pair(nImage, static_cast<int8_t>(bConfirmed ? 1 : 0)));
  }
  return true;
}

// Runs a task on the script's id list; false when nothing ran.
bool RunOnList(PyCatalogStore* pStore, const char* szTask, DBTaskProc pfnTask, PyObject* pIDs, DBTaskParam& param) {
  std::unique_ptr<std::vector<int32_t>> pList(parsePyObj2Vector(pIDs));
  if (!pList) return false;
  auto pIn = facade::New(ListInput(pList.get()));
  return pIn && facade::Run(pStore, szTask, pfnTask, pIn.get(), param);
}

PyObject* IdListOrNone(const DBTaskParam& param) {
  auto pIDs = facade::Take<std::vector<int32_t>>(param);
  if (!pIDs) Py_RETURN_NONE;
  return BuildIntList(pIDs.get());
}

}  // namespace

#define VX_READY_OR(value) \
  CallScope scope(this);   \
  if (!scope) return value

int PyCatalogStore::AddFaceIDs(PyObject* pFaces) {
  VX_READY_OR(0);
  std::unique_ptr<FaceMap> pMap(new (std::nothrow) FaceMap());
  if (!pMap) return 0;
  try {
    // An entry of another form refuses the whole call: nothing is written.
    if (!ParseFaces(pFaces, *pMap)) return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  auto pIn = facade::New(vx_tuple<FaceMap*>(pMap.get()));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "AddFaceIDs Task", &CDBTaskImp::AddFaceIDs, pIn.get(), param)) return 0;
  return 1;
}

PyObject* PyCatalogStore::GetImageListByFaceIDs(PyObject* pFaceIDs) {
  VX_READY_OR(Py_BuildValue(""));
  DBTaskParam param;
  if (!RunOnList(this, "GetImageListByFaceIDs Task", &CDBTaskImp::GetImageListByFaceIDs, pFaceIDs, param))
    Py_RETURN_NONE;
  return IdListOrNone(param);
}

int PyCatalogStore::IsFaceConfirmed(int nFaceID) {
  VX_READY_OR(0);
  auto pIn = facade::New(vx_tuple<int32_t>(nFaceID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "IsFaceConfirmed Task", &CDBTaskImp::IsFaceConfirmed, pIn.get(), param)) return 0;
  return static_cast<int>(static_cast<uint32_t>(param.ulResult & 0xffffffffu));
}

PyObject* PyCatalogStore::GetImageIDsOfUnconfirmedFace() {
  VX_READY_OR(Py_BuildValue(""));
  DBTaskParam param;
  if (!facade::Run<void>(this, "GetImageIDsOfUnconfirmedFace Task", &CDBTaskImp::GetImageIDsOfUnconfirmedFace,
                         nullptr, param))
    Py_RETURN_NONE;
  return IdListOrNone(param);
}

int PyCatalogStore::ClearAllFaceTag() {
  VX_READY_OR(0);
  DBTaskParam param;
  if (!facade::Run<void>(this, "ClearAllFaceTag Task", &CDBTaskImp::ClearAllFaceTag, nullptr, param)) return 0;
  return 1;
}

int PyCatalogStore::ClearFaceTagsByImageIDs(PyObject* pImageIDs) {
  VX_READY_OR(0);
  DBTaskParam param;
  return RunOnList(this, "ClearFaceTagsByImageIDs Task", &CDBTaskImp::ClearFaceTagsByImageIDs, pImageIDs, param) ? 1
                                                                                                                  : 0;
}

int PyCatalogStore::ClearFaceTagsByFaceIDs(PyObject* pFaceIDs) {
  VX_READY_OR(0);
  DBTaskParam param;
  return RunOnList(this, "ClearFaceTagsByFaceIDs Task", &CDBTaskImp::ClearFaceTagsByFaceIDs, pFaceIDs, param) ? 1 : 0;
}

PyObject* PyCatalogStore::GetSlvPhotoIDListByImageIDs(PyObject* pImageIDs) {
  VX_READY_OR(Py_BuildValue(""));
  DBTaskParam param;
  if (!RunOnList(this, "GetSlvPhotoIDListByImageIDs Task", &CDBTaskImp::GetSlvPhotoIDListByImageIDs, pImageIDs,
                 param))
    Py_RETURN_NONE;
  auto pMap = facade::Take<PhotoIDMap>(param);
  if (!pMap) Py_RETURN_NONE;
  return BuildIntMapDict(pMap.get());
}

int PyCatalogStore::AddSelvanPhotoID(PyObject* pPhotoIDs) {
  VX_READY_OR(0);
  std::unique_ptr<mapObj> pMap(new (std::nothrow) mapObj());
  if (!pMap) return 0;
  ParseMapPyObject(pPhotoIDs, *pMap);
  auto pIn = facade::New(vx_tuple<mapObj*>(pMap.get()));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "AddSelvanPhotoID Task", &CDBTaskImp::AddSelvanPhotoID, pIn.get(), param)) return 0;
  return 1;
}
