// The access object: open and close, reads and writes checked through a
// second connection, bound values, blobs, the error map and quote doubling.
#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "catalogue/DBTaskCore.h"
#include "DbTestUtil.h"
#include "platform/SystemLog.h"
#include "support/DebugLog.h"

using namespace dbtest;

namespace {

// The counts and rows add up over several reads until the object is replaced by a fresh one. The
// names are rewritten at each row, so they belong to the last row delivered and stay empty if none
// came.
struct Collected {
  Rows rows;
  std::vector<std::string> names;
  int calls = 0;
};

// Values arrive as plain C strings, so a text with a NUL inside is cut there. SQL NULL arrives as
// a null pointer and is stored as the word NULL, which a test cannot tell from a text of that
// spelling.
void CollectRow(void* ctx, int n, char** values, char** names) {
  Collected* c = static_cast<Collected*>(ctx);
  ++c->calls;
  std::vector<std::string> row;
  c->names.clear();
  for (int i = 0; i < n; ++i) {
    row.push_back(values[i] ? values[i] : "NULL");
    c->names.push_back(names[i]);
  }
  c->rows.push_back(row);
}

// Cells carry their byte count, which keeps a NUL inside a text. Tests that store such a text must
// read with this callback and not with CollectRow.
void CollectCells(void* ctx, int n, const VxSqlCell* cells) {
  Collected* c = static_cast<Collected*>(ctx);
  ++c->calls;
  std::vector<std::string> row;
  for (int i = 0; i < n; ++i) row.push_back(cells[i].text ? std::string(cells[i].text, cells[i].bytes) : "NULL");
  c->rows.push_back(row);
}

// Exposes the connection, so a test can leave a statement unfinished.
struct OpenDB : CVxTinyDB {
  sqlite3* handle() { return m_pSqliteDB; }
};

// An empty file where a database is to be opened.
void Touch(const std::string& path) {
  // SQLite takes a file of zero length as an empty database, so an open that insists on an
  // existing file succeeds on it.
  FILE* f = std::fopen(path.c_str(), "w");
  // A failed assertion leaves just this helper, before fclose gets a null pointer; the calling
  // test goes on.
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

}  // namespace

// Takes one object through refused opens, a repeated open, a change of path and a close. The files
// are made only after the first refused open, since the test must first see that the refusal left
// nothing on disk.
TEST(CatalogueAccess, OpenOpensOnlyAFileThatIsThereAndReopensOnlyAnotherPath) {
  vxtest::TempDir dir;
  OpenDB db;
  const std::wstring a = Wide(dir / "a.db"), b = Wide(dir / "b.db");
  EXPECT_EQ(db.OpenDatabase(nullptr), E_POINTER);
  EXPECT_EQ(db.OpenDatabase(a.c_str()), E_ACCESSDENIED);
  struct stat st;
  EXPECT_NE(stat((dir / "a.db").c_str(), &st), 0) << "an open makes no file";
  Touch(dir / "a.db");
  Touch(dir / "b.db");
  ASSERT_EQ(db.OpenDatabase(a.c_str()), S_OK);
  // The handle is remembered because a reopen would also answer S_OK; an unchanged pointer is what
  // shows that the second open did nothing.
  sqlite3* first = db.handle();
  EXPECT_EQ(db.OpenDatabase(a.c_str()), S_OK);
  EXPECT_EQ(db.handle(), first) << "the same path keeps the connection";
  wchar_t path[VXDB_PATH_CHARS];
  EXPECT_EQ(db.GetDBPath(nullptr), E_POINTER);
  // No close comes before this: opening another path has to replace the connection by itself, and
  // the path read back tells which file is open now.
  ASSERT_EQ(db.OpenDatabase(b.c_str()), S_OK);
  ASSERT_EQ(db.GetDBPath(path), S_OK);
  EXPECT_EQ(std::wstring(path), b);
  EXPECT_EQ(db.CloseDatabase(), S_OK);
  // Asking a closed object for its path is no error. The empty text is the answer, while a second
  // close does fail.
  EXPECT_EQ(db.GetDBPath(path), S_OK);
  EXPECT_EQ(std::wstring(path), L"");
  EXPECT_EQ(db.CloseDatabase(), E_FAIL);
  EXPECT_EQ(db.OpenDatabase(Wide(dir / "missing/x.db").c_str()), E_ACCESSDENIED);
  EXPECT_EQ(db.CloseDatabase(), E_FAIL) << "a failed open leaves the object closed";
}

// Each object has its own connection to the one file. The insert goes through the first and is
// read by the second, then the delete goes the other way, so a connection answering from old pages
// would be noticed in both directions.
TEST(CatalogueAccess, TwoObjectsOnOneFileEachKeepTheirOwnGate) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  CVxTinyDB second;
  ASSERT_EQ(second.OpenDatabase(Wide(cat.path).c_str()), S_OK);
  ASSERT_EQ(cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"one")}), S_OK);
  Collected c;
  ASSERT_EQ(second.ReadSQLCommand("SELECT TagName FROM Tag", CollectRow, &c), S_OK);
  EXPECT_EQ(c.rows, (Rows{{"one"}}));
  ASSERT_EQ(second.WriteSQLCommand("DELETE FROM Tag"), S_OK);
  // The call count adds up, and the 1 left by the first read would spoil the check for no rows.
  c = Collected();
  ASSERT_EQ(cat.db.ReadSQLCommand("SELECT TagName FROM Tag", CollectRow, &c), S_OK);
  EXPECT_EQ(c.calls, 0);
  EXPECT_EQ(second.CloseDatabase(), S_OK);
}

// The first half asks an object that was never opened, the second an open one, because the same
// bad argument can get a different answer in each state. All the refused reads share one
// Collected, so a single check at the end covers them.
TEST(CatalogueAccess, ClosedObjectAndBadArgumentsAreRefused) {
  CVxTinyDB db;
  Collected c;
  rowData* rows = nullptr;
  int32_t count = 1;
  // A null statement is noticed before the closed state. With ReadBlobCommand it is the other way
  // round: a null target answers E_FAIL while closed and E_POINTER once open.
  EXPECT_EQ(db.ReadSQLCommand(static_cast<const char*>(nullptr), CollectRow, &c), E_POINTER);
  EXPECT_EQ(db.ReadSQLCommand("SELECT 1", CollectRow, &c), E_FAIL);
  EXPECT_EQ(db.WriteSQLCommand(L"CREATE TABLE t (x)"), E_FAIL);
  EXPECT_EQ(db.WriteSQLCommand("SELECT ?", {VxSqlValue(1)}), E_FAIL);
  EXPECT_EQ(db.WriteBlobCommand(L"SELECT @pa1", "x", 1), E_FAIL);
  EXPECT_EQ(db.ReadBlobCommand(L"SELECT 1", &rows, &count), E_FAIL);
  EXPECT_EQ(db.ReadBlobCommand(L"SELECT 1", nullptr, &count), E_FAIL) << "closed is answered first";
  EXPECT_EQ(db.BeginTransaction(), E_FAIL);
  EXPECT_EQ(db.EndTransaction(), E_FAIL);
  EXPECT_EQ(db.QuickCheck(), E_FAIL);
  EXPECT_EQ(db.BeginWriteOperation(), E_FAIL);
  EXPECT_EQ(c.calls, 0);

  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  EXPECT_EQ(cat.db.ReadSQLCommand("", CollectRow, &c), E_FAIL);
  EXPECT_EQ(cat.db.ReadSQLCommand(L"", CollectRow, &c), E_FAIL);
  EXPECT_EQ(cat.db.ReadBlobCommand(L"SELECT 1", nullptr, &count), E_POINTER);
  EXPECT_EQ(cat.db.ReadBlobCommand(L"", &rows, &count), E_FAIL);
  // Bound forms take exactly one statement and exactly its values.
  EXPECT_EQ(cat.db.WriteSQLCommand("SELECT ?", VxSqlArgs()), E_INVALIDARG);
  EXPECT_EQ(cat.db.WriteSQLCommand("SELECT ?", {VxSqlValue(1), VxSqlValue(2)}), E_INVALIDARG);
  // One value is what the first statement needs, so the count is right and it is the second
  // statement that gets the text refused.
  EXPECT_EQ(cat.db.WriteSQLCommand("SELECT ?; DROP TABLE Image", {VxSqlValue(1)}), E_INVALIDARG);
  // Half of a surrogate pair has no UTF-8 form. The value built from it is kInvalid, and the write
  // is refused instead of storing something else in its place.
  const wchar_t lone[] = {0xD800, 0};
  EXPECT_EQ(cat.db.WriteSQLCommand("SELECT ?", {VxSqlValue(lone)}), E_INVALIDARG);
  // The connection must still answer after all these refusals.
  EXPECT_EQ(cat.db.QuickCheck(), S_OK);
}

TEST(CatalogueAccess, ReadsDeliverEveryRowAndWritesReachTheFile) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.WriteSQLCommand(L"CREATE TABLE t (a, b)"), S_OK);
  // Text without bound values may hold several statements, which the bound form refuses.
  ASSERT_EQ(cat.db.WriteSQLCommand("INSERT INTO t VALUES (1, 'x'); INSERT INTO t VALUES (2, NULL)"), S_OK);
  Collected c;
  ASSERT_EQ(cat.db.ReadSQLCommand(L"SELECT a, b AS Bee FROM t ORDER BY a", CollectRow, &c), S_OK);
  EXPECT_EQ(c.rows, (Rows{{"1", "x"}, {"2", "NULL"}}));
  EXPECT_EQ(c.names, (std::vector<std::string>{"a", "Bee"}));
  Collected none;
  // A query that finds nothing is a success whose callback does not run, so callers have to tell
  // "no rows" by the callback and not by the result.
  EXPECT_EQ(cat.db.ReadSQLCommand("SELECT a FROM t WHERE a > 5", CollectRow, &none), S_OK);
  EXPECT_EQ(none.calls, 0);

  // A failing statement stops its text there: the ones before stay done.
  EXPECT_EQ(cat.db.WriteSQLCommand("INSERT INTO t VALUES (3, 'y'); INSERT INTO nowhere VALUES (1); "
                                   "INSERT INTO t VALUES (4, 'z')"),
            E_FAIL);
  // Starts at a value no count can have, so a call that leaves it unwritten is noticed.
  int64_t changes = -1;
  EXPECT_EQ(cat.db.WriteSQLCommand("UPDATE t SET b = ? WHERE a >= ?", {VxSqlValue(L"u"), VxSqlValue(2)}, &changes),
            S_OK);
  // Rows 2 and 3 match. Row 3 was inserted just ahead of the failing statement and row 4 stood
  // after it, so a count of 2 also confirms where the text stopped.
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  // The object is closed first, so that a separate connection reads what reached the file and not
  // what the object may still hold.
  Plain plain(cat.path);
  EXPECT_EQ(plain.Query("SELECT a, b FROM t ORDER BY a"), (Rows{{"1", "x"}, {"2", "u"}, {"3", "u"}}));
}

TEST(CatalogueAccess, BoundValuesStoreTheirTypesAndTextAsGiven) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  // Column x has no declared type, so SQLite converts nothing on storing and typeof(x) shows the
  // type that was bound. A declared type could turn one into another and hide a wrong binding.
  ASSERT_EQ(cat.db.WriteSQLCommand("CREATE TABLE v (k INTEGER PRIMARY KEY, x, r REAL)"), S_OK);
  // The length is given because a construction from the bare literal would end at the NUL.
  const std::wstring withNul(L"a\0b", 3);
  // One word in two spellings, with a composed letter and with a combining accent. They must be
  // stored as different bytes: a conversion that normalized text would make them equal.
  const std::wstring nfc = L"caf\u00E9", nfd = L"cafe\u0301";
  // Each case holds a value, the type SQLite should report and the text expected back.
  // 9007199254740993 is 2 to the power 53 plus 1, which a double cannot hold, so an integer bound
  // by way of a double would come back as 9007199254740992.
  const struct {
    VxSqlValue value;
    const char* type;
    std::string stored;
  } cases[] = {
      {VxSqlValue(), "null", "NULL"},
      {VxSqlValue(-2147483647 - 1), "integer", "-2147483648"},
      {VxSqlValue(9007199254740993LL), "integer", "9007199254740993"},
      {VxSqlValue::Float(1234.5678f), "real", "1234.567749"},
      {VxSqlValue::Float(0.1f), "real", "0.1"},
      {VxSqlValue(withNul), "text", std::string("a\0b", 3)},
      {VxSqlValue(nfc), "text", "caf\xC3\xA9"},
      {VxSqlValue(nfd), "text", "cafe\xCC\x81"},
      {VxSqlValue::Utf8("plain"), "text", "plain"},
      {VxSqlValue(static_cast<const wchar_t*>(nullptr)), "null", "NULL"},
  };
  int key = 0;
  for (const auto& c : cases) {
    ASSERT_EQ(cat.db.WriteSQLCommand("INSERT INTO v (k, x) VALUES (?, ?)", {VxSqlValue(++key), c.value}), S_OK);
  }
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  // The second loop must number the cases from 1 again, as the key is what ties a stored row to
  // its case.
  key = 0;
  for (const auto& c : cases) {
    const std::string k = std::to_string(++key);
    const Rows row = plain.Query("SELECT typeof(x), CASE typeof(x) WHEN 'real' THEN printf('%.6f', x) ELSE x END "
                                 "FROM v WHERE k = " + k);
    ASSERT_EQ(row.size(), 1u) << k;
    EXPECT_EQ(row[0][0], c.type) << k;
    std::string stored = row[0][1];
    // The query prints a REAL with six decimals, and the zeros at the end are cut to match the
    // table: 0.100000 becomes 0.1, while 1234.567749 stays as it is.
    if (row[0][0] == "real") {
      while (stored.back() == '0') stored.pop_back();
      if (stored.back() == '.') stored.pop_back();
    }
    EXPECT_EQ(stored, c.stored) << k;
  }
  // A float is stored as the double of its six-decimal text, not the float's own.
  EXPECT_EQ(plain.Query("SELECT x = 0.1 FROM v WHERE k = 5"), (Rows{{"1"}}));
}

TEST(CatalogueAccess, BoundReadsKeepNulAndCachedStatementsServeRepeats) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.WriteSQLCommand("CREATE TABLE v (x)"), S_OK);
  const std::wstring withNul(L"a\0b", 3);
  ASSERT_EQ(cat.db.WriteSQLCommand("INSERT INTO v VALUES (?)", {VxSqlValue(withNul)}), S_OK);
  // The statement text stays the same while its first value changes. A repeat that ran a kept
  // statement with the values of the round before would deliver the wrong number, for example 6 in
  // round 7.
  for (int i = 0; i < 200; ++i) {
    Collected c;
    ASSERT_EQ(cat.db.ReadSQLCommand("SELECT x, ? FROM v WHERE x = ?", {VxSqlValue(i), VxSqlValue(withNul)},
                                    CollectCells, &c),
              S_OK);
    ASSERT_EQ(c.rows, (Rows{{std::string("a\0b", 3), std::to_string(i)}}));
  }
}

TEST(CatalogueAccess, DoubleQuotedLiteralsFailInsteadOfMatchingColumns) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  Collected c;
  // SQLite can read a double-quoted name that matches no column as a text literal. With that in
  // force the query would run and might even find the row, hiding the wrong quotes; refusing it
  // makes the mistake visible.
  EXPECT_EQ(cat.db.ReadSQLCommand("SELECT id_local FROM VariableTable WHERE Name = \"Version\"", CollectRow, &c),
            E_FAIL);
  EXPECT_EQ(c.calls, 0);
}

// Stores an empty blob, one with NULs, a large one and a null pointer, then reads them back twice:
// through the access object, and after a close through a plain connection.
TEST(CatalogueAccess, BlobsKeepEveryByte) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.WriteSQLCommand("CREATE TABLE b (k INTEGER PRIMARY KEY, data BLOB, r REAL, t TEXT)"), S_OK);
  // Several megabytes spread over many database pages, and the odd 7 bytes keep the size from
  // being a round number of them.
  std::string big(5 * 1024 * 1024 + 7, '\0');
  // The bytes vary with their position, so that a piece stored in the wrong place does not compare
  // equal, as it would in a blob of one repeated byte.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  // The count of 6 is needed, since a plain C string would end at the very first byte.
  const std::string zeros("\0a\0\0b\0", 6);
  // The first and last case both have size 0 and differ just in the pointer: a pointer to no bytes
  // is an empty blob, a null pointer is SQL NULL.
  const struct {
    const void* data;
    int32_t size;
    const char* type;
  } cases[] = {{"", 0, "blob"}, {zeros.data(), 6, "blob"}, {big.data(), static_cast<int32_t>(big.size()), "blob"},
               {nullptr, 0, "null"}};
  int key = 0;
  for (const auto& c : cases) {
    // The key is written into the text, because the blob is the one value this command binds,
    // under the name @pa1.
    const std::wstring sql = L"INSERT INTO b (k, data, r) VALUES (" + std::to_wstring(++key) + L", @pa1, 2.5)";
    ASSERT_EQ(cat.db.WriteBlobCommand(sql.c_str(), c.data, c.size), S_OK) << key;
  }
  EXPECT_EQ(cat.db.WriteBlobCommand(L"INSERT INTO b (k, data) VALUES (9, @pa1)", "x", -1), E_INVALIDARG);
  EXPECT_EQ(cat.db.WriteBlobCommand(L"INSERT INTO nowhere VALUES (@pa1)", "x", 1), E_FAIL);
  // A text that holds no statement runs nothing, and nothing failed.
  EXPECT_EQ(cat.db.WriteBlobCommand(L" -- nothing", "x", 1), S_OK);

  // Read back through the access object, asking for more rows than exist.
  rowData* rows = nullptr;
  // Goes in as the number of rows wanted and comes back as the number read, here from 10 to 4. The
  // array keeps the length asked for.
  int32_t count = 10;
  ASSERT_EQ(cat.db.ReadBlobCommand(L"SELECT k, data, r, t FROM b ORDER BY k", &rows, &count), S_OK);
  ASSERT_EQ(count, 4);
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(rows[r].nColumnCount, 4);
    const columnData* col = rows[r].pColumns;
    // The vt field tells which member holds the value: 1 for nValue, 3 for pszText, 4 for
    // pBlobData with nBlobSize. freeRowData goes by the same codes to decide what to delete.
    EXPECT_EQ(col[0].vt, 1);
    EXPECT_EQ(col[0].nValue, r + 1);
    EXPECT_STREQ(col[1].szColumnName, "data");
    EXPECT_EQ(col[2].vt, 3) << "a REAL comes back as its text";
    EXPECT_STREQ(col[2].pszText, "2.5");
    EXPECT_EQ(col[3].vt, 3) << "NULL comes back as an empty text";
    EXPECT_STREQ(col[3].pszText, "");
    if (cases[r].data) {
      ASSERT_EQ(col[1].vt, 4) << r;
      ASSERT_EQ(col[1].nBlobSize, cases[r].size);
      EXPECT_EQ(std::memcmp(col[1].pBlobData, cases[r].data, cases[r].size), 0);
    } else {
      // The null blob comes back as text, so a reader can tell it from the empty blob, which has
      // vt 4 and size 0.
      EXPECT_EQ(col[1].vt, 3);
    }
  }
  for (int r = 4; r < 10; ++r) EXPECT_EQ(rows[r].pColumns, nullptr);
  // Freeing with 10 is right although 4 rows were read: the unused rows have null columns, which
  // freeRowData skips.
  CDBTaskCore::freeRowData(rows, 10);

  count = 3;
  // The call has to set rows anew even with nothing to run, as the variable still holds the array
  // freed above.
  ASSERT_EQ(cat.db.ReadBlobCommand(L" ", &rows, &count), S_OK);
  EXPECT_EQ(count, 0);
  CDBTaskCore::freeRowData(rows, 3);

  // Fewer rows wanted than the four stored: the read ends at the limit and that is a success.
  count = 2;
  ASSERT_EQ(cat.db.ReadBlobCommand(L"SELECT k FROM b", &rows, &count), S_OK);
  EXPECT_EQ(count, 2);
  CDBTaskCore::freeRowData(rows, count);
  // Both variables get known values first, so the checks after the failing read can show that it
  // wrote to neither.
  rows = nullptr;
  count = 5;
  EXPECT_EQ(cat.db.ReadBlobCommand(L"SELECT nothing FROM b", &rows, &count), E_FAIL);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(count, 5);

  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  EXPECT_EQ(plain.Query("SELECT typeof(data), length(data) FROM b ORDER BY k"),
            (Rows{{"blob", "0"}, {"blob", "6"}, {"blob", std::to_string(big.size())}, {"null", "NULL"}}));
  EXPECT_EQ(plain.Query("SELECT data FROM b WHERE k = 3")[0][0], big);
}

// Collects log lines in three stages: successful commands, a blob read, and a reopen. The lines
// are copied and cleared between stages, so each check sees the lines of its own stage.
TEST(CatalogueAccess, DebugLinesOfTheCatalogueForm) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.WriteSQLCommand("CREATE TABLE t (x)"), S_OK);
  std::vector<std::string> lines;
  // The sink refers to a local vector, so the earlier sink must be back in place before this test
  // ends.
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  const bool was = _check_reg.m_bEnable;
  _check_reg.m_bEnable = true;
  Collected c;
  // Results are kept and checked later. An assertion failing at this point would leave the test at
  // once, with the sink and the debug flag still changed for the tests that follow.
  const HRESULT read = cat.db.ReadSQLCommand("SELECT 1", CollectRow, &c);
  const HRESULT write = cat.db.WriteSQLCommand(L"INSERT INTO t VALUES (1)");
  const HRESULT bound = cat.db.WriteSQLCommand("INSERT INTO t VALUES (?)", {VxSqlValue(2)});
  const std::vector<std::string> plain = lines;
  lines.clear();
  rowData* rows = nullptr;
  int32_t count = 1;
  const HRESULT blob = cat.db.ReadBlobCommand(L"SELECT x FROM t", &rows, &count);
  const std::vector<std::string> blobLines = lines;
  lines.clear();
  cat.db.CloseDatabase();
  // The request for serialized threading is made on opening, so the object has to be closed and
  // opened again while the lines are being collected.
  const HRESULT reopened = cat.db.OpenDatabase(Wide(cat.path).c_str());
  _check_reg.m_bEnable = was;
  vxsys::SetSystemLogSink(previous);
  // The rows are freed ahead of the assertions, so a failing one does not leak them.
  CDBTaskCore::freeRowData(rows, count);
  ASSERT_EQ(read, S_OK);
  ASSERT_EQ(write, S_OK);
  ASSERT_EQ(bound, S_OK);
  ASSERT_EQ(blob, S_OK);
  ASSERT_EQ(reopened, S_OK);
  // Commands that succeed write nothing; a blob read writes its "(SQL)"
  // line after it left the reader side.
  EXPECT_TRUE(plain.empty()) << plain[0];
  // The order matters as well as the number: enter, leave, then the statement.
  ASSERT_EQ(blobLines.size(), 3u);
  EXPECT_NE(blobLines[0].find("[CVxTinyDB] Enter ReadBlobCommand - QELCreateMutex"), std::string::npos) << blobLines[0];
  EXPECT_NE(blobLines[1].find("[CVxTinyDB] Leave ReadBlobCommand - QELCreateMutex"), std::string::npos) << blobLines[1];
  EXPECT_NE(blobLines[2].find("[CVxTinyDB] (SQL) "), std::string::npos) << blobLines[2];
  // SQLite is running already, so the request for serialized threading
  // is refused and said so.
  bool refused = false;
  // Looks through all the lines of the reopen, since the place of this one among them is not
  // fixed.
  for (const std::string& line : lines)
    refused = refused || line.find("[CVxTinyDB] Error!! Enable multiple thread access failure") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST(CatalogueAccess, ErrorMap) {
  // The numbers are SQLite's result codes, among them 5 for busy, 8 for read-only, 13 for full, 19
  // for a constraint and 26 for no database. Codes without an entry of their own, such as -1 or
  // 100, must end as E_FAIL and not as a success.
  const struct {
    int code;
    HRESULT hr;
  } table[] = {{0, S_OK},          {1, E_FAIL},          {11, E_FAIL},         {2, E_UNEXPECTED},
               {19, E_UNEXPECTED}, {24, E_UNEXPECTED},   {3, E_ACCESSDENIED},  {5, E_ACCESSDENIED},
               {8, E_ACCESSDENIED}, {13, E_ACCESSDENIED}, {26, E_ACCESSDENIED}, {7, E_OUTOFMEMORY},
               {4, E_FAIL},        {100, E_FAIL},        {101, E_FAIL},        {-1, E_FAIL}};
  for (const auto& t : table) EXPECT_EQ(TransDBErrorCode(t.code), t.hr) << t.code;

  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  EXPECT_EQ(cat.db.WriteSQLCommand("SELEC 1"), E_FAIL);
  // From here on real failures produce the codes of the table. The repeated id breaks a
  // constraint, code 19, where the misspelled statement above was a plain error, code 1.
  EXPECT_EQ(cat.db.WriteSQLCommand("INSERT INTO VariableTable (id_local, Name) VALUES (1, 'again')"), E_UNEXPECTED);

  {  // Another connection holds the file: no waiting, the busy answer at once.
    Plain other(cat.path);
    // An exclusive transaction keeps readers out as well as writers, so both calls below meet the
    // lock.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    Collected c;
    EXPECT_EQ(cat.db.ReadSQLCommand("SELECT * FROM VariableTable", CollectRow, &c), E_ACCESSDENIED);
    EXPECT_EQ(cat.db.WriteSQLCommand("UPDATE Image SET Rating = ?", {VxSqlValue(1)}), E_ACCESSDENIED);
    // The lock must go before the statements further down, which use the same file.
    other.Exec("ROLLBACK");
  }
  // A connection that may not write.
  ASSERT_EQ(cat.db.WriteSQLCommand("PRAGMA query_only = 1"), S_OK);
  // SQLite itself refuses writes in this mode, with the read-only code 8.
  EXPECT_EQ(cat.db.WriteSQLCommand("DELETE FROM VariableTable"), E_ACCESSDENIED);
  cat.db.WriteSQLCommand("PRAGMA query_only = 0");

  // A file that is not a database opens (SQLite reads lazily) and then fails.
  const std::string junk = cat.dir / "junk.db";
  // The file must not be empty, which would pass for a new database. Its first bytes are not
  // SQLite's header, and that shows at the first read.
  vxtest::WriteFile(junk, std::string(8192, 'j'));
  CVxTinyDB bad;
  ASSERT_EQ(bad.OpenDatabase(Wide(junk).c_str()), S_OK);
  Collected c;
  EXPECT_EQ(bad.ReadSQLCommand("SELECT * FROM sqlite_master", CollectRow, &c), E_ACCESSDENIED);
  // The check answers E_FAIL for a file it cannot read, where the read above gave the mapped code.
  EXPECT_EQ(bad.QuickCheck(), E_FAIL);
  EXPECT_EQ(bad.CloseDatabase(), S_OK);
}

// The check passes first on the whole file, so the failure later on can come from nothing but the
// bytes overwritten in between.
TEST(CatalogueAccess, CorruptPagesFailTheQuickCheck) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  ASSERT_EQ(cat.db.QuickCheck(), S_OK);
  // Closing lets go of the pages in memory; the later open has to read the damaged ones from the
  // file.
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  {
    // Opening for both reading and writing keeps the contents, where writing alone would empty the
    // file. The block ends the stream, so the bytes are on their way to the file before it is
    // opened again.
    std::fstream f(cat.path, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 12288 is well behind the header at the start of the file, so the database still opens
    // and the damage is left for the check to find.
    f.seekp(4096 * 3);
    const std::string noise(2000, '\x5A');
    f.write(noise.data(), noise.size());
  }
  CVxTinyDB db;
  ASSERT_EQ(db.OpenDatabase(Wide(cat.path).c_str()), S_OK);
  EXPECT_EQ(db.QuickCheck(), E_FAIL);
  db.CloseDatabase();
}

TEST(CatalogueAccess, CloseReportsARefusalAndStillEnds) {
  vxtest::TempDir dir;
  OpenDB db;
  Touch(dir / "c.db");
  ASSERT_EQ(db.OpenDatabase(Wide(dir / "c.db").c_str()), S_OK);
  sqlite3_stmt* stmt = nullptr;
  // Prepared directly on the handle, so the object knows nothing of it and cannot finalize it on
  // closing. SQLite answers busy while such a statement exists.
  ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "SELECT 1", -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(db.CloseDatabase(), E_ACCESSDENIED);  // SQLITE_BUSY
  EXPECT_EQ(db.CloseDatabase(), E_FAIL) << "closed after the refusal";
  sqlite3_finalize(stmt);  // the deferred close completes here, without a leak
}

// Each block writes rows whose names tell their fate, and the list at the end shows which
// survived. An operation that ends without Apply takes back its writes.
TEST(CatalogueAccess, WriteOperationsApplyWholeOrNotAtAll) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  {
    CVxWriteOperation op(&cat.db);
    ASSERT_EQ(op.status(), S_OK);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"kept")});
    EXPECT_EQ(op.Apply(), S_OK);
  }
  {
    CVxWriteOperation op(&cat.db);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"dropped")});
    {
      CVxWriteOperation inner(&cat.db);  // nested, on the same thread
      cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"inner")});
      // Applying a nested operation succeeds and yet settles nothing for good: its row goes with
      // the outer operation, which is not applied.
      EXPECT_EQ(inner.Apply(), S_OK);
    }
  }  // rolled back with the inner one
  // A write that fails inside an operation: applying it answers the failure
  // and keeps none of it, nor of the operation around it.
  const char kBad[] = "INSERT INTO NoSuchTable VALUES (1)";
  {
    CVxWriteOperation op(&cat.db);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"before")});
    EXPECT_NE(cat.db.WriteSQLCommand(kBad, VxSqlArgs()), S_OK);
    // A good write after a failed one does not mend the operation, so this row is lost too.
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"after")});
    EXPECT_NE(op.Apply(), S_OK);
  }
  {
    CVxWriteOperation outer(&cat.db);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"outer")});
    {
      CVxWriteOperation inner(&cat.db);
      EXPECT_NE(cat.db.WriteSQLCommand(kBad), S_OK);
      EXPECT_NE(inner.Apply(), S_OK);
    }
    // The outer operation had no failing write of its own. The failure inside the nested one is
    // enough to make it fail and to drop its row.
    EXPECT_NE(outer.Apply(), S_OK);
  }
  // A unit of its own answers its failure and leaves the operation around it
  // to go on with the rest.
  {
    CVxWriteOperation outer(&cat.db);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"around")});
    {
      // The second argument makes the nested operation a unit of its own, so its failure stays
      // inside. That is the one difference from the block above, and the outer Apply succeeds
      // here.
      CVxWriteOperation unit(&cat.db, true);
      cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"unit")});
      EXPECT_NE(cat.db.WriteSQLCommand(kBad), S_OK);
      EXPECT_NE(unit.Apply(), S_OK);
    }
    EXPECT_EQ(outer.Apply(), S_OK);
  }
  // The failures belong to those operations: the next one applies.
  {
    CVxWriteOperation op(&cat.db);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"later")});
    EXPECT_EQ(op.Apply(), S_OK);
  }
  EXPECT_NE(cat.db.WriteSQLCommand(kBad), S_OK);  // outside any operation: only its own answer
  {
    CVxWriteOperation op(&cat.db);
    cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)", {VxSqlValue(L"last")});
    EXPECT_EQ(op.Apply(), S_OK);
  }
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  // Ten names were written and four remain, in the order of their insertion.
  EXPECT_EQ(plain.Query("SELECT TagName FROM Tag ORDER BY rowid"),
            (Rows{{"kept"}, {"around"}, {"later"}, {"last"}}));
}

// The owner's one long transaction: a commit with none open answers that
// nothing was open only when the owner ended the last one itself; a write
// that fills the file (the page limit stands in for a full disk) makes
// SQLite roll the whole transaction back, which fails every operation open
// then, a unit of its own included, opens the next transaction at once and
// makes the next commit answer the loss.
TEST(CatalogueAccess, ALostTransactionFailsItsOperationsAndTheNextCommit) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  const char kInsert[] = "INSERT INTO Tag (TagName, TagKind) VALUES (?, 1)";
  ASSERT_EQ(cat.db.BeginTransaction(), S_OK);
  ASSERT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(L"rolled back by the owner")}), S_OK);
  // The owner ends the transaction with a statement of its own, so the call below finds none open.
  // This is an answer apart from the loss tested later.
  ASSERT_EQ(cat.db.WriteSQLCommand("ROLLBACK"), S_OK);
  EXPECT_EQ(cat.db.EndTransaction(), VXDB_E_NO_TRANSACTION);
  ASSERT_EQ(cat.db.BeginTransaction(), S_OK);
  ASSERT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(L"committed")}), S_OK);
  ASSERT_EQ(cat.db.EndTransaction(), S_OK);

  Collected pages;
  ASSERT_EQ(cat.db.ReadSQLCommand("PRAGMA page_count", CollectRow, &pages), S_OK);
  // Leaves room for two more pages. The short names fit in there, while the text of 40000 letters
  // would need about ten pages of 4096 bytes and so fills the file.
  const std::string limit = "PRAGMA max_page_count = " + std::to_string(std::stoi(pages.rows.at(0).at(0)) + 2);
  ASSERT_EQ(cat.db.WriteSQLCommand(limit.c_str()), S_OK);
  ASSERT_EQ(cat.db.BeginTransaction(), S_OK);
  ASSERT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(L"lost")}), S_OK);
  {
    CVxWriteOperation outer(&cat.db);
    ASSERT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(L"lost around")}), S_OK);
    {
      CVxWriteOperation unit(&cat.db, true);
      // The full file is SQLite's code 13, which the error map turns into E_ACCESSDENIED. Unlike a
      // bad statement, it takes the whole transaction down and not just this unit.
      EXPECT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(std::wstring(40000, L'x'))}), E_ACCESSDENIED);
      EXPECT_NE(unit.Apply(), S_OK);
    }
    // The operation's savepoint was opened again with the transaction: what
    // it writes now is rolled back with it.
    EXPECT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(L"rolled back with the operation")}), S_OK);
    // Being a separate unit does not shield the operation around it this time, because the writes
    // of both were rolled back together.
    EXPECT_NE(outer.Apply(), S_OK);
  }
  // Inside the new transaction, not committed one statement at a time.
  ASSERT_EQ(cat.db.WriteSQLCommand(kInsert, {VxSqlValue(L"after the loss")}), S_OK);
  {
    Plain plain(cat.path);
    // A second connection sees committed rows alone. The row written after the loss is missing
    // here, which shows that it waits inside an open transaction.
    EXPECT_EQ(plain.Query("SELECT TagName FROM Tag ORDER BY rowid"), (Rows{{"committed"}}));
  }
  EXPECT_EQ(cat.db.EndTransaction(), E_ACCESSDENIED);  // the loss, answered once
  ASSERT_EQ(cat.db.BeginTransaction(), S_OK);
  // A plain begin and end succeed again, so the loss is not answered a second time.
  EXPECT_EQ(cat.db.EndTransaction(), S_OK);
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  // The row written after the loss is stored although its commit answered an error. A caller who
  // gets that error must not take it to mean that nothing was written.
  EXPECT_EQ(plain.Query("SELECT TagName FROM Tag ORDER BY rowid"), (Rows{{"committed"}, {"after the loss"}}));
  EXPECT_EQ(plain.Query("PRAGMA integrity_check"), (Rows{{"ok"}}));
}

TEST(CatalogueAccess, CheckStringDoublesQuotesInsideLiterals) {
  // The object is not opened: doubling quotes works on the text alone.
  CVxTinyDB db;
  const struct {
    const char* in;
    const char* out;
  } narrow[] = {
      {"INSERT INTO T VALUES ('it's', 1)", "INSERT INTO T VALUES ('it''s', 1)"},
      {"WHERE a = 'x'", "WHERE a = 'x''"},  // the closing quote ends the text
      {"('a':'b')", "('a':'b')"},
      {"", ""},
  };
  for (const auto& c : narrow) EXPECT_STREQ(db.CheckString(c.in), c.out) << c.in;
  EXPECT_STREQ(db.CheckString(static_cast<const char*>(nullptr)), "");
  EXPECT_STREQ(db.CheckString(L"VALUES ('it's', 'o'k')"), L"VALUES ('it''s', 'o''k')");
  EXPECT_STREQ(db.CheckString(L"('a':'b')"), L"('a'':''b')");
  // Longer than the first buffer, and all quotes: every character may double.
  std::string quotes = "'";
  for (int i = 0; i < 2500; ++i) quotes += "a'";
  // The text has 5001 characters, 2501 of them quotes. The first opens the literal and stays
  // single, the other 2500 are doubled, which makes 7501.
  EXPECT_EQ(std::string(db.CheckString(quotes.c_str())).size(), 7501u);
  const std::wstring wquotes(3000, L'\'');
  // Again the first quote alone stays single: 3000 plus 2999.
  EXPECT_EQ(std::wstring(db.CheckString(wquotes.c_str())).size(), 5999u);
}

TEST(CatalogueAccess, TextConversionKeepsTheGivenForm) {
  EXPECT_EQ(GetMacUtf8String(L"caf\u00E9"), "caf\xC3\xA9");
  EXPECT_EQ(GetMacUtf8String(nullptr), "");
  std::wstring longText;
  // Every seventh character is moved up by 0x100 and takes two bytes in UTF-8. The 300 characters
  // thus become 343 bytes, so a buffer sized by the character count would be too short.
  for (int i = 0; i < 300; ++i) longText += static_cast<wchar_t>(L'a' + i % 26 + (i % 7 == 0 ? 0x100 : 0));
  EXPECT_EQ(Wide(GetMacUtf8String(longText.c_str())), longText);
  // checkQuote doubles each quote without looking for literals, the pair at the end included,
  // whereas CheckString leaves an opening quote single.
  EXPECT_EQ(checkQuote(L"it's ''"), L"it''s ''''");
  EXPECT_NE(getNewGUID(), getNewGUID());
}

// Kept statements belong to one connection and one schema: a statement kept
// from before a reopen, a schema change or a close never runs.
TEST(CatalogueAccess, KeptStatementsNeverOutliveTheirConnectionOrSchema) {
  // Two files get the same table with a row that names its file. One statement text then fits
  // both, and its answer tells which connection it ran on.
  vxtest::TempDir dir;
  for (const char* name : {"a.db", "b.db"}) {
    Plain plain(dir / name);
    ASSERT_EQ(plain.Exec(std::string("CREATE TABLE t (x, y); INSERT INTO t VALUES ('") + name + "', 1)"),
              SQLITE_OK);
  }
  const std::wstring a = Wide(dir / "a.db"), b = Wide(dir / "b.db");
  // The star matters: its columns depend on the schema, so a column added later must appear in the
  // answer of the same text.
  const char kRead[] = "SELECT * FROM t WHERE y = ?";
  // Asks for x, which the index on y does not hold. A query answered from the index alone would be
  // reported as using a covering index, and the search for the words below would miss it.
  const char kPlan[] = "EXPLAIN QUERY PLAN SELECT x FROM t WHERE y = ?";
  auto read = [](CVxTinyDB& db, const char* sql, HRESULT expected = S_OK) {
    Collected c;
    EXPECT_EQ(db.ReadSQLCommand(sql, {VxSqlValue(1)}, CollectCells, &c), expected) << sql;
    return c.rows;
  };
  auto usesIndex = [&](CVxTinyDB& db) {
    // The last column of a plan row is its description, which names the index used.
    for (const auto& row : read(db, kPlan))
      if (row.back().find("USING INDEX t_y") != std::string::npos) return true;
    return false;
  };

  CVxTinyDB db;
  ASSERT_EQ(db.OpenDatabase(a.c_str()), S_OK);
  EXPECT_EQ(read(db, kRead), (Rows{{"a.db", "1"}}));
  // Running both texts once gives the object the chance to keep them before the file changes;
  // without it the later steps would test nothing.
  EXPECT_FALSE(usesIndex(db));

  // Another path: the statements of the first file's connection are gone.
  ASSERT_EQ(db.OpenDatabase(b.c_str()), S_OK);
  EXPECT_EQ(read(db, kRead), (Rows{{"b.db", "1"}}));

  // A new index, made through this object and through another connection.
  ASSERT_EQ(db.WriteSQLCommand("CREATE INDEX t_y ON t (y)"), S_OK);
  // A plan made before the index existed would still scan the table, so finding the index shows
  // that the statement was prepared anew.
  EXPECT_TRUE(usesIndex(db));
  ASSERT_EQ(db.WriteSQLCommand("DROP INDEX t_y"), S_OK);
  EXPECT_FALSE(usesIndex(db));
  {
    Plain plain(dir / "b.db");
    // The change is made behind the object's back, so it has to be noticed from the file and not
    // from a command that passed through the object.
    ASSERT_EQ(plain.Exec("CREATE INDEX t_y ON t (y); ALTER TABLE t ADD COLUMN z DEFAULT 'new'"), SQLITE_OK);
  }
  // (An EXPLAIN does not look at the file's schema: the read goes first.)
  EXPECT_EQ(read(db, kRead), (Rows{{"b.db", "1", "new"}})) << "the added column is read";
  EXPECT_TRUE(usesIndex(db));

  // Closed, then the same file again: nothing kept runs on the old handle.
  ASSERT_EQ(db.CloseDatabase(), S_OK);
  // A text that ran a moment ago must be refused on the closed object, with no row delivered.
  EXPECT_TRUE(read(db, kRead, E_FAIL).empty());
  ASSERT_EQ(db.OpenDatabase(b.c_str()), S_OK);
  EXPECT_EQ(read(db, kRead), (Rows{{"b.db", "1", "new"}}));
  EXPECT_TRUE(usesIndex(db));
  ASSERT_EQ(db.CloseDatabase(), S_OK);
}

// Statements made once (an id list written out) never crowd out the ones
// that run all the time, and the kept ones stay bounded.
TEST(CatalogueAccess, KeptStatementsMakeRoomForTheOnesInUse) {
  vxtest::TempDir dir;
  OpenDB db;
  Touch(dir / "a.db");
  ASSERT_EQ(db.OpenDatabase(Wide(dir / "a.db").c_str()), S_OK);
  ASSERT_EQ(db.WriteSQLCommand("CREATE TABLE t (x)"), S_OK);
  // Walks the prepared statements SQLite lists for the connection and counts those with exactly
  // this text, which shows what is kept without asking the object.
  auto kept = [&](const std::string& sql) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
      if (!sql.empty() && sql == sqlite3_sql(s)) ++n;
    return n;
  };
  auto total = [&] {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s)) ++n;
    return n;
  };
  const std::string hot = "SELECT count(*) FROM t WHERE x = ?";
  for (int i = 0; i < 200; ++i) {
    Collected c;
    // The number is part of the text and not a bound value, so each round makes a different
    // statement.
    const std::string once = "SELECT " + std::to_string(i) + " FROM t WHERE x = ?";
    ASSERT_EQ(db.ReadSQLCommand(once.c_str(), {VxSqlValue(i)}, CollectCells, &c), S_OK);
    // Twenty uses in all, with ten other statements between one and the next. That is well under
    // the bound of 64, so dropping the statement unused for longest spares this one.
    if (i % 10 == 0) {
      ASSERT_EQ(db.ReadSQLCommand(hot.c_str(), {VxSqlValue(i)}, CollectCells, &c), S_OK);
    }
  }
  // Exactly one: 0 would mean it was dropped, 2 that it was prepared again beside the kept one.
  EXPECT_EQ(kept(hot), 1) << "the statement in use is kept";
  EXPECT_EQ(kept("SELECT 0 FROM t WHERE x = ?"), 0) << "the one unused longest went";
  // More than 200 different texts have run by now, so the bound holds only if old statements are
  // finalized along the way.
  EXPECT_LE(total(), 64);
}
