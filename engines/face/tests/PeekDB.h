// A second connection on a database file, for the tests to make files and
// to look at what the engine wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/base/CppSQLite3.h"

namespace peekdb {

using face::CppSQLite3DB;
using face::CppSQLite3Query;

// A second connection on a file, for looking at what the engine wrote.
class Peek {
 public:
  explicit Peek(const std::string& path) { EXPECT_EQ(db_.open(path.c_str()), 0) << path; }
  ~Peek() { db_.close(); }

  int Count(const std::string& sql) {
    int value = -1;
    EXPECT_EQ(db_.execScalar(value, sql.c_str()), 0) << sql;
    return value;
  }
  // The first column of every row, as text ("NULL" for null).
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> values;
    CppSQLite3Query query;
    EXPECT_EQ(db_.execQuery(query, sql.c_str()), 0) << sql;
    for (; !query.eof(); query.nextRow()) {
      const char* value = query.fieldValue(0);
      values.push_back(value ? value : "NULL");
    }
    return values;
  }
  void Run(const std::string& sql) { EXPECT_EQ(db_.execDML(sql.c_str()), 0) << sql; }

  // name|type|default of each column in creation order.
  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> columns;
    CppSQLite3Query query;
    EXPECT_EQ(db_.execQuery(query, ("PRAGMA table_info(" + table + ")").c_str()), 0);
    for (; !query.eof(); query.nextRow()) {
      const char* dflt = query.fieldValue("dflt_value");
      columns.push_back(std::string(query.getStringField("name")) + "|" + query.getStringField("type") + "|" +
                        (dflt ? dflt : ""));
    }
    return columns;
  }

 private:
  CppSQLite3DB db_;
};

}  // namespace peekdb
