// The engine object: its two tables called by position, QueryInterface, the
// model loading with the utility library's hand-made cascade and regressor,
// the worker count and the worker pool.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AlignerFixture.h"
#include "FaceDetectFixture.h"
#include "FakeHost.h"
#include "TestHarness.h"
#include "SlotCall.h"
#include "skin/engine/SkinBeautify.h"

namespace {

using skin::SkinBeautify;

// The fake host is a local that ends when this function returns, so the engine has to read the
// thread count during construction. From then on the count lives in m_thread_count, which the pool
// tests read back after the host is gone.
std::unique_ptr<SkinBeautify> MakeEngine(int threads) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", threads}});
  return std::make_unique<SkinBeautify>();
}

// ---- interfaces ----

TEST(SkinInterfaces, QueryInterfaceAnswersBothTablesAndRefusesTheRest) {
  SkinBeautify engine;
  ISkinBeautify* base = &engine;
  void* out = reinterpret_cast<void*>(1);
  ASSERT_EQ(CallSlot(base, 2, &IID_SKIN_BEAUTIFY_EX, &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, static_cast<void*>(base));
  // The second view lies at another address inside the same object. The upcast has to come before
  // the cast to void*, because that step moves the pointer; casting &engine straight to void*
  // would give the first view's address.
  EXPECT_EQ(out, static_cast<void*>(static_cast<ISkinBeautifyEx*>(&engine)));

  auto* ex = static_cast<ISkinBeautifyEx*>(out);
  void* back = nullptr;
  ASSERT_EQ(CallSlot(ex, 2, &IID_SKIN_BEAUTIFY, &back), S_OK);
  EXPECT_EQ(back, static_cast<void*>(base));
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(&engine));

  EXPECT_EQ(CallSlot(base, 2, &IID_SKIN_BEAUTIFY, static_cast<void**>(nullptr)), E_FAIL);
  // Every byte counts: a changed padding word or last byte is another id.
  VxInterfaceId padded = IID_SKIN_BEAUTIFY;
  padded.Reserved = 1;
  VxInterfaceId near = IID_SKIN_BEAUTIFY_EX;
  // Flipping the lowest bit changes the byte whatever its value is, so this identifier is sure to
  // differ from the real one.
  near.Data4[7] ^= 1;
  // Starting from a non-null pointer shows that the refusing call itself writes the null; a
  // pointer that began as null would pass even if the call left it alone.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CallSlot(base, 2, &padded, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CallSlot(ex, 2, &near, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

// Every slot of both tables by position, with the result each stands for
// here and the field a setter writes.
TEST(SkinInterfaces, EverySlotByPosition) {
  SkinBeautify engine;
  ISkinBeautify* b = &engine;
  ISkinBeautifyEx* x = &engine;
  // The stride is 4 pixels of 8 bytes, 32 in all, but no pixels stand behind the image, mask or
  // chunk. The operations given them below have to answer E_FAIL without reading through the null
  // pointer.
  FY_Image image{4, 4, 32, 0, nullptr};
  FY_MaskImage mask{4, 4, 4, 0, nullptr};
  FY_ImageChunk chunk{4, 4, 0, 0, nullptr};
  FY_Rect rect{0, 0, 4, 4};
  SB_FaceAlignData align{};
  int count = -1, w = 0, h = 0, stride = 0;
  SB_InternalModelState state = -1;

  EXPECT_EQ(CallSlot(b, 3, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)), E_FAIL);
  EXPECT_EQ(CallSlot(b, 4, &state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(CallSlot(b, 5, image, &count, false, false), E_FAIL);
  EXPECT_EQ(CallSlot(b, 6, &rect, 1), E_FAIL);
  // Order matters here: align starts zeroed, slot 7 fills it, and slot 8 hands the result back to
  // the engine, which then holds one face rectangle.
  EXPECT_EQ(CallSlot(b, 7, &rect, &align), S_OK);  // the template fitted into the rectangle
  EXPECT_EQ(CallSlot(b, 8, &rect, &align), S_OK);
  EXPECT_EQ(engine.m_face_rects.size(), 1u);
  EXPECT_EQ(CallSlot(b, 9, image, &rect, &align), E_FAIL);
  EXPECT_EQ(CallSlot(b, 10), S_OK);
  EXPECT_EQ(CallSlot(b, 11, image, image, &rect, 50), E_FAIL);
  EXPECT_EQ(CallSlot(b, 12, chunk, chunk, &rect, 50), E_FAIL);

  EXPECT_EQ(CallSlot(x, 3, true), S_OK);
  EXPECT_TRUE(engine.m_enable_new_algorithm);
  EXPECT_EQ(engine.m_dump_suffix, "_new");
  EXPECT_EQ(CallSlot(x, 4, true), S_OK);
  EXPECT_TRUE(engine.m_smooth_use_prob_map_only);
  EXPECT_EQ(CallSlot(x, 5, "dumps"), S_OK);
  EXPECT_EQ(engine.m_dump_folder, "dumps");
  EXPECT_EQ(CallSlot(x, 6, true), S_OK);
  EXPECT_TRUE(engine.m_dump_skin_map);
  EXPECT_EQ(CallSlot(x, 7, true), S_OK);
  EXPECT_TRUE(engine.m_dump_auto_spot_info);
  EXPECT_EQ(CallSlot(x, 8, true), S_OK);
  EXPECT_TRUE(engine.m_dump_facial_mask);
  // The ratios are limited to 0..1 as they are stored: 2.0 becomes 1, -1.0 becomes 0, and 0.25
  // stays. Each of the three slots writes its own field.
  EXPECT_EQ(CallSlot(x, 9, 2.0f), S_OK);
  EXPECT_EQ(CallSlot(x, 10, -1.0f), S_OK);
  EXPECT_EQ(CallSlot(x, 11, 0.25f), S_OK);
  EXPECT_EQ(engine.m_test_ratio1, 1.0f);
  EXPECT_EQ(engine.m_test_ratio2, 0.0f);
  EXPECT_EQ(engine.m_test_ratio3, 0.25f);
  // The name is the folder, a slash, the given stem, the suffix and ".png". The suffix follows the
  // switch in slot 3, so turning that off below drops "_new" from the next name.
  EXPECT_EQ(engine.DumpFileName("facial_dump1_mask"), "dumps/facial_dump1_mask_new.png");
  EXPECT_EQ(CallSlot(x, 3, false), S_OK);
  EXPECT_EQ(engine.m_dump_suffix, "");
  EXPECT_EQ(engine.DumpFileName("facial_dump2_weight"), "dumps/facial_dump2_weight.png");
  EXPECT_EQ(CallSlot(x, 9, NAN), S_OK);  // neither below 0 nor above 1: stored as it is
  EXPECT_TRUE(std::isnan(engine.m_test_ratio1));
  EXPECT_EQ(CallSlot(x, 5, static_cast<const char*>(nullptr)), S_OK);
  EXPECT_EQ(engine.m_dump_folder, "");
  EXPECT_EQ(CallSlot(x, 12, image, image, &rect, 50), E_FAIL);
  EXPECT_EQ(CallSlot(x, 13, image, image, &rect, 50, true), E_FAIL);
  EXPECT_EQ(CallSlot(x, 14, image, image, &rect), E_FAIL);
  EXPECT_EQ(CallSlot(x, 15, image, mask, image, &rect), E_FAIL);
  EXPECT_EQ(CallSlot(x, 16, image, image, &rect, 50), E_FAIL);
  EXPECT_EQ(CallSlot(x, 17, image, image, &rect, 50, true), E_FAIL);
  EXPECT_EQ(CallSlot(x, 18, image, image, &rect, 50), E_FAIL);
  EXPECT_EQ(CallSlot(x, 19, &w, &h, &stride), E_FAIL);
  EXPECT_EQ(CallSlot(x, 20, &mask, &rect), E_FAIL);
  EXPECT_EQ(CallSlot(x, 21, &image), E_FAIL);
  // Slot 4 left 0 here, so the variable is spoilt again; otherwise the check could not tell
  // whether slot 22 wrote anything.
  state = -1;
  EXPECT_EQ(CallSlot(x, 22, &state), S_OK);  // the collage state: idle
  EXPECT_EQ(state, 0);
  EXPECT_EQ(CallSlot(x, 23, &rect), E_FAIL);
  EXPECT_EQ(CallSlot(x, 24), E_FAIL);

  // 16-bit white into 8 bits and back through slots 25 and 26.
  engutil::QvImagePtr wide(engutil::qvCreateImage({1, 1}, 16, 4));
  engutil::QvImagePtr narrow(engutil::qvCreateImage({1, 1}, 8, 4));
  auto* px = reinterpret_cast<uint16_t*>(wide->imageData);
  for (int c = 0; c < 4; ++c) px[c] = 65535;
  EXPECT_EQ(CallSlot(x, 25, wide.get(), narrow.get()), S_OK);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(narrow->imageData[c], 255);
  EXPECT_EQ(CallSlot(x, 26, narrow.get(), wide.get()), S_OK);
  // The round trip is not exact for colour: white goes down to 255 and comes back as 65532. The
  // fourth channel is treated apart and returns to the full 65535.
  EXPECT_EQ(px[0], 65532);
  EXPECT_EQ(px[3], 65535);
}

// Slot 0 destroys without freeing, slot 1 frees; the second table's entries
// adjust to the object first.
TEST(SkinInterfaces, DestructorSlotsOfBothTables) {
  // Taking the memory separately from the construction lets slot 0 be seen alone: it runs the
  // destructor, and the storage is still ours to free afterwards. It must be freed by this
  // pointer, not by the extension view, which points inside the block.
  void* storage = ::operator new(sizeof(SkinBeautify));
  auto* engine = new (storage) SkinBeautify();
  CallSlot<void>(static_cast<ISkinBeautifyEx*>(engine), 0);
  ::operator delete(storage);

  // Slot 1 destroys and frees in one call, so nothing may delete these objects afterwards. Through
  // the extension view the entry must first get back to the start of the object, since that is the
  // address that was allocated.
  CallSlot<void>(static_cast<ISkinBeautify*>(new SkinBeautify()), 1);
  CallSlot<void>(static_cast<ISkinBeautifyEx*>(new SkinBeautify()), 1);
}

// ---- model loading ----

class SkinModels : public ::testing::Test {
 protected:
  std::string Cascade() {
    const std::string path = m_dir / "Selvan.cade";
    EXPECT_TRUE(facetest::RingModel(0.5f).WriteBinary(path));
    return path;
  }
  std::string Regressor() {
    const std::string path = m_dir / "Faryn.regressor";
    EXPECT_EQ(alignertest::CountedModel({1}).SaveBinary(path.c_str()), 1);
    return path;
  }
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // the path is returned. An existing file of that name is overwritten, which the retry test uses
  // to spoil a cascade it has already loaded.
  std::string Garbage(const std::string& name) {
    const std::string path = m_dir / name;
    std::ofstream(path) << "not a model";
    return path;
  }
  // The state once it leaves 0, or 0 after ten seconds times the run's
  // patience.
  static SB_InternalModelState Settled(SkinBeautify& engine) {
    // The steady clock keeps the deadline independent of changes to the system time. A load that
    // never settles yields 0, so the caller's comparison fails instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + vxtest::Patience(std::chrono::seconds(10));
    SB_InternalModelState state = 0;
    while (std::chrono::steady_clock::now() < end) {
      engine.GetInternalModelState(state);
      if (state != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return state;
  }
  vxtest::TempDir m_dir;
};

TEST_F(SkinModels, GoodFilesLoadAndALaterCallLoadsNothing) {
  SkinBeautify engine;
  SB_InternalModelState state = -1;
  engine.GetInternalModelState(state);
  EXPECT_EQ(state, 0);
  // Both path strings are temporaries that die with this statement while the load continues on its
  // own thread, so the engine must work from its own copy, kept in m_load_param.
  ASSERT_EQ(engine.SetInternalModelPaths(Cascade().c_str(), Regressor().c_str()), S_OK);
  EXPECT_EQ(Settled(engine), 1);
  EXPECT_EQ(engine.m_face_detector.m_bCascadeLoaded, true);
  // Other (unreadable) paths once loaded: answered 0, nothing started.
  EXPECT_EQ(engine.SetInternalModelPaths("/nonexistent/a", "/nonexistent/b"), S_OK);
  // The first call's path is still in place, so the later call returned before storing its
  // arguments.
  EXPECT_EQ(engine.m_load_param.cascadePath, m_dir / "Selvan.cade");
  EXPECT_EQ(Settled(engine), 1);
}

TEST_F(SkinModels, MissingOrNullFilesAreRefusedAtOnce) {
  SkinBeautify engine;
  const std::string cascade = Cascade();
  EXPECT_EQ(engine.SetInternalModelPaths(cascade.c_str(), (m_dir / "none.regressor").c_str()), E_FAIL);
  EXPECT_EQ(engine.SetInternalModelPaths(nullptr, Regressor().c_str()), E_FAIL);
  EXPECT_EQ(engine.SetInternalModelPaths(cascade.c_str(), nullptr), E_FAIL);
  SB_InternalModelState state = -1;
  engine.GetInternalModelState(state);
  // A refused call leaves no trace: the state stays 0 rather than turning to 2, no thread is
  // created and no path is stored.
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(engine.m_load_thread.m_bThreadCreated);
  EXPECT_TRUE(engine.m_load_param.cascadePath.empty());
}

// A failed regressor leaves state 2; the retry reloads only the regressor:
// the cascade file, spoilt in between, is not read again.
TEST_F(SkinModels, RetryAfterAFailedRegressorLoadsOnlyTheRegressor) {
  SkinBeautify engine;
  const std::string cascade = Cascade();
  // S_OK says just that the load was started. The file exists, so the call accepts it; its
  // contents are judged on the loading thread, and the failure shows up in the state.
  ASSERT_EQ(engine.SetInternalModelPaths(cascade.c_str(), Garbage("bad.regressor").c_str()), S_OK);
  EXPECT_EQ(Settled(engine), 2);
  EXPECT_TRUE(engine.m_face_detector.m_bCascadeLoaded);
  Garbage("Selvan.cade");
  ASSERT_EQ(engine.SetInternalModelPaths(cascade.c_str(), Regressor().c_str()), S_OK);
  // Settled returns at the first state other than 0, so this also needs the old 2 to be cleared
  // before the retry call returns. Had the spoilt cascade been read, the state would be 2 again.
  EXPECT_EQ(Settled(engine), 1);
}

TEST_F(SkinModels, UnloadableCascadeFails) {
  SkinBeautify engine;
  ASSERT_EQ(engine.SetInternalModelPaths(Garbage("bad.cade").c_str(), Regressor().c_str()), S_OK);
  EXPECT_EQ(Settled(engine), 2);
  // The regressor file is good, yet it was not loaded: the cascade comes first, and its failure
  // ends the load.
  EXPECT_EQ(engine.m_shape_aligner.m_nModelLoaded, 0);
}

// Destroyed while the models load: the destructor waits for the load, and
// no thread is left behind (the sanitizers see the rest).
TEST_F(SkinModels, DestroyedMidLoadJoinsTheLoader) {
  const std::string cascade = Cascade(), regressor = Regressor();
  for (int i = 0; i < 3; ++i) {
    auto engine = std::make_unique<SkinBeautify>();
    ASSERT_EQ(engine->SetInternalModelPaths(cascade.c_str(), regressor.c_str()), S_OK);
    // There is deliberately no wait for the state here, so the destructor may meet the load at any
    // stage; three rounds give the timing a chance to vary.
    engine.reset();
  }
}

// ---- the worker count and the pool ----

TEST(SkinPool, WorkerCountFollowsTheHost) {
  struct Case {
    int reported;
    int workers;
  };
  // A reported count below 1 still gives one worker; larger counts are taken as they are.
  for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{6, 6}}) {
    auto engine = MakeEngine(c.reported);
    EXPECT_EQ(engine->m_thread_count, c.workers) << c.reported;
  }
  // This host has no entry for the count at all, and it must stay alive while the engine below is
  // constructed.
  fakehost::FakeHost none({});
  SkinBeautify unreadable;
  EXPECT_EQ(unreadable.m_thread_count, 1);
}

TEST(SkinPool, MultiThreadCount) {
  auto engine = MakeEngine(4);
  struct Case {
    int amount, minimum, n;
  };
  // The answer is amount / minimum rounded down, then held between 1 and the worker count: 250 /
  // 100 gives 2, while 1000 / 100 gives 10 and is cut to 4. A minimum of 0 gives 1 and is never
  // divided by.
  for (const Case c : {Case{0, 100, 1}, Case{500, 0, 1}, Case{99, 100, 1}, Case{250, 100, 2}, Case{1000, 100, 4},
                       Case{-5, 1, 1}, Case{1000, 150, 4}, Case{100, 150, 1}, Case{0, 150, 1}, Case{300, 0, 1}})
    EXPECT_EQ(engine->GetMultiThreadCount(c.amount, c.minimum), c.n) << c.amount << " " << c.minimum;
  // With eight workers the cap no longer applies, and the rounding shows: 1000 / 150 is 6.67,
  // giving 6.
  EXPECT_EQ(MakeEngine(8)->GetMultiThreadCount(1000, 150), 6);
}

// A grey row per band task: which slots ran and which were cleared.
TEST(SkinPool, OneTaskRunsOnlyWorkerZero) {
  auto engine = MakeEngine(3);
  std::vector<unsigned char> bgra(4 * 3, 200), grey(3, 0);
  skin::SB_TParam_BGRToGray bands[3];
  for (int i = 0; i < 3; ++i) {
    // Each band is a single pixel with equal channels, so its grey equals the input, 200, and a
    // byte still 0 marks a band that did not run.
    bands[i] = {bgra.data() + 4 * i, 4, grey.data() + i, 1, {1, 1}};
    engine->m_worker_tasks[i].task = skin::kTaskBGRToGray;
    engine->m_worker_tasks[i].param = &bands[i];
  }
  ASSERT_TRUE(engine->DoMultiThreadProcess(1));
  EXPECT_EQ(grey, (std::vector<unsigned char>{200, 0, 0}));
  // A finished task has its param cleared, while the slots beyond the requested count keep theirs
  // even though they were filled.
  EXPECT_EQ(engine->m_worker_tasks[0].param, nullptr);
  EXPECT_EQ(engine->m_worker_tasks[1].param, &bands[1]);
  EXPECT_EQ(engine->m_worker_tasks[2].param, &bands[2]);
}

// A worker whose thread has ended: its band is done on the caller's thread.
TEST(SkinPool, BandOfAStoppedWorkerRunsOnTheCaller) {
  auto engine = MakeEngine(2);
  // The thread ends before the tasks are set, so slot 1 holds work that its own worker can no
  // longer take.
  engine->m_workers[1].CloseThread();
  std::vector<unsigned char> bgra(4 * 2, 90), grey(2, 0);
  skin::SB_TParam_BGRToGray bands[2] = {{bgra.data(), 4, grey.data(), 1, {1, 1}},
                                        {bgra.data() + 4, 4, grey.data() + 1, 1, {1, 1}}};
  for (int i = 0; i < 2; ++i) {
    engine->m_worker_tasks[i].task = skin::kTaskBGRToGray;
    engine->m_worker_tasks[i].param = &bands[i];
  }
  ASSERT_TRUE(engine->DoMultiThreadProcess(2));
  EXPECT_EQ(grey, (std::vector<unsigned char>{90, 90}));
  EXPECT_EQ(engine->m_worker_tasks[1].param, nullptr);
}

TEST(SkinPool, BandBoundaries) {
  struct Case {
    int rows, n;
    std::vector<int> starts;
  };
  for (const Case& c : {Case{301, 3, {0, 100, 200, 301}}, Case{7, 3, {0, 2, 4, 7}}, Case{100, 1, {0, 100}},
                        Case{2000000000, 8, {0, 250000000, 500000000, 750000000, 1000000000, 1250000000,
                                             1500000000, 1750000000, 2000000000}}}) {
    std::vector<int> starts;
    // Boundary i is i * rows / n rounded down, and band i runs from boundary i to boundary i + 1,
    // hence n + 1 values. For 7 rows in 3 bands that is 0, 2, 4, 7, without gap or overlap. With
    // 2000000000 rows the product already passes the 32-bit range at i = 2, so it needs a wider
    // type.
    for (int i = 0; i <= c.n; ++i) starts.push_back(SkinBeautify::BandBoundary(i, c.rows, c.n));
    EXPECT_EQ(starts, c.starts) << c.rows << " / " << c.n;
  }
}

// 1, 3 and 8 workers give the same bytes both ways, and the fourth byte is
// kept.
TEST(SkinPool, BandedConversionIsTheSameForAnyWorkerCount) {
  // 803 rows divide evenly by neither 3 nor 8, so the bands differ in height and a wrong boundary
  // would show up as differing bytes.
  const int width = 7, rows = 803;
  std::vector<unsigned char> src(size_t(width) * 4 * rows);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 37 + i / 11);
  std::vector<std::vector<unsigned char>> results;
  for (int threads : {1, 3, 8}) {
    auto engine = MakeEngine(threads);
    std::vector<unsigned char> ycc(src.size(), 0x7F), back(src.size(), 0x7F);
    ASSERT_EQ(engine->MultiThreadBGRToYCbCr_8u_AC4R(src.data(), width * 4, ycc.data(), width * 4, {width, rows}), 0);
    ASSERT_EQ(engine->MultiThreadYCbCrToBGR_8u_AC4R(ycc.data(), width * 4, back.data(), width * 4, {width, rows}), 0);
    for (size_t i = 3; i < src.size(); i += 4) ASSERT_EQ(ycc[i], 0x7F);
    // Joining both outputs lets one comparison per worker count cover the two directions.
    ycc.insert(ycc.end(), back.begin(), back.end());
    results.push_back(ycc);
    for (int i = 0; i < engine->m_thread_count; ++i) EXPECT_EQ(engine->m_worker_tasks[i].param, nullptr);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
  EXPECT_EQ(skin::SkinBeautify::BGRToYCbCr_8u_AC4R(nullptr, 4, results[0].data(), 4, {1, 1}), -1);
}

// An object whose workers' clones could not all be had loads no models.
TEST_F(SkinModels, AnObjectWithoutItsClonesLoadsNoModels) {
  auto engine = MakeEngine(2);
  // The flag is set by hand, and both files below are good, so the refusal can come from nothing
  // but the flag.
  engine->m_construction_failed = true;
  EXPECT_EQ(engine->SetInternalModelPaths(Cascade().c_str(), Regressor().c_str()), E_FAIL);
  SB_InternalModelState state = -1;
  engine->GetInternalModelState(state);
  EXPECT_EQ(state, 0);
}

// Without workers (what a failed allocation of the set leaves) every job
// runs whole on the calling thread.
TEST(SkinPool, WithoutWorkersJobsRunOnTheCaller) {
  auto engine = MakeEngine(4);
  engine->UnInitWorkThreads();
  engine->m_thread_count = 0;
  EXPECT_EQ(engine->GetMultiThreadCount(1000, 100), 1);
  // False means that no task was run, so a caller has to do the work itself; the conversion below
  // does so and matches the plain single-threaded routine.
  EXPECT_FALSE(engine->DoMultiThreadProcess(1));
  std::vector<unsigned char> src(4 * 400, 200), ycc(4 * 400, 0), expected(4 * 400, 0);
  ASSERT_EQ(engine->MultiThreadBGRToYCbCr_8u_AC4R(src.data(), 4, ycc.data(), 4, {1, 400}), 0);
  ASSERT_EQ(SkinBeautify::BGRToYCbCr_8u_AC4R(src.data(), 4, expected.data(), 4, {1, 400}), 0);
  EXPECT_EQ(ycc, expected);
  EXPECT_EQ(engine->InitWorkThreads(), 0);
}

// Several objects made while others convert: the tables are written once.
TEST(SkinPool, ObjectsMadeWhileOthersConvert) {
  auto engine = MakeEngine(2);
  std::vector<unsigned char> wide(8 * 64, 0x80), narrow(4 * 64);
  // The thread works on wide and narrow by reference, so this thread must leave both alone until
  // the join.
  std::thread converter([&] {
    for (int i = 0; i < 50; ++i)
      SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(wide.data(), narrow.data(), 64, 1, 8 * 64, 4 * 64);
  });
  // These objects are constructed while the conversions may still be running, so their
  // constructors must not disturb what the converter reads.
  for (int i = 0; i < 2; ++i) MakeEngine(1);
  converter.join();
  std::vector<unsigned char> expected(4 * 64);
  SkinBeautify::ConvertProPhotoRGBBGRA64ToSRGBBGRA32(wide.data(), expected.data(), 64, 1, 8 * 64, 4 * 64);
  EXPECT_EQ(narrow, expected);
}

}  // namespace
