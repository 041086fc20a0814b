// The analysis run on a face database in a temporary folder, with a
// scripted analyzer in place of the feature selector (sizes, orientation,
// faces by path) and call logs in place of the clustering and the group
// order: the run's frame and notifications, the folders and their photos,
// the images handed to the host, the current-analysis groups, the pool's
// bound and a save thread that stops while the pool is empty (also under
// ThreadSanitizer).
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DbRows.h"
#include "FakeFaceEmbedEntries.h"
#include "TempFolder.h"
#include "engutil/core/Common.h"
#include "engutil/shapemodel/AsmBuiltInModel.h"
#include "engutil/shapemodel/AsmReader.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/DiskSpace.h"
#include "face/features/FeatureSelect.h"
#include "TestHarness.h"

namespace faceanalysisruntest {

// OpenCV's own parallel loops (inside the resize of the analysis images)
// serial for the whole program, so the thread sanitizer sees only the
// engine's threads.
const bool kOpenCVSerial = (cv::setNumThreads(0), true);

// The built-in shape model, read as the plug-in reads it before its first
// engine object (here from the text itself).
struct ShapeModel : testing::Environment {
  // Runs after main has started and before the first test. The flag holds whether the model was
  // read; a run started while it is false ends before any photo, as a test below shows.
  void SetUp() override { engutil::bDummy = engutil::LoadASM(engutil::Model, engutil::asm_model_1); }
};
// The framework takes ownership of the environment. The constant exists so that the registration
// happens during static initialisation.
const testing::Environment* const kShapeModel = testing::AddGlobalTestEnvironment(new ShapeModel);

using face::CppSQLite3DB;
using face::CppSQLite3Query;

// What the scripted analyzer does with one path.
struct Script {
  // A path without a script gets these defaults: an upright 64 by 48 photo that loads and has no
  // faces.
  int width = 64;  // as stored
  int height = 48;
  int orientation = 1;
  // When false the size above is still reported, only the pixels are missing.
  bool loads = true;
  std::vector<face::FR_Face> faces;
};

// A copy of one progress pack. An image the pack did not carry leaves its sizes at 0, as for a
// photo that cannot be loaded.
struct Progress {
  std::string path;
  int32_t count = 0;
  std::vector<SV_Rect> rects;
  int srcWidth = 0, srcHeight = 0, tnWidth = 0, tnHeight = 0;
};

class TestRecog;

// Gets all its answers from the owner's scripts by path. The two methods that call the owner are
// defined after TestRecog, since they need its full definition.
class ScriptedAnalyzer : public face::FR_PhotoAnalyzer {
 public:
  // The owner is borrowed and has to outlive every analyzer it makes.
  explicit ScriptedAnalyzer(TestRecog* owner) : owner_(owner) {}
  bool AllocateResource() override { return true; }
  void FreeResource() override {}
  void Configure(void*, SV_FuncGetFaceInfoType, SV_FuncFreeFaceInfoType, const FR_EmbedDataAccessMode&,
                 bool) override {}
  bool LoadPhotoAndTime(face::FR_PhotoItem& item, face::TqSmartPtr<unsigned char>& buffer, int& width,
                        int& height) override;
  int32_t DetectFeatures(face::FR_PhotoItem& item, int& faceCount, face::TqImage* image) override;
  const std::vector<face::FR_Face>& Faces() const override { return faces_; }
  const std::vector<face::AuxTagInfo>& Tags() const override { return tags_; }
  bool HasFeatures(size_t) const override { return true; }
  // Room in bytes for one face's data; the writer below uses 1 of the 16.
  int32_t LBPStreamCapacity(size_t) const override { return 16; }
  // Writes the face's index as its data, so two faces of one photo differ.
  void SaveLBP(size_t k, uint8_t* out, int32_t& length) const override {
    out[0] = static_cast<uint8_t>(k);
    length = 1;
  }
  int32_t SIFTCount(size_t) const override { return 2; }
  void SaveSIFT(size_t, uint8_t* out, int32_t& length) const override {
    out[0] = 9;
    out[1] = 8;
    length = 2;
  }
  float LoadTime() const override { return 0; }
  float ResizeTime() const override { return 0; }
  float DetectTime() const override { return 0; }

 private:
  TestRecog* owner_;
  std::vector<face::FR_Face> faces_;
  std::vector<face::AuxTagInfo> tags_;
};

class TestRecog : public face::CFaceRecog {
 public:
  // Guards the plain members that the engine's threads reach through the callbacks and overrides.
  // Test bodies fill them before a run and read them after it has completed, so they do so without
  // the lock.
  std::mutex mutex;
  std::map<std::string, Script> scripts;
  std::vector<std::string> calls;  // analyzers, clusterings, group orders
  // The codes the run sends, as the tests below show: 32882 after a full run, 32883 after an
  // abort, 32884 for too little disk space, 32885 for want of memory, a model or clustering result
  // 2, and 32886 for clustering result 1 or a failed save.
  std::vector<int32_t> commands;
  std::vector<Progress> progress;
  std::vector<std::string> detectorSizes;  // "path WxH" of the image detection saw
  std::atomic<int> loads{0};
  int32_t folderClusterResult = 0;
  std::string abortAt;        // DetectFeatures of this path aborts the run
  // The first progress pack waits for an empty pool, then the connection
  // turns read-only.
  bool stopSavingAtFirst = false;
  int progressDelayMs = 0;
  // The longest save queue seen at any progress call, which is a sample and not a continuous
  // measurement.
  size_t mostQueued = 0;
  std::atomic<bool> sawEmptyPool{false};
  std::vector<std::string> atFirstCluster;  // SV_tgroup and ungrouped-untagged counts

  // The callbacks are static functions, so the object passes itself as context twice: once for
  // notifications and once for progress.
  TestRecog() {
    SetCallbackNotify(&TestRecog::Notify);
    SetCallbackContext(this);
    SetAnalyzeProgressContext(this);
    SetUpdateAnalyzeProgressCallback(&TestRecog::OnProgress);
  }
  // The analysis thread calls the overrides and uses the members of this class. It has to end
  // here, because once this body returns the members are destroyed and virtual calls reach the
  // base versions.
  ~TestRecog() override { m_analyzeThread.CloseThread(); }

  // Returns a copy, so the lock is not held while the caller works with the script. Looking with
  // count first keeps unknown paths from being added to the map.
  Script ScriptOf(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex);
    return scripts.count(path) ? scripts[path] : Script();
  }
  void Log(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex);
    calls.push_back(call);
  }

  // One whole run: started, awaited through the analysis thread's
  // completion (generous, fails rather than hangs).
  void RunOnce() {
    // A failed ASSERT only leaves this helper; the test body then goes on to its own checks.
    ASSERT_EQ(StartAnalyze(), S_OK);
    ASSERT_EQ(m_analyzeThread.WaitComplete(120000), 0);
  }
  // This and the next two accessors take the engine's own lock for the list they read, not the
  // mutex of this class.
  std::vector<std::string> Queued() {
    engutil::PAutoLock hold(m_queueLock);
    return facedbrows::PathsOf(m_analyzeList);
  }
  size_t Pool() {
    engutil::PAutoLock hold(m_poolLock);
    return m_bufferPool.size();
  }
  size_t SaveQueued() {
    engutil::PAutoLock hold(m_saveQueueLock);
    return m_saveQueue.size();
  }
  // Opens the marking step to a test that checks it without a run.
  void MarkCurrentGroups() { SetCurrentAnalysisGroups(); }

  std::vector<std::string> Rows(const std::string& sql) { return facedbrows::RowsOf(*this, sql); }
  void Sql(const std::string& sql) { facedbrows::RunSql(*this, sql); }

 protected:
  // Logs each creation, so a test can compare the number of analyzers with the number of threads.
  std::unique_ptr<face::FR_PhotoAnalyzer> MakePhotoAnalyzer() override {
    Log("analyzer");
    return std::unique_ptr<face::FR_PhotoAnalyzer>(new ScriptedAnalyzer(this));
  }
  // Records what the database holds when the first folder is clustered, which shows whether the
  // clean-up of an unfinished run came before it.
  int32_t ClusterFolder(const std::string& key) override {
    const std::vector<std::string> tgroups = Rows("SELECT count(*) FROM SV_tgroup");
    // Faces with neither person nor group whose photo row does not exist.
    const std::vector<std::string> loose = Rows("SELECT count(*) FROM SV_face WHERE person_id=-1 AND group_id=-1 "
                                                "AND photo_id NOT IN (SELECT id FROM SV_photo)");
    {
      // Only the first call stores its counts. The queries are done before the lock is taken, and
      // the scope closes before Log, which locks the same non-recursive mutex and would otherwise
      // block on itself.
      std::lock_guard<std::mutex> hold(mutex);
      if (atFirstCluster.empty()) atFirstCluster = {tgroups[0], loose[0]};
    }
    Log("cluster " + key);
    return folderClusterResult;
  }
  int32_t ClusterAll() override {
    Log("cluster all");
    return 0;
  }
  void AllocateResources() override {
    // Frees instead of allocating, so the run starts with an empty pool.
    if (noPairs)
      FreeResources();
    else
      CFaceRecog::AllocateResources();
  }

 public:
  bool noPairs = false;  // not one buffer pair can be had

 protected:
  void OrderGroups() override { Log("order"); }

 private:
  static void Notify(void* context, const FR_NotifyCommand& command) {
    TestRecog* const self = static_cast<TestRecog*>(context);
    std::lock_guard<std::mutex> hold(self->mutex);
    self->commands.push_back(command.nCommand);
  }
  // Takes plain copies of what the tests check and keeps no pointer into the pack after returning.
  static void OnProgress(void* context, const FR_AnalysisPack& pack) {
    TestRecog* const self = static_cast<TestRecog*>(context);
    Progress p;
    p.path = pack.szFilePath;
    p.count = pack.nCompletePhotoCnt;
    for (int i = 0; i < pack.nFaceCnt; ++i) p.rects.push_back(pack.pFaceRects[i]);
    if (pack.imgSrc) {
      p.srcWidth = pack.imgSrc->nWidth;
      p.srcHeight = pack.imgSrc->nHeight;
    }
    if (pack.imgTN) {
      p.tnWidth = pack.imgTN->nWidth;
      p.tnHeight = pack.imgTN->nHeight;
    }
    // Read before the mutex is taken, so the engine's queue lock is never acquired while this
    // class's lock is held.
    const size_t queued = self->SaveQueued();
    bool stop = false;
    {
      std::lock_guard<std::mutex> hold(self->mutex);
      self->progress.push_back(p);
      self->mostQueued = std::max(self->mostQueued, queued);
      // Decided under the same lock as the push, so it is true for the first pack alone.
      stop = self->stopSavingAtFirst && self->progress.size() == 1;
    }
    // Sleeps with the mutex released; otherwise the analyzers would be held up at their scripts
    // and the save queue could not fill.
    if (self->progressDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(self->progressDelayMs));
    if (stop) {
      // Until every pair is out (a bounded wait), then every insert fails.
      const auto deadline = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(30));
      while (self->Pool() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      // Tells a pool that really ran empty from a wait that ran into its deadline.
      self->sawEmptyPool = self->Pool() == 0;
      // SQLite refuses writes on this connection from here on. The first photo's row is already
      // stored at this point, which is why one row remains in the test that uses this.
      self->Sql("PRAGMA query_only = 1");
    }
  }
};

bool ScriptedAnalyzer::LoadPhotoAndTime(face::FR_PhotoItem& item, face::TqSmartPtr<unsigned char>& buffer,
                                        int& width, int& height) {
  // Counts attempts, including those that fail to load.
  ++owner_->loads;
  const Script script = owner_->ScriptOf(item.path);
  // One analyzer serves many photos, so the faces of the one before must not remain when this one
  // fails to load.
  faces_.clear();
  // The stored size is set before the failure return below, so an unreadable photo still gets its
  // width and height in the database.
  item.width = script.width;
  item.height = script.height;
  item.orientation = script.orientation;
  item.photo_time = 740000;
  if (!script.loads) return false;
  // Orientations 6 and 8 are quarter turns, so the decoded image has its sides swapped: 4000 by
  // 3000 stored becomes 3000 by 4000 in the buffer, while the item keeps the stored size.
  const bool turned = script.orientation == 6 || script.orientation == 8;
  width = turned ? script.height : script.width;
  height = turned ? script.width : script.height;
  // Multiplied in 64 bits, with rows as long as the engine's packed stride and not simply three
  // bytes a pixel.
  const uint64_t bytes = uint64_t(face::PackedBGRStride(width)) * uint64_t(height);
  if (!buffer.Reserve(bytes)) return false;
  std::memset(buffer.get(), 0x5a, bytes);
  return true;
}

int32_t ScriptedAnalyzer::DetectFeatures(face::FR_PhotoItem& item, int& faceCount, face::TqImage* image) {
  const Script script = owner_->ScriptOf(item.path);
  faces_ = script.faces;
  // One tag entry for each face keeps the two lists the same length.
  tags_.assign(faces_.size(), face::AuxTagInfo());
  faceCount = static_cast<int>(faces_.size());
  std::string abortAt;
  {
    // The path to abort at is copied under the lock and acted on after it is released, so the
    // engine is not entered with this mutex held.
    std::lock_guard<std::mutex> hold(owner_->mutex);
    owner_->detectorSizes.push_back(item.path + " " + std::to_string(image->width) + "x" +
                                    std::to_string(image->height));
    abortAt = owner_->abortAt;
  }
  // Aborts in the middle of a photo, so the test can see that the photo in hand is still finished
  // and stored.
  if (item.path == abortAt) owner_->AbortAnalyze();
  return 1;
}

// Defaults to 1 TiB, far more than a run asks for. Atomic because the test sets it and the
// engine's query reads it.
std::atomic<uint64_t> g_freeBytes{uint64_t{1} << 40};

int FakeStatvfs(const char*, struct statvfs* info) {
  std::memset(info, 0, sizeof *info);
  // A block size of 1 makes the number of free blocks equal to the number of free bytes, so a test
  // can set an exact byte count.
  info->f_frsize = 1;
  info->f_bfree = static_cast<fsblkcnt_t>(g_freeBytes.load());
  return 0;
}

class FaceAnalysisTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // Set again for each test, since the disk space test lowers it.
    g_freeBytes = uint64_t{1} << 40;
    face::SetFreeSpaceQuery(&FakeStatvfs);
    recog_ = std::make_unique<TestRecog>();
    ASSERT_EQ(recog_->InitDataBase(folder_.c_str()), S_OK);
    // One detection thread makes photos go through in queue order, which the tests with exact
    // lists rely on. Tests about several threads raise the number themselves.
    ASSERT_EQ(recog_->SetThreadCount(1), S_OK);
  }
  void TearDown() override {
    // The engine object goes first: its database lies in the temporary folder, and its threads may
    // still ask for free space until they are stopped.
    recog_.reset();
    face::SetFreeSpaceQuery(nullptr);
    TempFolderTest::TearDown();
  }
  // A file at folder_/<relative> (made unless `make` is false), queued.
  std::string Queue(const std::string& relative, bool make = true) {
    const std::string path = folder_ + "/" + relative;
    if (make) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      std::ofstream(path) << "x";
    }
    // Queuing is checked here but the path is returned either way, so callers can use it as a key
    // for scripts and expected lists.
    FR_AnalysisFile file;
    std::strncpy(file.path, path.c_str(), sizeof file.path - 1);
    EXPECT_EQ(recog_->AddToAnalyze(file), S_OK);
    return path;
  }
  // Reads the flag the engine keeps in its database: '1' after a finished run, '0' set by tests to
  // stand for an interrupted one. Taking element 0 requires the row to exist.
  std::string Finish() { return recog_->Rows("SELECT key_value FROM SV_status WHERE key_name='finish'")[0]; }

  std::unique_ptr<TestRecog> recog_;
};

TEST_F(FaceAnalysisTest, EmptyQueueFinishesWithoutThreads) {
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32882}));
  EXPECT_EQ(recog_->calls, std::vector<std::string>()) << "no analyzer, no clustering";
  EXPECT_EQ(Finish(), "1");
  bool running = true;
  recog_->IsRunning(running);
  EXPECT_FALSE(running);
}

TEST_F(FaceAnalysisTest, StoredPhotosAreCountedMissingOnesDroppedOthersStored) {
  // The stored folder name ends with a slash and the photo name stands apart from it; the queued
  // path has to match the two joined.
  recog_->Sql("INSERT INTO SV_folder (id, folder_name) VALUES (1, '" + folder_ + "/p/')");
  recog_->Sql("INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (1, 1, 'old.jpg')");
  Queue("p/old.jpg");
  Queue("p/gone.jpg", false);
  const std::string fresh = Queue("p/new.jpg");
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32882}));
  EXPECT_EQ(recog_->loads.load(), 1) << "only the new photo is loaded";
  FR_AnalyzeInfo info;
  recog_->GetAnalyzeInfo(info);
  // One stored photo plus one new one; the missing file is dropped from the queue without being
  // counted.
  EXPECT_EQ(info.nPhotoCnt, 2) << "the stored photo counts, the missing one does not";
  ASSERT_EQ(recog_->progress.size(), 1u);
  EXPECT_EQ(recog_->progress[0].path, fresh);
  EXPECT_EQ(recog_->progress[0].count, 2);
  EXPECT_EQ(recog_->Rows("SELECT photo_name FROM SV_photo ORDER BY id"),
            (std::vector<std::string>{"old.jpg", "new.jpg"}));
  EXPECT_TRUE(recog_->Queued().empty());
  // The clustering key is the folder without its trailing slash, unlike the folder name in the
  // database.
  EXPECT_EQ(recog_->calls, (std::vector<std::string>{"analyzer", "cluster " + folder_ + "/p", "cluster all",
                                                     "order"}));
}

TEST_F(FaceAnalysisTest, AbortKeepsUntakenPhotosForTheNextRun) {
  Queue("a/1.jpg");
  Queue("a/2.jpg");
  const std::string b1 = Queue("b/1.jpg");
  const std::string b2 = Queue("b/2.jpg");
  const std::string b3 = Queue("b/3.jpg");
  // The abort comes while the third of five photos is being detected.
  recog_->abortAt = b1;
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32883}));
  EXPECT_EQ(recog_->Queued(), (std::vector<std::string>{b2, b3}));
  // Two photos of folder a and the first of b. Folder b is therefore clustered as well, although
  // two of its photos were never taken.
  EXPECT_EQ(recog_->Rows("SELECT count(*) FROM SV_photo")[0], "3") << "the photo in hand is still stored";
  EXPECT_EQ(recog_->calls, (std::vector<std::string>{"analyzer", "cluster " + folder_ + "/a",
                                                     "cluster " + folder_ + "/b", "cluster all", "order"}));
  bool aborted = true;
  recog_->IsAnalyzeAbort(aborted);
  EXPECT_FALSE(aborted) << "the status is reset for the next run";

  recog_->abortAt.clear();
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32883, 32882}));
  EXPECT_TRUE(recog_->Queued().empty());
  // The second run adds only the two photos left in the queue: 3 + 2 = 5.
  EXPECT_EQ(recog_->Rows("SELECT count(*) FROM SV_photo")[0], "5");
}

TEST_F(FaceAnalysisTest, ClusteringResultsEndTheRun) {
  // Both results stop the run after the first folder. Result 2 still leads to the final clustering
  // and ordering, result 1 skips them.
  struct Case {
    int32_t result;
    int32_t command;
    std::vector<std::string> tail;  // the calls after the folder's clustering
  } cases[] = {
      {2, 32885, {"cluster all", "order"}},
      {1, 32886, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    recog_->commands.clear();
    recog_->calls.clear();
    // Put back to '0' so that the '1' checked at the end must come from this run.
    recog_->Sql("UPDATE SV_status SET key_value='0' WHERE key_name='finish'");
    // The result is part of the folder name, so the two cases share no folder or photo: c2 and d2,
    // then c1 and d1.
    Queue("c" + std::to_string(c.result) + "/1.jpg");
    Queue("d" + std::to_string(c.result) + "/1.jpg");
    recog_->folderClusterResult = c.result;
    recog_->RunOnce();
    EXPECT_EQ(recog_->commands, (std::vector<int32_t>{c.command}));
    std::vector<std::string> expected = {"analyzer", "cluster " + folder_ + "/c" + std::to_string(c.result)};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(recog_->calls, expected) << "the second folder is not taken";
    EXPECT_EQ(recog_->Queued().size(), 1u);
    EXPECT_EQ(Finish(), "1");
    // The photo of the second folder is still queued and would otherwise be taken first in the
    // next case.
    recog_->ClearAnalyzeList();
  }
}

// Not one buffer pair to be had: the run ends for want of memory rather
// than leave the detection and save threads waiting on each other, and the
// photos stay queued.
TEST_F(FaceAnalysisTest, NoBufferPairEndsTheRun) {
  const std::string path = Queue("p/1.jpg");
  recog_->noPairs = true;
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32885}));
  EXPECT_EQ(recog_->Queued(), (std::vector<std::string>{path}));
  EXPECT_EQ(recog_->loads.load(), 0);
  // Pairs are asked for anew in each run, so the same object can recover once memory is to be had.
  recog_->noPairs = false;
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32885, 32882}));
  EXPECT_TRUE(recog_->Queued().empty());
}

// A shape model that could not be read: no photo is taken or stored
// without its faces, the run ends with the memory error and the photos
// stay queued for a run that has the model.
TEST_F(FaceAnalysisTest, NoShapeModelEndsTheRunBeforeAnyPhoto) {
  const std::string path = Queue("p/1.jpg");
  engutil::bDummy = false;
  recog_->RunOnce();
  // The flag is shared by the whole program, so it is restored before any check, even one that
  // fails, can leave it false for other tests.
  engutil::bDummy = true;
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32885}));
  EXPECT_EQ(recog_->Queued(), (std::vector<std::string>{path}));
  EXPECT_EQ(recog_->loads.load(), 0);
  EXPECT_TRUE(recog_->calls.empty()) << "no analyzer, no clustering";
  EXPECT_EQ(recog_->Rows("SELECT count(*) FROM SV_photo")[0], "0");
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32885, 32882}));
  EXPECT_TRUE(recog_->Queued().empty());
}

TEST_F(FaceAnalysisTest, TooLittleDiskSpaceLeavesTheQueue) {
  const std::string path = Queue("p/1.jpg");
  // One byte less than 50 MiB, as 50 * 1048576 = 52428800.
  g_freeBytes = 52428799;
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32884}));
  EXPECT_EQ(recog_->Queued(), (std::vector<std::string>{path}));
  EXPECT_TRUE(recog_->calls.empty());
  // 1 GiB is room enough (not 12.45 GiB).
  g_freeBytes = uint64_t{1} << 30;
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32884, 32882}));
}

TEST_F(FaceAnalysisTest, UnfinishedRunIsCleanedUpFirst) {
  recog_->Sql("UPDATE SV_status SET key_value='0' WHERE key_name='finish'");
  recog_->Sql("INSERT INTO SV_tgroup (id) VALUES (1), (2)");
  // Face 1 has neither group nor person and its photo 90 does not exist, so it is a leftover and
  // goes. Face 2 has a group and face 3 a person, so both stay although their photo is missing
  // too.
  recog_->Sql("INSERT INTO SV_face (id, photo_id, group_id, person_id) VALUES (1, 90, -1, -1), (2, 90, 3, -1), "
              "(3, 90, -1, 4)");
  Queue("p/1.jpg");
  recog_->RunOnce();
  // Both counts are already 0 when the first folder is clustered, so the clean-up came before it
  // and not at the end of the run.
  EXPECT_EQ(recog_->atFirstCluster, (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(recog_->Rows("SELECT id FROM SV_face WHERE photo_id=90 ORDER BY id"),
            (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(Finish(), "1");
}

TEST_F(FaceAnalysisTest, AnalysisImageAndThumbnailSizes) {
  face::FR_Face face;
  face.x = 100;
  face.y = 50;
  face.width = face.height = 40;
  const std::string big = Queue("s/big.jpg");
  const std::string small = Queue("s/small.jpg");
  const std::string turned = Queue("s/turned.jpg");
  const std::string unreadable = Queue("s/unreadable.jpg");
  // Four cases: larger than both boxes, smaller than both, turned by a quarter, and not loadable.
  recog_->scripts[big] = {4000, 3000, 1, true, {face}};
  recog_->scripts[small] = {200, 100, 1, true, {face}};
  recog_->scripts[turned] = {4000, 3000, 6, true, {face}};
  recog_->scripts[unreadable] = {300, 200, 1, false, {}};
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32882}));
  // Detection gets the full image after turning and not the reduced one. The unreadable photo
  // never reaches it.
  EXPECT_EQ(recog_->detectorSizes, (std::vector<std::string>{big + " 4000x3000", small + " 200x100",
                                                             turned + " 3000x4000"}));
  ASSERT_EQ(recog_->progress.size(), 4u);
  // The image for the host fits a box of 1024 and the thumbnail one of 320; neither is enlarged.
  // The face scales by 1024 / 4000 = 0.256 with fractions cut off: left 25.6 to 25, top 12.8 to
  // 12, right 35.84 to 35, bottom 23.04 to 23. The turned photo's thumbnail follows the turned
  // image, its analysis image the stored one.
  struct Expected {
    int src[2];
    int tn[2];
    std::vector<int> rect;
  } expected[] = {
      {{1024, 768}, {320, 240}, {25, 12, 35, 23}},
      {{200, 100}, {200, 100}, {100, 50, 140, 90}},
      // In the stored grid like the analysis image: no turn for the host.
      {{1024, 768}, {240, 320}, {25, 12, 35, 23}},
      {{0, 0}, {0, 0}, {}},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(recog_->progress[i].path);
    const Progress& p = recog_->progress[i];
    EXPECT_EQ(p.srcWidth, expected[i].src[0]);
    EXPECT_EQ(p.srcHeight, expected[i].src[1]);
    EXPECT_EQ(p.tnWidth, expected[i].tn[0]);
    EXPECT_EQ(p.tnHeight, expected[i].tn[1]);
    std::vector<int> rect;
    // Keeps the last rectangle, which is enough as no script here has more than one face. Without
    // faces it stays empty.
    for (const SV_Rect& r : p.rects) rect = {r.left, r.top, r.right, r.bottom};
    EXPECT_EQ(rect, expected[i].rect);
  }
  // The rows hold the stored sizes, untouched by turning or scaling, and the unreadable photo is
  // stored with no faces.
  EXPECT_EQ(recog_->Rows("SELECT photo_name, photo_width, photo_height, face_count FROM SV_photo ORDER BY id"),
            (std::vector<std::string>{"big.jpg|4000|3000|1", "small.jpg|200|100|1", "turned.jpg|4000|3000|1",
                                      "unreadable.jpg|300|200|0"}));
}

TEST(FaceFitSize, SelvanFormRoundsHalvesAwayFromZero) {
  // The longer side becomes the box and the other follows in proportion: 325 * 500 / 1000 = 162.5
  // gives 163, and 1 * 320 / 5000 = 0.064 is lifted to 1. A size already inside the box is left
  // alone and reported as unchanged.
  struct Case {
    int width, height, box;
    bool changed;
    int outWidth, outHeight;
  } cases[] = {
      {1000, 325, 500, true, 500, 163},  // 162.5: away from zero
      {4000, 3000, 1024, true, 1024, 768},
      {200, 100, 320, false, 200, 100},
      {5000, 1, 320, true, 320, 1},  // at least 1
  };
  for (const Case& c : cases) {
    // Copies, because the function writes the fitted size back into its arguments.
    int width = c.width, height = c.height;
    EXPECT_EQ(engutil::tq_NeedScale(width, height, c.box, c.box), c.changed) << c.width << "x" << c.height;
    EXPECT_EQ(width, c.outWidth);
    EXPECT_EQ(height, c.outHeight);
  }
}

TEST_F(FaceAnalysisTest, CurrentAnalysisGroupsHoldUntaggedFacesOfQueuedStoredPhotos) {
  const std::string p = folder_ + "/p/";
  recog_->Sql("INSERT INTO SV_folder (id, folder_name) VALUES (1, '" + p + "')");
  recog_->Sql("INSERT INTO SV_photo (id, folder_id, photo_name) VALUES (1, 1, 'a.jpg'), (2, 1, 'b.jpg')");
  // Group 3 starts out marked, so the test also covers a mark being taken away.
  recog_->Sql("INSERT INTO SV_group (id, is_current_analysis) VALUES (1, 0), (2, 0), (3, 1), (4, 0)");
  // Group 1: untagged in a.jpg; 2: tagged in a.jpg; 3: untagged in b.jpg;
  // 4: untagged in b.jpg and a.jpg.
  recog_->Sql("INSERT INTO SV_face (id, photo_id, group_id, person_id) VALUES (1, 1, 1, -1), (2, 1, 2, 5), "
              "(3, 2, 3, -1), (4, 2, 4, -1), (5, 1, 4, -1)");
  Queue("p/a.jpg");
  recog_->MarkCurrentGroups();
  // Only a.jpg is queued. Groups 1 and 4 each have an untagged face in it, and for group 4 one
  // such face is enough. Group 2 has only a tagged one, and group 3 lies in b.jpg and loses its
  // old mark.
  EXPECT_EQ(recog_->Rows("SELECT id, is_current_analysis FROM SV_group ORDER BY id"),
            (std::vector<std::string>{"1|1", "2|0", "3|0", "4|1"}));
}

TEST_F(FaceAnalysisTest, PoolBoundsThePhotosInFlight) {
  ASSERT_EQ(recog_->SetThreadCount(16), S_OK);
  // Slows the saving side, so 16 detection threads run ahead of it and the queue grows until the
  // pool stops them.
  recog_->progressDelayMs = 5;
  for (int i = 0; i < 200; ++i) Queue("m/" + std::to_string(i) + ".jpg");
  recog_->RunOnce();
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32882}));
  // Each of the 200 photos is reported, so waiting for a free pair loses none.
  EXPECT_EQ(recog_->progress.size(), 200u);
  // A queued pack holds a buffer pair, so the queue cannot grow past the pool, however many photos
  // wait.
  EXPECT_LE(recog_->mostQueued, 50u);
  // One analyzer for each thread, reused for all the photos that thread takes.
  EXPECT_EQ(std::count(recog_->calls.begin(), recog_->calls.end(), "analyzer"), 16);
}

TEST_F(FaceAnalysisTest, SaveThreadStoppingWhilePoolIsEmptyEndsTheRun) {
  ASSERT_EQ(recog_->SetThreadCount(4), S_OK);
  // Many more photos than the pool has pairs, so the detection threads use up the pool while the
  // first progress call holds back saving.
  for (int i = 0; i < 120; ++i) Queue("e/" + std::to_string(i) + ".jpg");
  recog_->stopSavingAtFirst = true;
  recog_->RunOnce();
  EXPECT_TRUE(recog_->sawEmptyPool) << "the detection threads were waiting for pairs";
  // Saving failed after the first row, so the run has to wake the waiting detection threads and
  // report the failure instead of hanging.
  EXPECT_EQ(recog_->commands, (std::vector<int32_t>{32886}));
  EXPECT_EQ(recog_->Rows("SELECT count(*) FROM SV_photo")[0], "1");
  EXPECT_FALSE(recog_->Queued().empty()) << "photos not taken stay queued";
  EXPECT_EQ(recog_->SaveQueued(), 0u) << "the packs left were discarded";
}

}  // namespace faceanalysisruntest
