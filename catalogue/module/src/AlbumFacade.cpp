// The album methods of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/AlbumTasks.h"
#include "catalogue/CatalogAnswers.h"
#include "FacadeCalls.h"
#include "catalogue/CatalogScriptValues.h"

namespace {

// Input record for the reads that take a single id; v1 is an album, parent or image id, depending
// on the operation it goes to.
typedef vx_tuple<int32_t> IdInput;

// Turns an answer held in `ulResult` as a vector of ids into a script list. Only valid after a
// successful Run, and only for operations that answer a std::vector<int32_t>, because the cast is
// unchecked.
PyObject* IdList(const DBTaskParam& param) {
  auto pIDs = facade::Take<std::vector<int32_t>>(param);
  return BuildIntList(pIDs.get());
}

// New empty dictionary, or None when it can't be made. The error is cleared because a method that
// returns a value while a Python exception is pending makes the interpreter raise SystemError.
PyObject* Dict() {
  PyObject* pDict = PyDict_New();
  if (pDict) return pDict;
  PyErr_Clear();
  Py_RETURN_NONE;
}

}  // namespace

// Expands to two statements and declares `scope`, so it belongs at the top level of a method body,
// once. `scope` then lives until the method returns, which keeps Destroy waiting until the answer
// has been converted. `value` is evaluated only when the store isn't ready, so passing Dict()
// creates no object on the normal path.
#define VX_READY_OR(value) \
  CallScope scope(this);   \
  if (!scope) return value

PyObject* PyCatalogStore::CreateAlbum(WCHAR* pwzName, int nParentID, bool bAlbumSet) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(AlbumCreateInput(pwzName ? pwzName : L"", nParentID, bAlbumSet));
  DBTaskParam param;
  // The operation gets the raw address of the input, so `pIn` has to stay in scope until Run
  // returns.
  if (!pIn || !facade::Run(this, "CreateAlbum Task", &CDBTaskImp::CreateAlbum, pIn.get(), param)) Py_RETURN_NONE;
  auto pID = facade::Take<vx_tuple<int32_t>>(param);
  if (!pID) Py_RETURN_NONE;
  // The new album's id; each failure above answers None instead, so a script can tell the two
  // apart.
  return PyLong_FromLong(pID->v1);
}

PyObject* PyCatalogStore::GetAlbumList(int nParentID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nParentID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetAlbumList Task", &CDBTaskImp::GetAlbumList, pIn.get(), param)) Py_RETURN_NONE;
  auto pMap = facade::Take<AlbumListMap>(param);
  // Created before the map is looked at, so that no albums gives an empty list, while None is left
  // for failure.
  PyObject* pList = PyList_New(0);
  if (!pList) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  if (!pMap) return pList;
  for (const auto& album : *pMap) {
    PyObject* pName = NewUnicode(album.second.first);
    // "N" hands the reference of `pName` to the tuple, so it must not be released here. A null
    // `pName` makes the call fail and give null. An album (7, "Trip", 0) becomes the tuple (7,
    // 'Trip', 0).
    PyObject* pItem = Py_BuildValue("(iNi)", album.first, pName, album.second.second);
    // An album that can't be converted or appended is left out and its error cleared; the rest of
    // the list still reaches the script.
    if (!pItem || PyList_Append(pList, pItem) != 0) PyErr_Clear();
    // PyList_Append takes a reference of its own, so ours is dropped; the X form also accepts the
    // null of a failed item.
    Py_XDECREF(pItem);
  }
  return pList;
}

PyObject* PyCatalogStore::GetAlbumInfo(int nAlbumID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nAlbumID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetAlbumInfo Task", &CDBTaskImp::GetAlbumInfo, pIn.get(), param)) Py_RETURN_NONE;
  auto pInfo = facade::Take<AlbumInfo>(param);
  if (!pInfo) Py_RETURN_NONE;
  // A name that can't be made turns the whole answer into None, since "N" refuses null. The flag
  // goes out as the integer 0 or 1, not as a Python bool.
  PyObject* pAnswer = Py_BuildValue("(iNi)", pInfo->v1, NewUnicode(pInfo->v2), pInfo->v3 ? 1 : 0);
  if (!pAnswer) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pAnswer;
}

int PyCatalogStore::UpdateAlbumName(int nAlbumID, WCHAR* pwzName) {
  VX_READY_OR(0);
  // A null name is stored in the record as empty text, because a std::wstring can't be built from
  // a null pointer.
  auto pIn = facade::New(AlbumNameInput(nAlbumID, pwzName ? pwzName : L""));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "UpdateAlbumName Task", &CDBTaskImp::UpdateAlbumName, pIn.get(), param)) return 0;
  return 1;
}

int PyCatalogStore::MoveAlbum(int nAlbumID, int nParentID) {
  VX_READY_OR(0);
  auto pIn = facade::New(vx_tuple<int32_t, int32_t>(nAlbumID, nParentID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "MoveAlbum Task", &CDBTaskImp::MoveAlbum, pIn.get(), param)) return 0;
  return 1;
}

int PyCatalogStore::DeleteAlbum(PyObject* pAlbumIDs) {
  VX_READY_OR(0);
  // An empty list or another kind of object answers 0 without queueing a task.
  if (!IsNonEmptyList(pAlbumIDs)) return 0;
  auto pIn = facade::New(vx_tuple<std::wstring>(parsePylst2Wstring(pAlbumIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "DeleteAlbum Task", &CDBTaskImp::DeleteAlbum, pIn.get(), param)) return 0;
  return 1;
}

int PyCatalogStore::AddAlbumImages(int nAlbumID, PyObject* pImageIDs) {
  VX_READY_OR(0);
  if (!IsNonEmptyList(pImageIDs)) return 0;
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pIDs) return 0;
  // `pIDs` keeps ownership and the record gets only the address, so the vector must outlive Run.
  // Declared before `pIn`, it is also destroyed after it.
  auto pIn = facade::New(AlbumImagesInput(nAlbumID, pIDs.get()));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "AddAlbumImages Task", &CDBTaskImp::AddAlbumImages, pIn.get(), param)) return 0;
  return 1;
}

int PyCatalogStore::DeleteAlbumImages(int nAlbumID, PyObject* pImageIDs) {
  VX_READY_OR(0);
  if (!IsNonEmptyList(pImageIDs)) return 0;
  // Reuses the id-and-text record of UpdateAlbumName; here the text carries the list of image ids,
  // not a name.
  auto pIn = facade::New(AlbumNameInput(nAlbumID, parsePylst2Wstring(pImageIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "DeleteAlbumImages Task", &CDBTaskImp::DeleteAlbumImages, pIn.get(), param))
    return 0;
  return 1;
}

PyObject* PyCatalogStore::GetImageListOfAlbum(int nAlbumID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nAlbumID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetImageListOfAlbum Task", &CDBTaskImp::GetImageListOfAlbum, pIn.get(), param))
    Py_RETURN_NONE;
  return IdList(param);
}

int PyCatalogStore::GetImageCountOfAlbum(int nAlbumID) {
  VX_READY_OR(0);
  auto pIn = facade::New(IdInput(nAlbumID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetImageCountOfAlbum Task", &CDBTaskImp::GetImageCountOfAlbum, pIn.get(), param))
    return 0;
  // The count sits in `ulResult` itself, not behind an address: 0x2a is 42 images. 0 stands for an
  // empty album as well as for a failure.
  return static_cast<int>(static_cast<uint32_t>(param.ulResult & 0xffffffffu));
}

PyObject* PyCatalogStore::GetAlbumListOfImage(int nImageID) {
  VX_READY_OR(Py_BuildValue(""));
  auto pIn = facade::New(IdInput(nImageID));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetAlbumListOfImage Task", &CDBTaskImp::GetAlbumListOfImage, pIn.get(), param))
    Py_RETURN_NONE;
  return IdList(param);
}

PyObject* PyCatalogStore::GetAlbumListOfImages(PyObject* pImageIDs) {
  VX_READY_OR(Dict());
  // The failure paths here answer through Dict(), so scripts can look up ids without first testing
  // for None, unlike GetAlbumListOfImage.
  if (!IsNonEmptyList(pImageIDs)) return Dict();
  auto pIn = facade::New(vx_tuple<std::wstring>(parsePylst2Wstring(pImageIDs)));
  DBTaskParam param;
  if (!pIn || !facade::Run(this, "GetAlbumListOfImages Task", &CDBTaskImp::GetAlbumListOfImages, pIn.get(), param))
    return Dict();
  IDMapList* pMap = reinterpret_cast<IDMapList*>(param.ulResult);
  return pMap ? buildMap2VectorPyObject(pMap) : Dict();
}
