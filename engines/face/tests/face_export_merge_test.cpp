// The engine's export of chosen photos into a new face database and the
// merge of such a file into another engine's database, on real files in a
// temporary folder; the free space comes from a stand-in for statvfs.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeFaceEmbedEntries.h"
#include "PeekDB.h"
#include "TempFolder.h"
#include "face/engine/CFaceRecog.h"

namespace exportmergetest {

namespace fs = std::filesystem;
using face::CFaceRecog;
using face::CppSQLite3DB;
using peekdb::Peek;
using Rows = std::vector<std::string>;

// The engine's general failure code: these tests get it for null arguments, negative counts,
// folders or files that can't be used, and inserts the database refuses.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);
// Kept apart from kFail so a test can tell an export stopped by lack of space from one refused for
// its arguments.
constexpr HRESULT kNoSpace = static_cast<HRESULT>(0x80004004u);

// The free bytes the stand-in reports on each call (the last entry repeats),
// and the calls made.
std::vector<uint64_t> g_freeBytes;
// Doubles as the index into g_freeBytes, so a test that installs a new list in mid-run must also
// set this to 0 to start at the first entry.
int g_statCalls = 0;

// Has statvfs's signature so that its address fits the engine's s_exportStatvfs hook. With f_bsize
// at 1, f_bfree is the number of free bytes itself.
int FakeStatvfs(const char*, struct statvfs* info) {
  const size_t call = static_cast<size_t>(g_statCalls++);
  *info = {};
  info->f_bsize = 1;
  info->f_frsize = 4096;  // not the size the free space is counted in
  // The index is clamped to the last entry: with {A, B, 0} calls 0 to 3 get A, B, 0, 0. The empty
  // case is tested first because size() - 1 would wrap around to a huge index.
  info->f_bfree = g_freeBytes.empty() ? 0 : g_freeBytes[std::min(call, g_freeBytes.size() - 1)];
  info->f_bavail = 0;  // the privileged user's blocks count too
  return 0;
}

// Runs statements on an engine's own connection.
void RunOn(CFaceRecog& recog, std::initializer_list<const char*> statements) {
  // Each acquired connection has to be handed back. The assertion returns early only when there is
  // nothing to release, and the loop uses EXPECT so that a failing statement still reaches
  // ReleaseDB.
  CppSQLite3DB* db = recog.AcquireDB();
  ASSERT_NE(db, nullptr);
  for (const char* sql : statements) EXPECT_EQ(db->execDML(sql), 0) << sql;
  recog.ReleaseDB(&db);
}

class ExportMergeTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // 2^40 bytes on every call, so space checks pass unless a test scripts less.
    g_freeBytes = {uint64_t{1} << 40};
    g_statCalls = 0;
    // A static member shared by all engines in the process, so TearDown has to put the real
    // function back or later tests would run on scripted numbers.
    CFaceRecog::s_exportStatvfs = &FakeStatvfs;
    source_ = folder_ + "/source";
    out_ = folder_ + "/out";
    fs::create_directories(source_);
    fs::create_directories(out_);
  }
  void TearDown() override {
    CFaceRecog::s_exportStatvfs = &::statvfs;
    TempFolderTest::TearDown();
  }
  // Callers pass the engine a folder only; the file name inside it is always this one, for
  // exports, merges and the live database alike.
  std::string OutFile() const { return out_ + "/Selvan.fdb"; }

  // Folders 1-3 with one photo each (photo n in folder n), persons 5 (no
  // face), 8 (deleted, a face in photo 2) and 9 (only in photo 3), and five
  // groups: g1 (type 0, a face in photo 1 and one in photo 3), g2 and g3
  // (type 0, three faces each), g4 (type 2, two), g5 (type 1, two).
  void FillSource(CFaceRecog& recog) {
    // The group orders 9 to 5 differ from what an export assigns, so a renumbering shows. The
    // SV_notperson and SV_tgroup rows exist to prove that an export leaves them out, and the
    // doubled quote stores the folder as /b's/.
    RunOn(recog,
        {"INSERT INTO SV_folder (id, folder_name) VALUES (1, '/a/'), (2, '/b''s/'), (3, '/c/')",
         "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height, face_count, photo_time) "
         "VALUES (1, 1, 'one.jpg', 640, 480, 5, 752000), (2, 2, 'two.jpg', 800, 600, 6, 752001), "
         "(3, 3, 'three.jpg', 10, 10, 2, 0)",
         "INSERT INTO SV_person (id, is_used, person_name) VALUES (5, 1, 'Ann'), (8, 0, 'Del'), (9, 1, 'Zed')",
         "INSERT INTO SV_group (id, group_type, group_order, group_variance, top1_guess_person_id) VALUES "
         "(1, 0, 9, 0.25, 5), (2, 0, 8, NULL, -1), (3, 0, 7, NULL, -1), (4, 2, 6, NULL, -1), (5, 1, 5, NULL, -1)",
         "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id, face_left, face_lbp) VALUES "
         "(11, 1, 1, 1, -1, 10, 'lbp-text'), (12, 1, 1, 2, -2, 11, NULL), (13, 1, 1, 2, -3, 12, NULL), "
         "(14, 1, 1, 3, -1, 13, NULL), (15, 1, 1, 4, -1, 14, NULL), "
         "(21, 2, 2, 2, 8, 20, NULL), (22, 2, 2, 3, -1, 21, NULL), (23, 2, 2, 3, -1, 22, NULL), "
         "(24, 2, 2, 4, -1, 23, NULL), (25, 2, 2, 5, -1, 24, NULL), (26, 2, 2, 5, -1, 25, NULL), "
         "(31, 3, 3, 1, 9, 30, NULL)",
         "INSERT INTO SV_notperson (face_id, person_id) VALUES (11, 5)",
         "INSERT INTO SV_tgroup (group_type) VALUES (1)"});
  }

  // Source and output are separate folders because an export into the engine's own folder is
  // refused.
  std::string source_;
  std::string out_;
};

TEST_F(ExportMergeTest, InsertCommandText) {
  // Every value is written as quoted text, numbers included, and a quote inside a value is
  // doubled. The template form below carries only column names and numbered parameters, so values
  // never become part of the SQL text.
  EXPECT_EQ(CFaceRecog::PackageAsInsertCommand("SV_person", {{"is_used", "1"}, {"person_name", "O'Neil"}}),
            "INSERT INTO SV_person (is_used,person_name) VALUES ('1','O''Neil')");
  // With no columns there is no valid INSERT to build, so the result is an empty string.
  EXPECT_EQ(CFaceRecog::PackageAsInsertCommand("SV_person", {}), "");
  EXPECT_EQ(face::InsertCommandTemplate("SV_person", {{"is_used", "1"}, {"person_name", "x"}}),
            "INSERT INTO SV_person (is_used,person_name) VALUES (?1,?2)");
}

// The folder rows carry their id twice: the database takes the repeated
// column, and the bound values arrive as the quoted text would.
TEST_F(ExportMergeTest, RepeatedColumnAndBoundValues) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(source_.c_str()), S_OK);
  // The folder name closes its own quote and continues with a DROP statement. It must arrive as
  // plain text, which the checks on the stored name and on SV_face's presence in sqlite_master
  // confirm.
  const face::ColumnValues folder = {{"id", "3"}, {"id", "3"}, {"folder_name", "/p/'; DROP TABLE SV_face; --"}};
  EXPECT_EQ(CFaceRecog::PackageAsInsertCommand("SV_folder", folder),
            "INSERT INTO SV_folder (id,id,folder_name) VALUES ('3','3','/p/''; DROP TABLE SV_face; --')");
  CppSQLite3DB* db = recog.AcquireDB();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(face::RunInsertCommand(*db, "SV_folder", folder), 0);
  // Values are passed as text and the column's declared type decides the storage: "640" becomes an
  // integer in photo_width, while "12" stays text in photo_name. The typeof check below reads this
  // back as "integertext".
  EXPECT_EQ(face::RunInsertCommand(*db, "SV_photo", {{"id", "4"}, {"photo_width", "640"}, {"photo_name", "12"}}), 0);
  // An empty row counts as success and inserts nothing; the later query finds just the one folder.
  EXPECT_EQ(face::RunInsertCommand(*db, "SV_folder", {}), 0);
  EXPECT_NE(face::RunInsertCommand(*db, "SV_folder", {{"no_such_column", "1"}}), 0);
  recog.ReleaseDB(&db);
  Peek peek(source_ + "/Selvan.fdb");
  EXPECT_EQ(peek.Column("SELECT id || '|' || folder_name FROM SV_folder"), Rows{"3|/p/'; DROP TABLE SV_face; --"});
  EXPECT_EQ(peek.Column("SELECT typeof(photo_width) || typeof(photo_name) FROM SV_photo"), Rows{"integertext"});
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM sqlite_master WHERE name='SV_face'"), 1);
}

TEST_F(ExportMergeTest, ValidIds) {
  // Pairs of old id and new id. Id 3 is listed twice to pin down that the first match wins, giving
  // 10 and not 11.
  const std::vector<face::ID_Map> map = {{3, 10}, {3, 11}, {5, 12}};
  EXPECT_EQ(CFaceRecog::ToValidID(nullptr, map), "-1");
  const struct {
    const char* value;
    const char* result;
  } cases[] = {{"3", "10"}, {"5x", "12"}, {"abc", "-1"}, {"-2", "-2"}, {"-1", "-1"}, {"7", "-1"},
               {"0", "-1"}, {"99999999999", "-1"}};
  // A leading number is enough ("5x" is looked up as 5 and gives 12). Negative markers such as -2
  // pass through unchanged, while unknown ids, 0, non-numbers and values too large for an int all
  // become -1.
  for (const auto& c : cases) EXPECT_EQ(CFaceRecog::ToValidID(c.value, map), c.result) << c.value;
  // A null array gives an empty list even though the count says 3.
  EXPECT_EQ(CFaceRecog::PreparePhotoIDStrings(nullptr, 3), "");
  const int ids[] = {1, -2, 99};
  // The ids are joined as they stand, with no filtering of negative or unknown ones.
  EXPECT_EQ(CFaceRecog::PreparePhotoIDStrings(ids, 3), "1,-2,99");
}

TEST_F(ExportMergeTest, ExportOfChosenPhotos) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(source_.c_str()), S_OK);
  FillSource(recog);
  { std::ofstream(OutFile()) << "an older file"; }
  // No photo has id 99; an unknown id is passed over and doesn't fail the export.
  const int ids[] = {1, 2, 99};
  ASSERT_EQ(recog.ExportDatabase(out_.c_str(), ids, 3), S_OK);
  Peek peek(OutFile());
  EXPECT_EQ(peek.Column("SELECT key_name || '=' || key_value FROM SV_status ORDER BY id"),
            (Rows{"version=102", "finish=1"}));
  // An export keeps the original ids, unlike a merge, so references between the copied tables need
  // no translation.
  EXPECT_EQ(peek.Column("SELECT id || folder_name FROM SV_folder ORDER BY id"), (Rows{"1/a/", "2/b's/"}));
  EXPECT_EQ(peek.Column("SELECT id || ' ' || folder_id || ' ' || photo_name || ' ' || photo_time FROM SV_photo "
                        "ORDER BY id"),
            (Rows{"1 1 one.jpg 752000", "2 2 two.jpg 752001"}));
  // Persons are chosen by the faces of the exported photos. Person 8 comes along through face 21
  // although is_used is 0; person 5 is only a group's guess and person 9 only has a face in photo
  // 3, so both stay behind.
  EXPECT_EQ(peek.Column("SELECT id || ' ' || is_used || ' ' || person_name FROM SV_person"), Rows{"8 0 Del"});
  EXPECT_EQ(peek.Column("SELECT id FROM SV_face ORDER BY id"),
            (Rows{"11", "12", "13", "14", "15", "21", "22", "23", "24", "25", "26"}));
  EXPECT_EQ(peek.Column("SELECT face_lbp FROM SV_face WHERE id=11"), Rows{"lbp-text"});
  // The pieces run together: "integer" is the type of face_left, "-3" the person marker and "-1"
  // the tgroup_id. A copy that turned numbers into text would read "text-3 -1".
  EXPECT_EQ(peek.Column("SELECT typeof(face_left) || person_id || ' ' || tgroup_id FROM SV_face WHERE id=13"),
            Rows{"integer-3 -1"});
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_tgroup"), 0);
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_notperson"), 0);
  // Recounted, retyped (g1 keeps one face, g5 has two, g4 stays 2) and
  // ordered: type 0 by face count then id, then type 1, then type 2.
  EXPECT_EQ(peek.Column("SELECT id || ' ' || face_cnt || ' ' || group_type || ' ' || group_order FROM SV_group "
                        "ORDER BY id"),
            (Rows{"1 1 1 3", "2 3 0 0", "3 3 0 1", "4 2 2 4", "5 2 0 2"}));
  // These columns are copied unchanged, so the guess still names person 5 even though that person
  // isn't in the file.
  EXPECT_EQ(peek.Column("SELECT group_variance || ' ' || top1_guess_person_id FROM SV_group WHERE id=1"),
            Rows{"0.25 5"});
  // The engine's own database is only read.
  Peek live(source_ + "/Selvan.fdb");
  // All 12 faces and the old group order are still there: the recount and renumbering took place
  // in the exported copy alone.
  EXPECT_EQ(live.Count("SELECT COUNT(*) FROM SV_face"), 12);
  EXPECT_EQ(live.Column("SELECT group_order FROM SV_group WHERE id=1"), Rows{"9"});
}

// More photo ids than SQLite takes values in one statement: the list is one
// value, and the photos it names are exported as a short list's are.
TEST_F(ExportMergeTest, ExportOfMoreIdsThanOneStatementTakesValues) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(source_.c_str()), S_OK);
  FillSource(recog);
  sqlite3* probe = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &probe), SQLITE_OK);
  // A new limit of -1 changes nothing and returns the current one, so the test follows whatever
  // the linked SQLite allows.
  const int limit = sqlite3_limit(probe, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
  sqlite3_close(probe);
  // The real photos 3 and 2 sit at the two ends with filler ids between them that match no photo.
  // The list holds limit + 2 ids, and losing either end would drop a photo from the result.
  std::vector<int> ids{3};
  for (int id = 1000; id < 1000 + limit; ++id) ids.push_back(id);
  ids.push_back(2);
  ASSERT_EQ(recog.ExportDatabase(out_.c_str(), ids.data(), static_cast<int>(ids.size())), S_OK);
  Peek peek(OutFile());
  EXPECT_EQ(peek.Column("SELECT id || folder_name FROM SV_folder ORDER BY id"), (Rows{"2/b's/", "3/c/"}));
  EXPECT_EQ(peek.Column("SELECT id FROM SV_photo ORDER BY id"), (Rows{"2", "3"}));
  EXPECT_EQ(peek.Column("SELECT id FROM SV_person ORDER BY id"), (Rows{"8", "9"}));
  // Photos 2 and 3 together touch all five groups; group 1 is reached only through face 31 of
  // photo 3.
  EXPECT_EQ(peek.Column("SELECT id FROM SV_group ORDER BY id"), (Rows{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(peek.Column("SELECT id FROM SV_face ORDER BY id"), (Rows{"21", "22", "23", "24", "25", "26", "31"}));
}

TEST_F(ExportMergeTest, ExportOfNoPhotoAndFolderForms) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(source_.c_str()), S_OK);
  FillSource(recog);
  const int ids[] = {1};
  // The folder is accepted with and without a trailing slash. The second pass also runs over the
  // file left by the first.
  for (const std::string& folder : {out_ + "/", out_}) {
    ASSERT_EQ(recog.ExportDatabase(folder.c_str(), ids, 0), S_OK) << folder;
    EXPECT_TRUE(fs::exists(OutFile()));
    Peek peek(OutFile());
    // The two status rows, version and finish, are written even when nothing is exported, so the
    // result is a complete, empty database.
    EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_status"), 2);
    EXPECT_EQ(peek.Count("SELECT (SELECT COUNT(*) FROM SV_folder) + (SELECT COUNT(*) FROM SV_photo) + "
                         "(SELECT COUNT(*) FROM SV_person) + (SELECT COUNT(*) FROM SV_group) + "
                         "(SELECT COUNT(*) FROM SV_face)"),
              0);
  }
}

TEST_F(ExportMergeTest, ExportRefusals) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(source_.c_str()), S_OK);
  FillSource(recog);
  const int ids[] = {1, 2};
  // Each round adds 41 characters until the path has at least 260. The folder is really created,
  // so the refusal comes from the path's length and not from a folder that doesn't exist.
  std::string deep = out_;
  while (deep.size() < 260) deep += "/" + std::string(40, 'd');
  fs::create_directories(deep);
  EXPECT_EQ(recog.ExportDatabase(nullptr, ids, 2), kFail);
  EXPECT_EQ(recog.ExportDatabase(out_.c_str(), nullptr, 2), kFail);
  EXPECT_EQ(recog.ExportDatabase(out_.c_str(), ids, -1), kFail);
  EXPECT_EQ(recog.ExportDatabase((out_ + "/missing").c_str(), ids, 2), kFail);
  EXPECT_EQ(recog.ExportDatabase(deep.c_str(), ids, 2), kFail);
  EXPECT_FALSE(fs::exists(OutFile()));
  EXPECT_FALSE(fs::exists(deep + "/Selvan.fdb"));
  // The engine's own folder, in two spellings: the live file stays.
  EXPECT_EQ(recog.ExportDatabase(source_.c_str(), ids, 2), kFail);
  EXPECT_EQ(recog.ExportDatabase((out_ + "/../source/").c_str(), ids, 2), kFail);
  Peek live(source_ + "/Selvan.fdb");
  EXPECT_EQ(live.Count("SELECT COUNT(*) FROM SV_face"), 12);
  EXPECT_EQ(g_statCalls, 0);  // all refused before the space check
}

TEST_F(ExportMergeTest, ExportSpaceChecks) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(source_.c_str()), S_OK);
  FillSource(recog);
  const int ids[] = {1, 2};
  // Just short at the start: the older file is gone, nothing is created.
  { std::ofstream(OutFile()) << "an older file"; }
  // One byte below the minimum. The limit is inclusive, as the next export with exactly the
  // minimum succeeds.
  g_freeBytes = {face::kFaceDbExportMinFreeBytes - 1};
  EXPECT_EQ(recog.ExportDatabase(out_.c_str(), ids, 2), kNoSpace);
  EXPECT_FALSE(fs::exists(OutFile()));
  // Exactly enough.
  g_freeBytes = {face::kFaceDbExportMinFreeBytes};
  EXPECT_EQ(recog.ExportDatabase(out_.c_str(), ids, 2), S_OK);

  // 1100 faces: checks before rows 502 and 1003 of SV_face; the second is
  // short, and the rows copied before it stay.
  CppSQLite3DB* db = recog.AcquireDB();
  // The added faces all belong to photo 1, so they are exported too: 11 + 1089 = 1100. One
  // transaction around the inserts spares a commit for each row.
  ASSERT_NE(db, nullptr);
  db->execDML("BEGIN TRANSACTION");
  for (int i = 0; i < 1089; ++i) db->execDML("INSERT INTO SV_face (folder_id, photo_id, group_id) VALUES (1, 1, 2)");
  db->execDML("END TRANSACTION");
  recog.ReleaseDB(&db);
  g_statCalls = 0;
  // One entry per expected check: at the start, before face 502 and before face 1003. Only the
  // last one reports no space.
  g_freeBytes = {uint64_t{1} << 40, uint64_t{1} << 40, 0};
  EXPECT_EQ(recog.ExportDatabase(out_.c_str(), ids, 2), kNoSpace);
  EXPECT_EQ(g_statCalls, 3);
  Peek peek(OutFile());
  // The check comes before row 1003 is copied, hence 1002 faces. All five groups are present
  // because groups are copied before faces.
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_face"), 1002);
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_group"), 5);
  EXPECT_EQ(peek.Column("SELECT group_order FROM SV_group WHERE id=1"), Rows{"9"});  // no group update
}

// Adds an engine with its own open database as the merge target; the inherited source folder holds
// the file to merge in.
class MergeTest : public ExportMergeTest {
 protected:
  void SetUp() override {
    ExportMergeTest::SetUp();
    target_ = folder_ + "/target";
    fs::create_directories(target_);
    recog_ = std::make_unique<CFaceRecog>();
    ASSERT_EQ(recog_->InitDataBase(target_.c_str()), S_OK);
    // Takes folder id 1 in the target, so merged folders get other ids than in a fresh database
    // and an untranslated reference stands out.
    RunOn(*recog_, {"INSERT INTO SV_folder (folder_name) VALUES ('/kept/')"});
  }
  // The engine's files are closed before their folder goes.
  void TearDown() override {
    recog_.reset();
    ExportMergeTest::TearDown();
  }
  // A file of the current schema made by the test, with `rows` in it.
  void MakeFile(const std::string& folder, std::initializer_list<const char*> rows) {
    // The engine that makes the file is local to this function and is gone on return, so a merge
    // that follows meets a closed file.
    fs::create_directories(folder);
    CFaceRecog maker;
    ASSERT_EQ(maker.InitDataBase(folder.c_str()), S_OK);
    RunOn(maker, rows);
  }
  // Opens the target file anew on each call, so it reads what the engine has actually committed.
  int Count(const char* sql) {
    Peek peek(target_ + "/Selvan.fdb");
    return peek.Count(sql);
  }
  Rows Column(const char* sql) {
    Peek peek(target_ + "/Selvan.fdb");
    return peek.Column(sql);
  }

  std::string target_;
  std::unique_ptr<CFaceRecog> recog_;
};

TEST_F(MergeTest, ReferencesTranslated) {
  // Face 1 has references that all resolve; face 2 names group 99 and face 3 person 42, neither of
  // which exists in the file.
  MakeFile(source_,
           {"INSERT INTO SV_folder (id, folder_name) VALUES (7, '/m/')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width) VALUES (4, 7, 'p.jpg', 640)",
            "INSERT INTO SV_person (id, person_name, birthday) VALUES (6, 'Ann', '2000-01-02')",
            "INSERT INTO SV_group (id, face_cnt, top1_guess_person_id, top1_guess_score, is_current_analysis) "
            "VALUES (3, 2, 6, 88, 1)",
            "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id, guess_person_id, face_left, face_lbp) "
            "VALUES (1, 7, 4, 3, 6, 6, 10, 'lbp'), (2, 7, 4, 99, -2, -1, 20, 'lbp'), (3, 7, 4, 3, 42, -1, 30, NULL)"});
  ASSERT_EQ(recog_->SyncDataBase(source_.c_str()), S_OK);
  EXPECT_EQ(Column("SELECT id || folder_name FROM SV_folder ORDER BY id"), (Rows{"1/kept/", "2/m/"}));
  EXPECT_EQ(Column("SELECT id || ' ' || folder_id || ' ' || photo_name || ' ' || photo_width FROM SV_photo"),
            Rows{"1 2 p.jpg 640"});
  EXPECT_EQ(Column("SELECT id || person_name || birthday FROM SV_person"), Rows{"1Ann2000-01-02"});
  // The guesses keep the other database's person ids.
  EXPECT_EQ(Column("SELECT id || ' ' || face_cnt || ' ' || top1_guess_person_id || ' ' || top1_guess_score || ' ' "
                   "|| is_current_analysis FROM SV_group"),
            Rows{"1 2 6 88 0"});
  // Face 1's folder 7, photo 4, group 3 and person 6 become 2, 1, 1 and 1. Group 99 and person 42
  // turn into -1, while the marker -2 is kept. Features aren't merged, and a face's own guess
  // comes out as -1.
  EXPECT_EQ(Column("SELECT folder_id || ' ' || photo_id || ' ' || group_id || ' ' || person_id || ' ' || "
                   "guess_person_id || ' ' || face_left || ' ' || IFNULL(face_lbp, 'none') FROM SV_face ORDER BY id"),
            (Rows{"2 1 1 1 -1 10 none", "2 1 -1 -2 -1 20 none", "2 1 1 -1 -1 30 none"}));

  // Again: everything once more, with new ids.
  ASSERT_EQ(recog_->SyncDataBase((source_ + "/").c_str()), S_OK);
  // Folders aren't matched by name: a second merge adds /m/ again. The faces of that run point to
  // the rows it inserted (folder 3, photo 2), so the id maps belong to a single merge.
  EXPECT_EQ(Column("SELECT id || folder_name FROM SV_folder ORDER BY id"), (Rows{"1/kept/", "2/m/", "3/m/"}));
  EXPECT_EQ(Column("SELECT folder_id || ' ' || photo_id || ' ' || group_id || ' ' || person_id FROM SV_face "
                   "WHERE id > 3 ORDER BY id"),
            (Rows{"3 2 2 2", "3 2 -1 -2", "3 2 2 -1"}));
}

TEST_F(MergeTest, EmptyMissingAndForeignFiles) {
  MakeFile(source_, {});
  EXPECT_EQ(recog_->SyncDataBase(source_.c_str()), S_OK);
  const std::string bare = folder_ + "/bare";
  fs::create_directories(bare);
  {
    Peek make(bare + "/Selvan.fdb");
    make.Run("CREATE TABLE other (id INTEGER PRIMARY KEY)");
  }
  // A valid database without any of the expected tables is no error; there is just nothing to
  // copy.
  EXPECT_EQ(recog_->SyncDataBase(bare.c_str()), S_OK);
  // The one row is the target's own /kept/ folder.
  EXPECT_EQ(Count("SELECT (SELECT COUNT(*) FROM SV_folder) + (SELECT COUNT(*) FROM SV_photo) + "
                  "(SELECT COUNT(*) FROM SV_person) + (SELECT COUNT(*) FROM SV_group) + "
                  "(SELECT COUNT(*) FROM SV_face)"),
            1);
  const std::string junk = folder_ + "/junk";
  fs::create_directories(junk);
  { std::ofstream(junk + "/Selvan.fdb") << std::string(4096, 'x'); }
  // The file exists but isn't an SQLite database, so its tables can't be read and the merge fails.
  EXPECT_EQ(recog_->SyncDataBase(junk.c_str()), kFail);
  EXPECT_EQ(recog_->SyncDataBase((folder_ + "/none").c_str()), kFail);
  EXPECT_EQ(recog_->SyncDataBase((source_ + "\\").c_str()), kFail);  // only "/" separates
  EXPECT_EQ(recog_->SyncDataBase(nullptr), kFail);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_folder"), 1);
}

// An older file lists the feature columns after the others; a row whose
// copied columns are all NULL is skipped and references to it become -1.
TEST_F(MergeTest, OlderColumnOrder) {
  fs::create_directories(source_);
  {
    Peek make(source_ + "/Selvan.fdb");
    // The id comes last here, so columns have to be found by name and not by position.
    make.Run("CREATE TABLE SV_folder (folder_name TEXT, id INTEGER PRIMARY KEY)");
    make.Run("CREATE TABLE SV_face (id INTEGER PRIMARY KEY, face_lbp BLOB, person_id INTEGER, "
             "photo_id INTEGER, folder_id INTEGER, face_top INTEGER)");
    // Folder 6 has nothing but its id, which isn't copied, so the row counts as empty and is
    // skipped.
    make.Run("INSERT INTO SV_folder (id, folder_name) VALUES (5, '/o/'), (6, NULL)");
    make.Run("INSERT INTO SV_face (id, face_lbp, person_id, photo_id, folder_id, face_top) VALUES "
             "(1, 'x', -3, 2, 5, 40), (2, 'y', -1, 2, 6, 41)");
  }
  ASSERT_EQ(recog_->SyncDataBase(source_.c_str()), S_OK);
  EXPECT_EQ(Column("SELECT id || folder_name FROM SV_folder ORDER BY id"), (Rows{"1/kept/", "2/o/"}));
  // Folder 5 became 2. Face 1's photo 2 becomes -1 because the file has no photo table, face 2's
  // folder 6 was skipped and also gives -1, and a group_id the file lacks is -1 as well.
  EXPECT_EQ(Column("SELECT person_id || ' ' || photo_id || ' ' || folder_id || ' ' || face_top || ' ' || group_id "
                   "FROM SV_face ORDER BY id"),
            (Rows{"-3 -1 2 40 -1", "-1 -1 -1 41 -1"}));
}

TEST_F(MergeTest, FailedFaceInsertKeepsEarlierTables) {
  MakeFile(source_, {"INSERT INTO SV_folder (id, folder_name) VALUES (7, '/m/')",
                     "INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (4, 7, 'p.jpg')",
                     "INSERT INTO SV_person (id, person_name) VALUES (6, 'Ann')",
                     "INSERT INTO SV_group (id, face_cnt) VALUES (3, 2)",
                     "INSERT INTO SV_face (folder_id, photo_id, group_id) VALUES (7, 4, 3), (7, 4, 3)"});
  // Makes the target refuse the merged faces, which carry no face_left. The condition lets the
  // insert at the end of the test through, as that one sets the column.
  RunOn(*recog_, {"CREATE TRIGGER no_faces BEFORE INSERT ON SV_face WHEN NEW.face_left IS NULL BEGIN "
               "SELECT RAISE(ABORT, 'refused'); END"});
  // The merge reports failure but isn't undone as a whole: folders, photos, persons and groups
  // stay, and only the faces are rolled back. A caller that retries gets those earlier rows a
  // second time.
  EXPECT_EQ(recog_->SyncDataBase(source_.c_str()), kFail);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_folder"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_photo"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_person"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_group"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SV_face"), 0);
  // The transaction was rolled back: the database takes writes again.
  RunOn(*recog_, {"INSERT INTO SV_face (face_left) VALUES (1)"});
}

// Merging the engine's own folder duplicates its rows (the other
// connection holds no read lock while this one writes).
TEST_F(MergeTest, OwnFolder) {
  RunOn(*recog_, {"INSERT INTO SV_photo (folder_id, photo_name) VALUES (1, 'a.jpg')",
               "INSERT INTO SV_face (folder_id, photo_id, face_left) VALUES (1, 1, 5)"});
  // Source and target are the same file here, yet each row is copied once: the rows added by the
  // merge aren't read again as input.
  ASSERT_EQ(recog_->SyncDataBase(target_.c_str()), S_OK);
  EXPECT_EQ(Column("SELECT id || folder_name FROM SV_folder ORDER BY id"), (Rows{"1/kept/", "2/kept/"}));
  // The copied face points to the copied folder and photo, not to the originals.
  EXPECT_EQ(Column("SELECT folder_id || ' ' || photo_id FROM SV_face ORDER BY id"), (Rows{"1 1", "2 2"}));
}

TEST_F(MergeTest, ExportThenMergeRoundTrip) {
  CFaceRecog source;
  ASSERT_EQ(source.InitDataBase(source_.c_str()), S_OK);
  FillSource(source);
  const int ids[] = {1, 2};
  // Through the host's two views, as the plug-in's callers reach them.
  IFaceRecog& exporter = source;
  ASSERT_EQ(exporter.ExportDatabase(out_.c_str(), ids, 2), S_OK);
  const std::string empty = folder_ + "/empty";
  fs::create_directories(empty);
  CFaceRecog merged;
  ASSERT_EQ(merged.InitDataBase(empty.c_str()), S_OK);
  IFaceRecogEx& merger = merged;
  ASSERT_EQ(merger.SyncDataBase(out_.c_str()), S_OK);
  Peek peek(empty + "/Selvan.fdb");
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_folder"), 2);
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_photo"), 2);
  // The 11 faces of photos 1 and 2; face 31 belongs to photo 3, which wasn't exported.
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_face"), 11);
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_group"), 5);
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_person"), 1);
  // Every face's photo, folder and group (when it has one) exist, and its
  // photo lies in its folder.
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_face AS f WHERE NOT EXISTS (SELECT 1 FROM SV_photo AS p, "
                       "SV_folder AS d WHERE p.id=f.photo_id AND d.id=f.folder_id AND p.folder_id=d.id) OR "
                       "(f.group_id!=-1 AND NOT EXISTS (SELECT 1 FROM SV_group AS g WHERE g.id=f.group_id))"),
            0);
  // The query above lets -1 pass as "no group". Every exported face had its group in the file, so
  // a -1 here would mean a lost reference.
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_face WHERE group_id=-1"), 0);
  // Ids may change in a merge, so the person is found by name. The single match is face 21.
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_face AS f, SV_person AS p WHERE f.person_id=p.id AND "
                       "p.person_name='Del'"),
            1);
}

}  // namespace exportmergetest
