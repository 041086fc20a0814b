// Reading and writing a face database handle in tests: the rows of a query
// (columns joined by "|", NULL as "NULL") and a statement that must run;
// and the paths of a photo list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/base/SQ3BaseDB.h"
#include "face/engine/AnalysisQueue.h"

namespace facetestdb {

inline std::vector<std::string> Rows(face::CSQ3BaseDB& handle, const std::string& sql) {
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

inline void Run(face::CSQ3BaseDB& handle, const std::string& sql) {
  face::CppSQLite3DB* db = handle.AcquireDB();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->execDML(sql.c_str()), 0) << sql;
  handle.ReleaseDB(&db);
}

// The list's photo paths, folder by folder.
inline std::vector<std::string> PathsOf(const face::FR_FolderList& list) {
  std::vector<std::string> paths;
  for (const face::FR_FileFolder& folder : list.Folders())
    for (const face::FR_FilePhoto& photo : folder.photos) paths.push_back(photo.path);
  return paths;
}

}  // namespace facetestdb
