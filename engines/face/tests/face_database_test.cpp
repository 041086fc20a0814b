// The face database of the engine object on real files in a temporary
// folder: a new file's schema, the database path, the upgrades of files made
// here with the older schemas, a file that is not a database, damaged files
// and files of unknown versions refused untouched, emptying, the
// clean-up statements, the person checks and the lock shared with another
// thread; and the feature cache beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "FakeFaceEmbedEntries.h"
#include "PeekDB.h"
#include "TempFolder.h"
#include "face/engine/CFaceRecog.h"
#include "face/features/FeatureSelect.h"

namespace facedatabasetest {

namespace fs = std::filesystem;
using face::CFaceRecog;
using face::CppSQLite3DB;
using face::CppSQLite3Query;

using peekdb::Peek;

// The columns of the eight tables as the file format lists them.
const std::vector<std::pair<std::string, std::vector<std::string>>>& ExpectedTables() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"SV_status", {"id|INTEGER|", "key_name|TEXT|", "key_value|TEXT|"}},
      {"SV_folder", {"id|INTEGER|", "folder_name|TEXT|"}},
      {"SV_photo",
       {"id|INTEGER|", "folder_id|INTEGER|", "photo_name|TEXT|", "photo_width|INTEGER|", "photo_height|INTEGER|",
        "face_count|INTEGER|", "photo_time|INTEGER|", "photo_score|INTEGER|0"}},
      {"SV_face",
       {"id|INTEGER|", "folder_id|INTEGER|", "photo_id|INTEGER|-1", "group_id|INTEGER|-1", "tgroup_id|INTEGER|-1",
        "order_in_group|INTEGER|-1", "person_id|INTEGER|-1", "guess_person_id|INTEGER|-1", "face_left|INTEGER|",
        "face_top|INTEGER|", "face_right|INTEGER|", "face_bottom|INTEGER|", "face_pose|INTEGER|",
        "face_neighbor|INTEGER|", "importance|INTEGER|", "face_lbp|BLOB|", "num_SIFT_features|INTEGER|",
        "face_SIFT|BLOB|", "representative|INTEGER|0"}},
      {"SV_person",
       {"id|INTEGER|", "is_used|INTEGER|1", "person_name|TEXT|", "description|TEXT|", "birthday|TEXT|"}},
      {"SV_group",
       {"id|INTEGER|", "face_cnt|INTEGER|0", "group_type|INTEGER|0", "group_order|INTEGER|0",
        "group_start_date|DATE|", "group_end_date|DATE|", "is_used|INTEGER|1", "group_variance|REAL|",
        "top1_guess_person_id|INTEGER|-1", "top1_guess_score|INTEGER|0", "top2_guess_person_id|INTEGER|-1",
        "top2_guess_score|INTEGER|0", "top3_guess_person_id|INTEGER|-1", "top3_guess_score|INTEGER|0",
        "top4_guess_person_id|INTEGER|-1", "top4_guess_score|INTEGER|0", "is_current_analysis|INTEGER|0"}},
      {"SV_tgroup",
       {"id|INTEGER|", "group_type|INTEGER|0", "group_pose|INTEGER|0", "min_time|DATE|", "max_time|DATE|",
        "group_tolerance|REAL|1", "similarity_ratio|REAL|0", "is_duplicate|INTEGER|0"}},
      {"SV_notperson", {"id|INTEGER|", "face_id|INTEGER|-1", "person_id|INTEGER|-1"}},
  };
  return tables;
}

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

class FaceDatabaseTest : public TempFolderTest {
 protected:
  std::string DatabaseFile() const { return folder_ + "/Selvan.fdb"; }
  // Rows of the process's feature cache, counted on its own connection.
  static int CacheRows(const char* table) {
    CppSQLite3DB* db = face::CFeatureSelect::g_feature_cache.AcquireDB();
    EXPECT_NE(db, nullptr);
    if (!db) return -1;
    int count = -1;
    db->execScalar(count, (std::string("SELECT COUNT(*) FROM ") + table).c_str());
    face::CFeatureSelect::g_feature_cache.ReleaseDB(&db);
    return count;
  }
};

TEST_F(FaceDatabaseTest, NewFileHasTheWholeSchema) {
  {
    CFaceRecog recog;
    ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
    EXPECT_TRUE(recog.IsReady());
    EXPECT_TRUE(recog.IsFinishSuccessfully());
    recog.SetFinishSuccessfully(false);
    EXPECT_FALSE(recog.IsFinishSuccessfully());
    recog.SetFinishSuccessfully(true);
  }
  Peek peek(DatabaseFile());
  EXPECT_EQ(peek.Column("SELECT key_name || '=' || key_value FROM SV_status ORDER BY id"),
            std::vector<std::string>({"version=102", "finish=1"}));
  for (const auto& table : ExpectedTables()) EXPECT_EQ(peek.Columns(table.first), table.second) << table.first;
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 8);
  EXPECT_EQ(peek.Column("SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type='index' ORDER BY name"),
            std::vector<std::string>({"SV_FACE_FOLDERID_INDEX SV_face", "SV_FACE_GROUPID_INDEX SV_face",
                                      "SV_FACE_PERSONID_GROUPID_INDEX SV_face", "SV_FACE_PHOTOID_INDEX SV_face",
                                      "SV_PHOTO_FOLDERID_INDEX SV_photo"}));
}

TEST_F(FaceDatabaseTest, DatabasePath) {
  struct Case {
    std::string folder;
    std::string path;
  };
  const Case cases[] = {
      {"/data/faces", "/data/faces/Selvan.fdb"},
      {"/data/faces/", "/data/faces/Selvan.fdb"},
      {"C:\\faces\\", "C:\\faces\\Selvan.fdb"},
      {"", "/Selvan.fdb"},
      {std::string(244, 'a'), std::string(244, 'a') + "/Selvan.fdb"},  // 255 bytes
      {std::string(245, 'a'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CFaceRecog::DatabasePathOf(c.folder.c_str()), c.path) << c.folder;
}

// A folder whose database path would pass 255 bytes is refused before
// anything is stored or opened.
TEST_F(FaceDatabaseTest, LongFolderIsRefused) {
  std::string deep = folder_;
  while (deep.size() < 300) deep += "/" + std::string(40, 'd');
  fs::create_directories(deep);
  CFaceRecog recog;
  EXPECT_EQ(recog.InitDataBase(deep.c_str()), kFail);
  EXPECT_FALSE(recog.IsReady());
  EXPECT_STREQ(recog.DBFolder(), "");
  EXPECT_FALSE(fs::exists(deep + "/Selvan.fdb"));
  EXPECT_FALSE(fs::exists(deep + "/SV-cache.fdb"));
}

// A link planted at the database's name is never written through: a
// symbolic link (to an empty file, or dangling) and an empty file with a
// second name are refused, and nothing is made or written at their end. A
// folder on the way may be a link (the user's choice of where it lives).
TEST_F(FaceDatabaseTest, ALinkAtTheNameIsRefusedAndNothingIsWrittenThrough) {
  const std::string victim = folder_ + "/elsewhere/victim.fdb";
  fs::create_directories(folder_ + "/elsewhere");
  const auto emptyVictim = [&victim] { std::ofstream(victim).close(); };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> plant;
    bool victimThere;
  };
  const Case cases[] = {
      {"symbolic link to an empty file", [&](const std::string& at) { emptyVictim(), fs::create_symlink(victim, at); },
       true},
      {"dangling symbolic link", [&](const std::string& at) { fs::create_symlink(victim, at); }, false},
      {"hard link to an empty file", [&](const std::string& at) { emptyVictim(), fs::create_hard_link(victim, at); },
       true},
  };
  for (const Case& c : cases) {
    const std::string folder = folder_ + "/" + std::to_string(&c - cases);
    fs::create_directories(folder);
    c.plant(folder + "/Selvan.fdb");
    CFaceRecog recog;
    EXPECT_EQ(recog.InitDataBase(folder.c_str()), kFail) << c.name;
    EXPECT_FALSE(recog.IsReady()) << c.name;
    EXPECT_EQ(fs::exists(victim), c.victimThere) << c.name;
    if (c.victimThere) {
      EXPECT_EQ(fs::file_size(victim), 0u) << c.name;
    }
    fs::remove(victim);
  }
  fs::create_directory_symlink(folder_ + "/elsewhere", folder_ + "/linked");
  CFaceRecog recog;
  EXPECT_EQ(recog.InitDataBase((folder_ + "/linked").c_str()), S_OK);
  EXPECT_TRUE(fs::is_regular_file(folder_ + "/elsewhere/Selvan.fdb"));
}

// Files of the two older formats, made here, with rows in them.
TEST_F(FaceDatabaseTest, OlderFilesAreUpgraded) {
  struct Case {
    const char* version;
    std::vector<std::string> schema;
  };
  const Case cases[] = {
      {"100",
       {"CREATE TABLE SV_status (id INTEGER PRIMARY KEY, key_name TEXT, key_value TEXT)",
        "CREATE TABLE SV_folder (id INTEGER PRIMARY KEY, folder_name TEXT)",
        "CREATE TABLE SV_face (id INTEGER PRIMARY KEY, folder_id INTEGER, photo_id INTEGER DEFAULT -1, "
        "group_id INTEGER DEFAULT -1, person_id INTEGER DEFAULT -1, face_lbp BLOB)",
        "CREATE TABLE SV_tgroup (id INTEGER PRIMARY KEY, group_type INTEGER DEFAULT 0, min_time DATE)"}},
      {"101",
       {"CREATE TABLE SV_status (id INTEGER PRIMARY KEY, key_name TEXT, key_value TEXT)",
        "CREATE TABLE SV_folder (id INTEGER PRIMARY KEY, folder_name TEXT)",
        "CREATE TABLE SV_face (id INTEGER PRIMARY KEY, folder_id INTEGER, photo_id INTEGER DEFAULT -1, "
        "group_id INTEGER DEFAULT -1, person_id INTEGER DEFAULT -1, face_lbp BLOB, "
        "num_SIFT_features INTEGER DEFAULT 0, face_SIFT BLOB)",
        "CREATE TABLE SV_tgroup (id INTEGER PRIMARY KEY, group_type INTEGER DEFAULT 0, min_time DATE, "
        "group_tolerance REAL DEFAULT 1, similarity_ratio REAL DEFAULT 0)"}},
  };
  for (const Case& c : cases) {
    const std::string folder = folder_ + "/v" + c.version;
    fs::create_directories(folder);
    {
      Peek make(folder + "/Selvan.fdb");
      for (const std::string& sql : c.schema) make.Run(sql);
      make.Run(std::string("INSERT INTO SV_status (key_name, key_value) VALUES ('version', '") + c.version + "')");
      make.Run("INSERT INTO SV_status (key_name, key_value) VALUES ('finish', '1')");
      make.Run("INSERT INTO SV_folder (folder_name) VALUES ('/p/')");
      make.Run("INSERT INTO SV_face (folder_id, photo_id, group_id, person_id) VALUES (1, 7, 3, 4)");
      make.Run("INSERT INTO SV_tgroup (group_type, min_time) VALUES (2, 749000)");
    }
    {
      CFaceRecog recog;
      ASSERT_EQ(recog.InitDataBase(folder.c_str()), S_OK) << c.version;
    }
    Peek peek(folder + "/Selvan.fdb");
    EXPECT_EQ(peek.Column("SELECT key_value FROM SV_status WHERE key_name='version'"),
              std::vector<std::string>({"102"}));
    EXPECT_EQ(peek.Column("SELECT folder_id || ',' || photo_id || ',' || group_id || ',' || person_id || ',' || "
                          "num_SIFT_features || ',' || guess_person_id || ',' || (face_SIFT IS NULL) FROM SV_face"),
              std::vector<std::string>({"1,7,3,4,0,-1,1"}))
        << c.version;
    EXPECT_EQ(peek.Column("SELECT group_type || ',' || min_time || ',' || group_tolerance || ',' || "
                          "similarity_ratio FROM SV_tgroup"),
              std::vector<std::string>({"2,749000,1.0,0.0"}))
        << c.version;
    EXPECT_EQ(peek.Columns("SV_notperson"), ExpectedTables().back().second);
    EXPECT_EQ(peek.Column("SELECT name FROM pragma_table_info('SV_face') WHERE name='guess_person_id'").size(), 1u);
  }
}

// A status table without its version row is marked "101" at one opening and
// upgraded at the next.
TEST_F(FaceDatabaseTest, LostVersionIsMarkedThenUpgraded) {
  {
    CFaceRecog recog;
    ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
    ASSERT_TRUE(recog.DeleteDB());
  }
  const auto status = [this] {
    Peek peek(DatabaseFile());
    return peek.Column("SELECT key_name || '=' || key_value FROM SV_status ORDER BY id");
  };
  EXPECT_TRUE(status().empty());
  {
    CFaceRecog recog;
    ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  }
  EXPECT_EQ(status(), std::vector<std::string>({"version=101", "finish=1"}));
  {
    CFaceRecog recog;
    ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  }
  EXPECT_EQ(status(), std::vector<std::string>({"version=102", "finish=1"}));
}

TEST_F(FaceDatabaseTest, NotADatabaseFails) {
  const std::string bad = folder_ + "/bad";
  fs::create_directories(bad);
  std::ofstream(bad + "/Selvan.fdb") << std::string(64, 't');
  CFaceRecog recog;
  EXPECT_EQ(recog.InitDataBase(bad.c_str()), kFail);
  EXPECT_FALSE(recog.IsReady());
  EXPECT_EQ(recog.AcquireDB(), nullptr);
  EXPECT_FALSE(recog.IsPersonExist(1));
  EXPECT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  EXPECT_TRUE(recog.IsReady());
}

// A file SQLite's quick check finds damaged, and files whose version key is
// not one this engine knows (a newer engine's, or no number), are refused
// and left byte for byte; the engine is not ready after them.
TEST_F(FaceDatabaseTest, DamagedAndUnknownFilesAreRefusedUntouched) {
  const auto made = [this](const std::string& name) {
    const std::string folder = folder_ + "/" + name;
    fs::create_directories(folder);
    CFaceRecog recog;
    EXPECT_EQ(recog.InitDataBase(folder.c_str()), S_OK);
    return folder;
  };
  struct Case {
    const char* name;
    const char* version;  // null: the file damaged instead
  } cases[] = {{"newer", "103"}, {"far", "999"},      {"text", "abc"}, {"past32bits", "2147483648"},
               {"empty", ""},    {"damaged", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = made(c.name);
    const std::string file = folder + "/Selvan.fdb";
    if (c.version) {
      Peek(file).Run(std::string("UPDATE SV_status SET key_value='") + c.version + "' WHERE key_name='version'");
    } else {
      {
        Peek fill(file);
        fill.Run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) INSERT INTO SV_folder "
                 "(folder_name) SELECT printf('/photos/%04d/', i) FROM n");
      }
      // A table page's header and cell pointers in the middle of the file.
      const auto size = fs::file_size(file);
      std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
      damage.seekp(static_cast<std::streamoff>(size / 2 / 4096 * 4096));
      damage << std::string(64, '\xa5');
      damage.close();
      ASSERT_NE(Peek(file).Column("PRAGMA quick_check"), std::vector<std::string>{"ok"});
    }
    std::ifstream before(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
    {
      CFaceRecog recog;
      EXPECT_EQ(recog.InitDataBase(folder.c_str()), kFail);
      EXPECT_FALSE(recog.IsReady());
      int person = 0;
      EXPECT_EQ(recog.AddPerson("Ann", person), kFail);
    }
    std::ifstream after(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), bytes);
  }
}

// A second opening with another folder keeps the open file but stores the
// new folder and path.
TEST_F(FaceDatabaseTest, SecondOpeningKeepsTheFile) {
  const std::string other = folder_ + "/other";
  fs::create_directories(other);
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  ASSERT_EQ(recog.InitDataBase(other.c_str()), S_OK);
  EXPECT_EQ(recog.DBFolder(), other);
  EXPECT_EQ(recog.DBPath(), other + "/Selvan.fdb");
  EXPECT_FALSE(fs::exists(other + "/Selvan.fdb"));
}

// Emptying keeps the negative tags and the feature cache; emptying the cache
// leaves the face database alone.
TEST_F(FaceDatabaseTest, ClearDBAndClearFaceCache) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  {
    CppSQLite3DB* db = face::CFeatureSelect::g_feature_cache.AcquireDB();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->execDML("INSERT INTO FC_file (file_hash) VALUES ('00ff')"), 0);
    EXPECT_EQ(db->execDML("INSERT INTO FC_face (file_id, face_x) VALUES (1, 5)"), 0);
    face::CFeatureSelect::g_feature_cache.ReleaseDB(&db);
  }
  {
    Peek fill(DatabaseFile());
    fill.Run("INSERT INTO SV_person (person_name) VALUES ('Ann')");
    fill.Run("INSERT INTO SV_face (folder_id) VALUES (1)");
    fill.Run("INSERT INTO SV_notperson (face_id, person_id) VALUES (1, 1)");
  }
  EXPECT_EQ(recog.ClearDB(), S_OK);
  {
    Peek peek(DatabaseFile());
    EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_status"), 0);
    EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_person"), 0);
    EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_face"), 0);
    EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_notperson"), 1);
  }
  EXPECT_EQ(CacheRows("FC_file"), 1);
  EXPECT_EQ(CacheRows("FC_face"), 1);

  {
    Peek fill(DatabaseFile());
    fill.Run("INSERT INTO SV_person (person_name) VALUES ('Ben')");
  }
  EXPECT_EQ(recog.ClearFaceCache(), S_OK);
  EXPECT_EQ(CacheRows("FC_file"), 0);
  EXPECT_EQ(CacheRows("FC_face"), 0);
  Peek peek(DatabaseFile());
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_person"), 1);
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_notperson"), 1);
}

// The clean-up on a hand-filled database, the person checks and the group
// reset; the destructor runs the four clean-up statements too.
TEST_F(FaceDatabaseTest, CleanUpAndPersons) {
  {
    CFaceRecog recog;
    ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
    {
      Peek fill(DatabaseFile());
      fill.Run("INSERT INTO SV_person (id, is_used, person_name) VALUES (1, 1, 'O''Neil'), (2, 0, 'Gone'), "
               "(3, 1, 'Cy')");
      fill.Run("INSERT INTO SV_group (id, is_used) VALUES (1, 1), (2, 0)");
      // 1 unused, 2 Others, 3 grouped, 4 tagged, 5 unused again.
      fill.Run("INSERT INTO SV_face (id, person_id, group_id, order_in_group, representative) VALUES "
               "(1, -1, -1, -1, 0), (2, -2, -1, -1, 0), (3, -1, 1, 0, 1), (4, 3, 1, 1, 1), (5, -1, -1, -1, 0)");
      fill.Run("INSERT INTO SV_notperson (face_id, person_id) VALUES (3, 1), (4, 1)");
    }
    EXPECT_TRUE(recog.IsPersonExist(1));
    EXPECT_FALSE(recog.IsPersonExist(2));
    EXPECT_FALSE(recog.IsPersonExist(9));
    EXPECT_TRUE(recog.IsPersonExist("O'Neil"));
    EXPECT_FALSE(recog.IsPersonExist("Gone"));
    EXPECT_FALSE(recog.IsPersonExist("' OR 1=1 --"));
    EXPECT_FALSE(recog.IsPersonExist(static_cast<const char*>(nullptr)));

    recog.ClearUnUsedFaces();
    recog.ClearUnUsedGroups();
    recog.ClearUnUsedPersons();
    recog.ClearUnUsedNotPersons();
    Peek peek(DatabaseFile());
    EXPECT_EQ(peek.Column("SELECT id FROM SV_face ORDER BY id"), std::vector<std::string>({"2", "3", "4"}));
    EXPECT_EQ(peek.Column("SELECT id FROM SV_group ORDER BY id"), std::vector<std::string>({"1"}));
    EXPECT_EQ(peek.Column("SELECT id FROM SV_person ORDER BY id"), std::vector<std::string>({"1", "3"}));
    EXPECT_EQ(peek.Column("SELECT face_id FROM SV_notperson"), std::vector<std::string>({"3"}));

    recog.ClearGroups();
    EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_group"), 0);
    EXPECT_EQ(peek.Column("SELECT group_id || ',' || order_in_group || ',' || representative FROM SV_face"),
              std::vector<std::string>(3, "-1,-1,0"));
    peek.Run("INSERT INTO SV_group (id, is_used) VALUES (5, 0)");
  }
  // Faces 2 to 4 left their group: the untagged ones go at destruction.
  Peek peek(DatabaseFile());
  EXPECT_EQ(peek.Column("SELECT id FROM SV_face ORDER BY id"), std::vector<std::string>({"2", "4"}));
  EXPECT_EQ(peek.Count("SELECT COUNT(*) FROM SV_group"), 0);
}

// Clearing the undo history for the host keeps the rows marked for undo;
// the reset empties the history and removes them.
TEST_F(FaceDatabaseTest, ResetActionQueueRemovesMarkedRows) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  Peek peek(DatabaseFile());
  peek.Run("INSERT INTO SV_person (id, is_used, person_name) VALUES (1, 1, 'A'), (2, 0, 'B')");
  peek.Run("INSERT INTO SV_group (id, is_used) VALUES (1, 1), (2, 0)");
  peek.Run("INSERT INTO SV_face (id, person_id, group_id) VALUES (1, -1, -1), (2, 1, -1), (3, -1, 1)");
  const std::string rows = "SELECT (SELECT COUNT(*) FROM SV_person) * 100 + (SELECT COUNT(*) FROM SV_group) * 10 + "
                           "(SELECT COUNT(*) FROM SV_face)";
  face::AM_UserAction action;
  action.nType = AM_AddPerson;
  recog.PushElementIntoActionQueue(action);
  EXPECT_EQ(recog.ClearUndoRedoQueue(), S_OK);
  EXPECT_TRUE(recog.ActionQueue().empty());
  EXPECT_EQ(peek.Count(rows), 223);

  recog.PushElementIntoActionQueue(action);
  recog.ResetActionQueue();
  EXPECT_TRUE(recog.ActionQueue().empty());
  EXPECT_TRUE(recog.IsActionQueueEnd() && recog.IsActionQueueBegin());
  EXPECT_EQ(peek.Count(rows), 112);
}

TEST_F(FaceDatabaseTest, DropDBKeepsNegativeTags) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  recog.DropDB();
  Peek peek(DatabaseFile());
  EXPECT_EQ(peek.Column("SELECT name FROM sqlite_master WHERE type='table'"),
            std::vector<std::string>({"SV_notperson"}));
}

// The export's creation on a connection of its own.
TEST_F(FaceDatabaseTest, DoCreateDBOnAnotherConnection) {
  CppSQLite3DB db;
  ASSERT_EQ(db.open((folder_ + "/export.fdb").c_str()), 0);
  EXPECT_TRUE(CFaceRecog::DoCreateDB(&db));
  EXPECT_FALSE(CFaceRecog::DoCreateDB(&db));  // the tables exist: rolled back
  int tables = 0;
  EXPECT_EQ(db.execScalar(tables, "SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), 0);
  EXPECT_EQ(tables, 8);
  db.close();
  EXPECT_EXIT(CFaceRecog::DoCreateDB(nullptr), testing::ExitedWithCode(255), "Abnormal Exit");
  EXPECT_EXIT(
      {
        CFaceRecog closed;
        closed.CreateDB();
      },
      testing::ExitedWithCode(255), "Abnormal Exit");
}

// Opening again while another thread runs statements on the handle: each
// side takes the lock once per statement, so neither waits for itself.
TEST_F(FaceDatabaseTest, OpeningWhileAnotherThreadRunsStatements) {
  CFaceRecog recog;
  ASSERT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) {
      CppSQLite3DB* db = recog.AcquireDB();
      if (db) db->execDML("INSERT INTO SV_folder (folder_name) VALUES ('/w/')");
      recog.ReleaseDB(&db);
    }
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(recog.InitDataBase(folder_.c_str()), S_OK);
  stop = true;
  worker.join();
}

// The feature cache on its own: its file and two tables, the path rule.
TEST_F(FaceDatabaseTest, FeatureCacheFile) {
  face::CFeatureCache cache;
  ASSERT_TRUE(cache.InitDataBase((folder_ + "/").c_str()));
  EXPECT_EQ(std::string(cache.DBPath()), folder_ + "/SV-cache.fdb");
  Peek peek(folder_ + "/SV-cache.fdb");
  EXPECT_EQ(peek.Column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
            std::vector<std::string>({"FC_face", "FC_file"}));
  EXPECT_EQ(peek.Columns("FC_face").size(), 13u);
  face::CFeatureCache longCache;
  EXPECT_FALSE(longCache.InitDataBase(std::string(250, 'c').c_str()));
  EXPECT_FALSE(longCache.IsReady());
}

}  // namespace facedatabasetest
