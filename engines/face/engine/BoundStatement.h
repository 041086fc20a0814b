// One prepared statement of the face database with its values bound.
#pragma once

#include <sqlite3.h>

#include <string>

#include "face/base/CppSQLite3.h"

namespace face {
inline namespace VX_FACE_NS {

// Every failure (prepare, bind, step) makes Step and Run answer false.
class BoundStatement {
 public:
  BoundStatement(CppSQLite3DB& db, const char* sql) : m_ok(db.compile(&m_statement, sql) == 0) {}
  ~BoundStatement() { sqlite3_finalize(m_statement); }
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;

  BoundStatement& Text(int index, const std::string& text) {
    if (m_ok) m_ok = sqlite3_bind_text(m_statement, index, text.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  // A text that may be absent: null binds NULL.
  BoundStatement& TextOrNull(int index, const char* text) {
    if (m_ok)
      m_ok = (text ? sqlite3_bind_text(m_statement, index, text, -1, SQLITE_TRANSIENT)
                   : sqlite3_bind_null(m_statement, index)) == SQLITE_OK;
    return *this;
  }
  BoundStatement& Int(int index, int value) {
    if (m_ok) m_ok = sqlite3_bind_int(m_statement, index, value) == SQLITE_OK;
    return *this;
  }
  // One step; `row` tells whether it gave a row.
  bool Step(bool& row) {
    row = false;
    if (!m_ok) return false;
    const int rc = sqlite3_step(m_statement);
    row = rc == SQLITE_ROW;
    m_ok = row || rc == SQLITE_DONE;
    return m_ok;
  }
  // A statement that gives no rows.
  bool Run() {
    bool row = false;
    return Step(row);
  }
  int Column(int index) { return sqlite3_column_int(m_statement, index); }
  const char* TextColumn(int index) {
    const unsigned char* text = sqlite3_column_text(m_statement, index);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

 private:
  sqlite3_stmt* m_statement = nullptr;
  bool m_ok;
};

}  // namespace VX_FACE_NS
}  // namespace face
