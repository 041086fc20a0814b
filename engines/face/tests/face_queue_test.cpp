// The engine object's settings and analysis queue: the photo list and the
// path split, the progress and priority arithmetic, the settings' ranges,
// the engine string arrays (with a failing text allocation) and the
// refusals while a run holds the running flag.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeFaceEmbedEntries.h"
#include "SlotCall.h"
#include "engutil/threads/PThreadTool.h"
#include "face/engine/AnalysisQueue.h"
#include "face/engine/CFaceRecog.h"
#include "face/engine/PathSplit.h"
#include "face/engine/Settings.h"

namespace facequeuetest {

using face::CFaceRecog;
using face::FR_FilePhoto;
using face::FR_FolderList;

constexpr HRESULT kFail = static_cast<HRESULT>(0x80000008u);

FR_FilePhoto Photo(const char* path) {
  FR_FilePhoto photo;
  photo.path = path;
  return photo;
}

FR_AnalysisFile File(const char* path, bool fromHost = false) {
  FR_AnalysisFile file;
  std::strncpy(file.path, path, sizeof file.path - 1);
  file.is_callback = fromHost;
  return file;
}

TEST(FacePhotoList, FoldersInTheOrderFirstSeen) {
  FR_FolderList list;
  for (const char* path : {"/p/a.jpg", "/q/b.jpg", "/p/c.jpg"}) list.AddPhoto(Photo(path));
  ASSERT_EQ(list.Folders().size(), 2u);
  EXPECT_EQ(list.Folders()[0].name, "/p");
  ASSERT_EQ(list.Folders()[0].photos.size(), 2u);
  EXPECT_EQ(list.Folders()[0].photos[0].path, "/p/a.jpg");
  EXPECT_EQ(list.Folders()[0].photos[1].path, "/p/c.jpg");
  EXPECT_EQ(list.Folders()[1].name, "/q");
  EXPECT_EQ(list.GetAllPhotoCount(), 3);
  EXPECT_EQ(list.HasFolder("/p/"), 0);
  EXPECT_EQ(list.HasFolder("/p"), 0);
  EXPECT_EQ(list.HasFolder("/q//"), 1);
  EXPECT_EQ(list.HasFolder("/r"), -1);
  EXPECT_EQ(list.HasPhoto("/p/c.jpg"), 1);
  EXPECT_EQ(list.HasPhoto("/p/C.jpg"), -1);
  EXPECT_EQ(list.HasPhoto("/p//c.jpg"), -1);
}

TEST(FacePhotoList, DuplicatesAndDeletion) {
  FR_FolderList list;
  FR_FilePhoto fromHost = Photo("/p/a.jpg");
  fromHost.is_callback = true;
  list.AddPhoto(fromHost);
  list.AddPhoto(Photo("/p/a.jpg"));
  EXPECT_EQ(list.GetAllPhotoCount(), 2);
  FR_FilePhoto removed = list.DeletePhoto("/p/a.jpg");
  EXPECT_EQ(removed.path, "/p/a.jpg");
  EXPECT_TRUE(removed.is_callback);
  EXPECT_EQ(list.HasFolder("/p"), 0);
  removed = list.DeletePhoto("/p/a.jpg");
  EXPECT_FALSE(removed.is_callback);
  EXPECT_EQ(list.HasFolder("/p"), -1);
  removed = list.DeletePhoto("/p/a.jpg");
  EXPECT_EQ(removed.path, "");
  EXPECT_FALSE(removed.is_callback);
  EXPECT_EQ(list.GetAllPhotoCount(), 0);
}

TEST(FacePathSplit, FolderNameAndKey) {
  struct Case {
    std::string path, folder, name, key;
  };
  const std::string longName(300, 'n');
  const Case cases[] = {
      {"/a/b.c/d", "/a/b.c/", "d", "/a/b.c"},
      {"name.jpg", "", "name.jpg", ""},
      {"C:\\x\\y.jpg", "C:\\x\\", "y.jpg", "C:\\x\\"},
      {"/x.jpg", "/", "x.jpg", ""},
      {"/p//q.jpg", "/p//", "q.jpg", "/p"},
      {"a\\b/c.jpg", "a\\b/", "c.jpg", "a\\b"},
      {"/" + longName + "/" + longName + ".jpg", "/" + longName + "/", longName + ".jpg", "/" + longName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face::tq_GetFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(face::tq_GetFileFullName(c.path), c.name) << c.path;
    EXPECT_EQ(face::FolderKeyOf(c.path), c.key) << c.path;
  }
}

TEST(FaceAnalyzeProgress, Arithmetic) {
  struct Case {
    int32_t total, remaining, clustering, progress;
  };
  const Case cases[] = {{10, 4, 50, 58}, {10, 0, 100, 100}, {0, 0, 0, 80}, {3, 1, 0, 53}, {10, 10, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(face::AnalyzeProgressOf(c.remaining, c.total, c.clustering), c.progress) << c.total << " " << c.remaining;
}

TEST(FaceAnalyzePriority, LevelsWithinLimits) {
  struct Case {
    int level, expected;
  };
  const Case cases[] = {{2, 47}, {1, 39}, {0, 31}, {-1, 23}, {-2, 15}, {-15, 15}, {5, 20}, {-3, 20}};
  for (const Case& c : cases) EXPECT_EQ(engutil::PriorityForLevel(c.level, 20, 15, 47), c.expected) << c.level;
  // Limits without room between them: every level but the unmapped ones
  // gives the limit; rounding is half away from zero.
  EXPECT_EQ(engutil::PriorityForLevel(1, 3, 0, 0), 0);
  EXPECT_EQ(engutil::PriorityForLevel(0, 3, 0, 2), 1);
  EXPECT_EQ(engutil::PriorityForLevel(-1, 3, 0, 2), 1);
  EXPECT_EQ(engutil::PriorityForLevel(1, 3, 0, 1), 1);
  EXPECT_EQ(engutil::PriorityForLevel(-1, 3, 0, 1), 0);
}

// A running thread takes the time-sharing priority; a control without a
// thread answers 0.
TEST(FaceAnalyzePriority, AppliedToARunningThread) {
  engutil::PThreadControl idle;
  EXPECT_EQ(idle.SetPriority(0), 0);
  engutil::PThreadControl control;
  ASSERT_EQ(control.CreateThreadRun(
                [](void* self) -> void* {
                  auto* c = static_cast<engutil::PThreadControl*>(self);
                  while (c->WaitForStart()) c->SignalComplete();
                  return nullptr;
                },
                &control),
            0);
  for (int level : {2, 1, 0, -1, -2, -15, 7}) EXPECT_EQ(control.SetPriority(level), 1) << level;
  control.CloseThread();
  EXPECT_EQ(control.SetPriority(0), 0);
}

// The object with its running flag in the test's hands, standing for a run
// in progress.
class HeldRecog : public CFaceRecog {
 public:
  void HoldRun(bool running) { m_running = running; }
  int RunTotal() const { return m_runTotal; }
  // 0 once the run started last has ended on the analysis thread.
  int WaitForRun(int32_t ms) { return m_analyzeThread.WaitComplete(ms); }
  // A detection thread as a run makes one (`started` false: a control
  // whose thread never started); its handle, or 0.
  pthread_t AddDetectThread(bool started) {
    auto control = std::make_unique<engutil::PThreadControl>();
    if (started) {
      EXPECT_EQ(control->CreateThreadRun(
                    [](void* self) -> void* {
                      auto* c = static_cast<engutil::PThreadControl*>(self);
                      while (c->WaitForStart()) c->SignalComplete();
                      return nullptr;
                    },
                    control.get()),
                0);
    }
    const pthread_t handle = started ? control->m_hThread : pthread_t{};
    engutil::PAutoLock hold(m_detectThreadsLock);
    m_detectThreads.push_back(std::move(control));
    return handle;
  }
  void CloseDetectThreads() {
    engutil::PAutoLock hold(m_detectThreadsLock);
    for (const auto& control : m_detectThreads) control->CloseThread();
    m_detectThreads.clear();
  }
};

// During a run the level reaches the run's detection threads too, each of
// them tried even after one failed.
TEST(FaceAnalyzePriority, ReachesTheDetectionThreadsOfARun) {
  HeldRecog recog;
  const pthread_t first = recog.AddDetectThread(true);
  recog.AddDetectThread(false);
  const pthread_t last = recog.AddDetectThread(true);
  // The batch policy is one any thread may take and leave; the level
  // brings back the time-sharing one.
  const sched_param batch{};
  ASSERT_EQ(pthread_setschedparam(first, SCHED_BATCH, &batch), 0);
  ASSERT_EQ(pthread_setschedparam(last, SCHED_BATCH, &batch), 0);
  recog.HoldRun(false);
  EXPECT_EQ(recog.SetAnalyzePriority(0), S_OK);  // no run: stored only
  int policy = -1;
  sched_param param{};
  ASSERT_EQ(pthread_getschedparam(first, &policy, &param), 0);
  EXPECT_EQ(policy, SCHED_BATCH);
  recog.HoldRun(true);
  EXPECT_EQ(recog.SetAnalyzePriority(0), kFail);  // the control without a thread
  for (const pthread_t thread : {first, last}) {
    ASSERT_EQ(pthread_getschedparam(thread, &policy, &param), 0);
    EXPECT_EQ(policy, SCHED_OTHER);
  }
  recog.HoldRun(false);
  recog.CloseDetectThreads();
}

class FaceSettingsTest : public testing::Test {
 protected:
  void SetUp() override { fakeembed::Reset(); }
  void TearDown() override { fakeembed::Reset(); }
};

TEST_F(FaceSettingsTest, RangesAndRefusals) {
  HeldRecog recog;
  IFaceRecogEx& ex = recog;
  struct Case {
    int slot, value;
    HRESULT result;
  };
  const Case cases[] = {
      {19, 0, kFail}, {19, 17, kFail}, {19, 16, S_OK}, {4, -1, kFail}, {4, 11, kFail}, {4, 0, S_OK},
      {4, 10, S_OK},  {21, 2, kFail},  {21, -1, kFail}, {21, 0, S_OK},  {22, 1, kFail}, {24, 1, kFail},
  };
  for (const Case& c : cases) EXPECT_EQ(CallSlot(&ex, c.slot, c.value), c.result) << c.slot << " " << c.value;
  int value = 0;
  EXPECT_EQ(ex.GetThreadCount(value), S_OK);
  EXPECT_EQ(value, 16);
  EXPECT_EQ(recog.GetCPUCount(), 16);
  EXPECT_EQ(ex.GetClusterMergeStrength(value), S_OK);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(recog.GetClusterType(), 0);
  bool flag = true;
  EXPECT_EQ(ex.GetEnableCUDA(flag), kFail);
  EXPECT_FALSE(flag);
  flag = true;
  EXPECT_EQ(ex.GetEnableDC(flag), kFail);
  EXPECT_FALSE(flag);
  EXPECT_EQ(recog.SetNotifyWnd(&value), kFail);
  EXPECT_EQ(ex.DumpFaceImagesOfAllPoeple("/tmp"), S_OK);

  recog.HoldRun(true);
  EXPECT_EQ(ex.SetClusterType(1), kFail);
  EXPECT_EQ(ex.FaceClustering(), kFail);
  recog.HoldRun(false);
  EXPECT_EQ(ex.SetClusterType(1), S_OK);
  // The re-clustering sets the flag itself and clears it again.
  EXPECT_EQ(ex.FaceClustering(), S_OK);
  bool running = true;
  EXPECT_EQ(recog.IsRunning(running), S_OK);
  EXPECT_FALSE(running);
}

TEST_F(FaceSettingsTest, StoredSettingsRoundTrip) {
  CFaceRecog recog;
  FR_EmbedDataAccessMode mode;
  EXPECT_EQ(recog.GetEmbedDataAccessMode(mode), S_OK);
  EXPECT_TRUE(mode.is_read && mode.is_write);
  EXPECT_EQ(recog.SetEmbedDataAccessMode({false, true}), S_OK);
  EXPECT_EQ(recog.GetEmbedDataAccessMode(mode), S_OK);
  EXPECT_FALSE(mode.is_read);
  EXPECT_TRUE(mode.is_write);
  bool redetect = true;
  EXPECT_EQ(recog.GetReDetectFace(redetect), S_OK);
  EXPECT_FALSE(redetect);
  EXPECT_EQ(recog.SetReDetectFace(true), S_OK);
  EXPECT_EQ(recog.GetReDetectFace(redetect), S_OK);
  EXPECT_TRUE(redetect);
  int count = 0;
  EXPECT_EQ(recog.GetGroupMaxFaceCnt(count), S_OK);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(recog.SetGroupMaxFaceCnt(-4), S_OK);
  EXPECT_EQ(recog.GetGroupMaxFaceCnt(count), S_OK);
  EXPECT_EQ(count, -4);
  EXPECT_EQ(recog.GetGroupMaxFaceCnt(), -4);
  int level = 0;
  EXPECT_EQ(recog.GetAnalyzePriority(level), S_OK);
  EXPECT_EQ(level, -15);
  EXPECT_EQ(recog.SetAnalyzePriority(1), S_OK);
  EXPECT_EQ(recog.GetAnalyzePriority(level), S_OK);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(CallSlot(static_cast<IFaceRecog*>(&recog), 13, 900), S_OK);
  EXPECT_EQ(recog.SetCallbackContext(&level), S_OK);
  EXPECT_EQ(recog.SetAnalyzeProgressContext(&level), S_OK);
}

namespace strings {
std::atomic<int> made{0};
int failAt = -1;
char* Counting(size_t bytes) {
  if (made++ == failAt) return nullptr;
  return new char[bytes];
}
}  // namespace strings

TEST_F(FaceSettingsTest, StringArrays) {
  CFaceRecog recog;
  SV_String* p = nullptr;
  EXPECT_EQ(recog.CreateSVStrings(nullptr, 1), kFail);
  SV_String* untouched = reinterpret_cast<SV_String*>(&p);
  EXPECT_EQ(recog.CreateSVStrings(&untouched, -1), kFail);
  EXPECT_EQ(untouched, reinterpret_cast<SV_String*>(&p));

  EXPECT_EQ(recog.CreateSVStrings(&p, 0), S_OK);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(recog.ReleaseSVStrings(&p), S_OK);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(recog.ReleaseSVStrings(&p), kFail);
  EXPECT_EQ(recog.ReleaseSVStrings(nullptr), kFail);

  ASSERT_EQ(recog.CreateSVStrings(&p, 3), S_OK);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i].length, 0);
    ASSERT_NE(p[i].text, nullptr);
    EXPECT_EQ(p[i].text[0], 0);
  }
  // A query replaces a text with a fresh copy; the release frees that one.
  delete[] p[1].text;
  p[1].text = new char[6];
  std::memcpy(p[1].text, "hello", 6);
  p[1].length = 5;
  EXPECT_EQ(recog.ReleaseSVStrings(&p), S_OK);

  // The second text cannot be had: the first is given back, nothing leaks
  // (the sanitizer tree checks).
  strings::made = 0;
  strings::failAt = 1;
  const face::SVTextAllocator previous = face::SetSVTextAllocator(&strings::Counting);
  p = nullptr;
  EXPECT_EQ(recog.CreateSVStrings(&p, 3), kFail);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(strings::made, 2);
  face::SetSVTextAllocator(previous);
}

TEST_F(FaceSettingsTest, QueueAndRefusalsDuringARun) {
  HeldRecog recog;
  IFaceRecogEx& ex = recog;
  int count = -1;
  EXPECT_EQ(recog.GetAnalyzeCount(count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(recog.AddToAnalyze(File("/p/a.jpg")), S_OK);
  EXPECT_EQ(recog.AddToAnalyze(File("/q/b.jpg", true)), S_OK);
  FR_AnalysisFile unterminated;
  std::memset(unterminated.path, 'x', sizeof unterminated.path);
  EXPECT_EQ(recog.AddToAnalyze(unterminated), kFail);
  EXPECT_EQ(recog.GetAnalyzeCount(count), S_OK);
  EXPECT_EQ(count, 2);
  bool aborted = true;
  EXPECT_EQ(recog.AbortAnalyze(), kFail);
  EXPECT_EQ(ex.IsAnalyzeAbort(aborted), S_OK);
  EXPECT_FALSE(aborted);
  int progress = -1;
  EXPECT_EQ(recog.GetAnalyzeProgress(progress), S_OK);
  EXPECT_EQ(progress, 0);

  // A start on the waiting analysis thread stores the run's total.
  EXPECT_EQ(recog.StartAnalyze(), S_OK);
  EXPECT_EQ(recog.RunTotal(), 2);
  // Without a database the run ends at once, leaving the queue; its end
  // must come before the run is held, or it would lower the flag held here.
  ASSERT_EQ(recog.WaitForRun(300000), 0);

  recog.HoldRun(true);
  EXPECT_EQ(recog.AddToAnalyze(File("/p/c.jpg")), kFail);
  EXPECT_EQ(recog.StartAnalyze(), kFail);
  EXPECT_EQ(recog.GetAnalyzeCount(count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(recog.GetAnalyzeProgress(progress), S_OK);
  EXPECT_EQ(progress, 0);  // everything still queued, no clustering yet
  EXPECT_EQ(recog.SetAnalyzePriority(0), S_OK);
  EXPECT_EQ(recog.AbortAnalyze(), S_OK);
  EXPECT_EQ(ex.IsAnalyzeAbort(aborted), S_OK);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(recog.ClearAnalyzeList(), S_OK);
  EXPECT_EQ(recog.GetAnalyzeProgress(progress), S_OK);
  EXPECT_EQ(progress, 80);
  FR_AnalyzeInfo info;
  info.nPhotoCnt = 9;
  EXPECT_EQ(ex.GetAnalyzeInfo(info), S_OK);
  EXPECT_EQ(info.nPhotoCnt, 0);
  EXPECT_EQ(info.fTotalTime, 0.0f);
  recog.HoldRun(false);
}

// A host whose notification waits until the test lets it go: the run it
// ends is in progress for as long as the test likes.
struct HeldNotify {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int notified = 0;

  static void Notify(void* context, const FR_NotifyCommand&) {
    HeldNotify* const host = static_cast<HeldNotify*>(context);
    std::unique_lock<std::mutex> hold(host->mutex);
    ++host->notified;
    host->changed.notify_all();
    host->changed.wait(hold, [host] { return host->released; });
  }
};

// A second start straight after the first, before the analysis thread has
// begun the run, is refused like a start during the run; once the run has
// ended a start is taken again.
TEST_F(FaceSettingsTest, SecondStartBeforeTheRunBeginsIsRefused) {
  HeldNotify host;  // outlives the engine's threads
  CFaceRecog recog;
  ASSERT_EQ(recog.SetCallbackContext(&host), S_OK);
  ASSERT_EQ(recog.SetCallbackNotify(&HeldNotify::Notify), S_OK);
  ASSERT_EQ(recog.AddToAnalyze(File("/p/a.jpg")), S_OK);
  ASSERT_EQ(recog.StartAnalyze(), S_OK);
  EXPECT_EQ(recog.StartAnalyze(), kFail);
  bool running = false;
  EXPECT_EQ(recog.IsRunning(running), S_OK);
  EXPECT_TRUE(running);
  {
    std::unique_lock<std::mutex> hold(host.mutex);
    ASSERT_TRUE(host.changed.wait_for(hold, std::chrono::minutes(5), [&] { return host.notified == 1; }));
    // The run is at its end, still holding the flag.
    EXPECT_EQ(recog.StartAnalyze(), kFail);
    host.released = true;
    host.changed.notify_all();
  }
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
       running && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    EXPECT_EQ(recog.IsRunning(running), S_OK);
  ASSERT_FALSE(running);
  EXPECT_EQ(recog.StartAnalyze(), S_OK);
  {
    std::unique_lock<std::mutex> hold(host.mutex);
    ASSERT_TRUE(host.changed.wait_for(hold, std::chrono::minutes(5), [&] { return host.notified == 2; }));
  }
  // The destructor joins the analysis thread after the second run's end.
}

// The queue's lock shared by the host's thread and a reader (ThreadSanitizer).
TEST_F(FaceSettingsTest, QueueFromTwoThreads) {
  CFaceRecog recog;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int count = 0, progress = 0;
    while (!stop) {
      recog.GetAnalyzeCount(count);
      recog.GetAnalyzeProgress(progress);
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(recog.AddToAnalyze(File(("/f" + std::to_string(i % 7) + "/x.jpg").c_str())), S_OK);
    if (i % 50 == 49) {
      EXPECT_EQ(recog.ClearAnalyzeList(), S_OK);
    }
  }
  stop = true;
  reader.join();
  int count = -1;
  EXPECT_EQ(recog.GetAnalyzeCount(count), S_OK);
  EXPECT_EQ(count, 0);
}

}  // namespace facequeuetest
