// The import methods of PyCatalogStore: filing a photo and the checks
// around it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <new>
#include <string>

#include "catalogue/CatalogScriptValues.h"
#include "catalogue/CatalogValues.h"
#include "FacadeCalls.h"
#include "catalogue/FacadeSupport.h"

namespace {

// Files a photo in the catalogue and answers the checks around an import: whether a path is known,
// whether a name and size are a duplicate, whether an image is raw and which id a path has. The
// paths are turned into wide strings by facade::Wide, packed with facade::New and handed to
// facade::Run. Simple answers are read from the low bits of param.ulResult, larger ones taken over
// as objects. Failures appear as None, 0 or -1, depending on the method.
typedef vx_tuple<std::wstring, std::wstring, std::wstring, mapObj*> ImportInput;
// The second member is a raw pointer that the receiver of the result has to free.
typedef vx_tuple<int32_t, foldeChangeList*> ImportResult;

}  // namespace

PyObject* PyCatalogStore::ImportImageIntoDB(WCHAR* pwzRootPath, WCHAR* pwzFilePath, WCHAR* pwzFileName,
                                            PyObject* pAttributes) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  std::unique_ptr<mapObj> pMap(new (std::nothrow) mapObj());
  if (!pMap) Py_RETURN_NONE;
  // Fills the map before the input is built; the input only points to it, and pMap keeps it alive
  // through the run.
  ParseMapPyObject(pAttributes, *pMap);
  auto pIn = facade::New(
      ImportInput(facade::Wide(pwzRootPath), facade::Wide(pwzFilePath), facade::Wide(pwzFileName), pMap.get()));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  // Runs with the import priority, unlike the other calls here, which leave that argument out.
  if (!facade::Run(this, "ImportImageIntoDB Task", &CDBTaskImp::ImportImageIntoDB, pIn.get(), param,
                   DB_TASK_PRIORITY_IMPORT))
    Py_RETURN_NONE;
  auto pResult = facade::Take<ImportResult>(param);
  if (!pResult) Py_RETURN_NONE;
  // Taken over before any conversion, so that the change list is freed on the error return too.
  std::unique_ptr<foldeChangeList> pChanges(pResult->v2);
  PyObject* pList = ProduceFolderList(pChanges ? &pChanges->vecFolderChange : nullptr);
  // The N format hands the reference to pList over to the tuple, so there is no release
  // afterwards.
  PyObject* pAnswer = Py_BuildValue("(iN)", pResult->v1, pList);
  if (!pAnswer) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return pAnswer;
}

// Gives 0 both for an unknown path and for a check that could not run.
int PyCatalogStore::IsAlreadyImported(WCHAR* pwzFilePath) {
  CallScope scope(this);
  if (!scope) return 0;
  auto pIn = facade::New(vx_tuple<std::wstring>(facade::Wide(pwzFilePath)));
  if (!pIn) return 0;
  DBTaskParam param;
  if (!facade::Run(this, "IsAlreadyImported Task", &CDBTaskImp::IsAlreadyImported, pIn.get(), param)) return 0;
  return (param.ulResult & 0xff) ? 1 : 0;
}

int PyCatalogStore::IsDuplicateImage(WCHAR* pwzFileName, int nFileSize) {
  CallScope scope(this);
  if (!scope) return 0;
  auto pIn = facade::New(vx_tuple<std::wstring, int32_t>(facade::Wide(pwzFileName), nFileSize));
  if (!pIn) return 0;
  DBTaskParam param;
  if (!facade::Run(this, "IsDuplicateImage Task", &CDBTaskImp::IsDuplicateImage, pIn.get(), param)) return 0;
  // The low byte alone carries the yes or no.
  return (param.ulResult & 0xff) ? 1 : 0;
}

PyObject* PyCatalogStore::IsRawImage(int nImageID) {
  CallScope scope(this);
  if (!scope) Py_RETURN_NONE;
  auto pIn = facade::New(vx_tuple<int32_t>(nImageID));
  if (!pIn) Py_RETURN_NONE;
  DBTaskParam param;
  if (!facade::Run(this, "IsRawImage Task", &CDBTaskImp::IsRawImage, pIn.get(), param)) Py_RETURN_NONE;
  auto pResult = facade::Take<vx_tuple<int32_t, int32_t>>(param);
  // A task that ran without leaving a result gives (0, 0), while None is kept for a call that did
  // not run.
  return pResult ? Py_BuildValue("(ii)", pResult->v1, pResult->v2) : Py_BuildValue("(ii)", 0, 0);
}

// Uses -1 for failure, since 0 may be a value the task returns.
int PyCatalogStore::GetImageIDByAbsPath(WCHAR* pwzFilePath) {
  CallScope scope(this);
  if (!scope) return -1;
  auto pIn = facade::New(vx_tuple<std::wstring>(facade::Wide(pwzFilePath)));
  if (!pIn) return -1;
  DBTaskParam param;
  if (!facade::Run(this, "GetImageIDByAbsPath Task", &CDBTaskImp::GetImageIDByAbsPath, pIn.get(), param)) return -1;
  // The low 32 bits are read as a signed number, so 0xFFFFFFFF becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(param.ulResult & 0xffffffffu));
}
