// The bound statement run as the connection runs a text: one preparation
// reused with new values, the borrowed cursor, the scalar and the
// statement without rows with the text forms' result codes and reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogLines.h"
#include "face/base/BoundStatement.h"
#include "face/base/CppSQLite3.h"

namespace boundstatementtest {

using face::BoundStatement;
using face::CppSQLite3DB;
using face::CppSQLite3Query;

// An in-memory database holding t(x, name) with the rows 1 "one", 2 "two",
// 3 "three".
void OpenNumbers(CppSQLite3DB& db) {
  ASSERT_EQ(db.open(":memory:"), 0);
  ASSERT_EQ(db.execDML("create table t(x integer, name text);"
                       "insert into t values(1, 'one'), (2, 'two'), (3, 'three')"),
            0);
}

TEST(FaceBoundStatement, OnePreparationServesEveryValue) {
  CppSQLite3DB db;
  OpenNumbers(db);
  BoundStatement query(db, "select name from t where x>=?1 order by x");
  {
    // Rows read only halfway: the next Reset still rebinds.
    CppSQLite3Query rows;
    ASSERT_EQ(query.Int(1, 1).Query(rows), 0);
    EXPECT_STREQ(rows.getStringField(0), "one");
  }
  struct Case {
    int from;
    std::vector<std::string> names;
  } cases[] = {{2, {"two", "three"}}, {9, {}}, {1, {"one", "two", "three"}}, {3, {"three"}}};
  for (const Case& c : cases) {
    CppSQLite3Query rows;
    ASSERT_EQ(query.Reset().Int(1, c.from).Query(rows), 0) << c.from;
    std::vector<std::string> names;
    for (; !rows.eof(); rows.nextRow()) names.push_back(rows.getStringField(0));
    EXPECT_EQ(names, c.names) << c.from;
  }

  // A scalar with no row leaves the value and answers as execScalar does;
  // after a Reset the statement serves again.
  BoundStatement scalar(db, "select name is not null from t where x=?1");
  LogLines log;
  int value = 7;
  EXPECT_EQ(scalar.Int(1, 9).Scalar(value), face::CPPSQLITE_ERROR);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(db.execScalar(value, "select 1 from t where x=9"), face::CPPSQLITE_ERROR);
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0], log.lines[2]);
  EXPECT_EQ(scalar.Int(1, 2).Scalar(value), face::CPPSQLITE_ERROR) << "a failure holds until Reset";
  EXPECT_EQ(scalar.Reset().Int(1, 2).Scalar(value), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(scalar.Reset().Int(1, 3).Scalar(value), 0);
  EXPECT_EQ(value, 1);
}

TEST(FaceBoundStatement, ExecGivesTheChangesAndTheTextFormsCodes) {
  CppSQLite3DB db;
  OpenNumbers(db);
  BoundStatement update(db, "update t set name=?1 where x>=?2");
  int changes = -1;
  ASSERT_EQ(update.Text(1, "many").Int(2, 2).Exec(&changes), 0);
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(update.Reset().Text(1, "all").Int(2, 0).Exec(&changes), 0);
  EXPECT_EQ(changes, 3);

  ASSERT_EQ(db.execDML("create trigger refuse before update on t when new.x=99 begin select raise(abort, 'refused'); "
                       "end"),
            0);
  LogLines log;
  BoundStatement move(db, "update t set x=?1 where x=?2");
  const int bound = move.Int(1, 99).Int(2, 1).Exec();
  const int text = db.execDML("update t set x=99 where x=1");
  EXPECT_EQ(bound, SQLITE_CONSTRAINT);
  EXPECT_EQ(bound, text);
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[0], log.lines[2]);
  EXPECT_NE(log.lines[0].find("refused"), std::string::npos) << log.lines[0];
  // The failed run rolled back; the statement runs again after a Reset.
  ASSERT_EQ(move.Reset().Int(1, 5).Int(2, 1).Exec(&changes), 0);
  EXPECT_EQ(changes, 1);
}

// A cursor over a borrowed statement whose later step fails ends its rows
// but leaves the statement to its owner, which runs it again.
TEST(FaceBoundStatement, AFailedStepOfABorrowedCursorKeepsTheStatement) {
  CppSQLite3DB db;
  OpenNumbers(db);
  BoundStatement query(db, "select case when x=?1 then json('not json') else x end from t");
  for (int round = 0; round < 2; ++round) {
    LogLines log;
    CppSQLite3Query rows;
    ASSERT_EQ(query.Reset().Int(1, 2).Query(rows), 0);
    std::vector<int> xs;
    for (; !rows.eof(); rows.nextRow()) xs.push_back(rows.getIntField(0));
    EXPECT_EQ(xs, std::vector<int>{1});
    rows.finalize();
    // The same reports as a cursor of the text form gives.
    const std::vector<std::string> bound = log.lines;
    log.lines.clear();
    ASSERT_EQ(db.execQuery(rows, "select case when x=2 then json('not json') else x end from t"), 0);
    for (; !rows.eof(); rows.nextRow()) {
    }
    EXPECT_EQ(log.lines, bound);
    EXPECT_FALSE(bound.empty());
  }
  CppSQLite3Query rows;
  ASSERT_EQ(query.Reset().Int(1, 9).Query(rows), 0);
  std::vector<int> xs;
  for (; !rows.eof(); rows.nextRow()) xs.push_back(rows.getIntField(0));
  EXPECT_EQ(xs, (std::vector<int>{1, 2, 3}));
}

}  // namespace boundstatementtest
