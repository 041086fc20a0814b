// The tag-writing queue on a database filled by the test: ids taken
// smallest first and each once, the tag writer's calls of each pop, the
// photo path join, a face deleted meanwhile, a failed read that gives the
// id back, a failed write answered as failed, and pops beside enqueueing on another thread (also under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "LogLines.h"
#include "TempFolder.h"
#include "face/base/EngineServices.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/PathSplit.h"

namespace facesyncqueuetest {

using face::CFaceRecog;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

class TestRecog : public CFaceRecog {
 public:
  void Enqueue(const std::vector<int32_t>& ids) { m_syncQueue.Enqueue(ids); }
  void Run(const std::string& sql) { facedbrows::RunSql(*this, sql); }
  int Size() {
    int size = -1;
    EXPECT_EQ(QuerySyncQueueSize(size), S_OK);
    return size;
  }
};

class FaceSyncQueueTest : public TempFolderTest {
 protected:
  // Folders 1 "/pics", 2 "/pics/", 3 ""; photo a.jpg in each (ids 1 to 3).
  // Faces 5 (photo 1, Dee, representative), 9 (photo 2, Others), 12
  // (photo 3, untagged), 13 (photo 1, not a face), 14 (photo 1, person 8
  // out of use).
  void SetUp() override {
    TempFolderTest::SetUp();
    facedbrows::OpenFilled(
        recog_, folder_,
        {
            "INSERT INTO SV_folder (id, folder_name) VALUES (1, '/pics'), (2, '/pics/'), (3, '')",
            "INSERT INTO SV_photo (id, folder_id, photo_name, photo_width, photo_height) VALUES "
            "(1, 1, 'a.jpg', 100, 80), (2, 2, 'a.jpg', 100, 80), (3, 3, 'a.jpg', 100, 80)",
            "INSERT INTO SV_person (id, person_name, is_used) VALUES (4, 'Dee', 1), (8, 'Gone', 0)",
            "INSERT INTO SV_face (id, folder_id, photo_id, person_id, representative, face_left, face_top, "
            "face_right, face_bottom) VALUES (5, 1, 1, 4, 1, 1, 2, 30, 40), (9, 2, 2, -2, 0, 1, 2, 30, 40), "
            "(12, 3, 3, -1, 0, 1, 2, 30, 40), (13, 1, 1, -3, 0, 1, 2, 30, 40), (14, 1, 1, 8, 0, 1, 2, 30, 40)",
        });
    // The photos hold the faces' regions, so that the pops' writes succeed.
    FE_FaceEx region;
    region.left = 1;
    region.top = 2;
    region.right = 30;
    region.bottom = 40;
    for (const char* path : {"/pics/a.jpg", "a.jpg"}) fakeembed::PlantRegions(path, {region}, 100, 80, -1, -1);
  }
  void TearDown() override {
    fakeembed::Reset();
    TempFolderTest::TearDown();
  }
  // The tag writer's calls since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> log = fakeembed::CallLog();
    std::vector<std::string> calls(log.begin() + static_cast<long>(seen_), log.end());
    seen_ = log.size();
    return calls;
  }

  TestRecog recog_;
  size_t seen_ = 0;
};

TEST(FacePathJoin, FolderAndPhoto) {
  struct Case {
    const char* folder;
    const char* photo;
    const char* path;
  } cases[] = {{"/pics", "a.jpg", "/pics/a.jpg"},
               {"/pics/", "a.jpg", "/pics/a.jpg"},
               {"C:\\p\\", "a.jpg", "C:\\p\\a.jpg"},
               {"", "a.jpg", "a.jpg"},
               {nullptr, "a.jpg", ""},
               {"/pics", nullptr, ""}};
  for (const Case& c : cases)
    EXPECT_EQ(face::tq_MakeFileFullPath(c.folder, c.photo), c.path) << (c.folder ? c.folder : "(null)");
}

TEST_F(FaceSyncQueueTest, PopsSmallestFirstWithTheTagOfEachFace) {
  Calls();
  recog_.Enqueue({12, 5, 9});
  recog_.Enqueue({5});
  EXPECT_EQ(recog_.Size(), 3);
  const char* path = nullptr;
  EXPECT_EQ(recog_.PopUpSyncQueueEx(path), S_OK);
  EXPECT_STREQ(path, "/pics/a.jpg");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFaceRepresentative /pics/a.jpg", "SetFaceName /pics/a.jpg"}));
  EXPECT_EQ(recog_.PopUpSyncQueueEx(path), S_OK);
  EXPECT_STREQ(path, "/pics/a.jpg");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFaceRepresentative /pics/a.jpg", "SetFaceAsOthers /pics/a.jpg"}));
  EXPECT_EQ(recog_.PopUpSyncQueueEx(path), S_OK);
  EXPECT_STREQ(path, "a.jpg");  // an empty stored folder: the photo name alone
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFaceRepresentative a.jpg", "RemoveFaceName a.jpg"}));
  EXPECT_EQ(recog_.Size(), 0);
  EXPECT_EQ(recog_.PopUpSyncQueue(), kFail);

  recog_.Enqueue({13, 14});
  EXPECT_EQ(recog_.PopUpSyncQueue(), S_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFaceRepresentative /pics/a.jpg", "SetFaceAsNotFace /pics/a.jpg"}));
  // A person out of use has no name to write: the empty one is.
  EXPECT_EQ(recog_.PopUpSyncQueue(), S_OK);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFaceRepresentative /pics/a.jpg", "SetFaceName /pics/a.jpg"}));
}

TEST_F(FaceSyncQueueTest, DeletedFaceIsDroppedAndThePathKept) {
  recog_.Enqueue({12, 40});
  const char* path = nullptr;
  EXPECT_EQ(recog_.PopUpSyncQueueEx(path), S_OK);
  Calls();
  path = nullptr;
  EXPECT_EQ(recog_.PopUpSyncQueueEx(path), S_OK);  // face 40 does not exist
  EXPECT_STREQ(path, "a.jpg");
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(recog_.Size(), 0);
}

TEST_F(FaceSyncQueueTest, FailedReadGivesTheIdBack) {
  recog_.Enqueue({9});
  recog_.Run("ALTER TABLE SV_folder RENAME TO SV_folder_away");
  Calls();
  EXPECT_EQ(recog_.PopUpSyncQueue(), kFail);
  EXPECT_EQ(recog_.Size(), 1);
  EXPECT_TRUE(Calls().empty());
  recog_.Run("ALTER TABLE SV_folder_away RENAME TO SV_folder");
  EXPECT_EQ(recog_.PopUpSyncQueue(), S_OK);
  EXPECT_EQ(Calls().size(), 2u);
}

// A pop whose write fails (the photo's region missing, or the writer
// refusing the photo) answers the failure and hands back no path; the face
// is not queued again.
TEST_F(FaceSyncQueueTest, FailedWriteIsAFailedPop) {
  fakeembed::SetControls({false, true});
  recog_.Enqueue({5});
  const char* path = nullptr;
  EXPECT_EQ(recog_.PopUpSyncQueueEx(path), kFail);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(recog_.Size(), 0);
  fakeembed::SetControls({});
  fakeembed::Reset();
  recog_.Enqueue({9});
  EXPECT_EQ(recog_.PopUpSyncQueue(), kFail);
  EXPECT_EQ(recog_.Size(), 0);
}

TEST_F(FaceSyncQueueTest, OnlyTheSizeWritesADebugLine) {
  recog_.Enqueue({5, 9});
  face::myConfig.m_nDumpInfo = 1;
  std::vector<std::string> lines;
  {
    LogLines log;
    recog_.Size();
    const char* path = nullptr;
    recog_.PopUpSyncQueue();
    recog_.PopUpSyncQueueEx(path);
    lines = log.lines;
  }
  face::myConfig.m_nDumpInfo = 0;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("QuerySyncQueueSize: 2"), std::string::npos) << lines[0];
}

TEST(FaceSyncQueueClosed, PopFailsAndKeepsTheIdWithoutADatabase) {
  TestRecog recog;
  recog.Enqueue({3});
  EXPECT_EQ(recog.PopUpSyncQueue(), kFail);
  const char* path = nullptr;
  EXPECT_EQ(recog.PopUpSyncQueueEx(path), kFail);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(recog.Size(), 1);
}

// The host pops while a replay enqueues on another thread.
TEST_F(FaceSyncQueueTest, PopsBesideEnqueueing) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int round = 0; round < 200; ++round) recog_.Enqueue({5, 9, 12, 40 + round % 3});
    done = true;
  });
  int pops = 0;
  while (!done || recog_.Size() > 0) {
    if (recog_.PopUpSyncQueue() == S_OK) ++pops;
  }
  writer.join();
  EXPECT_GT(pops, 0);
  EXPECT_EQ(recog_.Size(), 0);
}

}  // namespace facesyncqueuetest
