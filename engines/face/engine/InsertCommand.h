// One copied row as an insert: the (column, value text) pairs of a row in
// the order they were read, the statement text they make, and its run with
// every value bound as text (the column types convert numbers back).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "face/base/CppSQLite3.h"

namespace face {
inline namespace VX_FACE_NS {

using ColumnValues = std::vector<std::pair<std::string, std::string>>;

// One table row to insert: the table, its pairs, and the row's id in the
// database it was read from.
struct InsertRow {
  int32_t nOldID = 0;
  std::string table;
  ColumnValues pairs;
};

// One identifier translation of a merge: the record's id in the other
// database and the id its copy received here.
struct ID_Map {
  int32_t nOldID = 0;
  int32_t nNewID = 0;
};

// "INSERT INTO table (a,b) VALUES ('1','x')", each value quoted as an SQL
// string; empty for no pairs.
std::string InsertCommandText(const std::string& table, const ColumnValues& pairs);
// The same statement with ?1, ?2, ... in place of the values.
std::string InsertCommandTemplate(const std::string& table, const ColumnValues& pairs);
// Runs the insert on `db` with every value bound as text: 0 when done, else
// the SQLite result; an empty pair list runs nothing and answers 0.
int RunInsertCommand(CppSQLite3DB& db, const std::string& table, const ColumnValues& pairs);

}  // namespace VX_FACE_NS
}  // namespace face
