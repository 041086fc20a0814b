#include "tinydb/VxTinyDB.h"

#include <sqlite3.h>

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <climits>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <optional>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "platform/NoFollowPath.h"
#include "support/CocoaHelper.h"
#include "support/DebugLog.h"
#include "tinydb/VxProcessHold.h"
#include "tinydb/VxTinyDBCarrier.h"
#include "tinydb/VxTinyView.h"

namespace {

const char kMethodOpen[] = "virtual HRESULT CVxTinyDB::OpenDatabase(LPCWSTR)";
const char kSavepoint[] = "vx_operation";
// Statements kept prepared at most; beyond that the one unused longest is
// finalised.
const size_t kCachedStatements = 64;
// Statements of a longer text are finalised after their call, not kept.
const size_t kKeptTextBytes = 8192;

struct ExecContext {
  SQLCallback pCallback;
  void* pContext;
};

int ExecTrampoline(void* pContext, int nColumns, char** ppValues, char** ppNames) {
  ExecContext* pExec = static_cast<ExecContext*>(pContext);
  // Nothing may unwind through SQLite's frames: a throwing callback ends the
  // statement instead (SQLITE_ABORT).
  try {
    if (pExec->pCallback) pExec->pCallback(pExec->pContext, nColumns, ppValues, ppNames);
  } catch (...) {
    return 1;
  }
  return 0;
}

// One turn at the gate, given back however the scope ends.
class Turn {
 public:
  Turn(VxRWGate& gate, bool write) : m_gate(gate), m_bWrite(write) {
    if (write)
      gate.WriteWait();
    else
      gate.ReadWait();
  }
  ~Turn() {
    if (m_bWrite)
      m_gate.WriteSignal();
    else
      m_gate.ReadSignal();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  VxRWGate& m_gate;
  bool m_bWrite;
};

struct CheckContext {
  int nColumns;
  char* pszText;
};

long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

const char* LockLabel() {
  const VxTinyDBCarrier* carrier = VxTinyDBCarrierOf();
  return carrier && carrier->szLockLabel ? carrier->szLockLabel : "";
}

bool LinesPerStatement() {
  const VxTinyDBCarrier* carrier = VxTinyDBCarrierOf();
  return carrier && carrier->bLinesPerStatement;
}

}  // namespace

// The debug lines of one statement: "Enter" when made, "(SQL)" with the
// milliseconds it ran once it has run, "Leave" when the scope ends. Nothing
// is timed or formatted while the log is off.
class CVxTinyDB::StatementLines {
 public:
  StatementLines(const char* szOperation, const char* szLabel)
      : m_szOperation(szOperation), m_szLabel(szLabel), m_bOn(VxTinyLogOn()), m_nStart(0) {
    if (!m_bOn) return;
    VxTinyLog("[CVxTinyDB] Enter %s - %s\n", m_szOperation, m_szLabel);
    m_nStart = MonotonicMs();
  }
  ~StatementLines() {
    if (m_bOn) VxTinyLog("[CVxTinyDB] Leave %s - %s\n", m_szOperation, m_szLabel);
  }
  StatementLines(const StatementLines&) = delete;
  StatementLines& operator=(const StatementLines&) = delete;
  void Ran(const char* szSQL) {
    if (m_bOn) VxTinyLog("[CVxTinyDB] (SQL) %05ld : %s\n", MonotonicMs() - m_nStart, szSQL);
  }
  bool On() const { return m_bOn; }
  long Start() const { return m_nStart; }

 private:
  const char* m_szOperation;
  const char* m_szLabel;
  bool m_bOn;
  long m_nStart;
};

namespace {

bool IsBlank(const char* text) {
  for (; text && *text; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';') return false;
  }
  return true;
}

// Binds `args` to the statement's markers; E_INVALIDARG when they do not
// match the markers or a value cannot be bound.
HRESULT BindArgs(sqlite3_stmt* pStmt, const VxSqlArgs& args) {
  if (sqlite3_bind_parameter_count(pStmt) != static_cast<int>(args.size())) {
    VxTinyLog("[CVxTinyDB] Error : %d values for %d parameters\n", static_cast<int>(args.size()),
            sqlite3_bind_parameter_count(pStmt));
    return E_INVALIDARG;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const VxSqlValue& v = args[i];
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case VxSqlValue::kNull:
        rc = sqlite3_bind_null(pStmt, index);
        break;
      case VxSqlValue::kInteger:
        rc = sqlite3_bind_int64(pStmt, index, v.integer());
        break;
      case VxSqlValue::kReal:
        rc = sqlite3_bind_double(pStmt, index, v.real());
        break;
      case VxSqlValue::kText:
        rc = sqlite3_bind_text64(pStmt, index, v.text().data(), v.text().size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
        break;
      case VxSqlValue::kBlob:
        rc = sqlite3_bind_blob64(pStmt, index, v.blobData(), static_cast<sqlite3_uint64>(v.blobSize()),
                                 SQLITE_STATIC);
        break;
      case VxSqlValue::kInvalid:
        VxTinyLog("[CVxTinyDB] Error : value %d cannot be bound\n", index);
        return E_INVALIDARG;
    }
    if (rc != SQLITE_OK) return TransDBErrorCode(rc);
  }
  return S_OK;
}

char* CopyBytes(const void* data, size_t bytes) {
  char* copy = new (std::nothrow) char[bytes + 1];
  if (!copy) return nullptr;
  if (bytes) std::memcpy(copy, data, bytes);
  copy[bytes] = 0;
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

// A library that registered no carrier has no schema, views or log to
// give its objects: it gets none.
IVxTinyDB* QueryIVxTinyDB() {
  if (!VxTinyDBCarrierOf()) return nullptr;
  return new (std::nothrow) CVxTinyDB();
}

HRESULT TransDBErrorCode(int32_t nCode) {
  switch (nCode) {
    case SQLITE_OK:
      return S_OK;
    case SQLITE_ERROR:
    case SQLITE_CORRUPT:
      VxTinyLog("[CVxTinyDB] SQLITE unknown problems (err = %d)!!", nCode);
      return E_FAIL;
    case SQLITE_INTERNAL:
    case SQLITE_NOTFOUND:
    case SQLITE_SCHEMA:
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_FORMAT:
      VxTinyLog("[CVxTinyDB] SQLITE syntax may be wrong (err = %d)!!", nCode);
      return E_UNEXPECTED;
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
    case SQLITE_NOTADB:
      VxTinyLog("[CVxTinyDB] SQLITE Access or I/O problems (err = %d)!!", nCode);
      return E_ACCESSDENIED;
    case SQLITE_FULL:
      VxTinyLog("[CVxTinyDB] SQLITE disk full problems (err = %d)!!", nCode);
      return E_ACCESSDENIED;
    case SQLITE_NOMEM:
      VxTinyLog("[CVxTinyDB] SQLITE memory problems (err = %d)!!", nCode);
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

std::string GetMacUtf8String(const wchar_t* wzText) {
  std::string out;
  if (!wzText) return out;
  VxWideToUtf8(wzText, wcslen(wzText), out);
  return out;
}

HRESULT VxWriteEach(IVxTinyDB& db, const char* const* statements, size_t count) {
  HRESULT first = S_OK;
  for (size_t i = 0; i < count; ++i) {
    const HRESULT hr = db.WriteSQLCommand(statements[i]);
    if (first == S_OK) first = hr;
  }
  return first;
}

std::wstring getNewGUID() { return CocoaHelper::createGUID(); }

std::wstring checkQuote(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'\'') out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Write operations

CVxWriteOperation::CVxWriteOperation(IVxTinyDB* pDB, bool bOwnFailure)
    : m_pDB(pDB), m_hrBegin(E_POINTER), m_bOpen(false), m_bOwnFailure(bOwnFailure) {
  if (!m_pDB) return;
  m_hrBegin = m_pDB->BeginWriteOperation();
  m_bOpen = m_hrBegin == S_OK;
}

CVxWriteOperation::~CVxWriteOperation() {
  if (m_bOpen) m_pDB->EndWriteOperation(false, m_bOwnFailure);
}

HRESULT CVxWriteOperation::Apply() {
  if (!m_bOpen) return m_hrBegin == S_OK ? E_FAIL : m_hrBegin;
  m_bOpen = false;
  return m_pDB->EndWriteOperation(true, m_bOwnFailure);
}

// ---------------------------------------------------------------------------
// CVxTinyDB

CVxTinyDB::CVxTinyDB()
    : m_pSqliteDB(nullptr),
      m_nCheckBufLen(0),
      m_nWCheckBufLen(0),
      m_pszCheckBuf(nullptr),
      m_pwzCheckBuf(nullptr),
      m_nReaderCount(VxRWGate::kReaders) {
  m_wzDBFile[0] = 0;
  m_szDBName[0] = 0;
  m_pszCheckBuf = new (std::nothrow) char[2048];
  if (m_pszCheckBuf) {
    m_nCheckBufLen = 2048;
    m_pszCheckBuf[0] = 0;
  }
  m_pwzCheckBuf = new (std::nothrow) wchar_t[2048];
  if (m_pwzCheckBuf) {
    m_nWCheckBufLen = 2048;
    m_pwzCheckBuf[0] = 0;
  }
}

CVxTinyDB::~CVxTinyDB() {
  // An owner that forgot to close must not leak the connection and its file
  // lock; what the open transaction held is rolled back by SQLite. In a
  // child forked from the opener both are the opener's, and are left alone.
  if (m_pSqliteDB && m_nOpener == getpid()) {
    FinalizeStatements();
    sqlite3_close_v2(m_pSqliteDB);
    m_pSqliteDB = nullptr;
    VxGiveProcessHold(m_holdKey);
  }
  delete[] m_pszCheckBuf;
  delete[] m_pwzCheckBuf;
}

void CVxTinyDB::Release() { delete this; }

HRESULT CVxTinyDB::OpenDatabase(const wchar_t* wzPath) {
  const VxTinyDBCarrier* carrier = VxTinyDBCarrierOf();
  return Open(wzPath, !(carrier && carrier->bOpenExistingOnly));
}

HRESULT CVxTinyDB::Open(const wchar_t* wzPath, bool bCreate, bool bNoFollow) {
  if (!wzPath) return E_POINTER;
  VxTinyLog("[CVxTinyDB] %s:wchar_t*=%ls", "OpenDatabase", wzPath);
  Turn turn(m_gate, true);
  if (m_pSqliteDB) {
    if (wcscmp(wzPath, m_wzDBFile) == 0) {
      VxTinyLog("[CVxTinyDB] Open the same DB, ignore it!!\n");
      return S_OK;
    }
    CloseDatabase();
  }
  const std::string utf8 = GetMacUtf8String(wzPath);
  const size_t slash = utf8.find_last_of('/');
  const std::string bname = slash == std::string::npos ? utf8 : utf8.substr(slash + 1);
  // An empty name (or wide text that has no UTF-8 form) would open a
  // private temporary database that vanishes at the close, with everything
  // written to it answered as stored.
  if (utf8.empty()) {
    VxTinyLog("[%s][ERROR]: basename() return NULL, please check pFile.\n", kMethodOpen);
    return E_FAIL;
  }
  wcsncpy(m_wzDBFile, wzPath, VXDB_PATH_CHARS - 1);
  m_wzDBFile[VXDB_PATH_CHARS - 1] = 0;
  const std::string noExt = bname.substr(0, bname.find_last_of('.'));
  VxTinyLog("%s:(bname, sbnameNoExt)=(%s, %s)\n", kMethodOpen, bname.c_str(), noExt.c_str());
  VxTinyLog("%s:(m_wzDBFile, m_szDBName)=(%ls, %s)\n", kMethodOpen, m_wzDBFile, m_szDBName);
  snprintf(m_szDBName, sizeof m_szDBName, "%s", LockLabel());
  VxTinyLog("%s:(new m_szDBName)=(%s)\n", kMethodOpen, m_szDBName);

  // SQLite takes the request only before its first initialisation in the
  // process; every later open has the line written and goes on (the
  // connection below has its own mutex either way).
  if (sqlite3_threadsafe() != 0 && sqlite3_config(SQLITE_CONFIG_SERIALIZED) != SQLITE_OK)
    VxTinyLog("[CVxTinyDB] Error!! Enable multiple thread access failure");
  VxTinyLog("[CVxTinyDB] %s:char*=%s", "OpenDatabase", utf8.c_str());
  // The hold and SQLite open the same name, neither through a link at it.
  const std::string opened = bNoFollow ? vxfiles::ResolvedFolderPath(utf8) : utf8;
  // The file is this process's before SQLite opens it: another process's
  // connection would keep its read lock inside its long transaction, every
  // commit here would answer busy, and the close would roll back what the
  // calls before it answered as written.
  const VxTinyDBCarrier* carrier = VxTinyDBCarrierOf();
  if (carrier && carrier->szInUseLine) {
    // The hold names the file itself: a create through a dangling symbolic
    // link makes its target here, so that the target is what is held.
    if (VxTakeProcessHold(opened, m_holdKey, bCreate, !bNoFollow) == VxHoldResult::kInUse) {
      std::fprintf(stderr, carrier->szInUseLine, utf8.c_str());
      VxTinyLog(carrier->szInUseLine, utf8.c_str());
      m_wzDBFile[0] = 0;
      m_szDBName[0] = 0;
      return E_ACCESSDENIED;
    }
    if (!m_holdKey.held) VxTinyLog("[CVxTinyDB] %s cannot be opened: not held\n", utf8.c_str());
  }
  // The connection is shared by the worker threads: SQLite's own mutex makes
  // each call safe, the gate orders readers and writers.
  sqlite3* pDB = nullptr;
  const int rc = sqlite3_open_v2(opened.c_str(), &pDB,
                                 SQLITE_OPEN_READWRITE | (bCreate ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX |
                                     (bNoFollow ? SQLITE_OPEN_NOFOLLOW : 0),
                                 nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close(pDB);
    VxGiveProcessHold(m_holdKey);
    m_wzDBFile[0] = 0;
    m_szDBName[0] = 0;
    return TransDBErrorCode(rc);
  }
  // A double-quoted word is an identifier and nothing else: a stray
  // double-quoted literal fails loudly instead of matching a column.
  sqlite3_db_config(pDB, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(pDB, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Every operation runs in a savepoint of the long open transaction, and a
  // savepoint keeps the pages it changes in a statement journal: in memory,
  // not a temporary file. Crash recovery never reads that journal (the
  // rollback journal and the syncs are left as they are), and a page cache
  // that holds a large import keeps its pages off the disk until the commit.
  for (const char* pragma : {"PRAGMA temp_store = MEMORY", "PRAGMA cache_size = -32768"}) {
    char* szError = nullptr;
    if (sqlite3_exec(pDB, pragma, nullptr, nullptr, &szError) != SQLITE_OK)
      VxTinyLog("[CVxTinyDB] Error : %s: %s", pragma, szError ? szError : "");
    sqlite3_free(szError);
  }
  m_pSqliteDB = pDB;
  m_nOpener = getpid();
  m_bLongTransaction = false;
  m_hrLost = S_OK;
  m_bFileLost = false;
  m_bDamaged = false;
  // The file every commit checks the path against: the held one, or what
  // the path names now (a name SQLite opened without a hold).
  struct stat named {};
  m_bFileKnown = m_holdKey.held || stat(opened.c_str(), &named) == 0;
  m_fileDevice = m_holdKey.held ? m_holdKey.device : named.st_dev;
  m_fileInode = m_holdKey.held ? m_holdKey.inode : named.st_ino;
  return S_OK;
}

namespace {

// A create that failed takes back the file it made: the database file if the
// path still names it (`known`: by its identity; otherwise only while it is
// empty) and the journal SQLite may have left beside it. Left behind, the
// file would open later as a database of that kind without its tables, and
// a second create over it would fail on the tables it half holds.
void RemoveMadeFile(const std::string& path, bool known, dev_t device, ino_t inode) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
  if (known ? named.st_dev != device || named.st_ino != inode : named.st_size != 0) return;
  unlink(path.c_str());
  unlink((path + "-journal").c_str());
  VxTinyLog("[CVxTinyDB] %s removed: the create failed\n", path.c_str());
}

}  // namespace

HRESULT CVxTinyDB::CreateDatabase(const wchar_t* wzPath, int32_t nKind) {
  const std::string utf8 = wzPath ? GetMacUtf8String(wzPath) : std::string();
  // A store is never created through a link at its name (a dangling one
  // would make its target, one to an empty file would fill the victim).
  if (!utf8.empty() && vxfiles::NamesALink(utf8)) {
    logE("[CVxTinyDB] Error : %s is a link: no database is created through it", utf8.c_str());
    return E_ACCESSDENIED;
  }
  struct stat before {};
  // A path naming nothing is made here.
  const bool bMakes = !utf8.empty() && lstat(utf8.c_str(), &before) != 0 && errno == ENOENT;
  HRESULT hr = Open(wzPath, true, true);
  if (hr != S_OK) {
    if (bMakes) RemoveMadeFile(utf8, false, 0, 0);
    return hr;
  }
  const bool bKnown = m_bFileKnown;
  const dev_t device = m_fileDevice;
  const ino_t inode = m_fileInode;
  const VxTinyDBCarrier* carrier = VxTinyDBCarrierOf();
  if (!carrier || !carrier->pfnPrepare) return S_OK;
  bool known = true;
  hr = carrier->pfnPrepare(*this, nKind, known);
  if (!known) return S_OK;
  if (hr != S_OK) {
    CloseDatabase();
    if (bMakes) RemoveMadeFile(utf8, bKnown, device, inode);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CVxTinyDB::CloseDatabase() {
  Turn turn(m_gate, true);
  if (!m_pSqliteDB) return E_FAIL;
  if (m_nOpener != getpid()) {
    // A child forked from the opener: the connection, its file and its
    // hold are the opener's. Forgotten here, never closed.
    VxTinyLog("[CVxTinyDB] Error : the connection belongs to process %d\n", static_cast<int>(m_nOpener));
    m_pSqliteDB = nullptr;
    m_holdKey = VxHoldKey();
    m_wzDBFile[0] = 0;
    m_szDBName[0] = 0;
    return E_FAIL;
  }
  VxTinyLog("[CVxTinyDB] Close database : %s\n", m_szDBName);
  FinalizeStatements();
  sqlite3* pDB = m_pSqliteDB;
  const int rc = sqlite3_close(pDB);
  // What the connection's statements and pages held goes back to the
  // system, not only to the heap.
  malloc_trim(0);
  m_pSqliteDB = nullptr;
  m_bLongTransaction = false;
  m_hrLost = S_OK;
  m_bFileKnown = false;
  m_bFileLost = false;
  m_bDamaged = false;
  m_nRestBytes = -1;
  if (rc != SQLITE_OK) {
    // Refused (something still holds a statement): the refusal is the
    // result, and the connection goes once that statement ends. Its locks
    // on the file live until then, so the hold does too (to the end of
    // the process: nothing here tells when the statement ends).
    VxTinyLog("[CVxTinyDB] Error : close refused (%d)\n", rc);
    sqlite3_close_v2(pDB);
    m_holdKey = VxHoldKey();
  }
  // Given back once SQLite has let the file go (and rolled back whatever
  // was left uncommitted).
  VxGiveProcessHold(m_holdKey);
  m_wzDBFile[0] = 0;
  m_szDBName[0] = 0;
  return TransDBErrorCode(rc);
}

void CVxTinyDB::check_callback(void* pContext, int nColumns, char** ppValues, char** ppNames) {
  CheckContext* pCheck = static_cast<CheckContext*>(pContext);
  if (!pCheck || !ppValues) return;
  pCheck->nColumns = nColumns;
  delete[] pCheck->pszText;
  pCheck->pszText = nullptr;
  if (nColumns > 0 && ppValues[0]) pCheck->pszText = CopyBytes(ppValues[0], strlen(ppValues[0]));
}

HRESULT CVxTinyDB::QuickCheck() {
  CheckContext check = {-1, nullptr};
  // No token: the check runs beside readers and writers. Without a
  // connection nothing is run: SQLite checks a null handle only in builds
  // with its API armour, and no text kept answers the failure below.
  if (m_pSqliteDB) Exec("PRAGMA quick_check;", &CVxTinyDB::check_callback, &check);
  VxTinyLog("[CVxTinyDB] Enter QuickCheck - argc = %d\n", check.nColumns);
  if (!check.pszText) return E_FAIL;
  VxTinyLog("[CVxTinyDB] Enter QuickCheck - argv = %s\n", check.pszText);
  const bool ok = strcmp(check.pszText, "ok") == 0;
  delete[] check.pszText;
  return ok ? S_OK : E_FAIL;
}

HRESULT CVxTinyDB::GetDBPath(wchar_t* wzBuffer) {
  if (!wzBuffer) return E_POINTER;
  // No token: the path changes only while the owner opens or closes, and a
  // row callback holding a reader token may ask for it.
  wcsncpy(wzBuffer, m_wzDBFile, VXDB_PATH_CHARS - 1);
  wzBuffer[VXDB_PATH_CHARS - 1] = 0;
  return S_OK;
}

HRESULT CVxTinyDB::Exec(const char* szSQL, SQLCallback pCallback, void* pContext, StatementLines* pLines) {
  ExecContext exec = {pCallback, pContext};
  char* szError = nullptr;
  const int rc = sqlite3_exec(m_pSqliteDB, szSQL, &ExecTrampoline, &exec, &szError);
  if (pLines) pLines->Ran(szSQL);
  NoteDamage(rc);
  if (rc != SQLITE_OK) {
    VxTinyLog("[CVxTinyDB] Error SQL : %s", szSQL);
    VxTinyLog("[CVxTinyDB] Error : %s", szError ? szError : "");
  }
  sqlite3_free(szError);
  const HRESULT hr = TransDBErrorCode(rc);
  NoteTransaction(hr);
  return hr;
}

void CVxTinyDB::NoteTransaction(HRESULT hr) {
  if (!m_bLongTransaction.load() || !sqlite3_get_autocommit(m_pSqliteDB)) return;
  // The transaction is gone; one thread (of the readers that may meet it
  // at once) takes the step.
  bool bOpen = true;
  if (!m_bLongTransaction.compare_exchange_strong(bOpen, false)) return;
  if (hr == S_OK) {
    // The owner's own rollback: nothing is open now, by its choice, and
    // what was lost before is dropped with the rest.
    m_hrLost = S_OK;
    return;
  }
  HRESULT hrNone = S_OK;
  m_hrLost.compare_exchange_strong(hrNone, hr);
  ++m_nLosses;
  logE("[CVxTinyDB] Error : the transaction ended with a failed statement: the writes since the last commit are lost");
  // Only the thread inside the open write operations (which hold the
  // writer side) meets the loss while they are open.
  std::string reopen = "BEGIN TRANSACTION";
  for (size_t i = 0; i < m_operationMarks.size(); ++i) reopen += std::string("; SAVEPOINT ") + kSavepoint;
  char* szError = nullptr;
  const int rc = sqlite3_exec(m_pSqliteDB, reopen.c_str(), nullptr, nullptr, &szError);
  if (rc == SQLITE_OK) {
    m_bLongTransaction = true;
  } else {
    logE("[CVxTinyDB] Error SQL : %s", reopen.c_str());
    logE("[CVxTinyDB] Error : %s", szError ? szError : "");
  }
  sqlite3_free(szError);
}

void CVxTinyDB::NoteDamage(int rc) {
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) m_bDamaged = true;
}

int64_t CVxTinyDB::WrittenBytes() {
  static const std::string size = "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()";
  HRESULT hr = S_OK;
  sqlite3_stmt* pStmt = TakeStatement(size, hr);
  if (!pStmt) return -1;
  int64_t nBytes = -1;
  const int rc = sqlite3_step(pStmt);
  if (rc == SQLITE_ROW)
    nBytes = sqlite3_column_int64(pStmt, 0);
  else
    NoteDamage(rc);
  GiveBackStatement(size, pStmt);
  return nBytes;
}

const char* CVxTinyDB::LookAtFile(int64_t& nBytes) {
  nBytes = -1;
  if (!m_bFileKnown) return nullptr;
  struct stat file {};
  if (VxStatHeldFile(m_holdKey, file)) {
    // The held file itself: a file renamed away keeps what was written
    // under its new name; one deleted, or replaced by a rename over its
    // name, keeps it under none.
    if (file.st_nlink == 0) return "was deleted or replaced";
  } else {
    const std::string path = GetMacUtf8String(m_wzDBFile);
    if (stat(path.c_str(), &file) != 0) return "is gone";
    if (file.st_dev != m_fileDevice || file.st_ino != m_fileInode) return "names another file";
  }
  nBytes = file.st_size;
  return nullptr;
}

bool CVxTinyDB::FileStillHeld(int64_t nAtLeast) {
  if (m_bFileLost) {
    logE("[CVxTinyDB] Error : the database file was lost earlier: nothing is stored");
    return false;
  }
  int64_t nBytes = -1;
  const char* szWhy = LookAtFile(nBytes);
  if (!szWhy && nBytes >= 0 && nAtLeast >= 0 && nBytes < nAtLeast) szWhy = "is shorter than SQLite left it";
  if (!szWhy) return true;
  m_bFileLost = true;
  logE("[CVxTinyDB] Error : %ls %s: the writes since the last commit are not stored, later writes are refused", m_wzDBFile, szWhy);
  return false;
}

HRESULT CVxTinyDB::RefuseLostWrite() {
  logE("[CVxTinyDB] Error : the database file was lost: the write is refused");
  return NoteWrite(E_ACCESSDENIED);
}

// Transaction steps report failures to the error log, not only the debug log.
HRESULT CVxTinyDB::TransactionStep(const char* szSQL, const char* szErrorLine) {
  HRESULT hr = E_FAIL;
  if (m_pSqliteDB) {
    std::optional<StatementLines> lines;
    if (LinesPerStatement()) lines.emplace(szSQL, m_szDBName);
    char* szError = nullptr;
    const int rc = sqlite3_exec(m_pSqliteDB, szSQL, nullptr, nullptr, &szError);
    if (lines) lines->Ran(szSQL);
    NoteDamage(rc);
    if (rc != SQLITE_OK) {
      logE("%s", szErrorLine);
      logE("[CVxTinyDB] Error : %s", szError ? szError : "");
    }
    sqlite3_free(szError);
    hr = TransDBErrorCode(rc);
  }
  return hr;
}

HRESULT CVxTinyDB::BeginTransaction() {
  Turn turn(m_gate, true);
  const HRESULT hr = TransactionStep("BEGIN TRANSACTION", "[CVxTinyDB] Error SQL : BEGIN TRANSACTION\n");
  if (hr == S_OK) m_bLongTransaction = true;
  // The file at rest, as the commit that ends this transaction must find it
  // at the least: SQLite only grows it inside a transaction.
  if (hr == S_OK) LookAtFile(m_nRestBytes);
  return hr;
}

HRESULT CVxTinyDB::EndTransaction() { return Commit(false); }

HRESULT CVxTinyDB::EndTransactionUnheard() { return Commit(true); }

HRESULT CVxTinyDB::Commit(bool bKeepFailure) {
  static const char kErrorLine[] = "[CVxTinyDB] Error SQL : END TRANSACTION";
  Turn turn(m_gate, true);
  if (!m_pSqliteDB) return E_FAIL;
  const HRESULT hrLost = m_hrLost.exchange(S_OK);
  HRESULT hr = S_OK;
  bool bGone = hrLost != S_OK;  // writes since the last commit are gone
  int64_t nWritten = -1;
  bool bWhole = true;  // the file as the transaction found it
  bool bCommitted = false;
  if (sqlite3_get_autocommit(m_pSqliteDB)) {
    // Nothing to commit. Either the owner ended its transaction itself and
    // began none since, or the transaction ended where no statement of
    // this object saw it (and its writes with it).
    if (m_bLongTransaction.exchange(false)) bGone = true;
    logE("%s", kErrorLine);
    logE("[CVxTinyDB] Error : %s", bGone ? "the transaction was lost" : "no transaction is active");
    hr = hrLost != S_OK ? hrLost : bGone ? E_FAIL : VXDB_E_NO_TRANSACTION;
  } else {
    // What the commit leaves in the file at the least, read before it.
    nWritten = WrittenBytes();
    bWhole = FileStillHeld(m_nRestBytes);
    if (!bWhole) {
      // Gone or cut short since the transaction began: a commit would
      // write its own pages around what is missing. Rolled back instead,
      // the file stays as it was found.
      TransactionStep("ROLLBACK", "[CVxTinyDB] Error SQL : ROLLBACK");
      hr = E_ACCESSDENIED;
    } else {
      hr = TransactionStep("END TRANSACTION", kErrorLine);
      bCommitted = hr == S_OK;
    }
    if (sqlite3_get_autocommit(m_pSqliteDB)) {
      // Committed, or rolled back by the commit that failed. A commit that
      // failed and left the transaction open (busy) keeps its writes for
      // the next one.
      m_bLongTransaction = false;
      if (hr != S_OK) bGone = true;
    }
    if (hr == S_OK && hrLost != S_OK) {
      logE("[CVxTinyDB] Error : committed what was written after the transaction was lost");
      hr = hrLost;
    }
  }
  // A commit into a file no name reaches any more, or one cut shorter than
  // what it wrote, stored nothing anybody will open again. Only a commit
  // that went through wrote the transaction's pages: one refused (another
  // process reading) or rolled back left the file at rest, and the pages
  // still pending are no measure of it.
  const int64_t nAtLeast = bCommitted ? nWritten : m_nRestBytes;
  if (!bWhole || !FileStillHeld(nAtLeast)) {
    if (hr == S_OK || hr == VXDB_E_NO_TRANSACTION) hr = E_ACCESSDENIED;
    bGone = true;
  }
  if (m_bDamaged.exchange(false)) {
    logE("[CVxTinyDB] Error : SQLite found the file damaged: what was committed may not read back");
    if (hr == S_OK || hr == VXDB_E_NO_TRANSACTION) hr = E_FAIL;
    bGone = true;
  }
  // Answered to nobody: kept for the next commit, which answers it.
  if (bKeepFailure && bGone) {
    HRESULT hrNone = S_OK;
    m_hrLost.compare_exchange_strong(hrNone, hr);
  }
  return hr;
}

HRESULT CVxTinyDB::ReadSQLCommand(const char* szSQL, SQLCallback pCallback, void* pContext) {
  if (!szSQL) return E_POINTER;
  if (!*szSQL) return E_FAIL;
  Turn turn(m_gate, false);
  if (!m_pSqliteDB) return E_FAIL;
  std::optional<StatementLines> lines;
  if (LinesPerStatement()) lines.emplace("ReadSQLCommand", m_szDBName);
  return Exec(szSQL, pCallback, pContext, lines ? &*lines : nullptr);
}

HRESULT CVxTinyDB::ReadSQLCommand(const wchar_t* wzSQL, SQLCallback pCallback, void* pContext) {
  if (!wzSQL) return E_POINTER;
  const std::string sql = GetMacUtf8String(wzSQL);
  if (sql.empty()) return E_FAIL;
  return ReadSQLCommand(sql.c_str(), pCallback, pContext);
}

HRESULT CVxTinyDB::WriteSQLCommand(const char* szSQL) {
  if (!szSQL) return E_POINTER;
  if (!*szSQL) return E_FAIL;
  Turn turn(m_gate, true);
  if (!m_pSqliteDB) return E_FAIL;
  if (m_bFileLost) return RefuseLostWrite();
  std::optional<StatementLines> lines;
  if (LinesPerStatement()) lines.emplace("WriteSQLCommand", m_szDBName);
  return NoteWrite(Exec(szSQL, nullptr, nullptr, lines ? &*lines : nullptr));
}

HRESULT CVxTinyDB::WriteSQLCommand(const wchar_t* wzSQL) {
  if (!wzSQL) return E_POINTER;
  const std::string sql = GetMacUtf8String(wzSQL);
  if (sql.empty()) return E_FAIL;
  return WriteSQLCommand(sql.c_str());
}

HRESULT CVxTinyDB::WriteBlobCommand(const wchar_t* wzSQL, const void* pData, int32_t nSize) {
  if (!wzSQL) return E_POINTER;
  if (!*wzSQL) return E_FAIL;
  // SQLite leaves a negative length undefined.
  if (pData && nSize < 0) return E_INVALIDARG;
  Turn turn(m_gate, true);
  if (!m_pSqliteDB) return E_FAIL;
  if (m_bFileLost) return RefuseLostWrite();
  StatementLines lines("WriteBlobCommand", m_szDBName);
  const std::string sql = GetMacUtf8String(wzSQL);
  sqlite3_stmt* pStmt = nullptr;
  int rc = sqlite3_prepare_v2(m_pSqliteDB, sql.c_str(), static_cast<int>(sql.size()), &pStmt, nullptr);
  if (rc == SQLITE_OK && pStmt) {
    const int index = sqlite3_bind_parameter_index(pStmt, "@pa1");
    if (index > 0) sqlite3_bind_blob(pStmt, index, pData, nSize, SQLITE_STATIC);
    while (sqlite3_step(pStmt) == SQLITE_ROW) {
    }
    rc = sqlite3_finalize(pStmt);
  }
  lines.Ran(sql.c_str());
  NoteDamage(rc);
  if (rc != SQLITE_OK) VxTinyLog("[CVxTinyDB] Error SQL : %s\n", sql.c_str());
  const HRESULT hr = TransDBErrorCode(rc);
  NoteTransaction(hr);
  return NoteWrite(hr);
}

HRESULT CVxTinyDB::ReadBlobCommand(const wchar_t* wzSQL, rowData** ppRows, int32_t* pnRows) {
  if (!m_pSqliteDB) return E_FAIL;
  if (!ppRows || !pnRows) return E_POINTER;
  if (!wzSQL || !*wzSQL) return wzSQL ? E_FAIL : E_POINTER;
  const std::string sql = GetMacUtf8String(wzSQL);
  const bool bLinesPerStatement = LinesPerStatement();
  bool bLog = false;
  long nStart = 0;
  HRESULT hr = S_OK;
  {
    Turn turn(m_gate, false);
    if (!m_pSqliteDB) return E_FAIL;
    StatementLines lines("ReadBlobCommand", m_szDBName);
    bLog = lines.On();
    nStart = lines.Start();
    sqlite3_stmt* pStmt = nullptr;
    int rc = sqlite3_prepare_v2(m_pSqliteDB, sql.c_str(), static_cast<int>(sql.size()), &pStmt, nullptr);
    if (rc == SQLITE_OK) {
      const int32_t nWanted = *pnRows > 0 ? *pnRows : 0;
      rowData* pRows = new (std::nothrow) rowData[nWanted > 0 ? nWanted : 1]();
      if (!pRows) {
        sqlite3_finalize(pStmt);
        return E_OUTOFMEMORY;
      }
      *ppRows = pRows;
      int32_t nRead = 0;
      bool bShort = false;
      // A text without a statement (blanks, a comment) reads no row.
      while (pStmt && nRead < nWanted && sqlite3_step(pStmt) == SQLITE_ROW) {
        const int nColumns = sqlite3_column_count(pStmt);
        columnData* pColumns = new (std::nothrow) columnData[nColumns > 0 ? nColumns : 1]();
        if (!pColumns) {
          // The read ends here and says so: a row handed out without its
          // columns would pass for a row that holds none.
          bShort = true;
          break;
        }
        for (int i = 0; i < nColumns; ++i) {
          columnData& col = pColumns[i];
          const char* name = sqlite3_column_name(pStmt, i);
          if (name) {
            strncpy(col.szColumnName, name, sizeof col.szColumnName - 1);
            col.szColumnName[sizeof col.szColumnName - 1] = 0;
          }
          switch (sqlite3_column_type(pStmt, i)) {
            case SQLITE_BLOB: {
              const void* data = sqlite3_column_blob(pStmt, i);
              const int bytes = sqlite3_column_bytes(pStmt, i);
              col.vt = 4;
              col.nBlobSize = bytes;
              col.pBlobData = reinterpret_cast<unsigned char*>(CopyBytes(data, bytes));
              if (!col.pBlobData) bShort = true;
              break;
            }
            case SQLITE_INTEGER:
              col.vt = 1;
              col.nValue = sqlite3_column_int(pStmt, i);
              break;
            default: {
              const unsigned char* text = sqlite3_column_text(pStmt, i);
              const int bytes = sqlite3_column_bytes(pStmt, i);
              col.vt = 3;
              col.pszText = CopyBytes(text ? text : reinterpret_cast<const unsigned char*>(""),
                                      text ? bytes : 0);
              if (!col.pszText) bShort = true;
              break;
            }
          }
        }
        pRows[nRead].nColumnCount = nColumns;
        pRows[nRead].pColumns = pColumns;
        ++nRead;
        if (bShort) break;
      }
      rc = sqlite3_finalize(pStmt);
      *pnRows = nRead;
      if (bShort && rc == SQLITE_OK) rc = SQLITE_NOMEM;
    }
    if (bLinesPerStatement) lines.Ran(sql.c_str());
    NoteDamage(rc);
    if (rc != SQLITE_OK) VxTinyLog("[CVxTinyDB] Error SQL : %s\n", sql.c_str());
    hr = TransDBErrorCode(rc);
    NoteTransaction(hr);
  }
  // Written once the reader side is given back, with the time it took.
  if (!bLinesPerStatement && bLog)
    VxTinyLog("[CVxTinyDB] (SQL) %05ld : %s\n", MonotonicMs() - nStart, sql.c_str());
  return hr;
}

IVxTinyView* CVxTinyDB::QueryIVxTinyView() { return new (std::nothrow) CVxTinyView(this); }

IVxTinyViewEx* CVxTinyDB::QueryIVxTinyViewEx() { return new (std::nothrow) CVxTinyViewEx(this); }

// ---------------------------------------------------------------------------
// Bound statements

sqlite3_stmt* CVxTinyDB::TakeStatement(const std::string& sql, HRESULT& hr) {
  {
    std::lock_guard<std::mutex> lock(m_stmtLock);
    auto it = m_stmtCache.find(sql);
    if (it != m_stmtCache.end()) {
      sqlite3_stmt* pStmt = it->second->second;
      m_stmtOrder.erase(it->second);
      m_stmtCache.erase(it);
      hr = S_OK;
      return pStmt;
    }
  }
  sqlite3_stmt* pStmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(m_pSqliteDB, sql.c_str(), static_cast<int>(sql.size()) + 1,
                                    SQLITE_PREPARE_PERSISTENT, &pStmt, &tail);
  if (rc != SQLITE_OK) {
    NoteDamage(rc);  // the schema, read by the prepare
    VxTinyLog("[CVxTinyDB] Error SQL : %s", sql.c_str());
    VxTinyLog("[CVxTinyDB] Error : %s", sqlite3_errmsg(m_pSqliteDB));
    hr = TransDBErrorCode(rc);
    return nullptr;
  }
  if (!pStmt || !IsBlank(tail)) {
    // One statement per call: values are bound to exactly that statement.
    VxTinyLog("[CVxTinyDB] Error SQL : not one statement: %s", sql.c_str());
    sqlite3_finalize(pStmt);
    hr = pStmt ? E_INVALIDARG : E_FAIL;
    return nullptr;
  }
  hr = S_OK;
  return pStmt;
}

void CVxTinyDB::GiveBackStatement(const std::string& sql, sqlite3_stmt* pStmt) {
  sqlite3_reset(pStmt);
  sqlite3_clear_bindings(pStmt);
  // SQLite prepares a kept statement again when the schema changed, but an
  // EXPLAIN never checks the schema: kept, it would describe a dropped index.
  if (sqlite3_stmt_isexplain(pStmt)) {
    sqlite3_finalize(pStmt);
    return;
  }
  // A long text is a statement made for one call (values written into it):
  // kept, 64 of them would hold their programs' memory for nothing.
  if (sql.size() > kKeptTextBytes) {
    sqlite3_finalize(pStmt);
    return;
  }
  sqlite3_stmt* pOldest = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_stmtLock);
    m_stmtOrder.emplace_front(sql, pStmt);
    m_stmtCache.emplace(sql, m_stmtOrder.begin());
    if (m_stmtOrder.size() > kCachedStatements) {
      const auto oldest = std::prev(m_stmtOrder.end());
      auto range = m_stmtCache.equal_range(oldest->first);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second != oldest) continue;
        m_stmtCache.erase(it);
        break;
      }
      pOldest = oldest->second;
      m_stmtOrder.erase(oldest);
    }
  }
  if (pOldest) sqlite3_finalize(pOldest);
}

void CVxTinyDB::FinalizeStatements() {
  std::lock_guard<std::mutex> lock(m_stmtLock);
  for (auto& entry : m_stmtOrder) sqlite3_finalize(entry.second);
  m_stmtOrder.clear();
  m_stmtCache.clear();
}

HRESULT CVxTinyDB::RunBound(const std::string& sql, const VxSqlArgs& args, VxRowReader pReader,
                            void* pContext, int64_t* pnChanges, StatementLines* pLines) {
  if (pnChanges) *pnChanges = 0;
  HRESULT hr = S_OK;
  sqlite3_stmt* pStmt = TakeStatement(sql, hr);
  if (!pStmt) return hr;
  hr = BindArgs(pStmt, args);
  // The statement goes back to the cache however the reader ends.
  if (hr == S_OK) try {
    std::vector<VxSqlCell> cells;
    // Integers are written out here rather than by SQLite, which would make
    // (and allocate) a text copy inside the row for every integer cell; the
    // digits are the same.
    std::vector<char> digits;
    constexpr size_t kDigits = 24;
    int rc;
    while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
      if (!pReader) continue;
      const int nColumns = sqlite3_column_count(pStmt);
      cells.resize(nColumns);
      digits.resize(static_cast<size_t>(nColumns) * kDigits);
      for (int i = 0; i < nColumns; ++i) {
        VxSqlCell& cell = cells[i];
        cell.name = sqlite3_column_name(pStmt, i);
        cell.type = sqlite3_column_type(pStmt, i);
        if (cell.type == SQLITE_NULL) {
          cell.text = nullptr;
          cell.bytes = 0;
        } else if (cell.type == SQLITE_INTEGER) {
          char* out = &digits[static_cast<size_t>(i) * kDigits];
          const auto end = std::to_chars(out, out + kDigits - 1, sqlite3_column_int64(pStmt, i)).ptr;
          *end = 0;
          cell.text = out;
          cell.bytes = static_cast<int>(end - out);
        } else if (cell.type == SQLITE_BLOB) {
          const void* blob = sqlite3_column_blob(pStmt, i);
          cell.text = blob ? static_cast<const char*>(blob) : "";
          cell.bytes = sqlite3_column_bytes(pStmt, i);
        } else {
          const unsigned char* text = sqlite3_column_text(pStmt, i);
          cell.text = text ? reinterpret_cast<const char*>(text) : "";
          cell.bytes = sqlite3_column_bytes(pStmt, i);
        }
      }
      pReader(pContext, nColumns, cells.data());
    }
    if (pLines) pLines->Ran(sql.c_str());
    if (rc != SQLITE_DONE) {
      NoteDamage(rc);
      VxTinyLog("[CVxTinyDB] Error SQL : %s", sql.c_str());
      VxTinyLog("[CVxTinyDB] Error : %s", sqlite3_errmsg(m_pSqliteDB));
      hr = TransDBErrorCode(rc);
    } else if (pnChanges) {
      *pnChanges = sqlite3_changes64(m_pSqliteDB);
    }
  } catch (...) {
    hr = E_FAIL;
  }
  GiveBackStatement(sql, pStmt);
  NoteTransaction(hr);
  return hr;
}

HRESULT CVxTinyDB::ReadSQLCommand(const char* szSQL, const VxSqlArgs& args, VxRowReader pReader,
                                  void* pContext) {
  if (!szSQL) return E_POINTER;
  if (!*szSQL) return E_FAIL;
  Turn turn(m_gate, false);
  if (!m_pSqliteDB) return E_FAIL;
  std::optional<StatementLines> lines;
  if (LinesPerStatement()) lines.emplace("ReadSQLCommand", m_szDBName);
  return RunBound(szSQL, args, pReader, pContext, nullptr, lines ? &*lines : nullptr);
}

HRESULT CVxTinyDB::ReadSQLCommand(const wchar_t* wzSQL, const VxSqlArgs& args, VxRowReader pReader,
                                  void* pContext) {
  if (!wzSQL) return E_POINTER;
  const std::string sql = GetMacUtf8String(wzSQL);
  if (sql.empty()) return E_FAIL;
  return ReadSQLCommand(sql.c_str(), args, pReader, pContext);
}

HRESULT CVxTinyDB::WriteSQLCommand(const char* szSQL, const VxSqlArgs& args, int64_t* pnChanges) {
  if (pnChanges) *pnChanges = 0;
  if (!szSQL) return E_POINTER;
  if (!*szSQL) return E_FAIL;
  Turn turn(m_gate, true);
  if (!m_pSqliteDB) return E_FAIL;
  if (m_bFileLost) return RefuseLostWrite();
  std::optional<StatementLines> lines;
  if (LinesPerStatement()) lines.emplace("WriteSQLCommand", m_szDBName);
  return NoteWrite(RunBound(szSQL, args, nullptr, nullptr, pnChanges, lines ? &*lines : nullptr));
}

HRESULT CVxTinyDB::WriteSQLCommand(const wchar_t* wzSQL, const VxSqlArgs& args, int64_t* pnChanges) {
  if (pnChanges) *pnChanges = 0;
  if (!wzSQL) return E_POINTER;
  const std::string sql = GetMacUtf8String(wzSQL);
  if (sql.empty()) return E_FAIL;
  return WriteSQLCommand(sql.c_str(), args, pnChanges);
}

HRESULT CVxTinyDB::BeginWriteOperation() {
  WriteWait();
  if (!m_pSqliteDB || m_bFileLost) {
    if (m_pSqliteDB) logE("[CVxTinyDB] Error : the database file was lost: the operation is refused");
    WriteSignal();
    return m_pSqliteDB ? E_ACCESSDENIED : E_FAIL;
  }
  // The savepoint statements are kept like any other: they run for every
  // operation.
  static const std::string begin = std::string("SAVEPOINT ") + kSavepoint;
  const HRESULT hr = RunBound(begin, VxSqlArgs(), nullptr, nullptr, nullptr);
  if (hr != S_OK) {
    WriteSignal();
    return hr;
  }
  m_operationMarks.push_back(OperationMark{m_nWriteFailures, m_nLosses.load()});
  return hr;
}

HRESULT CVxTinyDB::NoteWrite(HRESULT hr) {
  if (hr != S_OK) ++m_nWriteFailures;
  return hr;
}

HRESULT CVxTinyDB::EndWriteOperation(bool bApply, bool bOwnFailure) {
  // Only the thread that began the operation holds the writer side here;
  // any other caller waits like any writer and finds no savepoint of its own.
  Turn turn(m_gate, true);
  HRESULT hr = E_FAIL;
  // A write of this operation (or of one inside it) failed: applied, it
  // would keep only a part.
  // So did every operation open when the transaction was lost, a unit of
  // its own included: what the operations around it wrote is gone too.
  bool bFailedInside = false;
  uint64_t nMark = m_nWriteFailures;
  if (!m_operationMarks.empty()) {
    const OperationMark mark = m_operationMarks.back();
    nMark = mark.nFailures;
    bFailedInside = m_nWriteFailures > nMark || m_nLosses.load() > mark.nLosses;
    m_operationMarks.pop_back();
  }
  if (bFailedInside && bApply) {
    VxTinyLog("[CVxTinyDB] a write of the operation failed: rolled back\n");
    bApply = false;
  }
  if (m_pSqliteDB) {
    static const std::string release = std::string("RELEASE ") + kSavepoint;
    static const std::string rollback = std::string("ROLLBACK TO ") + kSavepoint;
    // A step that loses the transaction leaves a new one with the
    // savepoints of the operations still open, this one's gone: no further
    // step of its own then.
    const uint64_t nLosses = m_nLosses.load();
    hr = bApply ? RunBound(release, VxSqlArgs(), nullptr, nullptr, nullptr) : S_OK;
    if ((!bApply || hr != S_OK) && m_nLosses.load() == nLosses) {
      HRESULT hrBack = RunBound(rollback, VxSqlArgs(), nullptr, nullptr, nullptr);
      if (hrBack == S_OK) hrBack = RunBound(release, VxSqlArgs(), nullptr, nullptr, nullptr);
      if (!bApply) hr = hrBack;
    }
    if (m_nLosses.load() != nLosses) hr = E_FAIL;
  }
  if (bFailedInside) hr = E_FAIL;
  if (bOwnFailure)
    m_nWriteFailures = nMark;  // answered by its caller, rolled back whole
  else if (hr != S_OK && !m_operationMarks.empty())
    ++m_nWriteFailures;  // the operations around this one are not applied in part either
  WriteSignal();  // the operation's own; the turn above ends with the scope
  return hr;
}

// ---------------------------------------------------------------------------
// Quote doubling

const char* CVxTinyDB::CheckString(const char* szText) {
  if (!szText || !*szText) return "";
  const size_t len = strlen(szText);
  // Every character may come out twice, and the terminator follows.
  if (len > (INT_MAX - 1) / 2) return "";
  const int32_t need = static_cast<int32_t>(len * 2 + 1);
  if (m_nCheckBufLen < need) {
    VxTinyLog("[CVxTinyDB] char buffer may be insufficient !!\n");
    const int32_t old = m_nCheckBufLen;
    delete[] m_pszCheckBuf;
    m_pszCheckBuf = new (std::nothrow) char[need];
    m_nCheckBufLen = m_pszCheckBuf ? need : 0;
    if (!m_pszCheckBuf) return "";
    VxTinyLog("[CVxTinyDB] Enlarge char buffer (%d) -> (%d)\n", old, need);
  }
  static const char kClosing[] = "\"'),:";
  char* out = m_pszCheckBuf;
  bool inLiteral = false;
  for (size_t i = 0; i < len; ++i) {
    const char c = szText[i];
    *out++ = c;
    if (c != '\'') continue;
    if (!inLiteral) {
      inLiteral = true;
    } else if (szText[i + 1] && strchr(kClosing, szText[i + 1])) {
      inLiteral = false;
    } else {
      *out++ = c;
    }
  }
  *out = 0;
  return m_pszCheckBuf;
}

const wchar_t* CVxTinyDB::CheckString(const wchar_t* wzText) {
  if (!wzText || !*wzText) return L"";
  const size_t len = wcslen(wzText);
  if (len > (INT_MAX - 1) / 2) return L"";
  const int32_t need = static_cast<int32_t>(len * 2 + 1);
  if (m_nWCheckBufLen < need) {
    VxTinyLog("[CVxTinyDB] WCHAR buffer may be insufficient !!\n");
    const int32_t old = m_nWCheckBufLen;
    delete[] m_pwzCheckBuf;
    m_pwzCheckBuf = new (std::nothrow) wchar_t[need];
    m_nWCheckBufLen = m_pwzCheckBuf ? need : 0;
    if (!m_pwzCheckBuf) return L"";
    VxTinyLog("[CVxTinyDB] Enlarge WCHAR buffer (%d) -> (%d)\n", old, need);
  }
  wchar_t* out = m_pwzCheckBuf;
  bool inLiteral = false;
  for (size_t i = 0; i < len; ++i) {
    const wchar_t c = wzText[i];
    *out++ = c;
    if (c != L'\'') continue;
    if (!inLiteral) {
      inLiteral = true;
    } else if (wzText[i + 1] == L')' || wzText[i + 1] == L',') {
      inLiteral = false;
    } else {
      *out++ = c;
    }
  }
  *out = 0;
  return m_pwzCheckBuf;
}
