// The operations without the script layer: the exact text of translated
// conditions and their bound values, the builders' order and refusals, the
// display-name table, ids taken by many workers at once, and the end of the
// texts that begin with a prefix.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "DbTestUtil.h"
#include "catalogue/DBTask.h"
#include "catalogue/DBTaskImp.h"
#include "catalogue/SmartCollectionTasks.h"
#include "catalogue/SqlBuilders.h"
#include "catalogue/TagTasks.h"
#include "catalogue/ThumbnailTasks.h"
#include "platform/SystemLog.h"
#include "support/DebugLog.h"
#include "catalogue/FileOrderTasks.h"
#include "catalogue/OpsSql.h"
#include "catalogue/OpsSupport.h"
#include "CatalogConstants.h"

namespace {

// The kind is set together with the one member that carries the value, because a value holds both
// a number and a text member and only nType tells which of them counts.
SearchConditionElemValue Int(int v) {
  SearchConditionElemValue value;
  value.nType = SearchConditionElemValue::kInt;
  value.nValue = v;
  return value;
}

SearchConditionElemValue Text(const std::wstring& t) {
  SearchConditionElemValue value;
  value.nType = SearchConditionElemValue::kText;
  value.wstrValue = t;
  return value;
}

// The values keep the order of the braces, which matters for conditions that take more than one.
// The criterion and operation words are passed on exactly as written, so a test can hand over a
// misspelt one.
SearchConditionElem Cond(const std::wstring& criteria, const std::wstring& op,
                         std::initializer_list<SearchConditionElemValue> values) {
  SearchConditionElem c;
  c.criteria = criteria;
  c.operation = op;
  c.values.assign(values);
  return c;
}

// The expected strings are compared whole, so their spacing counts. The membership word brings its
// own blanks and the frame adds more, which is why " IN " ends up with two blanks on either side.
TEST(ConditionText, FrameAndHeadsAsWritten) {
  VxSqlArgs args;
  EXPECT_EQ(CSmartCollectionTasks::conditionToSQL(Cond(L"Rating", L"is", {Int(3)}), L" IN ", args),
            L"ImageID  IN  (  Select Image.id_local as ImageID from Image where Image.Rating  = ?) ");
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].integer(), 3);
  // Emptied here so that the check after the loop sees only what the three calls bind, not the 3
  // left by the call above.
  args.clear();
  // Criterion names are matched by case: "Rating" got a full head above, while "rating" gets the
  // same bare parentheses as the two names that have no head here.
  for (const wchar_t* c : {L"EditDate", L"Orientation", L"rating"})
    EXPECT_EQ(CSmartCollectionTasks::conditionToSQL(Cond(c, L"is", {Int(1)}), L" NOT IN ", args),
              L"ImageID  NOT IN  ( ) ");
  EXPECT_TRUE(args.empty());
  // A failed count leaves the head alone and binds nothing.
  EXPECT_EQ(CSmartCollectionTasks::conditionToSQL(Cond(L"Rating", L"is in range", {Int(2)}), L" IN ", args),
            L"ImageID  IN  (  Select Image.id_local as ImageID from Image where ) ");
  EXPECT_TRUE(args.empty());
  // In SQL, NULL != 1 is NULL and not true, so a photo whose Pick was never set would drop out of
  // "is not" without the added "is NULL" branch.
  EXPECT_EQ(CSmartCollectionTasks::conditionToSQL(Cond(L"Flag", L"is not", {Int(1)}), L" IN ", args),
            L"ImageID  IN  ( Select Image.id_local as ImageID from Image where Image.Pick  != ? OR Image.Pick is "
            L"NULL) ");
  EXPECT_EQ(CSmartCollectionTasks::operationToSQL(L"is faster than"), L" < ");
  // Operation words are matched by case as well: "is" is known, "Is" is not, and an unknown word
  // gives an empty text.
  EXPECT_EQ(CSmartCollectionTasks::operationToSQL(L"Is"), L"");
}

TEST(ConditionText, LikePatternsEscapeWildcardsAndTheEscapeItself) {
  struct Case {
    std::wstring value, pattern;
  } cases[] = {
      {L"a_b%", L"%a\\_b\\%%"},
      {L"C:\\temp", L"%C:\\\\temp%"},
      {L"it's \"x\"", L"%it's \"x\"%"},
      {L"\\_", L"%\\\\\\_%"},
  };
  for (const Case& c : cases) {
    VxSqlArgs args;
    const std::wstring text =
        CSmartCollectionTasks::conditionToSQL(Cond(L"TextTag", L"contains", {Text(c.value)}), L" IN ", args);
    // Only this fragment is looked for, not the whole statement. "LIKE?" without a blank is the
    // expected spelling, and SQLite reads it as the operator followed by the parameter.
    EXPECT_NE(text.find(L"Tag.TagName LIKE? ESCAPE '\\' )"), std::wstring::npos) << dbtest::Narrow(text);
    // The third value contains double quotes, so a quote in the statement would mean that the
    // value was written into the text instead of being bound.
    EXPECT_EQ(text.find(L'"'), std::wstring::npos);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].text(), dbtest::Narrow(c.pattern));
  }
  // A capture date is a prefix whose own wildcards stay wildcards; a label
  // or a file type is compared with the value as given, with no escape
  // clause, whatever the operation word.
  const struct {
    const wchar_t* criterion;
    const wchar_t* operation;
    const wchar_t* value;
    const char* bound;
    // What follows the head that all five rows share. The loop puts that head in front and
    // compares the whole statement.
    const wchar_t* tail;
  } plain[] = {
      {L"CaptureDate", L"is", L"2015_0", "2015_0%", L"Image.CaptureTime LIKE ?) "},
      {L"CaptureDate", L"is not", L"%", "%%",
       L"Image.CaptureTime not LIKE ? OR ImageID not in (Select Image.id_local as ImageID where "
       L"Image.CaptureTime)) "},
      {L"Label", L"contains", L"%", "%", L"Image.Colorlabel  LIKE ?) "},
      {L"Type", L"does not contain", L"J_G", "J_G", L"Image.FileType  NOT LIKE ?) "},
      {L"Label", L"is", L"%", "%", L"Image.Colorlabel  = ?) "},
  };
  for (const auto& c : plain) {
    VxSqlArgs args;
    const std::wstring text =
        CSmartCollectionTasks::conditionToSQL(Cond(c.criterion, c.operation, {Text(c.value)}), L" IN ", args);
    EXPECT_EQ(text, std::wstring(L"ImageID  IN  (  Select Image.id_local as ImageID from Image where ") + c.tail)
        << dbtest::Narrow(c.criterion);
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(args[0].text(), c.bound) << dbtest::Narrow(c.criterion);
  }
}

// The table is shared by the whole class, so the second call finds it already filled. It must
// leave 18 entries, neither doubling them nor failing.
TEST(DisplayNames, EighteenNamesFilledOnce) {
  CSmartCollectionTasks::initSmartCollectionMappingTable();
  CSmartCollectionTasks::initSmartCollectionMappingTable();
  EXPECT_EQ(CSmartCollectionTasks::smTableSize(), 18u);
  using Pair = std::pair<std::wstring, std::wstring>;
  EXPECT_EQ(CSmartCollectionTasks::smEntryToDBField(L"Capture date"), Pair(L"Image", L"CaptureTime"));
  // The capital M inside the word is part of the stored key. Look-ups are exact, as "capture date"
  // below shows: it differs from a known name by one letter's case and gets a pair of empty
  // strings.
  EXPECT_EQ(CSmartCollectionTasks::smEntryToDBField(L"Has AdjustMent"),
            Pair(L"ImageDevelopSetting", L"HasDevelopAdjustments"));
  EXPECT_EQ(CSmartCollectionTasks::smEntryToDBField(L"ISO speed rating"), Pair(L"ExifMetadata", L"IsoSpeedRating"));
  EXPECT_EQ(CSmartCollectionTasks::smEntryToDBField(L"capture date"), Pair());
  EXPECT_EQ(CSmartCollectionTasks::smEntryToDBField(L"Orientation"), Pair());
}

// The maps are filled in a different order from the one expected: the output goes narrow strings,
// wide strings, floats, integers. The entry in mapIntKey must not appear at all, so five entries
// give four columns.
TEST(Builders, OrderBindingAndRefusedKeys) {
  mapObj map;
  map.mapInt["Rating"] = 3;
  map.mapFloat["Temperature"] = 2.5f;
  map.mapWString["Colorlabel"] = L"it's";
  map.mapString["CopyName"] = "x";
  map.mapIntKey[1] = 2;
  std::wstring text;
  VxSqlArgs args;
  ASSERT_TRUE(CSqlBuilders::makeUpCommand(&map, L"Image", text, args));
  EXPECT_EQ(text, L"CopyName = ?, Colorlabel = ?, Temperature = ?, Rating = ?");
  ASSERT_EQ(args.size(), 4u);
  // The bound values have to follow the order of the question marks, so index 1 belongs to
  // Colorlabel. The apostrophe arrives undoubled because the value never becomes part of the SQL
  // text.
  EXPECT_EQ(args[1].text(), "it's");
  // 2.5 has an exact binary form, so widening it from float to double changes nothing and a plain
  // equality check holds.
  EXPECT_EQ(args[2].real(), 2.5);
  text.clear();
  args.clear();
  ASSERT_TRUE(CSqlBuilders::makeInsCommand(&map, L"Image", text, args));
  EXPECT_EQ(text, L"(CopyName, Colorlabel, Temperature, Rating) VALUES (?, ?, ?, ?)");
  text.clear();
  // A null map is accepted and treated like an empty one: the call succeeds with empty column and
  // value lists.
  ASSERT_TRUE(CSqlBuilders::makeInsCommand(nullptr, L"Image", text, args));
  EXPECT_EQ(text, L"() VALUES ()");
  // Column names cannot be bound as parameters and go into the text itself, so a key that is no
  // plain name makes the builder refuse the whole map.
  map.mapInt["Rating) VALUES (1); --"] = 1;
  // A preset text shows that a refusal leaves the output alone. The good string and float columns
  // come before the integers in the output order, so this also catches a builder that writes them
  // out before it meets the bad key.
  text = L"kept";
  args.clear();
  EXPECT_FALSE(CSqlBuilders::makeUpCommand(&map, L"Image", text, args));
  EXPECT_EQ(text, L"kept");
  EXPECT_TRUE(args.empty());
}

// Runs an operation the way a task would, with its parameter block passed as a number, which needs
// an unsigned long as wide as a pointer. The block is zeroed first, so an operation that gives no
// answer leaves 0, which callers read as a null pointer. The block ends with the call, but the
// answer lives on and belongs to the caller, who must cast it to the right type and free it.
int RunOp(int (*op)(unsigned long), IVxTinyDB* db, void* input, uintptr_t* result = nullptr) {
  DBTaskParam param{};
  param.pDB = db;
  param.pInput = input;
  const int rc = op(reinterpret_cast<unsigned long>(&param));
  if (result) *result = param.ulResult;
  return rc;
}

// Sixteen workers create the same tag, link it to the same 20 images and add 20 collection members
// of their own. That must leave 1 tag, 20 links (repeats add nothing) and 16 * 20 = 320 members,
// so 1 + 20 + 320 = 341 different ids.
TEST(Workers, FindOrCreateAndIdsTakeTurns) {
  dbtest::Catalogue cat;
  ASSERT_TRUE(cat.ok);
  std::vector<std::thread> threads;
  // Each worker writes only its own slot and the vector never grows while they run, so the slots
  // need no lock.
  std::vector<int32_t> ids(16);
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      TagCreateInput in(L"Same", 1, 1);
      uintptr_t result = 0;
      RunOp(&CTagTasks::CreateImageTag, &cat.db, &in, &result);
      auto* answer = reinterpret_cast<vx_tuple<int32_t>*>(result);
      // The id is copied out before the answer is freed. A worker without an answer stores -1,
      // which shows up as a second value in the set below.
      ids[t] = answer ? answer->v1 : -1;
      delete answer;
      for (int i = 0; i < 20; ++i) {
        ImageTagInput link(ids[t], 0, 100 + i);
        RunOp(&CTagTasks::AddImageTag, &cat.db, &link);
        // The factor 100 is larger than the 20 rounds, so no two workers share an image: worker 3
        // adds 300 to 319 and worker 4 starts at 400.
        SmartCollectionImageInput member(7, t * 100 + i);
        RunOp(&CSmartCollectionTasks::AddImagetoSmartCollection, &cat.db, &member);
      }
    });
  // All workers must have ended before the slots and the tables are read, otherwise the counts
  // would be taken halfway.
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 1u);
  dbtest::Plain plain(cat.path);
  EXPECT_EQ(plain.Query("SELECT COUNT(*) FROM Tag"), dbtest::Rows({{"1"}}));
  EXPECT_EQ(plain.Query("SELECT COUNT(*) FROM TagImage"), dbtest::Rows({{"20"}}));
  EXPECT_EQ(plain.Query("SELECT COUNT(DISTINCT id_local), COUNT(*) FROM SmartCollectionImage"),
            dbtest::Rows({{"320", "320"}}));
  // No id handed out twice across the tables, and the counter is past all.
  EXPECT_EQ(plain.Query("SELECT COUNT(*) FROM (SELECT id_local FROM TagImage UNION ALL SELECT id_local FROM "
                        "SmartCollectionImage UNION ALL SELECT id_local FROM Tag) WHERE id_local > (SELECT Value "
                        "FROM VariableTable WHERE Name = 'LocalID_Counter')"),
            dbtest::Rows({{"0"}}));
  EXPECT_EQ(plain.Query("SELECT COUNT(DISTINCT id_local) FROM (SELECT id_local FROM TagImage UNION ALL SELECT "
                        "id_local FROM SmartCollectionImage UNION ALL SELECT id_local FROM Tag)"),
            dbtest::Rows({{"341"}}));
}

// The text-tag listing writes the parent it lists, and the creation by name
// each name, on standard output with nothing between; the stream stays
// narrow, so the process's later lines still reach it.
TEST(TagOperations, ListingAndCreationByNameWriteTheirWordsOnStandardOutput) {
  dbtest::Catalogue cat;
  ASSERT_TRUE(cat.ok);
  // "Sky" comes twice to part the two results: the output repeats it, while the map of ids by name
  // and the parent's list of children each hold two entries.
  std::vector<std::wstring> names = {L"Sky", L"Caf\u00e9", L"Sky"};
  TagCreateExInput create(&names, 1);
  vx_tuple<int32_t> parent(1);
  uintptr_t created = 0, listed = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunOp(&CTagTasks::CreateImageTagEx, &cat.db, &create, &created), 0);
  EXPECT_EQ(RunOp(&CTagTasks::GetTextTagList, &cat.db, &parent, &listed), 0);
  std::printf("|\n");
  // Three names, then the parent id 1 from the listing, then the marker printed afterwards. The
  // two escaped bytes are the accented letter in UTF-8, and the hex escape ends at the S because S
  // is no hex digit.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SkyCaf\xc3\xa9Sky1|\n");
  // Both answers go into owners before the first check that can leave the test, so they are freed
  // in either case.
  std::unique_ptr<TagIDByName> byName(reinterpret_cast<TagIDByName*>(created));
  std::unique_ptr<TagNameMap> children(reinterpret_cast<TagNameMap*>(listed));
  ASSERT_TRUE(byName && children);
  EXPECT_EQ(byName->size(), 2u);
  EXPECT_EQ(children->size(), 2u);
}

// The thumbnail read logs the number of rows it read and then, per row,
// every column of the table in order with its value kind (1 integer, 3
// text, 4 bytes).
TEST(ThumbnailRead, DebugLinesPerColumn) {
  dbtest::Catalogue cat(VXDB_KIND_THUMBNAIL);
  ASSERT_TRUE(cat.ok);
  unsigned char bytes[3] = {1, 2, 3};
  ThumbnailInfo info;
  info.wstrColor = L"c";
  info.wstrQuality = L"q";
  info.nWidth = 4;
  // The record only points at the array on the stack, so the array has to outlive the store call.
  info.pJpegRawData = bytes;
  info.nJpegSize = 3;
  ThumbnailUpdateInput store(7, &info);
  ASSERT_EQ(RunOp(&CThumbnailTasks::UpdateThumbnail, &cat.db, &store), 0);
  // Nothing was stored for 9, so two ids are asked for and the log must report one row.
  std::vector<int32_t> ids = {7, 9};
  vx_tuple<std::vector<int32_t>*> read(&ids);
  std::vector<std::string> lines;
  // The sink keeps a reference to the local vector, so it must be taken out again before the test
  // returns.
  const vxsys::LogSink previous = vxsys::SetSystemLogSink([&](const std::string& line) { lines.push_back(line); });
  const bool was = _check_reg.m_bEnable;
  _check_reg.m_bEnable = true;
  uintptr_t answer = 0;
  const int rc = RunOp(&CThumbnailTasks::GetThumbnail, &cat.db, &read, &answer);
  // The flag and the sink are global. They are put back and the answer is freed before the check
  // of rc, because a failing ASSERT returns at once and would leave later tests logging into a
  // vector that is gone.
  _check_reg.m_bEnable = was;
  vxsys::SetSystemLogSink(previous);
  CThumbnailTasks::deleteThumbnailInfoMap(reinterpret_cast<ThumbnailInfoMap*>(answer));
  ASSERT_EQ(rc, 0);
  std::vector<std::string> expected = {"[CDBTaskImp][GetThumbnail] The number of row is 1"};
  for (const auto& column : std::vector<std::pair<const char*, int>>{{"id_local", 1}, {"ImageID", 1}, {"Color", 3},
                                                                      {"Width", 1}, {"Height", 1}, {"Quality", 3},
                                                                      {"JpegRawData", 4}, {"JpegSize", 1}}) {
    expected.push_back(std::string("[CDBTaskImp][GetThumbnail] ColumnName: ") + column.first);
    expected.push_back("[CDBTaskImp][GetThumbnail] vt: " + std::to_string(column.second));
  }
  // Other parts may log in the meantime, so only lines with this tag are kept, and whatever stands
  // before the tag is cut off.
  std::vector<std::string> ours;
  for (const std::string& line : lines)
    if (line.find("[CDBTaskImp][GetThumbnail]") != std::string::npos)
      ours.push_back(line.substr(line.find("[CDBTaskImp][GetThumbnail]")));
  EXPECT_EQ(ours, expected);
}

// Rows another writer left with numbers at the edges of their range: the
// answers stay sound (no overflow, no negative name).
TEST(StoredRows, NumbersAtTheirEdges) {
  dbtest::Catalogue cat;
  ASSERT_TRUE(cat.ok);
  dbtest::Plain plain(cat.path);
  const struct {
    // Depths are kept as text because they are pasted into the SQL. That allows a value below the
    // 32-bit range, which an int member could not hold.
    const char* depth;  // of /r/a/b/; its parent /r/a/ one less, where that fits
    const char* parentDepth;
    bool found;
  } folders[] = {
      {"2", "1", true},
      {"2147483647", "2147483646", true},
      {"-2147483647", "-2147483648", true},
      {"-2147483648", "-2147483648", false},
      {"-9223372036854775808", "-2147483648", false},  // read as the range's bottom
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.depth);
    ASSERT_EQ(plain.Exec("DELETE FROM Folder; INSERT INTO Folder (id_local, PathFromRoot, Depth, AbsFolderPath, "
                         "RootFolderID) VALUES (10, 'a/', " + std::string(f.parentDepth) +
                         ", '/r/a/', 1), (11, 'a/b/', " + f.depth + ", '/r/a/b/', 1)"),
              SQLITE_OK);
    vx_tuple<int32_t> in(11);
    uintptr_t result = 0;
    // A folder without a parent is no error: the operation still returns 0, and only the missing
    // answer tells the cases apart. At -2147483648 there is no depth one less, so nothing may be
    // found, not even the row stored at that same depth.
    EXPECT_EQ(RunOp(&CDBTaskImp::GetParentFolderID, &cat.db, &in, &result), 0);
    auto* parent = reinterpret_cast<vx_tuple<int32_t>*>(result);
    EXPECT_EQ(parent != nullptr, f.found);
    // Without an answer the expected id stands in for the missing one, so this line passes and the
    // check above alone decides.
    EXPECT_EQ(parent ? parent->v1 : 10, 10);
    delete parent;
  }

  // Normally the number after the largest is taken and gaps stay: 1 and 3 give 4, not 2. Only at
  // the limit are gaps searched: 1, 2, 2147483647, 4 sort to 1, 2, 4, 2147483647, the free number
  // climbs to 3, and 4 stops the search. Negative numbers and names without a number never move
  // it, as it starts at 1.
  const struct {
    std::vector<const char*> names;  // of the master's copies
    const char* next;
  } copies[] = {
      {{"Virtual Copy 1", "Virtual Copy 3"}, "Virtual Copy 4"},
      {{"Virtual Copy 2147483646"}, "Virtual Copy 2147483647"},
      // The largest cannot grow: the smallest number no copy carries.
      {{"Virtual Copy 2147483647"}, "Virtual Copy 1"},
      {{"Virtual Copy 1", "Virtual Copy 2", "Virtual Copy 2147483647", "Virtual Copy 4"}, "Virtual Copy 3"},
      {{"Virtual Copy 99999999999", "Virtual Copy -5", "Holiday"}, "Virtual Copy 1"},
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(c.names.front());
    // MasterID 0 makes image 100 its own master, so the copies below, which name 100, are the ones
    // whose numbers count.
    std::string sql = "DELETE FROM Image; INSERT INTO Image (id_local, MasterID, FileID) VALUES (100, 0, 1)";
    int id = 200;
    for (const char* name : c.names)
      sql += "; INSERT INTO Image (id_local, MasterID, FileID, CopyName) VALUES (" + std::to_string(id++) +
             ", 100, 1, '" + name + "')";
    ASSERT_EQ(plain.Exec(sql), SQLITE_OK);
    vx_tuple<int32_t, bool> in(100, false);
    uintptr_t result = 0;
    // The return code is not looked at: an answer is given only after the whole copy was applied,
    // so the null check covers failure too.
    RunOp(&CDBTaskImp::AddImageVirtualCopy, &cat.db, &in, &result);
    auto* made = reinterpret_cast<vx_tuple<int32_t, int32_t>*>(result);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(plain.Query("SELECT CopyName FROM Image WHERE id_local = " + std::to_string(made->v1)),
              dbtest::Rows({{c.next}}));
    delete made;
  }
}

}  // namespace

TEST(SortingCommand, TextOfTheQueryAndFieldsWithoutOne) {
  EXPECT_EQ(CSortingTasks::getSortingCommand(L"(4,9,2)", PY_IMAGE_RATING, true),
            L"SELECT id_local AS ImageID FROM Image WHERE ImageID IN (SELECT value FROM json_each(?)) ORDER by Rating "
            L"DESC");
  EXPECT_EQ(CSortingTasks::getSortingCommand(L"(4,9,2)", PY_IMAGE_RATING, false),
            L"SELECT id_local AS ImageID FROM Image WHERE ImageID IN (SELECT value FROM json_each(?)) ORDER by Rating "
            L"ASC");
  // JSON allows no leading zeros, so 0090 becomes 90 and -07 becomes -7, while 0 and -0 are valid
  // as they stand.
  EXPECT_EQ(catops::JsonIds(L"(4,0090,-07,0,-0,00)"), "[4,90,-7,0,-0,0]");
  EXPECT_EQ(catops::JsonIds(L"()"), "[]");
  // The bound value of a list: the list's own ids, and for a text that is
  // no id list the empty array, which matches nothing.
  const struct {
    std::wstring list;
    std::string bound;
  } lists[] = {{L"(4,0090,-07)", "[4,90,-7]"},
               {L"()", "[]"},
               {L"(1) OR (1=1)", "[]"},
               {L"(1,,2)", "[]"},
               {L"1,2", "[]"},
               {L"", "[]"}};
  for (const auto& l : lists) EXPECT_EQ(catops::BoundIds(l.list).text(), l.bound);
  EXPECT_EQ(catops::BoundIds(std::vector<int32_t>{3, -1, 12}).text(), "[3,-1,12]");
  // Fields without a sorting statement give an empty text instead of an error. The cast on the
  // constant lets the braced list have a single element type.
  for (int32_t field : {int32_t(PY_IMAGE_ORIENTATION), 0x101101c, 0x4021001, 0x501100d, 0x6011000, 0x8041000})
    EXPECT_EQ(CSortingTasks::getSortingCommand(L"(1)", field, false), L"") << std::hex << field;
  // Only an id list goes into the text.
  EXPECT_EQ(CSortingTasks::getSortingCommand(L"(1) OR (1=1)", PY_IMAGE_RATING, false), L"");
}

// The end is the prefix with its last character raised by one: "a/" gives "a0" because 0 follows
// the slash. After 0xD7FF the surrogates are skipped, so 0xE000 comes next. 0x10FFFF has no
// successor and is dropped, so x followed by two of them ends at "y". When nothing is left to
// raise there is no upper bound and the answer is false.
TEST(PrefixEnd, LeastTextAboveEveryTextThatBeginsWithThePrefix) {
  const struct {
    std::wstring prefix;
    bool bounded;
    std::wstring end;
  } cases[] = {
      {L"a/", true, L"a0"},
      {L"2020/01/", true, L"2020/010"},
      {std::wstring(L"x") + wchar_t(0xD7FF), true, std::wstring(L"x") + wchar_t(0xE000)},
      {std::wstring(L"x") + wchar_t(0x10FFFF) + wchar_t(0x10FFFF), true, L"y"},
      {L"", false, L""},
      {std::wstring(1, wchar_t(0x10FFFF)), false, L""},
  };
  for (const auto& c : cases) {
    // A preset value, so that an end left over from an earlier case cannot pass for this one's
    // result.
    std::wstring end = L"unset";
    EXPECT_EQ(vxops::PrefixEnd(c.prefix, end), c.bounded);
    if (c.bounded) {
      EXPECT_EQ(end, c.end);
    }
  }
  VxSqlArgs args;
  // In SQLite a unary plus keeps a column from being used for an index, which leaves the choice to
  // the two path bounds. An empty prefix has no upper bound, so below there is no plus and one
  // argument less.
  EXPECT_EQ(vxops::RootPathRange(7, L"a/", args), L"+RootFolderID = ? AND PathFromRoot >= ? AND PathFromRoot < ?");
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[2].text(), "a0");
  args.clear();
  EXPECT_EQ(vxops::RootPathRange(7, L"", args), L"RootFolderID = ? AND PathFromRoot >= ?");
  EXPECT_EQ(args.size(), 2u);
}

namespace {

// The ids a query answers, in its order.
std::vector<std::string> Ids(dbtest::Plain& plain, const std::string& sql) {
  std::vector<std::string> ids;
  const dbtest::Rows rows = plain.Query(sql);
  // A failed query comes back as a single cell "ERROR". The failure is recorded but the function
  // goes on, so the caller still gets that word as an id. The statement is cut to 300 characters
  // because some of them carry lists of thousands of ids.
  if (rows == dbtest::Rows{{"ERROR"}}) ADD_FAILURE() << sqlite3_errmsg(plain.db()) << ": " << sql.substr(0, 300);
  for (const auto& row : rows) ids.push_back(row[0]);
  return ids;
}

// Replaces the first occurrence only, and returns the text unchanged when there is none, which the
// sorting test relies on for statements without the second key.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  return at == std::string::npos ? text : text.replace(at, what.size(), with);
}

}  // namespace

// The two "does not have" criteria read each table once now; the photos
// they answer are those of the join with an OR inside that they were, on
// rows of every kind: no IPTC row, NULL, empty and text values, captions
// missing or pointing nowhere, rows without an image, empty tables.
TEST(ConditionAnswers, DoesNotHaveAnswersThePhotosOfTheFormBefore) {
  const char* const kBefore[] = {
      "Select Image.id_local as ImageID from Image, IptcMetadata where  (Image.id_local not in  (select "
      "IptcMetadata.ImageID from IptcMetadata)) OR (Image.id_local = IptcMetadata.ImageID AND IptcMetadata.ImageID NOT "
      "IN (Select IptcMetadata.ImageID from IptcMetadata where Length(IptcMetadata.Copyright) > 0))",
      "Select IptcMetadata.ImageID as ImageID from IptcMetadata, IptcCaption where  (IptcMetadata.IptcCaption not in  "
      "(select IptcCaption.id_local from IptcCaption where Length(IptcCaption.Value) > 0 )) OR "
      "(IptcMetadata.IptcCaption = IptcCaption.id_local AND IptcCaption.id_local NOT IN (Select IptcCaption.id_local "
      "from IptcCaption where Length(IptcCaption.Value) > 0))"};
  const char kRows[] =
      "INSERT INTO Image (id_local, FileID) VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5), (6, 6), (7, 7), (8, 8),"
      " (9, 9), (10, 10);"
      "INSERT INTO IptcCaption VALUES (20, 'a caption'), (21, ''), (22, NULL), (23, 5);"
      "INSERT INTO IptcMetadata (id_local, ImageID, Copyright, IptcCaption) VALUES (30, 2, NULL, 20), (31, 3, '', 21),"
      " (32, 4, '(c) me', 22), (33, 5, 0, 23), (34, 6, '', NULL), (35, 6, 'x', 99), (36, 7, NULL, 0), (37, 8, '', 21),"
      " (38, 8, '', 20), (39, 42, 'gone', 22)";
  // The row with a NULL ImageID matters because NOT IN over a list that contains NULL is never
  // true, which changes who is answered. The other variants empty one side of a join or every
  // caption.
  const struct {
    const char* label;
    const char* extra;  // run after kRows
  } fixtures[] = {
      {"varied rows", ""},
      {"a row without an image", "INSERT INTO IptcMetadata (id_local, ImageID, Copyright, IptcCaption) VALUES "
                                 "(40, NULL, 'x', 20), (41, NULL, '', NULL)"},
      {"no IPTC row", "DELETE FROM IptcMetadata"},
      {"captions all empty", "UPDATE IptcCaption SET Value = ''"},
      {"no caption", "DELETE FROM IptcCaption"},
  };
  for (const auto& f : fixtures) {
    dbtest::Catalogue cat;
    ASSERT_TRUE(cat.ok);
    dbtest::Plain plain(cat.path);
    ASSERT_EQ(plain.Exec(kRows), SQLITE_OK);
    ASSERT_EQ(plain.Exec(f.extra), SQLITE_OK) << f.label;
    // Counted over both criteria and both memberships, so that a fixture where old and new agree
    // only because everything came back empty does not pass.
    size_t nAnswered = 0;
    for (int i = 0; i < 2; ++i) {
      for (const char* membership : {" IN ", " NOT IN "}) {
        VxSqlArgs args;
        const std::wstring now = CSmartCollectionTasks::conditionToSQL(
            Cond(i == 0 ? L"Copyright" : L"IptcCaption", L"does not have", {Text(L"")}), dbtest::Wide(membership),
            args);
        EXPECT_TRUE(args.empty());
        // The conditions speak of ImageID, which is only an alias here. SQLite accepts a result
        // alias in WHERE, so the head must keep that name.
        const std::string head = "SELECT id_local AS ImageID FROM Image WHERE ";
        const std::vector<std::string> answer = Ids(plain, head + dbtest::Narrow(now) + " ORDER BY id_local");
        const std::vector<std::string> before =
            Ids(plain, head + "ImageID " + membership + " ( " + kBefore[i] + ") ORDER BY id_local");
        EXPECT_EQ(answer, before) << f.label << ", " << i << membership;
        nAnswered += answer.size();
      }
    }
    EXPECT_GT(nAnswered, 0u) << f.label;
  }
}

// Ids are bound as one array now; the order is the one the list written
// into the statement gave, ties included, for short lists and for long ones
// (which the MasterID index served).
TEST(SortingCommand, BoundListsSortAsTheWrittenListsDid) {
  dbtest::Catalogue cat;
  ASSERT_TRUE(cat.ok);
  constexpr int kImages = 19000;
  {
    dbtest::Plain plain(cat.path);
    // One transaction around the 95,000 statement runs saves a commit for each of them.
    ASSERT_EQ(plain.Exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(plain.Exec("INSERT INTO ExifCameraModel VALUES (1, 'B'), (2, 'a')"), SQLITE_OK);
    sqlite3_stmt* rows[5] = {};
    // Each statement uses ?1 throughout, so one bind fills it. The remainders create many ties,
    // NULLs and missing rows on purpose: id 3 gets a NULL rating, and id 7 gets no EXIF row
    // because 7 % 7 is 0. Ties are where two ways of sorting could differ.
    const char* const inserts[5] = {
        "INSERT INTO Image (id_local, FileID, Rating, MasterID, CaptureTime, FileWidth, FileHeight) VALUES (?1, ?1,"
        " nullif(?1 % 4, 3), nullif(?1 % 3, 2), '2026-0' || (?1 % 2), 10 * (?1 % 3), 10 * (?1 % 2))",
        "INSERT INTO File (id_local, FileName, RobustRepresentation, FolderID) VALUES (?1, char(97 + ?1 % 3) || (?1 % "
        "5), 'x', 1)",
        "INSERT INTO ExifMetadata (ImageID, FocalLength, ExifCameraModel) SELECT ?1, nullif(?1 % 5, 0), 1 + ?1 % 2 "
        "WHERE ?1 % 7 != 0",
        "INSERT INTO IptcMetadata (ImageID, Copyright) SELECT ?1, char(120 + ?1 % 2) WHERE ?1 % 3 = 0",
        "INSERT INTO ImageDevelopSetting (ImageID, HasDevelopAdjustments) SELECT ?1, ?1 % 2 WHERE ?1 % 5 != 0"};
    for (int t = 0; t < 5; ++t) ASSERT_EQ(sqlite3_prepare_v2(plain.db(), inserts[t], -1, &rows[t], nullptr), SQLITE_OK);
    for (int id = 1; id <= kImages; ++id)
      for (sqlite3_stmt* s : rows) {
        sqlite3_bind_int(s, 1, id);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_reset(s);
      }
    for (sqlite3_stmt* s : rows) sqlite3_finalize(s);
    ASSERT_EQ(plain.Exec("COMMIT"), SQLITE_OK);
  }
  // A short list in no order, with a repeated id and one without a photo,
  // and a long one.
  std::wstring shortList = L"(";
  // 7919 shares no factor with 19000, so the 300 ids are all different and well mixed: 1, 7920,
  // 15839, 4758 and so on.
  for (int i = 0; i < 300; ++i) shortList += std::to_wstring(1 + (i * 7919) % kImages) + L",";
  shortList += L"77,0077,999999)";
  std::wstring longList = L"(";
  // Counts down from 19000 to 501, so the long list leaves out the 500 lowest ids and the filter
  // still has something to do.
  for (int i = 0; i < 18500; ++i) longList += (i ? L"," : L"") + std::to_wstring(kImages - i);
  longList += L")";
  const int32_t fields[] = {PY_IMAGE_RATING, PY_IMAGE_MASTERID, PY_IMAGE_CAPTURETIME, 0x1001fff, 0x1001ffe,
                            0x2021000, 0x3041001, PY_EXIF_FOCALLENGTH, 0x4021000, 0x5011006};
  dbtest::Plain plain(cat.path);
  for (const std::wstring& list : {shortList, longList}) {
    for (int32_t field : fields) {
      for (bool bDescending : {false, true}) {
        const std::string now = dbtest::Narrow(CSortingTasks::getSortingCommand(list, field, bDescending));
        ASSERT_FALSE(now.empty()) << std::hex << field;
        // The statement as it was: the list written in, one sort key.
        const std::string before = Replaced(Replaced(now, "(SELECT value FROM json_each(?))", dbtest::Narrow(list)),
                                            ", id_local DESC", "");
        SortingInput in(list, field, bDescending);
        uintptr_t result = 0;
        ASSERT_EQ(RunOp(&CSortingTasks::SortingImageIDList, &cat.db, &in, &result), 0);
        std::unique_ptr<std::vector<int32_t>> answer(reinterpret_cast<std::vector<int32_t>*>(result));
        ASSERT_TRUE(answer);
        std::vector<std::string> ids;
        for (int32_t id : *answer) ids.push_back(std::to_string(id));
        // Compares order as well as content. The operation binds the list as one value, while the
        // second statement has it written in and lacks the extra id key, so ties have to fall the
        // same way in both.
        EXPECT_EQ(ids, Ids(plain, before)) << std::hex << field << " " << bDescending << " " << list.size();
      }
    }
  }
}
