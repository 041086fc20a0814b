// The handle of one database file of the face engine: the file's folder and
// path, one connection and the lock that lets one thread at a time use it.
// A subclass owns the file's schema. InitDB opens the file and has the
// subclass create its tables when the file has none; afterwards every user,
// on any thread, takes the connection with AcquireDB, runs its statements
// and gives it back with ReleaseDB on every path; HeldDB does both for a
// scope.
//
// The lock is not recursive: a thread holding the connection must not call
// AcquireDB on the same handle again (it would wait for itself); code that
// needs the database inside a held section is passed the connection.
#pragma once

#include <exception>

#include <string>

#include "engutil/threads/PThreadTool.h"
#include "face/base/CppSQLite3.h"

namespace face {
inline namespace VX_FACE_NS {

// The connection settings both database files run with: no waiting for the
// disk, temporary tables in memory.
inline constexpr char kPragmaSynchronousOff[] = "PRAGMA synchronous = 0";
inline constexpr char kPragmaTempStoreMemory[] = "PRAGMA temp_store = 2";

// Runs `count` statements between "BEGIN TRANSACTION" and "END
// TRANSACTION", each checked: the first failure stops the sequence and
// rolls the transaction back (when it was begun). True when all succeeded.
bool RunCheckedTransaction(CppSQLite3DB& db, const char* const* statements, size_t count);
// The same, every statement run whatever the others gave.
void RunUncheckedTransaction(CppSQLite3DB& db, const char* const* statements, size_t count);

template <size_t N>
bool RunCheckedTransaction(CppSQLite3DB& db, const char* const (&statements)[N]) {
  return RunCheckedTransaction(db, statements, N);
}
template <size_t N>
void RunUncheckedTransaction(CppSQLite3DB& db, const char* const (&statements)[N]) {
  RunUncheckedTransaction(db, statements, N);
}

class CSQ3BaseDB {
 public:
  CSQ3BaseDB();
  virtual ~CSQ3BaseDB();
  CSQ3BaseDB(const CSQ3BaseDB&) = delete;
  CSQ3BaseDB& operator=(const CSQ3BaseDB&) = delete;

  // True when the check could be made; `isEmpty` then tells whether the file
  // still lacks the subclass's schema.
  virtual bool IsEmptyDB(bool& isEmpty) = 0;
  // Creates the subclass's tables in one transaction.
  virtual bool CreateDB() = 0;
  virtual void DropDB() = 0;
  // Deletes every row of the subclass's tables in one transaction.
  virtual bool DeleteDB() = 0;

  // Opens the path and creates the schema of an empty file; true when the
  // handle is ready (at once when it already was). The subclass's checks
  // run without the lock held and take the connection themselves. Called by
  // the owner while it sets itself up, before other threads use the handle.
  bool InitDB();
  // The connection, locked for the caller; null, and nothing locked, while
  // the handle is not ready.
  CppSQLite3DB* AcquireDB();
  // Unlocks when `*db` holds this handle's connection, and sets it to null.
  void ReleaseDB(CppSQLite3DB** db);

  // The path of `fileName` in `folder`: a "/" between them unless the folder
  // ends in "/" or "\" (an empty folder gives a path under the root).
  static std::string PathInFolder(const char* folder, const char* fileName);

  bool IsReady() const { return m_bReady; }
  const char* DBFolder() const { return m_szDBFolder; }
  const char* DBPath() const { return m_szDBPath; }

 protected:
  // Sets the folder and the path of the file `fileName` in it (a "/" between
  // them unless the folder ends in "/" or "\"). False, nothing changed, when
  // either would not fit its field (1023 characters).
  bool SetDBLocation(const char* folder, const char* fileName);

  CppSQLite3DB m_db;
  engutil::PCritSec m_lock;
  bool m_bReady;
  char m_szDBFolder[1024];
  char m_szDBPath[1024];
};

// Holds a handle's connection for a scope and gives it back on every path
// out, an exception's too. Empty (false) while the handle is not ready or
// is null. Statements and cursors on the connection are declared after the
// guard, so they are gone before it gives the connection back.
class HeldDB {
 public:
  explicit HeldDB(CSQ3BaseDB& handle) : m_handle(&handle), m_db(handle.AcquireDB()) {}
  explicit HeldDB(CSQ3BaseDB* handle) : m_handle(handle), m_db(handle ? handle->AcquireDB() : nullptr) {}
  // Left by an exception (a failed allocation), a transaction the holder
  // began and did not end is rolled back: left open, it would turn every
  // later holder's BEGIN into a failure.
  ~HeldDB() {
    if (m_db && std::uncaught_exceptions() > m_nUnwinding && m_db->inTransaction()) m_db->execDML("ROLLBACK");
    Release();
  }
  HeldDB(const HeldDB&) = delete;
  HeldDB& operator=(const HeldDB&) = delete;

  explicit operator bool() const { return m_db != nullptr; }
  CppSQLite3DB* get() const { return m_db; }
  CppSQLite3DB* operator->() const { return m_db; }
  CppSQLite3DB& operator*() const { return *m_db; }
  // Gives the connection back before the scope ends (nothing when empty).
  void Release() {
    if (m_db) m_handle->ReleaseDB(&m_db);
  }

 private:
  CSQ3BaseDB* m_handle;
  CppSQLite3DB* m_db;
  int m_nUnwinding = std::uncaught_exceptions();
};

}  // namespace VX_FACE_NS
}  // namespace face
