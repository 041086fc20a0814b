// Path and number helpers, literal formatting, query views, local ids,
// value tables, statement batches and the field-name lists, with the hostile
// values every text helper must store and find exactly.
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>

#include "catalogue/CatalogueSchema.h"
#include "catalogue/DBTaskCore.h"
#include "DbTestUtil.h"
#include "tinydb/VxTinyView.h"
#include "catalogue/xqs.h"

using namespace dbtest;

namespace {

typedef std::vector<std::wstring> Words;

// The hostile texts of the catalogue's tests.
std::vector<std::wstring> HostileTexts() {
  // No two entries are equal code unit for code unit, and the value table test relies on that when
  // it expects a new id for each. Some differ only in letter case, others only in how the accented
  // letter is composed. The entry with an embedded NUL passes its length, 10, because the
  // constructor that takes only a pointer would stop after "nul".
  return {L"it's",        L"say \"hi\"",  L"'\"'\"",       L"100%",       L"a_b",        L"back\\slash\\",
          L"Value",       L"id_local",    L"TagName",      L"\"Value\"",  L"' OR 1=1 --", std::wstring(20000, L'x'),
          std::wstring(L"nul\0inside", 10), L"caf\u00E9",  L"cafe\u0301", L"/Photos/A.jpg", L"/photos/a.jpg",
          L"",            L"  spaced  ",  L"\u6F22\u5B57\U0001F600"};
}

// Counts the batches the statement handler sends.
struct CountingDB : CVxTinyDB {
  using CVxTinyDB::WriteSQLCommand;
  // Counts semicolons, so the number equals the statements only while each ends in one and no
  // literal contains another. The text then goes on to the base class, so the statements really
  // run. The using declaration above keeps the base's other overloads callable, which this
  // override would otherwise hide.
  HRESULT WriteSQLCommand(const wchar_t* sql) override {
    std::wstring text(sql);
    int statements = 0;
    for (wchar_t c : text) statements += c == L';';
    batches.push_back(statements);
    return CVxTinyDB::WriteSQLCommand(sql);
  }
  // One entry per call, in the order sent.
  std::vector<int> batches;
};

}  // namespace

TEST(CatalogueHelpers, PathAndTextHelpers) {
  // An empty path stays empty; adding a slash would turn it into the root folder.
  EXPECT_EQ(xqs::appendSlash(L""), L"");
  EXPECT_EQ(xqs::appendSlash(L"/a"), L"/a/");
  EXPECT_EQ(xqs::appendSlash(L"/a/"), L"/a/");
  // The second argument is a set of characters to drop, not a substring: ":/" removes the colon
  // and the slash separately.
  EXPECT_EQ(xqs::filterString(L"a:b/c", L":/"), L"abc");
  EXPECT_EQ(xqs::filterString(L"a:b", L""), L"a:b");
  // A count of 0 still replaces once. Each round searches the text again, including what was just
  // inserted: with X to XX and a count of 3, aXb becomes aXXb, aXXXb, then aXXXXb. An empty search
  // text changes nothing. The last row shows that the first match is taken, even inside a folder
  // name.
  const struct {
    const wchar_t *text, *find, *with;
    uint32_t count;
    const wchar_t* out;
  } replaces[] = {{L"aXbXc", L"X", L"Y", 1, L"aYbXc"}, {L"aXbXc", L"X", L"Y", 5, L"aYbYc"},
                  {L"aXbXc", L"X", L"Y", 0, L"aYbXc"}, {L"aXb", L"X", L"XX", 3, L"aXXXXb"},
                  {L"abc", L"", L"Y", 1, L"abc"},      {L"/d/Lib.db.old/Lib.db", L"Lib.db", L"", 1, L"/d/.old/Lib.db"}};
  for (const auto& r : replaces) EXPECT_EQ(xqs::replaceString(r.text, r.find, r.with, r.count), r.out) << r.out;
  // Empty parts from doubled or trailing slashes are dropped, so a text of slashes alone yields no
  // parts.
  EXPECT_EQ(xqs::split(L"/Users//x/pic.jpg/"), (Words{L"Users", L"x", L"pic.jpg"}));
  EXPECT_EQ(xqs::split(L""), Words());
  EXPECT_EQ(xqs::split(L"/"), Words());
  // The input starts with two backslashes and the expected part with four: a leading pair is
  // doubled. A backslash further in neither separates parts nor changes, as the next check shows.
  EXPECT_EQ(xqs::split(L"\\\\server/share"), (Words{L"\\\\\\\\server", L"share"}));
  EXPECT_EQ(xqs::split(L"a\\b/c"), (Words{L"a\\b", L"c"}));
  EXPECT_EQ(xqs::pathJoin(L"/a", L"b"), L"/a/b");
  EXPECT_EQ(xqs::pathJoin(L"/a/", L"b"), L"/a/b");
  EXPECT_EQ(xqs::pathJoin(L"", L"b"), L"b");
  // Only the end of the left side decides whether a slash is added; one at the start of the right
  // side is kept, giving two.
  EXPECT_EQ(xqs::pathJoin(L"/a", L"/b"), L"/a//b");
  EXPECT_EQ(xqs::StrToWcs("plain"), L"plain");
  EXPECT_EQ(xqs::StrToWcs(""), L"");
  EXPECT_EQ(vxCatalogueFolderOf(L"/Users/x/Pictures/Lib.db"), L"/Users/x/Pictures/");
  // Only the last component is cut, although the file name also occurs inside the folder name. A
  // path without any slash comes back whole.
  EXPECT_EQ(vxCatalogueFolderOf(L"/data/Lib.db.old/Lib.db"), L"/data/Lib.db.old/");
  EXPECT_EQ(vxCatalogueFolderOf(L"Lib.db"), L"Lib.db");
}

TEST(CatalogueHelpers, NumbersFromText) {
  // Leading blanks and a sign are accepted, and reading stops at the first character that does not
  // fit: "2.5e2" is 2 as an integer but 250 as a double. A value out of range gives 0 and is not
  // clamped, so 99999999999 is 0 as an integer, and "1e999" is 0 as a double but 1 as an integer.
  const struct {
    const wchar_t* text;
    int32_t i;
    double d;
  } cases[] = {{L"42", 42, 42},          {L" -7x", -7, -7},          {L"abc", 0, 0},  {L"", 0, 0},
               {L"99999999999", 0, 99999999999.0}, {L"2.5e2", 2, 250}, {L".5", 0, 0.5}, {L"+3", 3, 3},
               {L"1e", 1, 1},            {L"-", 0, 0},               {L"1e999", 1, 0}, {L"12abc", 12, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(xqs::WStrToInt(c.text), c.i) << c.text;
    EXPECT_EQ(xqs::WStrToDouble(c.text), c.d) << c.text;
  }
  EXPECT_EQ(xqs::WStrToFloat(L"2.5e2"), 250.0f);
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, and becomes 0 instead of
  // infinity.
  EXPECT_EQ(xqs::WStrToFloat(L"1e39"), 0.0f) << "out of the float's range";
}

TEST(CatalogueHelpers, LiteralFormatting) {
  EXPECT_EQ(CDBTaskCore::format(0), L"0");
  EXPECT_EQ(CDBTaskCore::format(INT_MAX), L"2147483647");
  EXPECT_EQ(CDBTaskCore::format(INT_MIN), L"-2147483648");
  EXPECT_EQ(CDBTaskCore::format(LLONG_MIN), L"-9223372036854775808");
  // At most six decimals are written, then trailing zeros and a bare point go. 1234.5678f is
  // really 1234.56774902..., hence 1234.567749, and 1e-7f rounds to 0. Zeros before the point
  // stay, as in 100. The loop adds the quotes that format puts around floats but not around
  // integers.
  const struct {
    float value;
    const wchar_t* text;
  } floats[] = {{1.5f, L"1.5"},    {2.0f, L"2"},          {100.0f, L"100"},         {0.0f, L"0"},
                {-0.0f, L"-0"},    {-3.25f, L"-3.25"},    {0.1f, L"0.1"},           {1234.5678f, L"1234.567749"},
                {1e-7f, L"0"},     {10.0f, L"10"},        {0.5f, L"0.5"},           {250.75f, L"250.75"},
                {1e31f, L"9999999848243207295109594873856"}, {NAN, L"nan"}, {-INFINITY, L"-inf"}};
  for (const auto& f : floats) EXPECT_EQ(CDBTaskCore::format(f.value), L"'" + std::wstring(f.text) + L"'") << f.text;
  // The process's locale does not reach the text.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // This locale writes a decimal comma, which would change the literal. The check runs only
    // where the locale is installed, since setlocale returns null otherwise.
    EXPECT_EQ(CDBTaskCore::format(1.5f), L"'1.5'");
    // The locale belongs to the whole process, so leaving it set would reach later tests.
    std::setlocale(LC_NUMERIC, "C");
  }
  // Plain widening of 0.1f would give 0.100000001490116..., not 0.1. floatValue yields the number
  // that the six-decimal text stands for, so it agrees with format.
  EXPECT_EQ(CDBTaskCore::floatValue(0.1f), 0.1);
  EXPECT_EQ(CDBTaskCore::floatValue(1234.5678f), 1234.567749);
  EXPECT_EQ(CDBTaskCore::format(std::wstring(L"")), L"''");
  EXPECT_EQ(CDBTaskCore::format(std::wstring(L"it's \"x\"")), L"'it''s \"x\"'");
  const std::vector<int> list = {3, 7, -12}, one = {5}, none;
  EXPECT_EQ(CDBTaskCore::vector2wstring(&list), L"(3,7,-12)");
  EXPECT_EQ(CDBTaskCore::vector2wstring(&one), L"(5)");
  // An empty list and a null pointer give the same text. SQLite accepts () after IN and matches
  // nothing.
  EXPECT_EQ(CDBTaskCore::vector2wstring(&none), L"()");
  EXPECT_EQ(CDBTaskCore::vector2wstring(nullptr), L"()");

  // Each text literal, read back by SQLite, is the text again.
  Plain plain(":memory:");
  for (const std::wstring& text : HostileTexts()) {
    if (text.find(L'\0') != std::wstring::npos) continue;  // a literal cannot hold NUL: bind it
    const Rows rows = plain.Query("SELECT " + Narrow(CDBTaskCore::format(text)));
    ASSERT_EQ(rows.size(), 1u) << Narrow(text);
    EXPECT_EQ(rows[0][0], Narrow(text));
  }
}

TEST(CatalogueHelpers, ViewReadsAndTheirDefaults) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  // The columns have no declared type, so SQLite keeps each value as inserted: '12abc' stays text
  // and 2.5 stays a number.
  ASSERT_EQ(cat.db.WriteSQLCommand("CREATE TABLE t (k, Value, n, Dup); "
                                   "INSERT INTO t VALUES ('b', '12abc', NULL, 1); "
                                   "INSERT INTO t VALUES ('a', 'abc', 2.5, 2); "
                                   "INSERT INTO t VALUES ('b', '', NULL, 3); "
                                   "INSERT INTO t VALUES (NULL, 'skipped', NULL, 4)"),
            S_OK);
  IVxTinyView* view = cat.db.QueryIVxTinyView();
  ASSERT_NE(view, nullptr);
  int32_t count = -1, n = -1;
  int64_t n64 = -1;
  float f = -1;
  const wchar_t* text = nullptr;

  // ORDER BY 4 sorts by the fourth result column, the table's Dup, which numbers the rows in
  // insertion order. The alias then gives a second column the same name.
  ASSERT_EQ(view->ApplyReadSQLCommand(L"SELECT k, Value, n, Dup, k AS Dup FROM t ORDER BY 4"), S_OK);
  ASSERT_EQ(view->GetResultCount(count), S_OK);
  EXPECT_EQ(count, 3) << "a row whose first value is NULL is not kept";
  EXPECT_EQ(view->GetResultData(0, L"Value", n), S_OK);
  EXPECT_EQ(n, 12);
  // Text without leading digits reads as 0 and still succeeds; only empty text or NULL makes the
  // 32-bit read fail.
  EXPECT_EQ(view->GetResultData(1, L"Value", n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(view->GetResultData(2, L"Value", n), E_FAIL) << "an empty text is no integer";
  EXPECT_EQ(view->GetResultData(0, L"n", n), E_FAIL);
  EXPECT_EQ(n, 0);
  // NULL is treated differently by type: the float, 64-bit and text reads succeed with 0 or an
  // empty text, where the 32-bit read above returned E_FAIL.
  EXPECT_EQ(view->GetResultData(0, L"n", f), S_OK);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(view->GetResultData(1, L"n", f), S_OK);
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(view->GetResultData(0, L"n", n64), S_OK);
  EXPECT_EQ(view->GetResultData(0, L"n", text), S_OK);
  EXPECT_STREQ(text, L"");
  EXPECT_EQ(view->GetResultData(0, L"Dup", n), S_OK);
  EXPECT_EQ(n, 1) << "the first column of a name";
  EXPECT_EQ(view->GetResultData(0, L"value", text), E_FAIL) << "names match with case";
  EXPECT_STREQ(text, L"");
  EXPECT_EQ(view->GetResultData(3, L"k", text), E_FAIL);
  EXPECT_EQ(view->GetResultData(-1, L"k", n), E_FAIL);
  EXPECT_EQ(view->GetResultData(0, nullptr, n), E_FAIL);

  // GetGroupCount chooses the column whose groups GetGroupValue then reads. The rows hold b, a, b,
  // and the groups come out sorted by value: a once, then b twice.
  EXPECT_EQ(view->GetGroupCount(L"k", count), S_OK);
  EXPECT_EQ(count, 2);
  int32_t groupCount = 0;
  EXPECT_EQ(view->GetGroupValue(0, text, &groupCount), S_OK);
  EXPECT_STREQ(text, L"a");
  EXPECT_EQ(groupCount, 1);
  EXPECT_EQ(view->GetGroupValue(1, text, &groupCount), S_OK);
  EXPECT_STREQ(text, L"b");
  EXPECT_EQ(groupCount, 2);
  EXPECT_EQ(view->GetGroupValue(2, n, &groupCount), E_FAIL);
  EXPECT_EQ(groupCount, 0);
  EXPECT_EQ(view->GetGroupCount(L"nothing", count), E_FAIL);

  // A second query forgets the first, also when it finds nothing.
  EXPECT_EQ(view->ApplyReadSQLCommand(L"SELECT k FROM t WHERE k = 'zzz'"), S_OK);
  // A query that matches nothing succeeds, yet asking for its count fails with 0. A caller must
  // not take this E_FAIL for a broken query.
  EXPECT_EQ(view->GetResultCount(count), E_FAIL);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(view->GetResultData(0, L"k", text), E_FAIL);
  EXPECT_EQ(view->ApplyReadSQLCommand(L"SELEC"), E_FAIL);
  view->Release();

  CVxTinyView orphan(nullptr);
  EXPECT_EQ(orphan.ApplyReadSQLCommand(L"SELECT 1"), E_FAIL);
}

TEST(CatalogueHelpers, KeyViewFindsEveryKeyAndRefusesForeignNames) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  const std::vector<std::wstring> names = HostileTexts();
  for (size_t i = 0; i < names.size(); ++i) {
    // TagKind stores the position in the list, so that below each row can be matched to its text
    // without comparing the text itself.
    ASSERT_EQ(cat.db.WriteSQLCommand("INSERT INTO Tag (TagName, TagKind) VALUES (?, ?)",
                                     {VxSqlValue(names[i]), VxSqlValue(static_cast<int>(i))}),
              S_OK);
  }
  IVxTinyViewEx* view = cat.db.QueryIVxTinyViewEx();
  ASSERT_EQ(view->ApplyReadSQLCommandEx(L"Tag", L"TagName", L"ORDER BY id_local"), S_OK);
  int32_t count = 0;
  EXPECT_EQ(view->GetResultCountEx(count), S_OK);
  ASSERT_EQ(count, static_cast<int32_t>(names.size()));
  for (int32_t i = 0; i < count; ++i) {
    int32_t kind = -1;
    EXPECT_EQ(view->GetResultDataEx(i, L"TagKind", kind), S_OK) << i;
    EXPECT_EQ(kind, i);
    const wchar_t* text = nullptr;
    EXPECT_EQ(view->GetResultDataEx(i, L"TagName", text), S_OK);
    // The view's texts end at their first NUL, as wide C texts do.
    EXPECT_EQ(std::wstring(text), std::wstring(names[i].c_str()));
  }
  int32_t n = 0;
  EXPECT_EQ(view->GetResultDataEx(count, L"TagKind", n), E_FAIL);
  // A name that is not a plain column is refused with E_INVALIDARG, distinct from the E_FAIL for a
  // row out of range. Table names get the same treatment in the next check.
  EXPECT_EQ(view->GetResultDataEx(0, L"TagKind; DROP TABLE Tag", n), E_INVALIDARG);
  EXPECT_EQ(view->ApplyReadSQLCommandEx(L"Tag; DROP TABLE Tag", L"TagName", nullptr), E_INVALIDARG);
  EXPECT_EQ(view->ApplyReadSQLCommandEx(L"Tag", nullptr, nullptr), E_FAIL);
  // The clause may carry placeholders with bound values. Kind 3 was given to one entry only, hence
  // one row.
  EXPECT_EQ(view->ApplyReadSQLCommandEx(L"Tag", L"TagName", L"WHERE TagKind = ?", {VxSqlValue(3)}), S_OK);
  EXPECT_EQ(view->GetResultCountEx(count), S_OK);
  EXPECT_EQ(count, 1);
  view->Release();
}

TEST(CatalogueHelpers, LocalIdsFollowTheCounter) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  EXPECT_EQ(CDBTaskCore::getLocalID(&cat.db), 2);
  CDBTaskCore::updateLastLocalID(&cat.db, 7);
  EXPECT_EQ(CDBTaskCore::getLocalID(&cat.db), 8);
  // The counter takes the value it is given, even a lower one: after 7 the next id was 8, after 3
  // it is 4. Callers must therefore pass the highest id in use.
  CDBTaskCore::updateLastLocalID(&cat.db, 3);
  EXPECT_EQ(CDBTaskCore::getLocalID(&cat.db), 4);
  EXPECT_EQ(CDBTaskCore::getLocalID(nullptr), -1);
  CDBTaskCore::updateLastLocalID(&cat.db, INT32_MAX);
  // Adding one to INT32_MAX would overflow, so -1 is returned.
  EXPECT_EQ(CDBTaskCore::getLocalID(&cat.db), -1) << "no id past the end";

  Catalogue thumbs(VXDB_KIND_THUMBNAIL);
  ASSERT_TRUE(thumbs.ok);
  EXPECT_EQ(CDBTaskCore::getLocalID(&thumbs.db), -1);
  CDBTaskCore::updateLastLocalID(&thumbs.db, 9);  // nothing to update
  EXPECT_EQ(CDBTaskCore::updateRefTable(&thumbs.db, L"ExifLens", L"x"), -1) << "no such table there";
}

TEST(CatalogueHelpers, ValueTablesStoreAndFindHostileTextsExactly) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  // The first value takes id 2, the first free id of a new catalogue, so every id in the loop must
  // be greater.
  ASSERT_EQ(CDBTaskCore::updateRefTable(&cat.db, L"ExifCameraModel", L"first"), 2);
  std::vector<int32_t> ids;
  for (const std::wstring& text : HostileTexts()) {
    const int32_t id = CDBTaskCore::updateRefTable(&cat.db, L"ExifCameraModel", text);
    ASSERT_GT(id, 2) << Narrow(text);
    // Comparing with all earlier ids shows that no two texts share a row, not even those that
    // differ only in case or composition.
    for (int32_t other : ids) EXPECT_NE(id, other) << Narrow(text);
    ids.push_back(id);
    EXPECT_EQ(CDBTaskCore::updateRefTable(&cat.db, L"ExifCameraModel", text), id) << "stored once";
    // Found back by its own value, whatever characters it holds.
    EXPECT_TRUE(CDBTaskCore::isAlreadyExist(&cat.db, L"ExifCameraModel", L"Value = ?", {VxSqlValue(text)}));
  }
  EXPECT_NE(CDBTaskCore::updateRefTable(&cat.db, L"ExifCameraModel", L"Canon"),
            CDBTaskCore::updateRefTable(&cat.db, L"ExifCameraModel", L"CANON"));
  // The two spellings above each used up an id after the last one in the list, so the next free id
  // is three further on.
  EXPECT_EQ(CDBTaskCore::getLocalID(&cat.db), ids.back() + 3);
  EXPECT_EQ(CDBTaskCore::getValueFromRefTable(&cat.db, L"ExifCameraModel", 2), L"first");
  // An unknown id gives an empty text, the same result as a stored empty value, so the return
  // value alone cannot tell them apart.
  EXPECT_EQ(CDBTaskCore::getValueFromRefTable(&cat.db, L"ExifCameraModel", 9999), L"");
  // A null database gives 0, while a refused table gives -1; a caller testing for failure has to
  // cover both.
  EXPECT_EQ(CDBTaskCore::updateRefTable(nullptr, L"ExifLens", L"x"), 0);
  EXPECT_EQ(CDBTaskCore::updateRefTable(&cat.db, L"Image", L"x"), -1) << "not a value table";
  EXPECT_EQ(CDBTaskCore::updateRefTable(&cat.db, L"ExifLens(id_local, Value) VALUES (1,1);--", L"x"), -1);

  // The stored values are exactly the texts, checked from outside.
  ASSERT_EQ(cat.db.CloseDatabase(), S_OK);
  Plain plain(cat.path);
  const std::vector<std::wstring> texts = HostileTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    // HostileTexts returns the same order on each call, so ids[i] still belongs to texts[i].
    const Rows rows = plain.Query("SELECT Value FROM ExifCameraModel WHERE id_local = " + std::to_string(ids[i]));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Narrow(texts[i])) << i;
  }
}

TEST(CatalogueHelpers, ExistenceChecksIgnoreAsciiCaseOnly) {
  Catalogue cat;
  ASSERT_TRUE(cat.ok);
  CDBTaskCore::updateRefTable(&cat.db, L"IptcCity", L"ABC");
  CDBTaskCore::updateRefTable(&cat.db, L"IptcCity", L"caf\u00C9");
  // This check is looser than updateRefTable, which gave two spellings differing only in case
  // separate ids. A true result does not mean that the exact text is stored.
  EXPECT_TRUE(CDBTaskCore::isAlreadyExist(&cat.db, L"IptcCity", L"Value = ?", {VxSqlValue(L"abc")}));
  EXPECT_FALSE(CDBTaskCore::isAlreadyExist(&cat.db, L"IptcCity", L"Value = ?", {VxSqlValue(L"caf\u00E9")}));
  EXPECT_FALSE(CDBTaskCore::isAlreadyExist(&cat.db, L"IptcCity", L"Value = ?", {VxSqlValue(L"Value")}))
      << "a value named like the column matches nothing";
  EXPECT_TRUE(CDBTaskCore::isAlreadyExist(&cat.db, L"VariableTable", L"Name = 'version'"));
  // A missing table, a malformed condition and a null database all answer false, so false can also
  // mean that the check could not run.
  EXPECT_FALSE(CDBTaskCore::isAlreadyExist(&cat.db, L"NoTable", L"1 = 1"));
  EXPECT_FALSE(CDBTaskCore::isAlreadyExist(&cat.db, L"IptcCity", L"broken ="));
  EXPECT_FALSE(CDBTaskCore::isAlreadyExist(nullptr, L"IptcCity", L"1 = 1"));
}

TEST(CatalogueHelpers, StatementBatchesOfAThousand) {
  vxtest::TempDir dir;
  CountingDB db;
  ASSERT_EQ(db.CreateDatabase(Wide(dir / "Lib.db").c_str(), VXDB_KIND_PHOTO), S_OK);
  // Drops anything recorded while the database was created, so that only the handler's batches are
  // compared.
  db.batches.clear();
  ASSERT_EQ(db.BeginTransaction(), S_OK);  // as the catalogue runs: inside its open transaction
  std::wstring batch;
  int32_t count = 0;
  for (int i = 0; i < 2500; ++i) {
    const std::wstring insert = L"INSERT INTO Tag (TagName, TagKind) VALUES ('t" + std::to_wstring(i) + L"', 1)";
    // The caller owns batch and count and must pass the same pair each time, because the handler
    // collects its statements there. With 2500 inserts it sends after the 1000th and the 2000th,
    // leaving 500 pending.
    ASSERT_EQ(CDBTaskCore::writeCommandHandler(&db, batch, insert, count, false), S_OK);
  }
  // An empty statement with the last argument true sends the remainder. Without this call the
  // final 500 inserts would never reach the database.
  EXPECT_EQ(CDBTaskCore::writeCommandHandler(&db, batch, L"", count, true), S_OK);
  EXPECT_EQ(db.batches, (std::vector<int>{1000, 1000, 500}));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(CDBTaskCore::writeCommandHandler(&db, batch, L"", count, true), S_OK);
  EXPECT_EQ(db.batches.size(), 3u) << "an empty flush sends nothing";

  // A failing statement ends its batch there, and the caller hears of it.
  CDBTaskCore::writeCommandHandler(&db, batch, L"INSERT INTO Tag (TagName, TagKind) VALUES ('before', 1)", count, false);
  CDBTaskCore::writeCommandHandler(&db, batch, L"INSERT INTO Nowhere VALUES (1)", count, false);
  CDBTaskCore::writeCommandHandler(&db, batch, L"INSERT INTO Tag (TagName, TagKind) VALUES ('after', 1)", count, false);
  // The missing table shows up only here, because the three statements were merely collected until
  // the flush.
  EXPECT_EQ(CDBTaskCore::writeCommandHandler(&db, batch, L"", count, true), E_FAIL);
  ASSERT_EQ(db.EndTransaction(), S_OK);
  db.CloseDatabase();
  Plain plain(dir / "Lib.db");
  // The failure does not undo earlier work: 2500 inserts plus 'before' make 2501, while 'after'
  // was never run.
  EXPECT_EQ(plain.Query("SELECT count(*) FROM Tag")[0][0], "2501");
  EXPECT_EQ(plain.Query("SELECT TagName FROM Tag WHERE TagName IN ('before', 'after')"), (Rows{{"before"}}));
}

TEST(CatalogueHelpers, FieldListsNameColumnsOfTheirTables) {
  const struct {
    const std::vector<std::wstring>& list;
    size_t size;
    const wchar_t* table;
  } lists[] = {{ImageField, 28, L"Image"},
               {FileField, 5, L"File"},
               {ExifField, 42, L"ExifMetadata"},
               {IptcField, 20, L"IptcMetadata"},
               {DevSettingField, 13, L"ImageDevelopSetting"},
               {HistoryField, 9, L"ImageDevelopHistoryStep"},
               {XMPField, 36, L"XMPMetadata"}};
  for (const auto& l : lists) {
    EXPECT_EQ(l.list.size(), l.size) << l.table;
    for (const std::wstring& name : l.list) {
      // Empty names hold a position in the list without naming a column, so they count towards the
      // size but are not looked up.
      if (!name.empty()) {
        EXPECT_TRUE(vxIsSchemaColumn(l.table, name.c_str())) << name;
      }
    }
  }
  // Positions matter as well as names: inserting or removing an entry earlier in the list would
  // shift these. The last 14 of the 42 entries are empty.
  EXPECT_EQ(ExifField[25], L"SensorFormatFactor");
  EXPECT_EQ(ExifField[26], L"Resolution");
  EXPECT_EQ(ExifField[27], L"ResolutionUnit");
  for (size_t i = 28; i < 42; ++i) EXPECT_EQ(ExifField[i], L"") << i;
  EXPECT_EQ(DevSettingField[5], L"GrayScale");
}
