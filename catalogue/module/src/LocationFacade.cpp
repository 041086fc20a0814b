// The location check, its switches and the backup path of PyCatalogStore.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>

#include "catalogue/DBTaskImp.h"
#include "FacadeCalls.h"
#include "catalogue/PyCatalogStore.h"
#include "catalogue/CatalogScriptValues.h"

// Reports paths that have moved as a list of text pairs, sets the two check flags and reads or
// changes the backup path. The methods share one pattern: open a CallScope, run a CDBTaskImp
// operation, convert the answer. CheckDBPathChanged is the one that raises Python exceptions; the
// two setters report failure as 0.
PyObject* PyCatalogStore::CheckDBPathChanged() {
  CallScope scope(this);
  if (!scope) {
    PyErr_SetString(PyExc_RuntimeError, "PyCatalogStore_CheckDBPathChanged: the catalogue is not ready");
    return nullptr;
  }
  DBTaskParam param;
  const bool bRan = facade::Run(this, "CheckDBPathChanged Task", &CDBTaskImp::CheckDBPathChanged, static_cast<void*>(nullptr), param);
  // ulResult is read only after a successful run. A failed run therefore looks like no moves and
  // gives [].
  std::unique_ptr<FacePathUpdateList> pMoved(bRan ? reinterpret_cast<FacePathUpdateList*>(param.ulResult) : nullptr);
  PyObject* pList = PyList_New(0);
  if (!pList) return nullptr;
  if (pMoved) {
    for (const FacePathUpdateInfo& moved : *pMoved) {
      // N passes both new strings to the tuple, so they need no release of their own.
      PyObject* pPair = Py_BuildValue("(NN)", NewUnicode(moved.first), NewUnicode(moved.second));
      // The error stays set for the caller; the pair and the unfinished list are released first.
      if (!pPair || PyList_Append(pList, pPair) != 0) {
        Py_XDECREF(pPair);
        Py_DECREF(pList);
        return nullptr;
      }
      Py_DECREF(pPair);
    }
  }
  return pList;
}

int PyCatalogStore::SetCheckSourceCacheFlag(int nCheckSource, int nCheckCache) {
  CallScope scope(this);
  if (!scope) return 0;
  // Each flag is the low byte of the script's int (True 1, False 0).
  vx_tuple<uint8_t, uint8_t> in(static_cast<uint8_t>(nCheckSource & 0xff), static_cast<uint8_t>(nCheckCache & 0xff));
  DBTaskParam param;
  return facade::Run(this, "SetCheckSourceCacheFlag Task", &CDBTaskImp::SetCheckSourceCacheFlag, &in, param) ? 1
                                                                                                                  : 0;
}

// Opens no scope and builds no input here; both the run and the conversion are left to
// RunTextTask.
PyObject* PyCatalogStore::GetBackupDBPath() {
  return RunTextTask("GetBackupDBPath Task", &CDBTaskImp::GetBackupDBPath);
}

int PyCatalogStore::UpdateBackupDBPath(WCHAR* pwzPath) {
  CallScope scope(this);
  if (!scope) return 0;
  // A null path is sent to the task as empty text.
  vx_tuple<std::wstring> in(pwzPath ? pwzPath : L"");
  DBTaskParam param;
  return facade::Run(this, "UpdateBackupDBPath Task", &CDBTaskImp::UpdateBackupDBPath, &in, param) ? 1 : 0;
}
