// Test helpers: catalogues in temporary folders and a second, plain SQLite
// connection that checks what was stored. Both refuse double-quoted literals.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "TestHarness.h"
#include "tinydb/VxTinyDB.h"

namespace dbtest {

inline std::wstring Wide(const std::string& s) {
  std::wstring out;
  VxUtf8ToWide(s.data(), s.size(), out);
  return out;
}

inline std::string Narrow(const std::wstring& s) {
  std::string out;
  VxWideToUtf8(s.data(), s.size(), out);
  return out;
}

// One cell as text; "NULL" for SQL NULL, blobs as their bytes.
typedef std::vector<std::vector<std::string>> Rows;

class Plain {
 public:
  explicit Plain(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  }
  ~Plain() { sqlite3_close(m_db); }
  Plain(const Plain&) = delete;
  Plain& operator=(const Plain&) = delete;

  sqlite3* db() const { return m_db; }

  int Exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }

  Rows Query(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return {{"ERROR"}};
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
          row.push_back("NULL");
        } else {
          const char* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
          row.push_back(std::string(p ? p : "", sqlite3_column_bytes(stmt, i)));
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
  }

 private:
  sqlite3* m_db = nullptr;
};

// An access object over a fresh photo catalogue in a temporary folder.
struct Catalogue {
  vxtest::TempDir dir;
  std::string path = dir / "Lib.db";
  CVxTinyDB db;

  explicit Catalogue(int kind = VXDB_KIND_PHOTO) : ok(db.CreateDatabase(Wide(path).c_str(), kind) == S_OK) {}
  ~Catalogue() { db.CloseDatabase(); }
  bool ok;
};

}  // namespace dbtest
