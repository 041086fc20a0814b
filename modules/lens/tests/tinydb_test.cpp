// The shared SQLite layer as the lens plug-in carries it: the lens schema,
// opening and closing, the quote fixing, blob reads, result codes, the debug
// lines with the plug-in's lock label, and the query views.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/common/RetouchDebug.h"
#include "LensSchema.h"
#include "LensTestKit.h"
#include "platform/SystemLog.h"
#include "TestHarness.h"
#include "tinydb/VxTinyDB.h"
#include "tinydb/VxTinyView.h"

namespace {

using namespace lenstest;

// Each test gets its own temporary directory and a database object that has opened nothing yet, so
// a test chooses when and with which flags the file at path comes into being. The carrier is
// registered before the object is queried because without one the query returns null. TearDown
// runs before the members are destroyed, so the connection is closed before the directory goes.
class LensTinyDB : public ::testing::Test {
 protected:
  void SetUp() override {
    lens::RegisterLensCarrier();
    path = dir / "Lens.db";
    db = QueryIVxTinyDB();
    ASSERT_NE(db, nullptr);
  }
  void TearDown() override {
    // Some tests have closed the database already, so this may be a second close, and its result
    // is not checked.
    db->CloseDatabase();
    db->Release();
  }
  // CheckString is called on the concrete class, so the cast relies on the query handing out a
  // CVxTinyDB.
  CVxTinyDB& Object() { return *static_cast<CVxTinyDB*>(db); }

  vxtest::TempDir dir;
  std::string path;
  IVxTinyDB* db = nullptr;
};

TEST(LensCarrier, NoCarrierGivesNoObject) {
  // The carrier is state shared by the whole process. It is put back before the first check, so a
  // failing check cannot leave later tests without it.
  VxRegisterTinyDBCarrier(nullptr);
  IVxTinyDB* none = QueryIVxTinyDB();
  lens::RegisterLensCarrier();
  EXPECT_EQ(none, nullptr);
  IVxTinyDB* some = QueryIVxTinyDB();
  ASSERT_NE(some, nullptr);
  some->Release();
}

TEST_F(LensTinyDB, CreateMakesTheLensSchemaAndVersionRow) {
  ASSERT_EQ(db->CreateDatabase(Wide(path).c_str(), 0), S_OK);
  // The database is closed first, and Query then reads the file by its path.
  ASSERT_EQ(db->CloseDatabase(), S_OK);
  EXPECT_EQ(Query(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"LensProfile", "VariableTable"}));
  EXPECT_EQ(Query(path, "SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"),
            (std::vector<std::string>{"idx_LensProfile_LensMake", "idx_LensProfile_LensMake_LensName"}));
  // Query joins a row's columns with '|', so this is Name "Version", Value "1.0" and id_local 1.
  EXPECT_EQ(Query(path, "SELECT Name, Value, id_local FROM VariableTable"),
            (std::vector<std::string>{"Version|1.0|1"}));
  EXPECT_EQ(Query(path, "SELECT sql FROM sqlite_master WHERE name = 'VariableTable'"),
            (std::vector<std::string>{"CREATE TABLE VariableTable (id_local INTEGER PRIMARY KEY, Name , Value )"}));
  const std::vector<std::string> columns = Query(path, "SELECT name, type FROM pragma_table_info('LensProfile')");
  // This must be an ASSERT: the lines below index up to 38 and would read past the end of a
  // shorter list.
  ASSERT_EQ(columns.size(), 39u);
  EXPECT_EQ(columns[0], "ID|INTEGER");
  EXPECT_EQ(columns[13], "CameraRawProfile|BOOLEAN");
  EXPECT_EQ(columns[37], "CreationTime|TEXT");
  EXPECT_EQ(columns[38], "UserDefined|BOOLEAN");
  EXPECT_EQ(Query(path, "PRAGMA page_size"), (std::vector<std::string>{"4096"}));
}

TEST_F(LensTinyDB, OtherFlagsMakeNoSchema) {
  // Only the flag differs from the test above. With 1 the call still succeeds, but the file holds
  // no tables or indexes.
  ASSERT_EQ(db->CreateDatabase(Wide(path).c_str(), 1), S_OK);
  ASSERT_EQ(db->CloseDatabase(), S_OK);
  EXPECT_TRUE(Query(path, "SELECT name FROM sqlite_master").empty());
}

TEST_F(LensTinyDB, SamePathKeepsTheConnectionAnotherClosesIt) {
  ASSERT_EQ(db->CreateDatabase(Wide(path).c_str(), 0), S_OK);
  // CreateDatabase ended its transaction: one begun now is the connection's.
  ASSERT_EQ(db->BeginTransaction(), S_OK);
  // The open transaction serves as the probe. Had this call reconnected, the new connection would
  // have no transaction and EndTransaction would fail, as it does at the end of this test.
  EXPECT_EQ(db->OpenDatabase(Wide(path).c_str()), S_OK);
  EXPECT_EQ(db->EndTransaction(), S_OK);  // still the same connection

  const std::string other = dir / "Other.db";
  ASSERT_EQ(db->BeginTransaction(), S_OK);
  ASSERT_EQ(db->OpenDatabase(Wide(other).c_str()), S_OK);
  wchar_t buffer[VXDB_PATH_CHARS];
  ASSERT_EQ(db->GetDBPath(buffer), S_OK);
  EXPECT_EQ(std::wstring(buffer), Wide(other));
  EXPECT_EQ(db->EndTransaction(), VXDB_E_NO_TRANSACTION);  // the new connection has none
}

TEST_F(LensTinyDB, CheckStringDoublesQuotesInsideLiterals) {
  // The quote in O'Brien has letters on both sides and is doubled, while those beside a bracket or
  // comma delimit the literal and stay single. The narrow and wide overloads must agree.
  EXPECT_STREQ(Object().CheckString("INSERT INTO T VALUES ('O'Brien', 'x')"),
               "INSERT INTO T VALUES ('O''Brien', 'x')");
  EXPECT_STREQ(Object().CheckString(L"INSERT INTO T VALUES ('O'Brien', 'x')"),
               L"INSERT INTO T VALUES ('O''Brien', 'x')");
  EXPECT_STREQ(Object().CheckString(static_cast<const char*>(nullptr)), "");
}

TEST_F(LensTinyDB, ReadBlobCommandStopsAtTheCount) {
  ASSERT_EQ(db->CreateDatabase(Wide(path).c_str(), 0), S_OK);
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(db->WriteSQLCommand(("INSERT INTO LensProfile (ID, LensMake) VALUES (" + std::to_string(i) +
                                   ", 'M" + std::to_string(i) + "')")
                                      .c_str()),
              S_OK);
  rowData* rows = nullptr;
  // The count works both ways: it goes in as the most rows wanted and comes back as the rows
  // delivered. Five rows match here and two are returned.
  int32_t count = 2;
  ASSERT_EQ(db->ReadBlobCommand(L"SELECT ID, LensMake FROM LensProfile ORDER BY ID", &rows, &count), S_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(rows[1].nColumnCount, 2);
  // The vt value tells which member holds the cell: 1 goes with nValue for the integer ID, 3 with
  // pszText for the text.
  EXPECT_EQ(rows[1].pColumns[0].vt, 1);
  EXPECT_EQ(rows[1].pColumns[0].nValue, 2);
  EXPECT_EQ(rows[1].pColumns[1].vt, 3);
  EXPECT_STREQ(rows[1].pColumns[1].pszText, "M2");
  // The caller owns the result and frees it from the inside out: the texts, each row's column
  // array, then the row array. Column 0 is an integer and has no text to free.
  for (int r = 0; r < count; ++r) {
    delete[] rows[r].pColumns[1].pszText;
    delete[] rows[r].pColumns;
  }
  delete[] rows;
}

TEST(LensCarrier, ResultCodes) {
  struct Row {
    HRESULT hr;
    std::vector<int> codes;
  };
  // Several SQLite codes fold into one HRESULT, so the original code cannot be recovered from it.
  // The casts are needed because these values exceed a signed 32-bit integer, and braces reject
  // narrowing.
  const Row table[] = {
      {S_OK, {0}},
      {static_cast<HRESULT>(0x80000008), {1, 11, 99}},
      {static_cast<HRESULT>(0x8000FFFF), {2, 12, 17, 18, 19, 20, 24}},
      {static_cast<HRESULT>(0x80070005), {3, 5, 6, 8, 10, 13, 14, 23, 26}},
      {static_cast<HRESULT>(0x8007000E), {7}},
  };
  for (const Row& row : table)
    for (int code : row.codes) EXPECT_EQ(TransDBErrorCode(code), row.hr) << "SQLite code " << code;
}

TEST_F(LensTinyDB, StatementLinesNameTheLensLock) {
  ASSERT_EQ(db->CreateDatabase(Wide(path).c_str(), 0), S_OK);
  std::vector<std::string> lines;
  // The sink holds a reference to the local lines, so it must be replaced before this function
  // returns. That is why no ASSERT, which would return early, stands between here and the restore.
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  const int64_t was = RetouchDebug::s_lDumpDebugMsg;
  RetouchDebug::s_lDumpDebugMsg = 1;
  const HRESULT hr = db->WriteSQLCommand("UPDATE VariableTable SET Value = '1.0' WHERE id_local = 1");
  RetouchDebug::s_lDumpDebugMsg = 0;
  db->WriteSQLCommand("UPDATE VariableTable SET Value = '1.0' WHERE id_local = 2");  // log off: no lines
  RetouchDebug::s_lDumpDebugMsg = was;
  vxsys::SetSystemLogSink(previous);
  ASSERT_EQ(hr, S_OK);
  // One logged statement gives three lines: entering the lock, the SQL, leaving the lock. A fourth
  // would mean that the second statement was logged with the flag at 0.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[CVxTinyDB] Enter WriteSQLCommand - VxPCreateMutex"), std::string::npos) << lines[0];
  const size_t sql = lines[1].find("[CVxTinyDB] (SQL) ");
  ASSERT_NE(sql, std::string::npos) << lines[1];
  // Five digits of milliseconds, then the statement.
  // The statement, then the "\n" the line format ends with.
  EXPECT_EQ(lines[1].substr(sql + 23), " : UPDATE VariableTable SET Value = '1.0' WHERE id_local = 1\n") << lines[1];
  EXPECT_NE(lines[2].find("[CVxTinyDB] Leave WriteSQLCommand - VxPCreateMutex"), std::string::npos) << lines[2];
}

TEST_F(LensTinyDB, Views) {
  ASSERT_EQ(db->CreateDatabase(Wide(path).c_str(), 0), S_OK);
  IVxTinyView* view = db->QueryIVxTinyView();
  ASSERT_NE(view, nullptr);
  int32_t count = -1;
  // MAX over no rows is one NULL row, which the view drops.
  ASSERT_EQ(view->ApplyReadSQLCommand(L"SELECT MAX(ID) FROM LensProfile"), S_OK);
  // The output is written even on failure: count goes from -1 to 0.
  EXPECT_EQ(view->GetResultCount(count), E_FAIL);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(db->WriteSQLCommand("INSERT INTO LensProfile (ID, LensMake, LensName, FocalLength) VALUES "
                                "(1, 'b', '', 0.1234567891), (2, 'a', 'x', 0), (3, 'b', 'y', 0)"),
            S_OK);
  ASSERT_EQ(view->ApplyReadSQLCommand(L"SELECT LensMake, LensName, FocalLength FROM LensProfile ORDER BY ID"), S_OK);
  ASSERT_EQ(view->GetResultCount(count), S_OK);
  EXPECT_EQ(count, 3);
  int32_t number = 7;
  // A failed read clears its output too, so number does not keep the 7.
  EXPECT_EQ(view->GetResultData(0, L"LensName", number), E_FAIL);
  EXPECT_EQ(number, 0);
  // The nearest single-precision value, widened.
  double real = 0;
  ASSERT_EQ(view->GetResultData(0, L"FocalLength", real), S_OK);
  EXPECT_EQ(real, 0.12345679104328156);
  real = 5;
  // Three rows have indexes 0 to 2, so 3 is just past the end.
  EXPECT_EQ(view->GetResultData(3, L"FocalLength", real), E_FAIL);
  EXPECT_EQ(real, 0.0);
  // The makes b, a, b form two groups. They come back in value order, not in order of first
  // appearance: a with one member, then b with two.
  ASSERT_EQ(view->GetGroupCount(L"LensMake", count), S_OK);
  ASSERT_EQ(count, 2);
  const wchar_t* value = nullptr;
  int32_t members = 0;
  ASSERT_EQ(view->GetGroupValue(0, value, &members), S_OK);
  EXPECT_STREQ(value, L"a");
  EXPECT_EQ(members, 1);
  ASSERT_EQ(view->GetGroupValue(1, value, &members), S_OK);
  EXPECT_STREQ(value, L"b");
  EXPECT_EQ(members, 2);
  view->Release();

  IVxTinyViewEx* ex = db->QueryIVxTinyViewEx();
  ASSERT_NE(ex, nullptr);
  ASSERT_EQ(ex->ApplyReadSQLCommandEx(L"LensProfile", L"ID", L"ORDER BY ID"), S_OK);
  ASSERT_EQ(ex->GetResultCountEx(count), S_OK);
  EXPECT_EQ(count, 3);
  // Row indexes start at 0 while the IDs start at 1, so row 1 is the lens with ID 2.
  EXPECT_EQ(ex->GetResultDataEx(1, L"LensName", value), S_OK);
  EXPECT_STREQ(value, L"x");
  EXPECT_EQ(ex->GetResultDataEx(0, L"CameraMake", value), E_FAIL);  // NULL cell
  // Names outside the lens schema are never run.
  EXPECT_EQ(ex->GetResultDataEx(0, L"Nonsense", value), E_INVALIDARG);
  // The table exists in every SQLite database, yet it is refused with E_INVALIDARG, which differs
  // from the E_FAIL of an empty cell.
  EXPECT_EQ(ex->ApplyReadSQLCommandEx(L"sqlite_master", L"name", L""), E_INVALIDARG);
  ex->Release();
}

}  // namespace
