#include "catalogue/DBTaskImp.h"

#include <mutex>
#include <new>
#include <string>

#include "CatalogConstants.h"
#include "catalogue/CatalogValues.h"
#include "catalogue/CatalogueSchema.h"
#include "catalogue/DBTask.h"
#include "tinydb/VxTinyDB.h"
#include "tinydb/VxTinyView.h"

namespace {

bool IsFailure(HRESULT hr) { return hr < 0; }
bool Succeeded(HRESULT hr) { return hr >= 0; }

DBTaskParam* ParamOf(unsigned long ulParam) { return reinterpret_cast<DBTaskParam*>(ulParam); }

// A commit that did not store the writes since the last one, whatever the
// cause (the disk, the file, memory, another process, or SQLite having
// ended the transaction with a write that failed). Only a commit with no
// transaction open because the script ended the last one itself (a
// rollback) and began none since has nothing to store.
bool CommitFailed(HRESULT hr) { return IsFailure(hr) && hr != VXDB_E_NO_TRANSACTION; }

// The "Value" of the VariableTable row of that name, through a view.
bool ReadVariable(IVxTinyDB* pDB, const wchar_t* wzQuery, std::wstring& value) {
  if (!pDB) return false;
  IVxTinyView* pView = pDB->QueryIVxTinyView();
  if (!pView) return false;
  bool bFound = false;
  int32_t nCount = 0;
  if (Succeeded(pView->ApplyReadSQLCommand(wzQuery)) && Succeeded(pView->GetResultCount(nCount)) && nCount > 0) {
    const wchar_t* wzValue = nullptr;
    if (Succeeded(pView->GetResultData(0, L"Value", wzValue)) && wzValue) {
      value = wzValue;
      bFound = true;
    }
  }
  pView->Release();
  return bFound;
}

// The catalogue keeps one transaction open between opens, syncs and closes;
// two workers moving that boundary at once would each see the other's
// transaction (a sync failing its begin, say), so those steps take turns.
std::mutex g_transactionBoundary;

const wchar_t kGuidQuery[] = L"SELECT Value FROM VariableTable WHERE Name = 'DB_GUID'";
const wchar_t kVersionQuery[] = L"SELECT Value FROM VariableTable WHERE Name = 'Version'";

int AnswerText(DBTaskParam* pParam, const std::wstring& text) {
  auto* pResult = new (std::nothrow) vx_tuple<std::wstring>(text);
  if (!pResult) return 2;
  pParam->ulResult = reinterpret_cast<uintptr_t>(pResult);
  return 0;
}

}  // namespace

CDBTaskImp::CDBTaskImp(bool bExport) : m_pDB(QueryIVxTinyDB()), m_pExportDB(bExport ? QueryIVxTinyDB() : nullptr) {
  initSmartCollectionMappingTable();
}

CDBTaskImp::~CDBTaskImp() {
  if (m_pDB) m_pDB->Release();
  m_pDB = nullptr;
  if (m_pExportDB) m_pExportDB->Release();
  m_pExportDB = nullptr;
}

int CDBTaskImp::CreateDB(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  auto* pIn = static_cast<vx_tuple<std::wstring, int32_t>*>(p->pInput);
  if (!p->pDB || !pIn) {
    p->ulResult = 1;
    return 0;
  }
  if (IsFailure(p->pDB->CreateDatabase(pIn->v1.c_str(), pIn->v2))) {
    p->ulResult = 1;
    return 0;
  }
  p->pDB->BeginTransaction();
  return 0;
}

int CDBTaskImp::OpenDB(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  auto* pIn = static_cast<vx_tuple<std::wstring>*>(p->pInput);
  if (!p->pDB || !pIn) {
    p->ulResult = 1;
    return 0;
  }
  if (IsFailure(p->pDB->OpenDatabase(pIn->v1.c_str()))) {
    p->pDB->CloseDatabase();
    p->ulResult = 1;
    return 0;
  }
  // A catalogue made before the later indexes gains them here, each
  // committed on its own before the long transaction begins.
  vxAddCatalogueIndexes(p->pDB);
  p->pDB->BeginTransaction();
  return 0;
}

int CDBTaskImp::CloseDB(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB) {
    p->ulResult = 1;
    return 0;
  }
  HRESULT hrEnd = p->pDB->EndTransaction();
  HRESULT hrClose = p->pDB->CloseDatabase();
  if (CommitFailed(hrEnd) || IsFailure(hrClose)) p->ulResult = 1;
  return 0;
}

int CDBTaskImp::Sync(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB) {
    p->ulResult = 1;
    return 0;
  }
  // A sync nobody waits for keeps a failed commit for the next one.
  HRESULT hrEnd = (p->nFlags & DB_SYNC_UNHEARD) ? p->pDB->EndTransactionUnheard() : p->pDB->EndTransaction();
  HRESULT hrBegin = p->pDB->BeginTransaction();
  if (CommitFailed(hrEnd) || IsFailure(hrBegin)) p->ulResult = 1;
  return 0;
}

int CDBTaskImp::BeginTransaction(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB || IsFailure(p->pDB->BeginTransaction())) p->ulResult = 1;
  return 0;
}

int CDBTaskImp::EndTransaction(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB || IsFailure(p->pDB->EndTransaction())) p->ulResult = 1;
  return 0;
}

int CDBTaskImp::RollbackTransaction(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB || IsFailure(p->pDB->WriteSQLCommand("ROLLBACK"))) p->ulResult = 1;
  return 0;
}

int CDBTaskImp::QuickCheck(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB) {
    p->ulResult = 1;
    return 0;
  }
  if (CommitFailed(p->pDB->EndTransaction())) p->ulResult = 1;
  if (IsFailure(p->pDB->QuickCheck())) p->ulResult = 1;
  p->pDB->BeginTransaction();
  return 0;
}

int CDBTaskImp::CleanDBFreeSpace(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::lock_guard<std::mutex> boundary(g_transactionBoundary);
  if (!p->pDB) {
    p->ulResult = 1;
    return 0;
  }
  const HRESULT hrEnd = p->pDB->EndTransaction();
  HRESULT hr[3] = {p->pDB->WriteSQLCommand("REINDEX"), p->pDB->WriteSQLCommand("VACUUM"), p->pDB->BeginTransaction()};
  if (CommitFailed(hrEnd)) p->ulResult = 1;
  for (HRESULT h : hr)
    if (IsFailure(h)) p->ulResult = 1;
  return 0;
}

int CDBTaskImp::GetDBGUID(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::wstring value;
  if (!ReadVariable(p->pDB, kGuidQuery, value)) return 0;
  return AnswerText(p, value);
}

int CDBTaskImp::GetDBVersion(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::wstring value;
  if (!ReadVariable(p->pDB, kVersionQuery, value)) value = L"2.0";
  return AnswerText(p, value);
}

int CDBTaskImp::IsDBValid(unsigned long ulParam) {
  DBTaskParam* p = ParamOf(ulParam);
  std::wstring guid;
  if (!ReadVariable(p->pDB, kGuidQuery, guid)) {
    p->ulResult = PY_DB_INVALID_GUID_BROKEN;
    return 0;
  }
  IVxTinyView* pView = p->pDB->QueryIVxTinyView();
  if (!pView) return 2;
  int32_t nCount = 0;
  pView->ApplyReadSQLCommand(L"SELECT name FROM sqlite_master WHERE type = 'table'");
  pView->GetResultCount(nCount);
  pView->Release();
  if (nCount != TABLE_COUNT) p->ulResult = PY_DB_INVALID_TABLE_COUNT;
  return 0;
}
