// The smart lasso object: its two Initialize forms, QueryInterface, the
// busy lock, the time base, the dump file and its records, in-process; and
// the staged file's lasso by slot position, with its dump written by a
// child process that loads the file with "DumpInfo" set.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/HostInfo.h"
#include "TestHarness.h"
#include "SlotCall.h"
#include "selection/image/KeltoShare.h"
#include "selection/lasso/SmartLasso.h"
#include "selection/lasso/SmartLassoDump.h"
#include "selection/tests/KeltoModule.h"
#include "selection/tests/LassoObjectFixture.h"

namespace {

using kelto::SmartLasso;
using namespace lassotest;

TEST(SmartLassoObject, QueryInterfaceGivesEitherViewOfOneObject) {
  SmartLasso lasso;
  ISmartLasso* primary = &lasso;
  void* out = reinterpret_cast<void*>(0x1);
  ASSERT_EQ(primary->QueryInterface(IID_SMART_LASSO_EX, &out), S_OK);
  ISmartLassoEx* ex = static_cast<ISmartLassoEx*>(out);
  EXPECT_NE(static_cast<void*>(ex), static_cast<void*>(primary));
  EXPECT_EQ(ex, static_cast<ISmartLassoEx*>(&lasso));
  ASSERT_EQ(ex->QueryInterface(IID_SMART_LASSO, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(primary));
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(primary->QueryInterface(IID_MAGIC_WAND, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(primary->QueryInterface(IID_SMART_LASSO, nullptr), E_FAIL);
}

// Refusals of the interleaved form, each on a fresh lasso; the size is
// stored once the pointer and the size pass, before the format and stride
// checks.
TEST(SmartLassoObject, InitializeRefusesBadImages) {
  Picture picture(40, 30, 8);
  struct Case {
    const char* name;
    int format;
    int stride;  // 0: width x the format's pixel bytes
    bool nullPixels;
    int width;
    bool sizeStored;
  } cases[] = {
      {"null pixels", 0, 0, true, 40, false},     {"width 0", 0, 0, false, 0, false},
      {"format 3", 3, 0, false, 40, true},        {"format -1", -1, 0, false, 40, true},
      {"BGR stride 3w-1", 0, 119, false, 40, true}, {"BGRA stride 4w-1", 1, 159, false, 40, true},
      {"16-bit stride 8w-1", 2, 319, false, 40, true},
  };
  for (const Case& c : cases) {
    SmartLasso lasso;
    const int bytes = c.format == 0 ? 3 : c.format == 1 ? 4 : 8;
    KT_Image image = picture.Image(c.format, bytes);
    image.width = c.width;
    if (c.stride) image.stride = c.stride;
    if (c.nullPixels) image.pixels = nullptr;
    // The record's channel count has no say in the layout.
    image.channels = 4;
    EXPECT_EQ(lasso.Initialize(image, false), E_FAIL) << c.name;
    EXPECT_EQ(lasso.m_szImage.width, c.sizeStored ? 40 : 0) << c.name;
    EXPECT_FALSE(lasso.m_bImageReady) << c.name;
    EXPECT_EQ(lasso.m_nSearchBudget, 0) << c.name;
  }

  // Planar: a null plane, a stride below the width.
  std::vector<unsigned char> plane(40 * 30, 100);
  KT_SplitImage split;
  split.width = 40;
  split.height = 30;
  split.stride = 40;
  split.pRed = split.pGreen = plane.data();
  SmartLasso lasso;
  EXPECT_EQ(lasso.Initialize(split), E_FAIL);
  split.pBlue = plane.data();
  split.stride = 39;
  EXPECT_EQ(lasso.Initialize(split), E_FAIL);
  split.stride = 40;
  EXPECT_EQ(lasso.Initialize(split), S_OK);
  EXPECT_TRUE(lasso.m_bImageReady);
  EXPECT_NE(lasso.m_boundarySearch.m_pGrayImage.get(), nullptr);
}

// A refusal after the new size was stored lets go of the earlier image's
// maps: nothing then traces or fills the old maps at the new size.
TEST(SmartLassoObject, RefusedRebindingLetsGoOfTheOldMaps) {
  Picture small(40, 30, 3), large(90, 70, 3);
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(small.Image(0, 3), false), S_OK);
  KT_Image bad = large.Image(0, 3);
  bad.stride = 3 * 90 - 1;
  EXPECT_EQ(lasso.Initialize(bad, false), E_FAIL);
  EXPECT_EQ(lasso.m_szImage.width, 90);
  EXPECT_FALSE(lasso.m_bImageReady);
  EXPECT_EQ(lasso.m_boundarySearch.m_pGrayImage.get(), nullptr);
  EXPECT_EQ(lasso.StartSelection({80, 60}), E_FAIL);
  ASSERT_EQ(lasso.Initialize(large.Image(0, 3), false), S_OK);
  EXPECT_EQ(lasso.StartSelection({80, 60}), S_OK);
}

// Every format gives the search a grey image of the picture's size; format
// 0 ignores the alpha flag; a wide picture gets a history of at most 400
// columns; the budget is set and the outline cleared.
TEST(SmartLassoObject, InitializeSetsUpTheSearch) {
  Picture picture(1000, 300, 8);
  SmartLasso plain, flagged;
  ASSERT_EQ(plain.Initialize(picture.Image(0, 3), false), S_OK);
  ASSERT_EQ(flagged.Initialize(picture.Image(0, 3), true), S_OK);
  const engutil::QvImage* a = plain.m_boundarySearch.m_pGrayImage.get();
  const engutil::QvImage* b = flagged.m_boundarySearch.m_pGrayImage.get();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->rowStride, b->rowStride);
  EXPECT_EQ(std::memcmp(a->imageData, b->imageData, size_t(a->rowStride) * a->height), 0);
  EXPECT_EQ(plain.m_pathHistory.GetWidth(), 400);
  EXPECT_EQ(plain.m_pathHistory.GetHeight(), 300);
  EXPECT_EQ(plain.m_nSearchBudget, 75000000);
  EXPECT_EQ(plain.m_cursorPathMask.GetWidth(), 1000);
  EXPECT_FALSE(plain.m_bStraightLineMode);

  for (int format : {1, 2})
    for (bool alpha : {false, true}) {
      SmartLasso lasso;
      ASSERT_EQ(lasso.Initialize(picture.Image(format, format == 1 ? 4 : 8), alpha), S_OK) << format;
      const engutil::QvImage* grey = lasso.m_boundarySearch.m_pGrayImage.get();
      ASSERT_NE(grey, nullptr) << format << alpha;
      EXPECT_EQ(grey->width, 1000);
      EXPECT_EQ(grey->height, 300);
    }
}

// Uninitialize frees the image memory but keeps the outline, which the
// read-outs still list; ClearSelection empties it and keeps the last time
// stamp.
TEST(SmartLassoObject, UninitializeKeepsTheOutline) {
  Picture picture(60, 40, 3);
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  std::vector<engutil::QvPoint> path{{11, 10}, {12, 10}};
  lasso.m_boundaryManager.AttatchControlPoint({10, 10});
  lasso.m_boundaryManager.AttatchControlPoint({13, 10}, path);
  lasso.m_vecUnfreezePath = {{14, 11}, {15, 12}};
  lasso.m_llLastTimeStamp = 1234;
  ASSERT_EQ(lasso.Uninitialize(), S_OK);
  EXPECT_FALSE(lasso.m_bImageReady);
  EXPECT_EQ(lasso.m_boundarySearch.m_pGrayImage.get(), nullptr);
  int n = 0;
  ASSERT_EQ(lasso.GetBoundaryLength(n), S_OK);
  ASSERT_EQ(n, 6);
  std::vector<KT_Lasso_Point> points(n, KT_Lasso_Point{-1, -1, false});
  ASSERT_EQ(lasso.GetBoundary(points.data()), S_OK);
  const int expected[6][3] = {{10, 10, 1}, {11, 10, 0}, {12, 10, 0}, {13, 10, 1}, {14, 11, 0}, {15, 12, 0}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(points[i].x, expected[i][0]) << i;
    EXPECT_EQ(points[i].y, expected[i][1]) << i;
    EXPECT_EQ(points[i].isControlPoint, expected[i][2] != 0) << i;
  }
  EXPECT_EQ(lasso.GetBoundary(nullptr), E_FAIL);
  bool closed = true;
  EXPECT_EQ(lasso.IsClosed(closed), S_OK);
  EXPECT_FALSE(closed);
  // A second Uninitialize has nothing left to free.
  EXPECT_EQ(lasso.Uninitialize(), S_OK);

  EXPECT_EQ(lasso.ClearSelection(), S_OK);
  EXPECT_EQ(lasso.GetBoundaryLength(n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(lasso.m_llLastTimeStamp, 1234);
}

// While another thread holds the lock every locked operation refuses at
// once and changes nothing; afterwards the next call takes the lock.
TEST(SmartLassoObject, BusyLockRefusesAtOnce) {
  Picture picture(30, 20, 3);
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  lasso.m_vecUnfreezePath = {{1, 1}};
  {
    LockHolder holder(lasso);
    int n = -7;
    bool closed = true;
    KT_Point end, at{3, 4};
    EXPECT_EQ(lasso.Initialize(picture.Image(0, 3), false), E_FAIL);
    EXPECT_EQ(lasso.Uninitialize(), E_FAIL);
    EXPECT_EQ(lasso.GetBoundaryLength(n), E_FAIL);
    EXPECT_EQ(n, -7);
    EXPECT_EQ(lasso.IsClosed(closed), E_FAIL);
    EXPECT_TRUE(closed);
    EXPECT_EQ(lasso.ClearSelection(), E_FAIL);
    EXPECT_EQ(lasso.DeleteEndControlPoint(end, at), E_FAIL);
    EXPECT_EQ(lasso.m_vecUnfreezePath.size(), 1u);
    EXPECT_TRUE(lasso.m_bImageReady);
    // The time stamp and QueryInterface take no lock.
    int64_t t = 0;
    EXPECT_EQ(lasso.GetCurrentTimeStamp(t), S_OK);
    void* out = nullptr;
    EXPECT_EQ(lasso.QueryInterface(IID_SMART_LASSO, &out), S_OK);
  }
  int n = 0;
  EXPECT_EQ(lasso.GetBoundaryLength(n), S_OK);
  EXPECT_EQ(n, 1);
}

uint64_t g_fakeHz = 0;
bool FakeCounters(const char* name, uint64_t* values, size_t count) {
  if (std::strcmp(name, "hw.cpufrequency_max") != 0 || count != 1 || g_fakeHz == 0) return false;
  values[0] = g_fakeHz;
  return true;
}

// Milliseconds are counter ticks over (Hz / 1000); without a rate, or one
// below 1000 Hz, the monotonic clock's milliseconds stand in.
TEST(SmartLassoObject, TimeStampsInMilliseconds) {
  vxsys::HostCounterReader previous = vxsys::SetHostCounterReader(FakeCounters);
  g_fakeHz = 2400000000u;
  {
    SmartLasso lasso;
    EXPECT_EQ(lasso.m_llTicksPerMs, 2400000);
    uint64_t before = 0, after = 0;
    int64_t stamp = 0;
    kelto::ReadTSC(before);
    ASSERT_EQ(lasso.GetCurrentTimeStamp(stamp), S_OK);
    kelto::ReadTSC(after);
    EXPECT_GE(stamp, int64_t(before) / 2400000);
    EXPECT_LE(stamp, int64_t(after) / 2400000);
  }
  for (uint64_t hz : {uint64_t(0), uint64_t(999)}) {
    g_fakeHz = hz;
    SmartLasso lasso;
    EXPECT_EQ(lasso.m_llTicksPerMs, 1) << hz;
    const int64_t before = int64_t(vxsys::AbsoluteTime() / 1000000u);
    int64_t stamp = 0;
    ASSERT_EQ(lasso.GetCurrentTimeStamp(stamp), S_OK);
    EXPECT_GE(stamp, before) << hz;
    EXPECT_LE(stamp, int64_t(vxsys::AbsoluteTime() / 1000000u)) << hz;
  }
  vxsys::SetHostCounterReader(previous);
}

// The records' lines, and Do's answer by its interface pointers and its
// call's result.
TEST(SmartLassoDump, RecordLinesAndReplay) {
  vxtest::TempDir dir;
  const std::string path = dir / "lines.txt";
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  const KT_Point p{120, 45};
  kelto::ComputeBoundaryToCursorRecord(p, 10, 1.0f, 5000, 0).Dump(file);
  kelto::ComputeBoundaryToCursorRecord(KT_Point{-3, 0}, 0, 0.5f, -9000000000LL, 4294967295u).Dump(file);
  kelto::AddEndControlPointRecord(p).Dump(file);
  kelto::SetMoveDestinationRecord(KT_Point{130, 50}, 5120, 0).Dump(file);
  kelto::DeleteControlPointRecord(KT_Point{-1, 7}).Dump(file);
  kelto::StartSelectionRecord(p).Dump(file);
  kelto::DeleteEndControlPointRecord(p).Dump(file);
  kelto::InsertControlPointToBoundaryRecord(p).Dump(file);
  kelto::StartMoveControlRecord(p).Dump(file);
  kelto::AddControlPointRecord(p).Dump(file);
  kelto::EndMoveControlRecord().Dump(file);
  kelto::CloseBoundaryRecord().Dump(file);
  kelto::ClearSelectionRecord().Dump(file);
  kelto::ClearSelectionRecord().Dump(nullptr);
  fclose(file);
  EXPECT_EQ(Lines(path), (std::vector<std::string>{
                             "ComputeBoundaryToCursor 120 45 10 1.000000000000000e+00 5000 0",
                             "ComputeBoundaryToCursor -3 0 0 5.000000000000000e-01 -9000000000 4294967295",
                             "AddEndControlPoint 120 45",
                             "SetMoveDestination 130 50 5120 0",
                             "DeleteControlPoint -1 7",
                             "StartSelection 120 45",
                             "DeleteEndControlPoint 120 45",
                             "InsertControlPointToBoundary 120 45",
                             "StartMoveControl 120 45",
                             "AddControlPoint 120 45",
                             "EndMoveControl",
                             "CloseBoundary",
                             "ClearSelection",
                         }));

  SmartLasso lasso;
  kelto::ClearSelectionRecord clear;
  kelto::SetMoveDestinationRecord move(KT_Point{130, 50}, 5120, 0);
  kelto::AddControlPointRecord add(p);
  EXPECT_TRUE(clear.Do(&lasso, nullptr));
  EXPECT_FALSE(clear.Do(nullptr, &lasso));
  EXPECT_FALSE(move.Do(&lasso, &lasso));  // no drag in progress: E_FAIL
  EXPECT_FALSE(add.Do(&lasso, nullptr));
  {
    LockHolder holder(lasso);
    EXPECT_FALSE(clear.Do(&lasso, &lasso));
  }
}

// With the switch on, Initialize makes Desktop/Kelto/SmartLasso under HOME
// (Desktop being there) and a file named after the current second; each
// logged call writes its line before the lock is tried, refused calls
// included; Uninitialize closes the file. A name that would not fit 1024
// characters opens nothing, and the call succeeds.
TEST(SmartLassoDump, FileUnderHomeWhileTheSwitchIsOn) {
  Picture picture(30, 20, 3);
  vxtest::TempDir home;
  ASSERT_EQ(mkdir((home / "Desktop").c_str(), 0755), 0);
  {
    ScopedEnv env("HOME", home.path());
    DumpSwitch off(0);
    SmartLasso lasso;
    ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
    EXPECT_TRUE(FilesIn(home / "Desktop").empty());
  }
  ScopedEnv env("HOME", home.path());
  DumpSwitch on(1);
  const unsigned before = unsigned(time(nullptr));
  SmartLasso lasso;
  ASSERT_EQ(lasso.Initialize(picture.Image(0, 3), false), S_OK);
  const unsigned after = unsigned(time(nullptr));
  ASSERT_NE(lasso.m_pDumpFile, nullptr);
  const std::string folder = home / "Desktop/Kelto/SmartLasso";
  const std::vector<std::string> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  unsigned stamp = 0;
  char tail[8] = {};
  ASSERT_EQ(sscanf(files[0].c_str(), "Lasso_Dump_%u%7s", &stamp, tail), 2) << files[0];
  EXPECT_STREQ(tail, ".txt");
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);

  EXPECT_EQ(lasso.SetMoveDestination(KT_Point{130, 50}, 5120, 0), E_FAIL);
  EXPECT_EQ(lasso.ClearSelection(), S_OK);
  {
    LockHolder holder(lasso);
    EXPECT_EQ(lasso.CloseBoundary(), E_FAIL);
  }
  int n = 0;
  lasso.GetBoundaryLength(n);  // not logged
  ASSERT_EQ(lasso.Uninitialize(), S_OK);
  EXPECT_EQ(lasso.m_pDumpFile, nullptr);
  EXPECT_EQ(lasso.EndMoveControl(), S_OK);  // no file: nothing written
  EXPECT_EQ(Lines(folder + "/" + files[0]),
            (std::vector<std::string>{"SetMoveDestination 130 50 5120 0", "ClearSelection", "CloseBoundary"}));

  ScopedEnv longHome("HOME", home.path() + "/" + std::string(1100, 'h'));
  SmartLasso other;
  EXPECT_EQ(other.Initialize(picture.Image(0, 3), false), S_OK);
  EXPECT_EQ(other.m_pDumpFile, nullptr);
  EXPECT_EQ(other.ClearSelection(), S_OK);

  // Links planted at the names of the coming seconds are replaced by the
  // dump, never written through.
  const std::string victim = home / "victim";
  { std::ofstream(victim) << "keep\n"; }
  const unsigned now = unsigned(time(nullptr));
  for (unsigned t = now; t < now + 5; ++t) {
    const std::string name = folder + "/Lasso_Dump_" + std::to_string(t) + ".txt";
    unlink(name.c_str());
    ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  }
  ScopedEnv sameHome("HOME", home.path());
  SmartLasso linked;
  ASSERT_EQ(linked.Initialize(picture.Image(0, 3), false), S_OK);
  ASSERT_NE(linked.m_pDumpFile, nullptr);
  EXPECT_EQ(linked.ClearSelection(), S_OK);
  ASSERT_EQ(linked.Uninitialize(), S_OK);
  EXPECT_EQ(Lines(victim), std::vector<std::string>{"keep"});
  int regular = 0;
  for (const std::string& name : FilesIn(folder)) {
    struct stat st {};
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &st), 0);
    if (S_ISREG(st.st_mode) && Lines(folder + "/" + name) == std::vector<std::string>{"ClearSelection"}) ++regular;
  }
  EXPECT_EQ(regular, 1);
}

// ---- the staged file, by slot position ----

using SlotLasso = IKeltoBase;

// A child process of this test program loads the file with the switch on.
TEST(SmartLassoModule, ChildWritesItsDumpThroughTheSlots) {
  if (!getenv("VX_LASSO_DUMP_CHILD")) GTEST_SKIP() << "run by SmartLassoModule.SlotsAndDumpFile";
  KeltoModule module(VX_KELTO_MODULE, IID_SMART_LASSO);
  ASSERT_EQ(module.Error(), "");
  SlotLasso* lasso = module.Object();
  void* exOut = nullptr;
  ASSERT_EQ(CallSlot(lasso, 2, &IID_SMART_LASSO_EX, &exOut), S_OK);
  SlotLasso* ex = static_cast<SlotLasso*>(exOut);
  Picture picture(30, 20, 3);
  KT_Image image = picture.Image(0, 3);
  ASSERT_EQ(CallSlot(lasso, 3, &image, false), S_OK);
  const KT_Point p{120, 45}, q{-1, 7};
  const int64_t stamp = 5000;
  const uint32_t hint = 0;
  CallSlot(lasso, 8, &p, 10, 1.0f, &stamp, &hint);
  CallSlot(lasso, 13, &q);
  CallSlot(ex, 7, &p);  // the extension's AddControlPoint
  CallSlot(lasso, 19);
  ASSERT_EQ(CallSlot(lasso, 5), S_OK);
  EXPECT_EQ(module.Release(), 0);
}

TEST(SmartLassoModule, SlotsAndDumpFile) {
  KeltoModule module(VX_KELTO_MODULE, IID_SMART_LASSO);
  ASSERT_EQ(module.Error(), "");
  SlotLasso* lasso = module.Object();
  void* out = lasso;
  void* exOut = nullptr;
  ASSERT_EQ(CallSlot(lasso, 2, &IID_SMART_LASSO_EX, &exOut), S_OK);
  EXPECT_NE(exOut, out);
  void* back = nullptr;
  EXPECT_EQ(CallSlot(static_cast<SlotLasso*>(exOut), 2, &IID_SMART_LASSO, &back), S_OK);
  EXPECT_EQ(back, out);
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CallSlot(lasso, 2, &IID_SOFT_MASKING_EX, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CallSlot(lasso, 2, &IID_SMART_LASSO, static_cast<void**>(nullptr)), E_FAIL);

  // The planar form in slot 4, the time stamp in slot 6, the outline's
  // length in slot 17 and its closed flag in slot 20.
  std::vector<unsigned char> plane(30 * 20, 90);
  KT_SplitImage split;
  split.width = 30;
  split.height = 20;
  split.stride = 30;
  split.pRed = split.pGreen = split.pBlue = plane.data();
  EXPECT_EQ(CallSlot(lasso, 4, &split), S_OK);
  int64_t t0 = 0, t1 = 0;
  EXPECT_EQ(CallSlot(lasso, 6, &t0), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(CallSlot(lasso, 6, &t1), S_OK);
  EXPECT_GE(t1 - t0, 25);
  EXPECT_LE(t1 - t0, 2000);
  int n = -1;
  EXPECT_EQ(CallSlot(lasso, 17, &n), S_OK);
  EXPECT_EQ(n, 0);
  bool closed = true;
  EXPECT_EQ(CallSlot(lasso, 20, &closed), S_OK);
  EXPECT_FALSE(closed);
  EXPECT_EQ(module.Release(), 0);
  EXPECT_EQ(module.Object(), nullptr);

  vxtest::TempDir home;
  ASSERT_EQ(mkdir((home / "Desktop").c_str(), 0755), 0);
  const vxtest::ProcessResult r = vxtest::RunProcess(
      "/proc/self/exe", {"lasso_object_test", "--gtest_filter=SmartLassoModule.ChildWritesItsDumpThroughTheSlots"},
      "/", {{"VX_LASSO_DUMP_CHILD", "1"}, {"DumpInfo", "1"}, {"HOME", home.path()}});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string folder = home / "Desktop/Kelto/SmartLasso";
  const std::vector<std::string> files = FilesIn(folder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(Lines(folder + "/" + files[0]),
            (std::vector<std::string>{"ComputeBoundaryToCursor 120 45 10 1.000000000000000e+00 5000 0",
                                      "DeleteControlPoint -1 7", "AddControlPoint 120 45", "CloseBoundary"}));

  // Without the switch, no folder.
  vxtest::TempDir quiet;
  ASSERT_EQ(mkdir((quiet / "Desktop").c_str(), 0755), 0);
  const vxtest::ProcessResult q = vxtest::RunProcess(
      "/proc/self/exe", {"lasso_object_test", "--gtest_filter=SmartLassoModule.ChildWritesItsDumpThroughTheSlots"},
      "/", {{"VX_LASSO_DUMP_CHILD", "1"}, {"DumpInfo", "0"}, {"HOME", quiet.path()}});
  ASSERT_EQ(q.exitStatus, 0) << q.out << q.err;
  EXPECT_TRUE(FilesIn(quiet / "Desktop").empty());
}

}  // namespace
