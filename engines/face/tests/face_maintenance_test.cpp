// Photo and folder maintenance on a face database filled by the test in a
// temporary folder: the folder and photo checks, the photo lookup, moving a
// photo record, removing photos and folders with their faces, the refusals,
// the analysis list's entries handed back when a removal fails, and the
// removals beside queueing on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "LogLines.h"
#include "TempFolder.h"
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/Maintenance.h"

namespace facemaintenancetest {

using face::CFaceRecog;
using face::CppSQLite3DB;
using face::CppSQLite3Query;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

// The object with its running flag and analysis list in the test's hands.
class TestRecog : public CFaceRecog {
 public:
  void HoldRun(bool running) { m_running = running; }
  // The end of the analysis cycle under way (a generous bound).
  void AwaitRun() { m_analyzeThread.WaitComplete(60000); }
  // The queued paths, folder by folder.
  std::vector<std::string> Queued() {
    engutil::PAutoLock hold(m_queueLock);
    return facedbrows::PathsOf(m_analyzeList);
  }
  HRESULT Queue(const char* path) {
    FR_AnalysisFile file;
    std::strncpy(file.path, path, sizeof file.path - 1);
    return AddToAnalyze(file);
  }

  void Run(const std::string& sql) { facedbrows::RunSql(*this, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return facedbrows::RowsOf(*this, sql); }
  // Every table's rows, for "nothing changed".
  std::vector<std::string> Everything() {
    std::vector<std::string> all;
    for (const char* table : {"SV_folder", "SV_photo", "SV_face", "SV_group", "SV_person"}) {
      all.push_back(table);
      for (const std::string& row : Rows(std::string("SELECT * FROM ") + table + " ORDER BY id")) all.push_back(row);
    }
    return all;
  }
};

// Paths as the host hands them over: an array of SV_String records.
class Strings {
 public:
  explicit Strings(const std::vector<const char*>& texts) : records_(texts.size()) {
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!texts[i]) continue;
      const size_t length = std::strlen(texts[i]);
      records_[i].text = new char[length + 1];
      std::memcpy(records_[i].text, texts[i], length + 1);
      records_[i].length = static_cast<int32_t>(length);
    }
  }
  const SV_String* Data() const { return records_.data(); }
  int Count() const { return static_cast<int>(records_.size()); }

 private:
  std::vector<SV_String> records_;
};

class FaceMaintenanceTest : public TempFolderTest {
 protected:
  // Folders 1 "/p/", 2 "/p/sub/", 3 "/q/"; photos 1 /p/a.jpg, 2 /p/b.jpg,
  // 3 /p/sub/c.jpg, 4 /q/d.jpg; group 1 spans a.jpg and d.jpg, group 2 is
  // only in a.jpg, group 3 only in b.jpg; c.jpg's face is person 1's.
  void SetUp() override {
    TempFolderTest::SetUp();
    fakeembed::Reset();
    ASSERT_EQ(recog_.InitDataBase(folder_.c_str()), S_OK);
    for (const char* sql : {
             "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/'), (2, '/p/sub/'), (3, '/q/')",
             "INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (1, 1, 'a.jpg'), (2, 1, 'b.jpg'), "
             "(3, 2, 'c.jpg'), (4, 3, 'd.jpg')",
             "INSERT INTO SV_group (id, face_cnt) VALUES (1, 2), (2, 1), (3, 1)",
             "INSERT INTO SV_person (id, person_name) VALUES (1, 'Ann')",
             "INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id) VALUES (1, 1, 1, 1, -1), "
             "(2, 1, 1, 2, -1), (3, 3, 4, 1, -1), (4, 1, 2, 3, -1), (5, 2, 3, -1, 1)",
         })
      recog_.Run(sql);
  }
  void TearDown() override {
    fakeembed::Reset();
    TempFolderTest::TearDown();
  }

  std::vector<std::string> Faces() { return recog_.Rows("SELECT id, folder_id, photo_id FROM SV_face ORDER BY id"); }
  std::vector<std::string> Folders() { return recog_.Rows("SELECT id, folder_name FROM SV_folder ORDER BY id"); }

  TestRecog recog_;
};

TEST(FaceJoinIds, DecimalNumbersJoinedByComma) {
  EXPECT_EQ(face::JoinIds({}), "");
  EXPECT_EQ(face::JoinIds({7}), "7");
  EXPECT_EQ(face::JoinIds({3, -1, 2147483647}), "3,-1,2147483647");
}

TEST_F(FaceMaintenanceTest, FolderAndPhotoChecks) {
  struct Case {
    const char* path;
    bool folder;  // IsFolderExist
    bool photo;   // IsPhotoExist
  } cases[] = {
      {"/p", false, false},   {"/p/", true, false},       {"/p/sub/", true, false}, {"/p/a.jpg", false, true},
      {"a.jpg", false, false}, {"/p/sub/c.jpg", false, true}, {"/q/a.jpg", false, false},
      {"/p/a.jpg' OR '1'='1", false, false},
  };
  for (const Case& c : cases) {
    bool exists = !c.folder;
    EXPECT_EQ(recog_.IsFolderExist(c.path, exists), S_OK) << c.path;
    EXPECT_EQ(exists, c.folder) << c.path;
    exists = !c.photo;
    EXPECT_EQ(recog_.IsPhotoExist(c.path, exists), S_OK) << c.path;
    EXPECT_EQ(exists, c.photo) << c.path;
  }
}

TEST_F(FaceMaintenanceTest, PathLookup) {
  int folderId = -7, photoId = -9;
  EXPECT_TRUE(recog_.GetPathID("/p/b.jpg", folderId, photoId));
  EXPECT_EQ(folderId, 1);
  EXPECT_EQ(photoId, 2);
  for (const char* unknown : {"/p/zz.jpg", "/p/", "b.jpg", "/q/b.jpg"}) {
    folderId = -7;
    photoId = -9;
    EXPECT_FALSE(recog_.GetPathID(unknown, folderId, photoId)) << unknown;
    EXPECT_EQ(folderId, -7);
    EXPECT_EQ(photoId, -9);
  }
}

TEST_F(FaceMaintenanceTest, RenameWithinAFolderChangesOnlyTheName) {
  const std::vector<std::string> folders = Folders();
  const std::vector<std::string> faces = Faces();
  EXPECT_EQ(recog_.RenamePhotoPath("/p/z.jpg", "/p/a.jpg"), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT id, folder_id, photo_name FROM SV_photo WHERE id=1"),
            std::vector<std::string>{"1|1|z.jpg"});
  EXPECT_EQ(Folders(), folders);
  EXPECT_EQ(Faces(), faces);
  bool exists = true;
  EXPECT_EQ(recog_.IsPhotoExist("/p/a.jpg", exists), S_OK);
  EXPECT_FALSE(exists);
}

TEST_F(FaceMaintenanceTest, RenameIntoANewFolderMovesTheFaces) {
  EXPECT_EQ(recog_.RenamePhotoPath("/r/d.jpg", "/q/d.jpg"), S_OK);
  // "/q/" lost its last photo; "/r/" is new.
  EXPECT_EQ(Folders(), (std::vector<std::string>{"1|/p/", "2|/p/sub/", "4|/r/"}));
  EXPECT_EQ(recog_.Rows("SELECT folder_id, photo_name FROM SV_photo WHERE id=4"), std::vector<std::string>{"4|d.jpg"});
  EXPECT_EQ(recog_.Rows("SELECT folder_id FROM SV_face WHERE photo_id=4"), std::vector<std::string>{"4"});
  // Into a folder the database knows: its record is reused, the old one kept.
  EXPECT_EQ(recog_.RenamePhotoPath("/p/sub/x.jpg", "/p/b.jpg"), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT folder_id, photo_name FROM SV_photo WHERE id=2"),
            std::vector<std::string>{"2|x.jpg"});
  EXPECT_EQ(recog_.Rows("SELECT folder_id FROM SV_face WHERE id=4"), std::vector<std::string>{"2"});
  EXPECT_EQ(Folders().size(), 3u);
}

TEST_F(FaceMaintenanceTest, RenameRefusals) {
  const std::vector<std::string> before = recog_.Everything();
  EXPECT_EQ(recog_.RenamePhotoPath("/x/y.jpg", "/p/"), kFail);
  EXPECT_EQ(recog_.RenamePhotoPath("/x/y.jpg", "/p/none.jpg"), kFail);
  EXPECT_EQ(recog_.RenamePhotoPath(nullptr, "/p/a.jpg"), kFail);
  EXPECT_EQ(recog_.Everything(), before);
}

// The new path is not looked up: renaming onto a known photo leaves two
// records of that path.
TEST_F(FaceMaintenanceTest, RenameOntoAKnownPhotoKeepsBothRecords) {
  EXPECT_EQ(recog_.RenamePhotoPath("/p/b.jpg", "/p/a.jpg"), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_photo WHERE folder_id=1 AND photo_name='b.jpg' ORDER BY id"),
            (std::vector<std::string>{"1", "2"}));
}

// A failed step rolls back the steps before it.
TEST_F(FaceMaintenanceTest, RenameRollsBackOnAFailedStep) {
  const std::vector<std::string> before = recog_.Everything();
  recog_.Run("CREATE TRIGGER refuse BEFORE UPDATE ON SV_face BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(recog_.RenamePhotoPath("/r/d.jpg", "/q/d.jpg"), kFail);
  EXPECT_EQ(recog_.Everything(), before);
}

TEST_F(FaceMaintenanceTest, RemovePhotosKeepsSharedGroups) {
  const Strings paths({"/p/a.jpg"});
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), paths.Count()), S_OK);
  EXPECT_EQ(Faces(), (std::vector<std::string>{"3|3|4", "4|1|2", "5|2|3"}));
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_photo ORDER BY id"), (std::vector<std::string>{"2", "3", "4"}));
  // Group 1 keeps d.jpg's face and its stored count; group 2 is gone.
  EXPECT_EQ(recog_.Rows("SELECT id, face_cnt FROM SV_group ORDER BY id"),
            (std::vector<std::string>{"1|2", "3|1"}));
  EXPECT_EQ(Folders().size(), 3u);
  // The last photo of a folder takes the folder with it.
  const Strings last({"/q/d.jpg", "/q/d.jpg"});
  EXPECT_EQ(recog_.RemovePhotos(last.Data(), last.Count()), S_OK);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"1|/p/", "2|/p/sub/"}));
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_group ORDER BY id"), std::vector<std::string>{"3"});
}

TEST_F(FaceMaintenanceTest, RemovalOfUnknownPhotosResetsTheHistory) {
  recog_.Run("INSERT INTO SV_face (id, folder_id, photo_id, group_id, person_id) VALUES (6, 3, -1, -1, -1)");
  recog_.Run("INSERT INTO SV_group (id, is_used) VALUES (9, 0)");
  recog_.PushElementIntoActionQueue(face::AM_UserAction{});
  bool can = false;
  EXPECT_EQ(recog_.CanUndo(can), S_OK);
  ASSERT_TRUE(can);
  const Strings paths({"/nowhere/x.jpg"});
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), paths.Count()), S_OK);
  EXPECT_EQ(recog_.CanUndo(can), S_OK);
  EXPECT_FALSE(can);
  EXPECT_TRUE(recog_.Rows("SELECT id FROM SV_face WHERE id=6").empty());
  EXPECT_TRUE(recog_.Rows("SELECT id FROM SV_group WHERE id=9").empty());
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_photo").size(), 4u);
}

// Only the named folder goes, given with or without its separator; the
// folder below it stays.
TEST_F(FaceMaintenanceTest, RemoveFoldersInBothForms) {
  for (const char* form : {"/p", "/p/"}) {
    SCOPED_TRACE(form);
    const std::string folder = folder_ + (form[2] ? "/slash" : "/bare");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    TestRecog recog;
    ASSERT_EQ(recog.InitDataBase(folder.c_str()), S_OK);
    for (const char* sql : {
             "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/p/'), (2, '/p/sub/'), (3, '/q/')",
             "INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (1, 1, 'a.jpg'), (3, 2, 'c.jpg')",
             "INSERT INTO SV_group (id, face_cnt) VALUES (1, 1), (2, 1)",
             "INSERT INTO SV_face (id, folder_id, photo_id, group_id) VALUES (1, 1, 1, 1), (5, 2, 3, 2)",
         })
      recog.Run(sql);
    const Strings folders({form});
    EXPECT_EQ(recog.RemoveFolders(folders.Data(), folders.Count()), S_OK);
    EXPECT_EQ(recog.Rows("SELECT id FROM SV_folder ORDER BY id"), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(recog.Rows("SELECT id FROM SV_photo"), std::vector<std::string>{"3"});
    EXPECT_EQ(recog.Rows("SELECT id FROM SV_face"), std::vector<std::string>{"5"});
    EXPECT_EQ(recog.Rows("SELECT id FROM SV_group"), std::vector<std::string>{"2"});
  }
}

TEST_F(FaceMaintenanceTest, RemoveFoldersOnTheMainFixture) {
  const Strings folders({"/p/", "/nowhere/"});
  EXPECT_EQ(recog_.RemoveFolders(folders.Data(), folders.Count()), S_OK);
  EXPECT_EQ(Folders(), (std::vector<std::string>{"2|/p/sub/", "3|/q/"}));
  EXPECT_EQ(Faces(), (std::vector<std::string>{"3|3|4", "5|2|3"}));
  EXPECT_EQ(recog_.Rows("SELECT id, face_cnt FROM SV_group ORDER BY id"), std::vector<std::string>{"1|2"});
}

TEST_F(FaceMaintenanceTest, RemovalRefusals) {
  const std::vector<std::string> before = recog_.Everything();
  ASSERT_EQ(recog_.Queue("/p/a.jpg"), S_OK);
  const Strings paths({"/p/a.jpg"});
  const Strings folders({"/p/"});
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), 0), kFail);
  EXPECT_EQ(recog_.RemoveFolders(folders.Data(), 0), kFail);
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), -1), kFail);
  EXPECT_EQ(recog_.RemovePhotos(nullptr, 1), kFail);
  EXPECT_EQ(recog_.RemoveFolders(nullptr, 1), kFail);
  recog_.HoldRun(true);
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), paths.Count()), kFail);
  EXPECT_EQ(recog_.RemoveFolders(folders.Data(), folders.Count()), kFail);
  recog_.HoldRun(false);
  EXPECT_EQ(recog_.Everything(), before);
  EXPECT_EQ(recog_.Queued(), std::vector<std::string>{"/p/a.jpg"});
}

// A failing deletion is rolled back and the analysis list gets its entries
// back: photos through the list's own add, folders at the end.
TEST_F(FaceMaintenanceTest, FailedRemovalHandsTheQueueBack) {
  const std::vector<std::string> before = recog_.Everything();
  recog_.Run("CREATE TRIGGER refuse BEFORE DELETE ON SV_group BEGIN SELECT RAISE(ABORT, 'refused'); END");
  for (const char* path : {"/p/a.jpg", "/p/b.jpg", "/q/d.jpg"}) ASSERT_EQ(recog_.Queue(path), S_OK);
  const Strings paths({"/p/a.jpg"});
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), paths.Count()), kFail);
  EXPECT_EQ(recog_.Queued(), (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg", "/q/d.jpg"}));
  int count = 0;
  EXPECT_EQ(recog_.GetAnalyzeCount(count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(recog_.Everything(), before);

  const Strings folders({"/p"});
  EXPECT_EQ(recog_.RemoveFolders(folders.Data(), folders.Count()), kFail);
  EXPECT_EQ(recog_.Queued(), (std::vector<std::string>{"/q/d.jpg", "/p/b.jpg", "/p/a.jpg"}));
  EXPECT_EQ(recog_.Everything(), before);
}

TEST_F(FaceMaintenanceTest, SuccessfulRemovalsTakeTheirQueueEntries) {
  for (const char* path : {"/p/a.jpg", "/p/b.jpg", "/q/d.jpg"}) ASSERT_EQ(recog_.Queue(path), S_OK);
  const Strings paths({"/p/b.jpg"});
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), paths.Count()), S_OK);
  EXPECT_EQ(recog_.Queued(), (std::vector<std::string>{"/p/a.jpg", "/q/d.jpg"}));
  const Strings folders({"/q/"});
  EXPECT_EQ(recog_.RemoveFolders(folders.Data(), folders.Count()), S_OK);
  EXPECT_EQ(recog_.Queued(), std::vector<std::string>{"/p/a.jpg"});
}

// A record the host made but did not fill has no text: it matches nothing.
TEST_F(FaceMaintenanceTest, RecordWithoutTextMatchesNothing) {
  const Strings paths({nullptr, "/p/b.jpg"});
  EXPECT_EQ(recog_.RemovePhotos(paths.Data(), paths.Count()), S_OK);
  EXPECT_EQ(recog_.Rows("SELECT id FROM SV_photo ORDER BY id"), (std::vector<std::string>{"1", "3", "4"}));
  const Strings folders({nullptr});
  EXPECT_EQ(recog_.RemoveFolders(folders.Data(), folders.Count()), S_OK);
  EXPECT_EQ(Folders().size(), 3u);
}

TEST(FaceMaintenanceClosed, EveryOperationFailsWithoutADatabase) {
  fakeembed::Reset();
  TestRecog recog;
  ASSERT_EQ(recog.Queue("/p/a.jpg"), S_OK);
  bool exists = true;
  EXPECT_EQ(recog.IsFolderExist("/p/", exists), kFail);
  EXPECT_EQ(recog.IsPhotoExist("/p/a.jpg", exists), kFail);
  EXPECT_TRUE(exists);
  int folderId = -7, photoId = -9;
  EXPECT_FALSE(recog.GetPathID("/p/a.jpg", folderId, photoId));
  EXPECT_EQ(folderId, -7);
  EXPECT_EQ(recog.RenamePhotoPath("/p/b.jpg", "/p/a.jpg"), kFail);
  const Strings paths({"/p/a.jpg"});
  EXPECT_EQ(recog.RemovePhotos(paths.Data(), paths.Count()), kFail);
  EXPECT_EQ(recog.Queued(), std::vector<std::string>{"/p/a.jpg"});
  const Strings folders({"/p/"});
  EXPECT_EQ(recog.RemoveFolders(folders.Data(), folders.Count()), kFail);
  EXPECT_EQ(recog.Queued(), std::vector<std::string>{"/p/a.jpg"});
  fakeembed::Reset();
}

// With debugging on, each operation writes its line first; the photo
// lookup writes none.
TEST_F(FaceMaintenanceTest, DebugLines) {
  const Strings paths({"/nowhere/x.jpg"});
  const int pointer = static_cast<int>(reinterpret_cast<intptr_t>(paths.Data()));
  face::myConfig.m_nDumpInfo = 1;
  std::vector<std::string> lines;
  {
    LogLines log;
    bool exists = false;
    int folderId = -1, photoId = -1;
    recog_.IsFolderExist("/p/", exists);
    recog_.IsPhotoExist("/p/a.jpg", exists);
    recog_.GetPathID("/p/a.jpg", folderId, photoId);
    recog_.RenamePhotoPath("/p/z.jpg", "/p/a.jpg");
    recog_.RemovePhotos(paths.Data(), 1);
    recog_.RemoveFolders(paths.Data(), 0);
    // The person cache's reload after a removal reads the persons through
    // their own queries, which write lines of their own.
    for (const std::string& line : log.lines)
      if (line.find("QueryPerson") == std::string::npos) lines.push_back(line);
  }
  face::myConfig.m_nDumpInfo = 0;
  const std::vector<std::string> texts = {
      "IsFolderExist: /p/", "IsPhotoExist: /p/a.jpg", "RenamePhotoPath: /p/z.jpg /p/a.jpg",
      "RemovePhotos: pointer=" + std::to_string(pointer) + ", photo_count=1",
      "RemoveFolders: pointer=" + std::to_string(pointer) + ", count=0"};
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_NE(lines[i].find(texts[i]), std::string::npos) << lines[i];
}

// Removals on one thread, queueing and starts on another (ThreadSanitizer).
TEST_F(FaceMaintenanceTest, RemovalsBesideQueueing) {
  std::atomic<bool> stop{false};
  std::thread host([&] {
    int i = 0;
    while (!stop) {
      recog_.Queue(("/p/n" + std::to_string(i++ % 5) + ".jpg").c_str());
      recog_.StartAnalyze();
    }
  });
  const Strings paths({"/p/n0.jpg", "/p/n1.jpg", "/p/n2.jpg"});
  const Strings folders({"/p/"});
  for (int i = 0; i < 50; ++i) {
    recog_.RemovePhotos(paths.Data(), paths.Count());
    recog_.RemoveFolders(folders.Data(), folders.Count());
  }
  stop = true;
  host.join();
  // The host's last start may still run an analysis, which refuses removals:
  // each refusal waits for a run to end (at most one more is pending).
  HRESULT removed = E_FAIL;
  for (int attempt = 0; attempt < 10 && (removed = recog_.RemoveFolders(folders.Data(), folders.Count())) != S_OK;
       ++attempt)
    recog_.AwaitRun();
  EXPECT_EQ(removed, S_OK);
  EXPECT_TRUE(recog_.Queued().empty());
}

}  // namespace facemaintenancetest
