// The staged plug-in VxCameraLensProfile through its exports and its two
// interfaces, and the database wrapper's reads beneath them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "DBWrapper.h"
#include "LensProfileOperations.h"
#include "LensSchema.h"
#include "LensTestKit.h"
#include "tinydb/VxTinyDB.h"

namespace {

using namespace lenstest;

// Drives the staged plug-in from database creation to close, then checks what is left on disk with
// SQL run on the file's path. Most cases build a file with Database, call the lens interface,
// close the path and compare rows, so both the returned code and the stored state are pinned. A
// path has to be open before it is changed, and a merge closes both of its paths whether it
// succeeds or fails. The debug switch needs a fresh process and is checked by running this
// executable again, while the last cases use the database wrapper and the lens part directly,
// without the plug-in's exports.
class Plugin : public StagedPlugin {};

TEST_F(Plugin, InterfacesByExactName) {
  void* camera = query("ICameraProfile", instance);
  ASSERT_NE(camera, nullptr);
  EXPECT_NE(camera, static_cast<void*>(lens));
  // Both interfaces lie inside the one object, the lens one first.
  EXPECT_EQ(static_cast<void*>(lens), instance);
  // The second interface is reached at a different address within the same object, so the pointer
  // from one name can't stand in for the other. The bounds say it lies after the first and close
  // behind it.
  const intptr_t offset = static_cast<char*>(camera) - static_cast<char*>(instance);
  EXPECT_GT(offset, 0);
  EXPECT_LT(offset, 64);
  // Names match by case and by full length: a lower-case name and one with a trailing space both
  // give null, as do a null name and a null instance.
  EXPECT_EQ(query("ilensprofile", instance), nullptr);
  EXPECT_EQ(query("ICameraProfile ", instance), nullptr);
  EXPECT_EQ(query(nullptr, instance), nullptr);
  EXPECT_EQ(query("ILensProfile", nullptr), nullptr);
  void* none = nullptr;
  // destroy takes the address of the instance pointer. A null pointer held there is accepted and
  // stays null, while a null address is refused with E_POINTER.
  destroy(&none);  // nothing to delete
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(destroy(nullptr), E_POINTER);
}

TEST_F(Plugin, IdsCountUpAndValuesKeepTheirForm) {
  tagLensProfile first = Profile(L"A", L"Acme", 50.0, 2.8);
  // A negative lens ID has to come back as -1, while the second profile, which sets none, reads
  // back as 0.
  first.nLensID = -1;
  // The second focal length, 0.0000001, reads back as 0.0: digits that far down are not kept. Both
  // profiles share the ID "A", so adding accepts duplicates and only the numeric ID, counted from
  // 1, tells the rows apart.
  const std::wstring path = Database("ids.db", {first, Profile(L"A", L"Acme", 0.0000001, 4)});
  ASSERT_EQ(lens->CloseLensProfileDB(path.c_str()), E_FAIL);  // no transaction left to end
  // Narrowed character by character, which holds only for paths made of ASCII.
  const std::string narrow(path.begin(), path.end());
  EXPECT_EQ(Query(narrow, "SELECT ID, FocalLength, FNumber, LensID, typeof(ProfileID) FROM LensProfile ORDER BY ID"),
            (std::vector<std::string>{"1|50.0|2.8|-1|text", "2|0.0|4.0|0|text"}));
}

TEST_F(Plugin, DeleteMatchesTheGivenValuesOnly) {
  const std::wstring path = Database("delete.db", {Profile(L"A", L"Acme", 50, 2.8), Profile(L"A", L"Acme", 50, 4),
                                                   Profile(L"B", L"Acme", 50, 2.8)});
  // Fields left at their defaults don't restrict the delete: the focal length is not set here, yet
  // the row with 50 goes. Of the three rows only the first has both "A" and 2.8; the second
  // differs in f-number and the third in profile ID.
  tagDeleteProfileParam param;
  Set(param.wstrDBPath, path);
  Set(param.wstrProfileID, L"A");
  param.dFNumber = 2.8;
  EXPECT_EQ(lens->DeleteLensProfiles(param), S_OK);
  lens->CloseLensProfileDB(path.c_str());
  EXPECT_EQ(Query(path, "SELECT ProfileID, FNumber FROM LensProfile ORDER BY ID"),
            (std::vector<std::string>{"A|4.0", "B|2.8"}));

  // The file still exists and holds an "A" row, but its path was closed above, and a delete works
  // on open databases only.
  tagDeleteProfileParam unopened;
  Set(unopened.wstrDBPath, path);
  Set(unopened.wstrProfileID, L"A");
  EXPECT_EQ(lens->DeleteLensProfiles(unopened), E_INVALIDARG);
}

TEST_F(Plugin, ValuesThatNameColumnsStayValues) {
  // Spliced into the SQL unquoted or double-quoted, "LensMake" would name
  // the column and match every row.
  const std::wstring path = Database("names.db", {Profile(L"LensMake", L"Acme", 50, 2.8),
                                                  Profile(L"Other", L"Acme", 35, 2.8),
                                                  Profile(L"O'Brien\"; DROP TABLE LensProfile; --", L"x", 1, 1)});
  // Only the row whose ProfileID is the text "LensMake" may go. The third row's name carries both
  // kinds of quote and a whole statement, and has to survive the insert and the delete letter for
  // letter.
  tagDeleteProfileParam param;
  Set(param.wstrDBPath, path);
  Set(param.wstrProfileID, L"LensMake");
  EXPECT_EQ(lens->DeleteLensProfiles(param), S_OK);
  lens->CloseLensProfileDB(path.c_str());
  EXPECT_EQ(Query(path, "SELECT ProfileID FROM LensProfile ORDER BY ID"),
            (std::vector<std::string>{"Other", "O'Brien\"; DROP TABLE LensProfile; --"}));
}

TEST_F(Plugin, ListsOverEveryOpenDatabase) {
  // Starts at 5 so that the check for 0 shows the failing call resetting the count, not merely
  // leaving it alone.
  int count = 5;
  EXPECT_EQ(lens->QueryLensMakersCount(count), E_FAIL);
  EXPECT_EQ(count, 0);

  tagLensProfile named = Profile(L"P1", L"Acme", 50, 2.8);
  Set(named.wstrLensFriendlyName, L"Acme 50");
  Set(named.wstrCameraModel, L"Body");
  named.nLensID = 7;
  named.bCameraRawProfile = 1;
  Database("b.db", {named});
  Database("a.db", {Profile(L"P2", L"Acme", 35, 2.8)});
  ASSERT_EQ(lens->QueryLensMakersCount(count), S_OK);
  EXPECT_EQ(count, 2);  // one per file: duplicates across files stay

  // Two elements with a capacity of one: the marker in the second shows that the call stops at the
  // count it is given, although two makers are available.
  tagLensMakers makers[2];
  Set(makers[1].wstrLensMake, L"untouched");
  count = 1;  // the capacity
  EXPECT_EQ(lens->QueryLensMakers(count, makers), S_OK);
  EXPECT_STREQ(makers[0].wstrLensMake, L"Acme");
  EXPECT_STREQ(makers[1].wstrLensMake, L"untouched");
  EXPECT_EQ(lens->QueryLensMakers(count, nullptr), E_POINTER);

  tagLensNamesQueryParam byMaker;
  Set(byMaker.wstrLensMake, L"Acme");
  ASSERT_EQ(lens->QueryLensNamesCount(byMaker, count), S_OK);
  EXPECT_EQ(count, 2);  // "Acme 50" and the empty name of a.db's profile
  Set(byMaker.wstrLensMake, L"None");
  EXPECT_EQ(lens->QueryLensNamesCount(byMaker, count), E_FAIL);

  // The camera name in the filter is compared with the stored camera model. P1 has "Body" and lens
  // ID 7; P2 sets neither, so one name is left.
  tagLensProfileNameQueryParam filter;
  Set(filter.wstrCameraName, L"Body");
  filter.nLensID = 7;
  ASSERT_EQ(lens->QueryLensProfileNamesCount(filter, count), S_OK);
  // Asserted rather than expected, since the count is passed on as the capacity of a one-element
  // array.
  ASSERT_EQ(count, 1);
  tagLensProfileNames names[1];
  ASSERT_EQ(lens->QueryLensProfileNames(filter, count, names), S_OK);
  EXPECT_STREQ(names[0].wstrProfileID, L"P1");
  EXPECT_STREQ(names[0].wstrLensFriendlyName, L"Acme 50");
  EXPECT_EQ(names[0].nLensID, 7);
  EXPECT_EQ(names[0].bCameraRawProfile, 1);
  EXPECT_EQ(names[0].bUserDefined, 0);
}

// The clash is found by ProfileID alone: the two "B" profiles differ in maker, focal length and
// f-number. "A" is free in the target but isn't added either, so the target still counts one row.
TEST_F(Plugin, MergeRefusesAProfileTheTargetHolds) {
  const std::wstring source = Database("source.db", {Profile(L"A", L"Acme", 50, 2.8), Profile(L"B", L"Acme", 35, 2)});
  const std::wstring target = Database("target.db", {Profile(L"B", L"Other", 1, 1)});
  // The literal is above the largest signed 32-bit value, so the cast is needed to compare it with
  // the signed HRESULT.
  EXPECT_EQ(lens->MergeLensProfileDB(source.c_str(), target.c_str()), static_cast<HRESULT>(0x81000001));
  EXPECT_EQ(lens->CloseLensProfileDB(source.c_str()), E_INVALIDARG);  // both closed
  EXPECT_EQ(lens->CloseLensProfileDB(target.c_str()), E_INVALIDARG);
  EXPECT_EQ(Query(target, "SELECT COUNT(*) FROM LensProfile"),
            (std::vector<std::string>{"1"}));
}

TEST_F(Plugin, MergeIntoAnEmptyTargetNumbersAnew) {
  const std::wstring source = Database("source.db", {Profile(L"A", L"Acme", 50, 2.8), Profile(L"B", L"Acme", 35, 2)});
  // The source is closed and the target stays open, so the merge has to cope with both states.
  lens->CloseLensProfileDB(source.c_str());
  const std::wstring target = Database("target.db", {});
  EXPECT_EQ(lens->MergeLensProfileDB(source.c_str(), target.c_str()), S_OK);
  EXPECT_EQ(lens->CloseLensProfileDB(target.c_str()), E_INVALIDARG);
  EXPECT_EQ(Query(target, "SELECT ID, ProfileID, FocalLength FROM LensProfile ORDER BY ID"),
            (std::vector<std::string>{"1|A|50.0", "2|B|35.0"}));
  // An empty source gives the count's failure.
  const std::wstring empty = Database("empty.db", {});
  EXPECT_EQ(lens->MergeLensProfileDB(empty.c_str(), target.c_str()), E_FAIL);
}

// Runs the statements through a connection of its own; false at the first
// that fails.
bool Exec(const std::wstring& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // sqlite3_exec stops at the first statement that fails, so changes made by earlier statements
  // may remain when this gives false.
  bool ok = sqlite3_open(std::string(path.begin(), path.end()).c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Runs after a failed open too, because SQLite normally hands back a handle even then; closing a
  // null one does nothing.
  sqlite3_close(db);
  return ok;
}

TEST_F(Plugin, IdsNearTheTopAreRefusedAndAFailedMergeChangesNothing) {
  // The next ID is the largest plus one and has to fit a signed 32-bit integer. From 2147483645
  // the two profiles get 2147483646 and 2147483647, which leaves no room for a third. From
  // -2147483650 the next would be -2147483649, one below the range, while -2147483649 gives
  // -2147483648, the lowest that fits. The 64-bit maximum can't even be incremented.
  const struct {
    const char* largest;  // the target's largest ID, as another writer left it
    HRESULT merged;
    std::vector<std::string> ids;  // the target's IDs after the merge
    HRESULT added;                 // a profile added after the merge
  } cases[] = {
      {"2147483645", S_OK, {"2147483645", "2147483646", "2147483647"}, E_UNEXPECTED},
      // The first profile fits and the second does not: neither is kept.
      {"2147483646", E_UNEXPECTED, {"2147483646"}, S_OK},
      {"2147483647", E_UNEXPECTED, {"2147483647"}, E_UNEXPECTED},
      {"9223372036854775807", E_UNEXPECTED, {"9223372036854775807"}, E_UNEXPECTED},
      {"-2147483650", E_UNEXPECTED, {"-2147483650"}, E_UNEXPECTED},
      {"-2147483649", S_OK, {"-2147483649", "-2147483648", "-2147483647"}, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.largest);
    // Every case gets files of its own, so no IDs carry over from the one before.
    const std::string tag = std::string("top") + c.largest;
    const std::wstring source =
        Database(tag + "-source.db", {Profile(L"A", L"Acme", 50, 2.8), Profile(L"B", L"Acme", 35, 2)});
    lens->CloseLensProfileDB(source.c_str());
    const std::wstring target = Database(tag + "-target.db", {Profile(L"T", L"Other", 1, 1)});
    lens->CloseLensProfileDB(target.c_str());
    // The target holds a single row, so an UPDATE without a WHERE sets exactly the one ID.
    ASSERT_TRUE(Exec(target, std::string("UPDATE LensProfile SET ID = ") + c.largest));
    EXPECT_EQ(lens->MergeLensProfileDB(source.c_str(), target.c_str()), c.merged);
    EXPECT_EQ(Query(target, "SELECT ID FROM LensProfile ORDER BY ID"), c.ids);
    EXPECT_EQ(lens->CloseLensProfileDB(target.c_str()), E_INVALIDARG);  // closed either way

    // One profile added on its own is refused the same way.
    ASSERT_EQ(lens->OpenLensProfileDB(target.c_str()), S_OK);
    // The result depends on what the merge left. After the refused merge at 2147483646 the target
    // is back at that ID, so one profile alone still fits as 2147483647.
    EXPECT_EQ(lens->AddLensProfile(target.c_str(), Profile(L"C", L"Acme", 20, 4)), c.added);
    lens->CloseLensProfileDB(target.c_str());
    EXPECT_EQ(Query(target, "SELECT COUNT(*) FROM LensProfile WHERE ProfileID = 'C'"),
              std::vector<std::string>{c.added == S_OK ? "1" : "0"});
  }
}

TEST_F(Plugin, ListsPastTheBoundFailWithoutTakingTheirMemory) {
  // Many short rows of one profile and three of another, as a foreign
  // writer could leave them; each row read would take a whole record.
  const int rows = 3 * CDBWrapper::kMaxProfiles;
  const std::wstring big = Database("big.db", {Profile(L"Q", L"Acme", 24, 4), Profile(L"Q", L"Acme", 70, 4),
                                               Profile(L"Q", L"Acme", 35, 4)});
  lens->CloseLensProfileDB(big.c_str());
  // The recursive query counts from 1 to `rows` and fills two columns per row, which keeps the
  // file small while the row count is three times the bound.
  ASSERT_TRUE(Exec(big, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(rows) + ") INSERT INTO LensProfile (ProfileID, FocalLength) "
                            "SELECT 'P', i FROM n"));
  ASSERT_EQ(lens->OpenLensProfileDB(big.c_str()), S_OK);

  // Every row: more than one list holds, refused with the outputs untouched.
  tagLensProfileQueryParam all;
  // No profile ID is set, so the query covers the "P" rows and the "Q" rows together.
  all.dFocalLength = 50;
  tagLensProfile first, second;
  EXPECT_EQ(lens->QueryLensProfile(all, first, second), E_OUTOFMEMORY);
  EXPECT_EQ(first.wstrProfileID[0], 0);
  EXPECT_EQ(second.wstrProfileID[0], 0);

  // One profile's rows of the same file: answered as in a small file.
  tagLensProfileQueryParam one = all;
  Set(one.wstrProfileID, L"Q");
  ASSERT_EQ(lens->QueryLensProfile(one, first, second), S_OK);
  // 50 lies between 35 and 70, the nearest focal lengths on either side; 24 is farther below and
  // is passed over.
  EXPECT_EQ(first.dFocalLength, 35);
  EXPECT_EQ(second.dFocalLength, 70);

  // A merge of every row fails before it writes.
  const std::wstring target = Database("target.db", {Profile(L"T", L"Other", 1, 1)});
  lens->CloseLensProfileDB(target.c_str());
  EXPECT_EQ(lens->MergeLensProfileDB(big.c_str(), target.c_str()), E_OUTOFMEMORY);
  EXPECT_EQ(Query(target, "SELECT ProfileID FROM LensProfile"), std::vector<std::string>{"T"});
}

TEST_F(Plugin, CloseResults) {
  const std::wstring path = Database("close.db", {});
  ASSERT_EQ(lens->CloseLensProfileDB(path.c_str()), E_FAIL);  // transaction already ended
  ASSERT_EQ(lens->OpenLensProfileDB(path.c_str()), S_OK);
  // A second open reports S_FALSE and is not counted: the single close that follows releases the
  // path, and the next close finds it unknown.
  EXPECT_EQ(lens->OpenLensProfileDB(path.c_str()), S_FALSE);
  EXPECT_EQ(lens->CloseLensProfileDB(path.c_str()), E_FAIL);  // closed, END TRANSACTION failed
  EXPECT_EQ(lens->CloseLensProfileDB(path.c_str()), E_INVALIDARG);
  EXPECT_EQ(lens->CloseLensProfileDB(Wide(dir / "unknown.db").c_str()), E_INVALIDARG);
  EXPECT_EQ(lens->BeginTransaction(path.c_str()), E_INVALIDARG);
  EXPECT_EQ(lens->AddLensProfile(path.c_str(), tagLensProfile()), E_INVALIDARG);
  EXPECT_EQ(lens->CreateLensProfileDB(nullptr), E_POINTER);
}

// Run in a child process by DebugSwitch: the switch is read once, when the
// object is made.
TEST_F(Plugin, DISABLED_ChildMakesADatabase) {
  // Skipped in ordinary runs by its DISABLED_ prefix. Its full name is repeated in the filter that
  // PluginDebug passes to the child, so the two have to change together.
  Database("child.db", {});
}

// 256 is 0x100, whose low eight bits are 0, so the switch is off; 257 is 0x101, which leaves 1,
// the value the message prints.
TEST(PluginDebug, SwitchIsTheLowEightBits) {
  char self[4096] = {};
  // readlink writes no terminator. Reading one byte less than the zeroed buffer holds keeps the
  // path terminated.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::vector<std::string> argv = {self, "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=Plugin.DISABLED_ChildMakesADatabase"};
  vxtest::TempDir cwd;
  const vxtest::ProcessResult off =
      vxtest::RunProcess(self, argv, cwd.path(), {{"VxCameraLensProfile_DumpDebugMsg", "256"}});
  // Checked first, because a child that failed early would also print no messages.
  ASSERT_EQ(off.exitStatus, 0) << off.out << off.err;
  EXPECT_EQ(off.err.find("[VxCameraLensProfile] "), std::string::npos) << off.err;

  const vxtest::ProcessResult on =
      vxtest::RunProcess(self, argv, cwd.path(), {{"VxCameraLensProfile_DumpDebugMsg", "257"}});
  ASSERT_EQ(on.exitStatus, 0) << on.out << on.err;
  EXPECT_NE(on.err.find("[VxCameraLensProfile] [RegisterKey] s_lDumpDebugMsg (1)"), std::string::npos) << on.err;
  EXPECT_NE(on.err.find("[VxCameraLensProfile] [CVxTinyDB] Enter WriteSQLCommand - VxPCreateMutex"),
            std::string::npos);
}

// The wrapper's profile reads, beneath the interface.
TEST(DBWrapper, ProfilesReadBackFieldByField) {
  lens::RegisterLensCarrier();
  vxtest::TempDir dir;
  const std::wstring path = Wide(dir / "read.db");
  CDBWrapper wrapper;
  ASSERT_EQ(wrapper.CreateDB(path.c_str()), S_OK);
  EXPECT_EQ(wrapper.CreateDB(path.c_str()), S_FALSE);
  tagLensProfile written = Profile(L"A", L"Acme", 24.5, 2.8);
  Set(written.wstrProfileName, std::wstring(300, L'n'));  // the whole field, no terminator inside
  // Overwrites the field's last element, so the stored text has no end of its own. Reading gives
  // 255 letters, with the last place taken by the terminator.
  written.wstrProfileName[255] = L'n';
  Set(written.wstrCreationTime, L"2026-12-31");
  written.nLensType = 3;
  written.bUserDefined = 1;
  written.dVignetteParam3 = -0.25;
  written.dWeight = 0.9;
  ASSERT_EQ(wrapper.AddLensProfile(path.c_str(), written), S_OK);
  // A second row proves that the filter selects, and makes 3 the next free ID checked at the end.
  ASSERT_EQ(wrapper.AddLensProfile(path.c_str(), Profile(L"B", L"Acme", 35, 4)), S_OK);

  tagLensProfileQueryParam param;
  Set(param.wstrProfileID, L"A");
  int count = 0;
  ASSERT_EQ(wrapper.QueryLensProfileCount(param, count), S_OK);
  ASSERT_EQ(count, 1);
  tagLensProfile read[1];
  read[0].dWeight = 0.25;
  ASSERT_EQ(wrapper.QueryLensProfile(param, count, read), S_OK);
  EXPECT_STREQ(read[0].wstrProfileID, L"A");
  EXPECT_EQ(std::wstring(read[0].wstrProfileName), std::wstring(255, L'n'));  // cut to the field, terminated
  EXPECT_STREQ(read[0].wstrCreationTime, L"2026-12-31");
  EXPECT_EQ(read[0].dFocalLength, 24.5);
  // 2.8 has no exact binary form, so its single-precision value differs from the double 2.8. 24.5
  // and -0.25 are exact in both and need no cast.
  EXPECT_EQ(read[0].dFNumber, static_cast<double>(2.8f));  // single precision
  EXPECT_EQ(read[0].nLensType, 3);
  EXPECT_EQ(read[0].bUserDefined, 1);
  EXPECT_EQ(read[0].dVignetteParam3, -0.25);
  EXPECT_EQ(read[0].dWeight, 0.25);  // not stored: the caller's value stays

  // Naming a path limits the query to that database. This one was never opened, so the count fails
  // and is reset from 1 to 0.
  Set(param.wstrDBPath, Wide(dir / "other.db"));
  EXPECT_EQ(wrapper.QueryLensProfileCount(param, count), E_FAIL);
  EXPECT_EQ(count, 0);
  int next = 0;
  EXPECT_TRUE(wrapper.m_fnGetID(path.c_str(), next));
  EXPECT_EQ(next, 3);
  EXPECT_EQ(wrapper.CloseAllDB(), S_OK);
}

TEST(LensProfile, WithoutAWrapper) {
  // Constructed on its own with no database wrapper attached, so calls that need one answer
  // E_POINTER before looking at their paths.
  CLensProfile part;
  int count = 0;
  EXPECT_EQ(part.OpenDB(L"/x"), E_POINTER);
  EXPECT_EQ(part.QueryLensMakersCount(count), E_POINTER);
  EXPECT_EQ(part.MergeLensProfileDB(L"/a", L"/b"), E_POINTER);
}

}  // namespace
