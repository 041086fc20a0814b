#include "face/base/SQ3BaseDB.h"

#include <cstring>
#include <string>

namespace face {
inline namespace VX_FACE_NS {

bool RunCheckedTransaction(CppSQLite3DB& db, const char* const* statements, size_t count) {
  if (db.execDML("BEGIN TRANSACTION") != 0) return false;
  for (size_t i = 0; i < count; ++i) {
    if (db.execDML(statements[i]) != 0) {
      db.execDML("ROLLBACK");
      return false;
    }
  }
  if (db.execDML("END TRANSACTION") != 0) {
    db.execDML("ROLLBACK");
    return false;
  }
  return true;
}

void RunUncheckedTransaction(CppSQLite3DB& db, const char* const* statements, size_t count) {
  db.execDML("BEGIN TRANSACTION");
  for (size_t i = 0; i < count; ++i) db.execDML(statements[i]);
  db.execDML("END TRANSACTION");
}

CSQ3BaseDB::CSQ3BaseDB() : m_bReady(false), m_szDBFolder(), m_szDBPath() {}

CSQ3BaseDB::~CSQ3BaseDB() {
  if (m_bReady) m_db.close();
}

std::string CSQ3BaseDB::PathInFolder(const char* folder, const char* fileName) {
  std::string path = folder;
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path += fileName;
}

bool CSQ3BaseDB::SetDBLocation(const char* folder, const char* fileName) {
  // A null folder or name would be read through; the location stays unset.
  if (!folder || !fileName) return false;
  const std::string path = PathInFolder(folder, fileName);
  const size_t folderLength = strlen(folder);
  if (folderLength >= sizeof m_szDBFolder || path.size() >= sizeof m_szDBPath) return false;
  memcpy(m_szDBFolder, folder, folderLength + 1);
  memcpy(m_szDBPath, path.c_str(), path.size() + 1);
  return true;
}

bool CSQ3BaseDB::InitDB() {
  if (m_bReady) return true;
  // The store's own file at its name, never one a link there reaches: a link
  // planted at the name would have the engine write its database wherever
  // the link points.
  if (m_db.open(m_szDBPath, false) != SQLITE_OK) return false;
  m_bReady = true;
  bool isEmpty = false;
  if (!IsEmptyDB(isEmpty) || (isEmpty && !CreateDB())) {
    m_db.close();
    m_bReady = false;
    return false;
  }
  return true;
}

CppSQLite3DB* CSQ3BaseDB::AcquireDB() {
  if (!m_bReady) return nullptr;
  m_lock.Lock();
  return &m_db;
}

void CSQ3BaseDB::ReleaseDB(CppSQLite3DB** db) {
  // A caller's missing variable is not written through; nothing of this
  // handle's can be held in it.
  if (!db) return;
  if (*db == &m_db) m_lock.Unlock();
  *db = nullptr;
}

}  // namespace VX_FACE_NS
}  // namespace face
