// Statements the face tests run on an engine's open database: a change
// that must succeed, the rows of a query, each row's columns joined by "|"
// (NULL as "NULL"), and a fresh database in a folder filled by the test;
// the paths of a photo list.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "FakeFaceEmbed.h"
#include "face/engine/CFaceRecog.h"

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

// The list's photo paths, folder by folder.
inline std::vector<std::string> PathsOf(const face::FR_FolderList& list) {
  std::vector<std::string> paths;
  for (const face::FR_FileFolder& folder : list.Folders())
    for (const face::FR_FilePhoto& photo : folder.photos) paths.push_back(photo.path);
  return paths;
}

// Opens the engine's database in `folder` (the fake tag writer's regions
// forgotten first) and runs `statements` on it.
inline void OpenFilled(face::CFaceRecog& recog, const std::string& folder,
                       std::initializer_list<const char*> statements) {
  fakeembed::Reset();
  ASSERT_EQ(recog.InitDataBase(folder.c_str()), S_OK);
  for (const char* sql : statements) RunSql(recog, sql);
}

}  // namespace facedbrows
