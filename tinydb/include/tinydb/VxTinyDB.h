// The database access object: one SQLite connection to one of the system's
// own database files, shared by its owner's threads. What differs between the
// libraries that carry it (the schema of each kind, the names views accept,
// the debug lines' lock label and sink) is the library's registered
// `VxTinyDBCarrier` (VxTinyDBCarrier.h).
//
// Readers and writers pass one gate per object: up to four reads run at once;
// a write first closes the gate to new readers, waits for the readers inside,
// runs alone and opens the gate again. A thread that holds the writer side
// (a write operation, see `CVxWriteOperation`) may read and write through the
// same object without waiting for itself.
//
// Values are bound parameters: the forms that take `VxSqlArgs` bind them to
// the statement's "?" markers in order. The forms without values run fixed
// SQL text of the code's own; they must never be given text built from
// outside input.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/VxResult.h"
#include "tinydb/VxProcessHold.h"
#include "tinydb/VxRWGate.h"
#include "tinydb/VxSqlValue.h"

struct sqlite3;
struct sqlite3_stmt;

#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#endif
// What `EndTransaction` answers when no transaction is open because the
// owner ended the last one itself (a rollback, or an end of its own) and
// began none since: nothing was lost.
#define VXDB_E_NO_TRANSACTION ((HRESULT)0x8004D00E)

// The catalogue's database kinds of `CreateDatabase` (its carrier's schema
// steps; another carrier's kinds are its own).
enum {
  VXDB_KIND_PHOTO = 0,
  VXDB_KIND_THUMBNAIL = 1,
  VXDB_KIND_THUMBNAIL_METADATA = 2,
};

// Capacity, in wide characters, of the path buffer of `GetDBPath`.
#define VXDB_PATH_CHARS 1024

// One column of a row read by `ReadBlobCommand`.
struct columnData {
  int16_t vt;               // 1 integer, 3 text, 4 blob
  char szColumnName[32];    // cut to 31 bytes
  union {
    int32_t nValue;         // vt 1
    char* pszText;          // vt 3: heap copy with its terminator
    int64_t nBlobSize;      // vt 4
  };
  unsigned char* pBlobData; // vt 4: heap copy of the bytes (null when empty)
};

struct rowData {
  int32_t nColumnCount;
  columnData* pColumns;
};

// Row callback of the text-only reads: UTF-8 values (null for SQL NULL) and
// the result column names. Every row is delivered in SQLite's order.
typedef void (*SQLCallback)(void* pContext, int nColumns, char** ppValues, char** ppNames);

// One cell of a row read by the bound forms. `text` holds `bytes` bytes of
// the value's text (blobs: their bytes) followed by a NUL; null for SQL NULL.
struct VxSqlCell {
  const char* name;
  int type;           // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5
  const char* text;
  int bytes;
};
typedef void (*VxRowReader)(void* pContext, int nColumns, const VxSqlCell* pCells);

class IVxTinyView;
class IVxTinyViewEx;

class IVxTinyDB {
 public:
  virtual HRESULT OpenDatabase(const wchar_t* wzPath) = 0;
  virtual HRESULT CreateDatabase(const wchar_t* wzPath, int32_t nKind) = 0;
  virtual HRESULT CloseDatabase() = 0;
  virtual HRESULT QuickCheck() = 0;
  virtual HRESULT GetDBPath(wchar_t* wzBuffer) = 0;
  virtual HRESULT BeginTransaction() = 0;
  virtual HRESULT EndTransaction() = 0;
  virtual HRESULT ReadSQLCommand(const char* szSQL, SQLCallback pCallback, void* pContext) = 0;
  virtual HRESULT ReadSQLCommand(const wchar_t* wzSQL, SQLCallback pCallback, void* pContext) = 0;
  // Several statements separated by ";" run in order up to the first failure,
  // whose code is returned; the statements before it stay done.
  virtual HRESULT WriteSQLCommand(const char* szSQL) = 0;
  virtual HRESULT WriteSQLCommand(const wchar_t* wzSQL) = 0;
  // Binds the bytes to the parameter "@pa1" (null bytes: NULL).
  virtual HRESULT WriteBlobCommand(const wchar_t* wzSQL, const void* pData, int32_t nSize) = 0;
  // Reads at most `*pnRows` rows into a new array stored in `*ppRows` and sets
  // `*pnRows` to the rows read; free with `CDBTaskCore::freeRowData`.
  virtual HRESULT ReadBlobCommand(const wchar_t* wzSQL, rowData** ppRows, int32_t* pnRows) = 0;
  virtual IVxTinyView* QueryIVxTinyView() = 0;
  virtual IVxTinyViewEx* QueryIVxTinyViewEx() = 0;
  virtual void Release() = 0;

  // Bound forms: one statement, its "?" markers bound to `args` in order.
  // Reads deliver every row to `pReader` (which may be null).
  virtual HRESULT ReadSQLCommand(const char* szSQL, const VxSqlArgs& args, VxRowReader pReader,
                                 void* pContext) = 0;
  virtual HRESULT ReadSQLCommand(const wchar_t* wzSQL, const VxSqlArgs& args, VxRowReader pReader,
                                 void* pContext) = 0;
  // `pnChanges`, when given, receives the number of rows the statement changed.
  virtual HRESULT WriteSQLCommand(const char* szSQL, const VxSqlArgs& args,
                                  int64_t* pnChanges = nullptr) = 0;
  virtual HRESULT WriteSQLCommand(const wchar_t* wzSQL, const VxSqlArgs& args,
                                  int64_t* pnChanges = nullptr) = 0;

  // A write operation: the writer side of the gate, held by the calling thread
  // from `BeginWriteOperation` to its `EndWriteOperation`, around a savepoint
  // that the end releases (`bApply`) or rolls back. Operations nest. An
  // operation in which a write failed is never applied in part: its end rolls
  // it back and answers the failure, and so does the end of every operation
  // around it, unless the operation is a unit of its own (`bOwnFailure`),
  // whose caller answers its failure and lets the outer one go on.
  virtual HRESULT BeginWriteOperation() = 0;
  virtual HRESULT EndWriteOperation(bool bApply, bool bOwnFailure = false) = 0;

  // `EndTransaction` for an owner whose answer reaches nobody (a commit
  // queued without a caller waiting): when the commit fails and its writes
  // are gone, the failure is kept for the next `EndTransaction` to answer.
  virtual HRESULT EndTransactionUnheard() = 0;

 protected:
  ~IVxTinyDB() = default;
};

// Holds a write operation for one scope; without `Apply` it is rolled back.
class CVxWriteOperation {
 public:
  // `bOwnFailure`: a unit of its own inside another operation (see
  // IVxTinyDB::EndWriteOperation).
  explicit CVxWriteOperation(IVxTinyDB* pDB, bool bOwnFailure = false);
  ~CVxWriteOperation();
  CVxWriteOperation(const CVxWriteOperation&) = delete;
  CVxWriteOperation& operator=(const CVxWriteOperation&) = delete;

  // The result of starting the operation; nothing is held after a failure.
  HRESULT status() const { return m_hrBegin; }
  // Keeps what the operation did; the result of releasing the savepoint.
  HRESULT Apply();

 private:
  IVxTinyDB* m_pDB;
  HRESULT m_hrBegin;
  bool m_bOpen;
  bool m_bOwnFailure;
};

class CVxTinyDB : public IVxTinyDB {
 public:
  CVxTinyDB();
  virtual ~CVxTinyDB();
  CVxTinyDB(const CVxTinyDB&) = delete;
  CVxTinyDB& operator=(const CVxTinyDB&) = delete;

  HRESULT OpenDatabase(const wchar_t* wzPath) override;
  HRESULT CreateDatabase(const wchar_t* wzPath, int32_t nKind) override;
  HRESULT CloseDatabase() override;
  HRESULT QuickCheck() override;
  HRESULT GetDBPath(wchar_t* wzBuffer) override;
  HRESULT BeginTransaction() override;
  HRESULT EndTransaction() override;
  HRESULT ReadSQLCommand(const char* szSQL, SQLCallback pCallback, void* pContext) override;
  HRESULT ReadSQLCommand(const wchar_t* wzSQL, SQLCallback pCallback, void* pContext) override;
  HRESULT WriteSQLCommand(const char* szSQL) override;
  HRESULT WriteSQLCommand(const wchar_t* wzSQL) override;
  HRESULT WriteBlobCommand(const wchar_t* wzSQL, const void* pData, int32_t nSize) override;
  HRESULT ReadBlobCommand(const wchar_t* wzSQL, rowData** ppRows, int32_t* pnRows) override;
  IVxTinyView* QueryIVxTinyView() override;
  IVxTinyViewEx* QueryIVxTinyViewEx() override;
  void Release() override;

  HRESULT ReadSQLCommand(const char* szSQL, const VxSqlArgs& args, VxRowReader pReader,
                         void* pContext) override;
  HRESULT ReadSQLCommand(const wchar_t* wzSQL, const VxSqlArgs& args, VxRowReader pReader,
                         void* pContext) override;
  HRESULT WriteSQLCommand(const char* szSQL, const VxSqlArgs& args,
                          int64_t* pnChanges = nullptr) override;
  HRESULT WriteSQLCommand(const wchar_t* wzSQL, const VxSqlArgs& args,
                          int64_t* pnChanges = nullptr) override;
  HRESULT BeginWriteOperation() override;
  HRESULT EndWriteOperation(bool bApply, bool bOwnFailure = false) override;
  HRESULT EndTransactionUnheard() override;

  // The gate's steps, public for the owner's own sequences.
  void WriteWait() { m_gate.WriteWait(); }
  void WriteSignal() { m_gate.WriteSignal(); }
  void ReadWait() { m_gate.ReadWait(); }
  void ReadSignal() { m_gate.ReadSignal(); }

  // Single quotes inside quoted literals doubled, into the object's buffer
  // (valid until the next call of the same form; one thread at a time).
  const char* CheckString(const char* szText);
  const wchar_t* CheckString(const wchar_t* wzText);

  static void check_callback(void* pContext, int nColumns, char** ppValues, char** ppNames);

 protected:
  class StatementLines;
  // Statements prepared once and reused, keyed by their text; a statement in
  // use is taken out so that concurrent readers never share one. When more
  // texts come than are kept, the one unused longest goes, so statements
  // made once (a list of ids written out) never crowd out those that run
  // all the time.
  sqlite3_stmt* TakeStatement(const std::string& sql, HRESULT& hr);
  void GiveBackStatement(const std::string& sql, sqlite3_stmt* pStmt);
  void FinalizeStatements();
  HRESULT RunBound(const std::string& sql, const VxSqlArgs& args, VxRowReader pReader,
                   void* pContext, int64_t* pnChanges, StatementLines* pLines = nullptr);
  HRESULT Exec(const char* szSQL, SQLCallback pCallback, void* pContext, StatementLines* pLines = nullptr);
  HRESULT TransactionStep(const char* szSQL, const char* szErrorLine);
  // Opens the file at `wzPath`; `bCreate` makes a missing one. With
  // `bNoFollow` a symbolic link at the name is not followed: the open fails
  // (platform/NoFollowPath.h).
  HRESULT Open(const wchar_t* wzPath, bool bCreate, bool bNoFollow = false);
  // The bytes of the file as SQLite has it inside the open transaction (its
  // pages times their size); -1 when that cannot be read.
  int64_t WrittenBytes();
  // The file the connection opened, as it is now: null when it is still on
  // disk under a name (`nBytes` its length, -1 when not known), otherwise
  // why not. Held files are looked at through the hold's descriptor (one
  // fstat), others by the path (one stat).
  const char* LookAtFile(int64_t& nBytes);
  // Whether the file is still on disk and at least `nAtLeast` bytes long
  // (-1: any length); a file gone, replaced or cut under the connection
  // marks the object lost (logged).
  bool FileStillHeld(int64_t nAtLeast);
  // Notes SQLite's damage codes (a corrupt file, not a database) in a
  // statement's result code, for the next commit to answer.
  void NoteDamage(int rc);
  // The answer of a write while the object is lost.
  HRESULT RefuseLostWrite();
  HRESULT Commit(bool bKeepFailure);
  // After a statement that answered `hr`: when it ended the owner's
  // transaction, either by the owner's own text (a rollback) or because
  // SQLite rolled the transaction back when the statement failed. In the
  // second case the writes since the last commit are gone: the loss is kept
  // for the next commit to answer, fails every write operation open, and a
  // new transaction (with a savepoint for each open operation) is opened at
  // once, so that later writes are not committed one statement at a time.
  void NoteTransaction(HRESULT hr);
  // Counts a failed write (`hr` not S_OK) for the open write operations;
  // gives `hr` back.
  HRESULT NoteWrite(HRESULT hr);
  bool IsOpen() const { return m_pSqliteDB != nullptr; }

  sqlite3* m_pSqliteDB;
  wchar_t m_wzDBFile[VXDB_PATH_CHARS];
  char m_szDBName[1024];
  int32_t m_nCheckBufLen;
  int32_t m_nWCheckBufLen;
  char* m_pszCheckBuf;
  wchar_t* m_pwzCheckBuf;
  int32_t m_nReaderCount;
  VxRWGate m_gate;
  std::mutex m_stmtLock;
  // Kept statements, the most recently used first, and where each text's are.
  typedef std::list<std::pair<std::string, sqlite3_stmt*>> StatementList;
  StatementList m_stmtOrder;
  std::multimap<std::string, StatementList::iterator> m_stmtCache;
  // This process's hold on the open file (VxProcessHold.h); empty when the
  // carrier asks for none or none could be taken.
  VxHoldKey m_holdKey;
  // The process that opened the connection: in another (a child forked
  // from it) the connection is the opener's, and is never closed or used.
  pid_t m_nOpener = 0;
  // The file the connection opened (the hold's identity, or the path's at
  // the open), when known; once the path no longer names it whole, the
  // object is lost: every write and commit answers failure until it closes.
  // Damage SQLite reported since the last commit fails the next one.
  bool m_bFileKnown = false;
  dev_t m_fileDevice = 0;
  ino_t m_fileInode = 0;
  std::atomic<bool> m_bFileLost{false};
  std::atomic<bool> m_bDamaged{false};
  // The file's length when the owner's transaction began (-1: not known).
  int64_t m_nRestBytes = -1;
  // Writes that failed, and the count at the start of each open write
  // operation, innermost last; both changed only under the writer side.
  uint64_t m_nWriteFailures = 0;
  struct OperationMark {
    uint64_t nFailures;
    uint64_t nLosses;
  };
  std::vector<OperationMark> m_operationMarks;
  // The transaction the owner opened with `BeginTransaction` and has not
  // ended; transactions SQLite ended by themselves, and the code of the
  // first such loss not yet answered by a commit (S_OK: none).
  std::atomic<bool> m_bLongTransaction{false};
  std::atomic<uint64_t> m_nLosses{0};
  std::atomic<HRESULT> m_hrLost{S_OK};
};

// A new closed access object; null when memory is short or the library
// registered no carrier.
IVxTinyDB* QueryIVxTinyDB();
// Runs every statement through WriteSQLCommand, in order, even after a
// failure; the first failure is the result.
HRESULT VxWriteEach(IVxTinyDB& db, const char* const* statements, size_t count);
template <size_t N>
HRESULT VxWriteEach(IVxTinyDB& db, const char* const (&statements)[N]) {
  return VxWriteEach(db, statements, N);
}
// SQLite result code to the system's result code.
HRESULT TransDBErrorCode(int32_t nCode);
// UTF-8 of the wide text, as given; empty for null, empty or invalid text.
std::string GetMacUtf8String(const wchar_t* wzText);
// A new version-4 UUID: 36 upper-case hexadecimal digits and hyphens.
std::wstring getNewGUID();
// The text with every single quote doubled.
std::wstring checkQuote(const std::wstring& text);
