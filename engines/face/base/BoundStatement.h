// One prepared statement of the face database with its values bound: the
// engine never writes a value into a statement's text. Every failure
// (prepare, bind, step) makes Step answer false; reading a NULL column
// gives 0 or the empty text. A statement that runs in a loop is prepared
// once: Reset readies it for the next values. Query, Scalar and Exec run it
// as the connection's execQuery, execScalar and execDML run a text (the
// same result codes and reports), and leave it ready for new values once
// their rows are read.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "face/base/CppSQLite3.h"

namespace face {
inline namespace VX_FACE_NS {

class BoundStatement {
 public:
  BoundStatement(CppSQLite3DB& db, const char* sql)
      : m_db(db), m_prepared(db.compile(&m_statement, sql)), m_code(m_prepared), m_ok(m_code == 0) {}
  ~BoundStatement() { sqlite3_finalize(m_statement); }
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;

  BoundStatement& Text(int index, const std::string& text) {
    if (m_ok) Check(sqlite3_bind_text(m_statement, index, text.c_str(), -1, SQLITE_TRANSIENT));
    return *this;
  }
  // A text that may be absent: null binds NULL.
  BoundStatement& TextOrNull(int index, const char* text) {
    if (m_ok)
      Check(text ? sqlite3_bind_text(m_statement, index, text, -1, SQLITE_TRANSIENT)
                 : sqlite3_bind_null(m_statement, index));
    return *this;
  }
  BoundStatement& Int(int index, int value) {
    if (m_ok) Check(sqlite3_bind_int(m_statement, index, value));
    return *this;
  }
  BoundStatement& Int64(int index, int64_t value) {
    if (m_ok) Check(sqlite3_bind_int64(m_statement, index, value));
    return *this;
  }
  BoundStatement& Double(int index, double value) {
    if (m_ok) Check(sqlite3_bind_double(m_statement, index, value));
    return *this;
  }
  // Back to before the first step, its values cleared and an earlier bind
  // or step failure forgotten (a failed prepare stays).
  BoundStatement& Reset() {
    if (m_statement) {
      sqlite3_reset(m_statement);
      sqlite3_clear_bindings(m_statement);
    }
    m_code = m_prepared;
    m_ok = m_code == 0;
    return *this;
  }
  // The first row into `rows`, a cursor over this statement (its end or its
  // finalize resets the statement); 0 or the result code.
  int Query(CppSQLite3Query& rows) { return Ran(m_ok ? m_db.execQuery(rows, m_statement) : m_code); }
  // The first column of the first row (NULL as 0); `value` untouched on
  // failure, CPPSQLITE_ERROR when there is no row.
  int Scalar(int& value) { return Ran(m_ok ? m_db.execScalar(value, m_statement) : m_code); }
  // Runs a statement that gives no rows; `changes` as execDML gives it.
  int Exec(int* changes = nullptr) { return Ran(m_ok ? m_db.execDML(m_statement, changes) : m_code); }
  // One step; `row` tells whether it gave a row.
  bool Step(bool& row) {
    row = false;
    if (!m_ok) return false;
    const int rc = sqlite3_step(m_statement);
    row = rc == SQLITE_ROW;
    Check(row || rc == SQLITE_DONE ? SQLITE_OK : rc);
    return m_ok;
  }
  // A statement that gives no rows.
  bool Run() {
    bool row = false;
    return Step(row);
  }
  // 0, or the result code of the first failure (prepare, bind or step).
  int Code() const { return m_code; }
  // The rows the last statement of the connection changed.
  int Changes() const { return m_statement ? sqlite3_changes(sqlite3_db_handle(m_statement)) : 0; }

  int Column(int index) { return sqlite3_column_int(m_statement, index); }
  // The first result column named `name`; -1 when there is none.
  int ColumnIndex(const char* name) const {
    const int count = m_statement ? sqlite3_column_count(m_statement) : 0;
    for (int i = 0; i < count; ++i) {
      const char* column = sqlite3_column_name(m_statement, i);
      if (column && std::strcmp(column, name) == 0) return i;
    }
    return -1;
  }
  // The named column of the current row; 0 when it has no such column.
  int Column(const char* name) {
    const int index = ColumnIndex(name);
    return index < 0 ? 0 : Column(index);
  }
  // The text of a column of the current row; empty for NULL.
  std::string ColumnText(int index) {
    const unsigned char* text = sqlite3_column_text(m_statement, index);
    if (!text) return std::string();
    const int bytes = sqlite3_column_bytes(m_statement, index);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
  }
  std::string ColumnText(const char* name) {
    const int index = ColumnIndex(name);
    return index < 0 ? std::string() : ColumnText(index);
  }
  // The same without a copy: valid until the next step; "" for NULL.
  const char* TextColumn(int index) {
    const unsigned char* text = sqlite3_column_text(m_statement, index);
    return text ? reinterpret_cast<const char*>(text) : "";
  }

 private:
  void Check(int rc) {
    if (rc == SQLITE_OK) return;
    m_code = rc;
    m_ok = false;
  }
  // A run's result; a failed run is kept as Step's failures are.
  int Ran(int rc) {
    Check(rc);
    return rc;
  }

  CppSQLite3DB& m_db;
  sqlite3_stmt* m_statement = nullptr;
  int m_prepared;
  int m_code;
  bool m_ok;
};

}  // namespace VX_FACE_NS
}  // namespace face
