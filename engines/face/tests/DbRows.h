// Statements the face tests run on an engine's open database: a change
// that must succeed, and the rows of a query, each row's columns joined
// by "|" (NULL as "NULL").
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/base/SQ3BaseDB.h"

namespace facedbrows {

inline void RunSql(face::CSQ3BaseDB& handle, const std::string& sql) {
  face::CppSQLite3DB* db = handle.AcquireDB();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->execDML(sql.c_str()), 0) << sql;
  handle.ReleaseDB(&db);
}

inline std::vector<std::string> RowsOf(face::CSQ3BaseDB& handle, const std::string& sql) {
  std::vector<std::string> rows;
  face::CppSQLite3DB* db = handle.AcquireDB();
  EXPECT_NE(db, nullptr);
  if (!db) return rows;
  face::CppSQLite3Query query;
  EXPECT_EQ(db->execQuery(query, sql.c_str()), 0) << sql;
  for (; !query.eof(); query.nextRow()) {
    std::string row;
    for (int i = 0; i < query.numFields(); ++i) row += (i ? "|" : "") + std::string(query.getStringField(i, "NULL"));
    rows.push_back(row);
  }
  query.finalize();
  handle.ReleaseDB(&db);
  return rows;
}

}  // namespace facedbrows
