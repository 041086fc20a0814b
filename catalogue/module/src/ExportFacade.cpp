// The export of PyCatalogStore: a chosen set of images, with the chosen
// smart collections, copied into a new catalogue by a sequence of tasks on
// the store's catalogue (source) and its export database object (target).
//
// The target is written under a temporary name beside its final one and
// takes the final name only once it is complete and closed, so an export
// that is killed part-way leaves no catalogue that looks finished.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "catalogue/CatalogValues.h"
#include "FacadeCalls.h"
#include "catalogue/CatalogScriptValues.h"
#include "tinydb/VxTinyDB.h"
#include "support/DebugLog.h"
#include "catalogue/xqs.h"

namespace {

typedef vx_tuple<std::wstring, std::wstring, bool, bool, std::vector<int32_t>*> ExportBatchInput;

constexpr int kExportRefused = static_cast<int>(0x80000008u);

// Runs an export task with both databases.
bool RunExportTask(PyCatalogStore* pStore, const char* szName, DBTaskProc pfnTask, IVxTinyDB* pDB, void* pInput,
                   DBTaskParam& param) {
  param = DBTaskParam{};
  param.pDB = pDB;
  param.pExportDB = pStore->TaskImp()->m_pExportDB;
  param.pInput = pInput;
  return pStore->RunTask(szName, pfnTask, param);
}

void Progress(PyCatalogStore* pStore, int nExportID, int nPercent) {
  pStore->CallBack("siiO", PY_EVENT_EXPORT_AS_PROJECT_PROGRESS, nExportID, nPercent, Py_None);
}

// {image id: (status, six paths)} of one batch; the records are freed.
PyObject* BatchAnswer(std::unique_ptr<std::vector<PyImageCBInfo>> pInfos) {
  PyObject* pDict = PyDict_New();
  if (!pDict) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  for (const PyImageCBInfo& info : *pInfos) {
    PyObject* pValue = Py_BuildValue("(iNNNNNN)", info.nSecond, NewUnicode(info.wstr[0]), NewUnicode(info.wstr[1]),
                                     NewUnicode(info.wstr[2]), NewUnicode(info.wstr[3]), NewUnicode(info.wstr[4]),
                                     NewUnicode(info.wstr[5]));
    PyObject* pKey = PyLong_FromLong(info.nFirst);
    if (!pKey || !pValue || PyDict_SetItem(pDict, pKey, pValue) != 0) PyErr_Clear();
    Py_XDECREF(pKey);
    Py_XDECREF(pValue);
  }
  return pDict;
}

// The scratch file beside the target, made new for this export: nothing
// else is ever written or removed under its name. Empty when none can be
// made (no such folder, no right to write there).
std::string MakeScratch(const std::string& finalPath) {
  std::string name = finalPath + ".export-XXXXXX";
  const int fd = mkostemp(&name[0], O_CLOEXEC);
  if (fd < 0) return std::string();
  close(fd);
  return name;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Whether the catalogue's name, read as a path below the export folder, stays
// inside it: no ".." climbs above the folder ("../x.vxdb" would be written
// beside it, "a/../../x.vxdb" likewise).
bool StaysInFolder(const std::wstring& name) {
  int nDepth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(L'/', start);
    if (end == std::wstring::npos) end = name.size();
    const std::wstring part = name.substr(start, end - start);
    if (part == L"..") {
      if (--nDepth < 0) return false;
    } else if (!part.empty() && part != L".") {
      ++nDepth;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

int PyCatalogStore::ExportNewDB(WCHAR* pwzFolder, WCHAR* pwzFileName, bool bCheckSource, bool bCheckCache,
                                PyObject* pImageIDs, PyObject* pSCIDs, int nExportID) {
  CallScope scope(this);
  if (!scope) return kExportRefused;
  // One export object serves one export at a time.
  if (!m_ExportStopFlags.empty()) return kExportRefused;
  const std::wstring folder = pwzFolder ? pwzFolder : L"";
  const std::wstring fileName = pwzFileName ? pwzFileName : L"";
  const std::wstring finalPath = xqs::pathJoin(folder, fileName);
  IVxTinyDB* pTarget = m_pTaskImp->m_pExportDB;
  if (!pTarget) {
    dprintf("This PyCatalogStore doesn't support DB Export, please check initialization parameters !! err");
    return kExportRefused;
  }
  std::unique_ptr<std::vector<int32_t>> pAll(new (std::nothrow) std::vector<int32_t>());
  std::unique_ptr<std::vector<int32_t>> pIDs(parsePyObj2Vector(pImageIDs));
  if (!pAll || !pIDs) return kExportRefused;

  // The export is registered while it runs (also while its target is made).
  m_ExportStopFlags[nExportID] = 0;
  const std::string finalUtf8 = GetMacUtf8String(finalPath.c_str());
  // A file already at the final place is never replaced, and a name that
  // leaves the export folder names no place of the export: neither is made.
  const std::string scratch = finalUtf8.empty() || !StaysInFolder(fileName) || Exists(finalUtf8)
                                  ? std::string()
                                  : MakeScratch(finalUtf8);
  std::wstring scratchWide;
  DBTaskParam param;
  bool bCreated = false;
  if (!scratch.empty() && VxUtf8ToWide(scratch.data(), scratch.size(), scratchWide)) {
    auto pCreate = facade::New(vx_tuple<std::wstring, int32_t>(scratchWide, 0));
    if (!pCreate) {
      unlink(scratch.c_str());
      m_ExportStopFlags.erase(nExportID);
      return kExportRefused;
    }
    bCreated = RunExportTask(this, "CreateDB Task", &CDBTaskImp::CreateDB, pTarget, pCreate.get(), param) &&
               param.ulResult == 0;
  }
  if (!bCreated) {
    if (!scratch.empty()) unlink(scratch.c_str());
    m_ExportStopFlags.erase(nExportID);
    Progress(this, nExportID, 100);
    return 0x11000;
  }
  // Ends an export that cannot go on: the target is closed and its scratch
  // file removed.
  auto abandon = [&](int nCode) {
    m_ExportStopFlags.erase(nExportID);
    DBTaskParam close;
    RunExportTask(this, "CloseDB Task", &CDBTaskImp::CloseDB, pTarget, nullptr, close);
    unlink(scratch.c_str());
    return nCode;
  };

  auto pCollections = facade::New(vx_tuple<std::wstring>(parsePylst2Wstring(pSCIDs)));
  if (!pCollections) return abandon(kExportRefused);
  if (!RunExportTask(this, "CopySmartCollectionToNewDB Task", &CDBTaskImp::CopySmartCollectionToNewDB, m_pTaskImp->m_pDB,
                     pCollections.get(), param) ||
      param.ulResult != 0) {
    Progress(this, nExportID, 100);
    return abandon(0x11001);
  }

  const size_t nCount = pIDs->size();
  const float fBatch = static_cast<float>(nCount) * 0.01f;
  const size_t nBatch = fBatch > 1.0f ? static_cast<size_t>(fBatch) : 1;
  std::vector<int32_t> batch;
  for (size_t i = 0; i < nCount; ++i) {
    if (m_ExportStopFlags[nExportID] == 1) {
      Progress(this, nExportID, 100);
      break;
    }
    batch.push_back((*pIDs)[i]);
    pAll->push_back((*pIDs)[i]);
    if (batch.size() < nBatch && i + 1 < nCount) continue;
    auto pBatch = facade::New(ExportBatchInput(folder, fileName, bCheckSource, bCheckCache, &batch));
    if (!pBatch) return abandon(kExportRefused);
    // A batch the target could not take keeps none of its rows: the export
    // fails rather than end without those images.
    if (!RunExportTask(this, "CopyTableByImageIDs Task", &CDBTaskImp::CopyTableByImageIDs, m_pTaskImp->m_pDB,
                       pBatch.get(), param)) {
      Progress(this, nExportID, 100);
      return abandon(0x11001);
    }
    if (param.ulResult) {
      PyObject* pAnswer = BatchAnswer(facade::Take<std::vector<PyImageCBInfo>>(param));
      CallBack("siiO", PY_EVENT_EXPORT_AS_PROJECT_PROGRESS, nExportID, static_cast<int>((i + 1) * 100 / nCount),
               pAnswer);
      Py_DECREF(pAnswer);
    }
    batch.clear();
  }
  auto pStacks = facade::New(vx_tuple<std::vector<int32_t>*>(pAll.get()));
  if (pStacks && !RunExportTask(this, "UpdataStackParent Task", &CDBTaskImp::UpdataStackParent,
                                m_pTaskImp->m_pDB, pStacks.get(), param))
    return abandon(0x11001);
  if (nCount == 0) Progress(this, nExportID, 100);
  m_ExportStopFlags.erase(nExportID);
  RunExportTask(this, "CopyBackupPath Task", &CDBTaskImp::CopyBackupPath, m_pTaskImp->m_pDB, nullptr, param);
  if (!RunExportTask(this, "CloseDB Task", &CDBTaskImp::CloseDB, pTarget, nullptr, param) || param.ulResult != 0) {
    unlink(scratch.c_str());
    return 0x11002;
  }
  // The complete catalogue takes its name; one that appeared there in the
  // meantime is not replaced.
  if (renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, finalUtf8.c_str(), RENAME_NOREPLACE) != 0) {
    unlink(scratch.c_str());
    return 0x11002;
  }
  CallBack("sisO", PY_EVENT_EXPORT_AS_PROJECT_PROGRESS, nExportID, "CloseDBDone", Py_None);
  return 0;
}

int PyCatalogStore::StopExportDB(int nExportID) {
  auto it = m_ExportStopFlags.find(nExportID);
  if (it != m_ExportStopFlags.end()) it->second = 1;
  return 1;
}
