/*
 * Turns one row's (column, value) pairs into an INSERT, either as finished text with the values
 * quoted in place or as a numbered-parameter template that is compiled, bound and stepped; both
 * walk the pairs in the same order, so each value lands under its own column.
 */
#include "face/engine/InsertCommand.h"

#include <string>

#include "face/engine/CFaceRecog.h"

namespace face {
inline namespace VX_FACE_NS {

namespace insertcmd {

std::string Names(const ColumnValues& pairs) {
  std::string names;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) names += ",";
    names += pairs[i].first;
  }
  return names;
}

}  // namespace insertcmd

std::string InsertCommandText(const std::string& table, const ColumnValues& pairs) {
  if (pairs.empty()) return std::string();
  std::string values;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (i) values += ",";
    // %Q adds the outer quotes and doubles inner ones: O'Hara becomes 'O''Hara'. The buffer is
    // SQLite's own, so it goes back through sqlite3_free, which accepts null.
    char* quoted = sqlite3_mprintf("%Q", pairs[i].second.c_str());
    values += quoted ? quoted : "NULL";
    sqlite3_free(quoted);
  }
  return "INSERT INTO " + table + " (" + insertcmd::Names(pairs) + ") VALUES (" + values + ")";
}

std::string InsertCommandTemplate(const std::string& table, const ColumnValues& pairs) {
  if (pairs.empty()) return std::string();
  std::string values;
  // SQLite numbers parameters from 1: two pairs give "?1,?2", matching the i + 1 used when
  // binding.
  for (size_t i = 0; i < pairs.size(); ++i) values += (i ? ",?" : "?") + std::to_string(i + 1);
  return "INSERT INTO " + table + " (" + insertcmd::Names(pairs) + ") VALUES (" + values + ")";
}

int RunInsertCommand(CppSQLite3DB& db, const std::string& table, const ColumnValues& pairs) {
  if (pairs.empty()) return 0;
  sqlite3_stmt* statement = nullptr;
  const int prepared = db.compile(&statement, InsertCommandTemplate(table, pairs).c_str());
  if (prepared != 0) return prepared;
  int result = SQLITE_OK;
  for (size_t i = 0; i < pairs.size() && result == SQLITE_OK; ++i)
    result = sqlite3_bind_text(statement, static_cast<int>(i + 1), pairs[i].second.c_str(),
                               static_cast<int>(pairs[i].second.size()), SQLITE_TRANSIENT);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    // An INSERT yields no rows, so SQLITE_DONE is its success and becomes 0 for the caller.
    if (result == SQLITE_DONE) result = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  return result;
}

std::string CFaceRecog::PackageAsInsertCommand(const std::string& table, const ColumnValues& pairs) {
  return InsertCommandText(table, pairs);
}

}  // namespace VX_FACE_NS
}  // namespace face
