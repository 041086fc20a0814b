// The SQLite layer: refusals before an open, cursors and their reads, the
// reports of failures, the code names and the SQL text builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogLines.h"
#include "face/base/CppSQLite3.h"

using namespace face;

namespace {

// Runs the SQLite wrapper against small in-memory databases and checks both what a call hands back
// and what it logs. OpenNumbers fills the shared table, LogLines collects the log, and Report and
// Reports build the expected lines from kTag. Tests that fill the table first create their
// LogLines afterwards, so an exact comparison counts the calls under test and not the setup.
// Output variables start at odd values, which shows whether a failing call wrote to them.
const std::string kTag = "[SELVAN1.0] ";

// The two lines of one report.
std::vector<std::string> Report(const std::string& text) { return {kTag + text, kTag + "SQLite3! " + text}; }

// Flattens the pairs in call order, so two texts give four expected lines.
std::vector<std::string> Reports(std::initializer_list<std::string> texts) {
  std::vector<std::string> lines;
  for (const std::string& t : texts)
    for (std::string& line : Report(t)) lines.push_back(std::move(line));
  return lines;
}

// An in-memory database holding t(x) with the rows 1, 2, 3 and a NULL.
void OpenNumbers(CppSQLite3DB& db) {
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(db.open(":memory:"), 0);
  // One call runs all five statements. The rows get rowids 1 to 4, which the lastRowId check and
  // the rowid ordering rely on.
  ASSERT_EQ(db.execDML("create table t(x integer, name text);"
                       "insert into t values(1, 'one');insert into t values(2, 'two');"
                       "insert into t values(3, 'three');insert into t values(null, null);"),
            0);
}

}  // namespace

TEST(SQLiteWrapper, RefusesEveryStatementSilentlyUntilOpened) {
  LogLines log;
  CppSQLite3DB db;
  EXPECT_EQ(db.openStatus(), 1);
  CppSQLite3Query query;
  // Sentinels: a refused call must leave 7, true and null as they are.
  int value = 7;
  bool exists = true;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(db.execDML("create table t(x)"), 1);
  EXPECT_EQ(db.execQuery(query, "select 1"), 1);
  EXPECT_EQ(db.execScalar(value, "select 1"), 1);
  EXPECT_EQ(db.tableExists(exists, "t"), 1);
  EXPECT_EQ(db.compile(&statement, "select 1"), 1);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(exists);
  EXPECT_EQ(statement, nullptr);
  EXPECT_TRUE(log.lines.empty());

  // A failed open keeps its code as the status and refuses the same way.
  EXPECT_EQ(db.open("/nonexistent-folder-of-the-face-tests/x.fdb"), SQLITE_CANTOPEN);
  // The refusal now returns the stored open code, not the 1 of a database that was never opened.
  EXPECT_EQ(db.execDML("select 1"), SQLITE_CANTOPEN);
  EXPECT_TRUE(log.lines.empty());
}

TEST(SQLiteWrapper, ReadsRowsAndScalars) {
  CppSQLite3DB db;
  OpenNumbers(db);
  int changes = -1;
  // Only 2 and 3 match and become 12 and 13. For the fourth row NULL >= 2 is not true, so it stays
  // NULL and the count is 2.
  ASSERT_EQ(db.execDML("update t set x = x + 10 where x >= 2", &changes), 0);
  EXPECT_EQ(changes, 2);
  // An update inserts nothing, so this is still the rowid of the fourth insert.
  EXPECT_EQ(db.lastRowId(), 4);

  CppSQLite3Query query;
  ASSERT_EQ(db.execQuery(query, "select x, name, 2.5 as f from t order by rowid"), 0);
  EXPECT_EQ(query.numFields(), 3);
  EXPECT_STREQ(query.fieldName(1), "name");
  EXPECT_STRCASEEQ(query.fieldDeclType(0), "integer");
  EXPECT_EQ(query.fieldIndex("f"), 2);
  std::vector<int> xs;
  std::vector<std::string> names;
  // execQuery already stands on the first row, so the loop reads before it calls nextRow.
  for (; !query.eof(); query.nextRow()) {
    // The second argument is the answer for a NULL field, which is why the last row reads as -1
    // and "null".
    xs.push_back(query.getIntField("x", -1));
    names.push_back(query.getStringField(1, "null"));
    EXPECT_DOUBLE_EQ(query.getFloatField("f"), 2.5);
  }
  EXPECT_EQ(xs, (std::vector<int>{1, 12, 13, -1}));
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three", "null"}));

  ASSERT_EQ(db.execQuery(query, "select x from t where x is null"), 0);
  EXPECT_TRUE(query.fieldIsNull(0));
  EXPECT_EQ(query.fieldDataType(0), SQLITE_NULL);
  EXPECT_EQ(query.getInt64Field(0, -5), -5);
  EXPECT_EQ(query.fieldValue(0), nullptr);
  // Starts at 9 to prove that a NULL blob sets the length to 0.
  int length = 9;
  EXPECT_EQ(query.getBlobField(0, length), nullptr);
  EXPECT_EQ(length, 0);

  // The blob starts with a zero byte, so a length of 3 cannot come from treating it as a string.
  // The number is 2 to the power 33, too large for 32 bits.
  ASSERT_EQ(db.execQuery(query, "select x'00ff10', 8589934592"), 0);
  ASSERT_NE(query.getBlobField(0, length), nullptr);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(query.getBlobField(0, length)[1], 0xff);
  EXPECT_EQ(query.fieldDataType(0), SQLITE_BLOB);
  EXPECT_EQ(query.getInt64Field(1), 8589934592);

  int value = 5;
  ASSERT_EQ(db.execScalar(value, "select count(*) from t"), 0);
  EXPECT_EQ(value, 4);
  // A row holding NULL counts as success and gives 0, unlike a missing row, which fails and leaves
  // the value alone.
  ASSERT_EQ(db.execScalar(value, "select x from t where x is null"), 0);
  EXPECT_EQ(value, 0);
}

TEST(SQLiteWrapper, ReportsMissingRowsColumnsAndStatements) {
  CppSQLite3DB db;
  OpenNumbers(db);
  LogLines log;
  CppSQLite3Query query;
  // An empty result is no error for execQuery: it returns 0, logs nothing and is at its end at
  // once.
  ASSERT_EQ(db.execQuery(query, "select x from t where x > 100"), 0);
  EXPECT_TRUE(query.eof());
  int value = 5;
  EXPECT_EQ(db.execScalar(value, "select x from t where x > 100"), 1000);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(log.lines, Reports({"CPPSQLITE_ERROR (1000): No records to be retrieved in execScalar()"}));

  log.lines.clear();
  ASSERT_EQ(db.execQuery(query, "select x from t"), 0);
  EXPECT_EQ(query.getIntField("nope", -1), -1);
  EXPECT_EQ(query.getIntField(1, -2), -2);
  EXPECT_EQ(query.fieldIndex("X"), -1);
  // Three calls make four reports. The read of "nope" logs the unknown name and then the bad index
  // that lookup gave; index 1 is one past the only column; "X" fails because names are matched by
  // case.
  EXPECT_EQ(log.lines, Reports({"CPPSQLITE_ERROR (1000): Invalid field name requested",
                                "CPPSQLITE_ERROR (1000): Invalid field index requested",
                                "CPPSQLITE_ERROR (1000): Invalid field index requested",
                                "CPPSQLITE_ERROR (1000): Invalid field name requested"}));

  // Copying moves the statement: the source reads as NULL and says why.
  CppSQLite3Query moved(query);
  EXPECT_EQ(moved.getIntField(0), 1);
  log.lines.clear();
  EXPECT_EQ(query.getIntField(0, -3), -3);
  EXPECT_EQ(log.lines, Reports({"CPPSQLITE_ERROR (1000): Null Virtual Machine pointer"}));
  // Assignment gives query a live statement again, still on the row holding 1.
  query = moved;
  EXPECT_EQ(query.getIntField(0), 1);
}

TEST(SQLiteWrapper, ReportsFailedStatementsWithSQLiteText) {
  CppSQLite3DB db;
  OpenNumbers(db);
  LogLines log;
  CppSQLite3Query query;
  EXPECT_EQ(db.execQuery(query, "select nothing from nowhere"), SQLITE_ERROR);
  EXPECT_EQ(db.execDML("insert into missing values(1)"), SQLITE_ERROR);
  // The failed query logs its code with nothing after the colon, while the failed execDML adds
  // SQLite's message.
  EXPECT_EQ(log.lines, Reports({"SQLITE_ERROR (1): ", "SQLITE_ERROR (1): no such table: missing"}));

  // A step that fails after two rows ends the loop.
  log.lines.clear();
  // Rows 1 and 2 return x. Row 3 evaluates json('three'), which is not valid JSON, so the error
  // comes while stepping and not when the query starts.
  ASSERT_EQ(db.execQuery(query,
                         "select case when x < 3 then x else json(name) end from t "
                         "where x is not null"),
            0);
  int rows = 0;
  // The guard stops the loop after ten rounds should eof never turn true.
  for (int guard = 0; !query.eof() && guard < 10; ++guard, query.nextRow()) ++rows;
  EXPECT_EQ(rows, 2);
  EXPECT_TRUE(query.eof());
  ASSERT_GE(log.lines.size(), 2u);
  // Finding the prefix at position 0 checks only the start of the line; SQLite's own wording is
  // left open.
  EXPECT_EQ(log.lines[0].rfind(kTag + "SQLITE_ERROR (1): ", 0), 0u) << log.lines[0];
}

TEST(SQLiteWrapper, TableExistsTakesTheNameAsText) {
  CppSQLite3DB db;
  OpenNumbers(db);
  bool exists = false;
  ASSERT_EQ(db.tableExists(exists, "t"), 0);
  EXPECT_TRUE(exists);
  // A name holding quotes is looked up as that name, never read as SQL.
  ASSERT_EQ(db.tableExists(exists, "x' or '1'='1"), 0);
  // Pasted into a quoted SQL literal, the name would add a condition that is always true, and
  // exists would stay true.
  EXPECT_FALSE(exists);
  ASSERT_EQ(db.execDML("create table \"it's\"(a)"), 0);
  ASSERT_EQ(db.tableExists(exists, "it's"), 0);
  EXPECT_TRUE(exists);
}

TEST(SQLiteWrapper, StatementsAfterCloseFailAsMisuse) {
  CppSQLite3DB db;
  OpenNumbers(db);
  db.close();
  // Status 0 is not the status of a database never opened, so the next call is not refused
  // silently: it fails with 21 and logs it.
  EXPECT_EQ(db.openStatus(), 0);
  LogLines log;
  int value = 3;
  EXPECT_EQ(db.execScalar(value, "select 1"), SQLITE_MISUSE);
  EXPECT_EQ(value, 3);
  // No detail text: SQLite hands none back for a closed connection.
  EXPECT_EQ(log.lines, Report("SQLITE_MISUSE (21): "));
  // Opened again, it works.
  ASSERT_EQ(db.open(":memory:"), 0);
  EXPECT_EQ(db.execScalar(value, "select 6 * 7"), 0);
  EXPECT_EQ(value, 42);
}

// A close while a statement is still open answers 0, and the connection
// goes with that statement's end: nothing of it is left behind.
TEST(SQLiteWrapper, CloseWithAnOpenStatementLeavesNothing) {
  {
    CppSQLite3DB first;  // SQLite's own start-up comes first
    OpenNumbers(first);
  }
  // The count covers the whole process, so the baseline is taken once the first database is gone.
  const sqlite3_int64 before = sqlite3_memory_used();
  {
    CppSQLite3DB db;
    OpenNumbers(db);
    sqlite3_stmt* statement = nullptr;
    // The caller owns the compiled statement and must finalize it, here after the close.
    ASSERT_EQ(db.compile(&statement, "select * from t"), 0);
    db.close();
    EXPECT_EQ(db.openStatus(), 0);
    EXPECT_EQ(sqlite3_finalize(statement), SQLITE_OK);
  }
  EXPECT_EQ(sqlite3_memory_used(), before);
}

TEST(SQLiteWrapper, NamesItsCodes) {
  // The cases sit at the edges of the named codes: 25 has a name and 26 has none; 100 and 101 have
  // names, 99 and 102 do not.
  const std::pair<int, const char*> cases[] = {
      {0, "SQLITE_OK"},       {5, "SQLITE_BUSY"},        {21, "SQLITE_MISUSE"},    {25, "SQLITE_RANGE"},
      {26, "UNKNOWN_ERROR"},  {99, "UNKNOWN_ERROR"},     {100, "SQLITE_ROW"},      {101, "SQLITE_DONE"},
      {1000, "CPPSQLITE_ERROR"}, {-1, "UNKNOWN_ERROR"},  {102, "UNKNOWN_ERROR"},
  };
  for (const auto& c : cases) EXPECT_STREQ(errorCodeAsString(c.first), c.second) << c.first;

  // A report is cut at 1023 characters and its text is never a format.
  LogLines log;
  sqlite3_exception(1, std::string(2000, '%').c_str());
  ASSERT_EQ(log.lines.size(), 2u);
  // The prefix "SQLITE_ERROR (1): " takes 18 characters, leaving room for 1005 percent signs. The
  // tag is not counted in the limit.
  EXPECT_EQ(log.lines[0], kTag + "SQLITE_ERROR (1): " + std::string(1023 - 18, '%'));
}

TEST(SQLiteWrapper, BuildsQuotedText) {
  CppSQLite3Buffer sql;
  // %Q adds the outer quotes, doubles inner ones and turns a null pointer into NULL; %q only
  // doubles, so the format supplies the quotes itself.
  EXPECT_STREQ(sql.format("insert into t values(%Q, %Q, %d)", "it's", nullptr, 4),
               "insert into t values('it''s', NULL, 4)");
  EXPECT_STREQ(sql.format("name='%q'", "a'b"), "name='a''b'");
  sql.clear();
  // A cleared buffer converts to a null pointer, not to an empty string.
  EXPECT_EQ(static_cast<const char*>(sql), nullptr);
}
