// The panorama engine object on its source set: factory, interfaces,
// progress, modes and tuning, the generator, the job thread and the
// matching workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "FailingNew.h"
#include "FakeHost.h"
#include "PanoramaEngineHandle.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::PanoramaProcess;

using panotest::Engine;
using panotest::Make;
using panotest::Of;

// Both calls take the address of the caller's pointer. A null address is refused, but the address
// of a null pointer counts as nothing to release and succeeds. Release also nulls the caller's
// pointer, so a second release through the same variable is harmless.
TEST(PanoramaFactory, CreateAndReleaseResults) {
  EXPECT_EQ(panorama::CreatePanoramaObject(nullptr), E_FAIL);
  EXPECT_EQ(panorama::ReleasePanoramaObject(nullptr), E_FAIL);
  IPanorama* p = nullptr;
  EXPECT_EQ(panorama::ReleasePanoramaObject(&p), S_OK);
  ASSERT_EQ(panorama::CreatePanoramaObject(&p), S_OK);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(panorama::ReleasePanoramaObject(&p), S_OK);
  EXPECT_EQ(p, nullptr);
}

// One subobject answers two ids: the burst shot id and its second version both give the
// IBurstShot2 address. An id matches only when its trailing reserved bytes match too.
TEST(PanoramaFactory, QueryInterfaceAnswersEachSubobject) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  const VxInterfaceId unknown = {0x40AEA10Du, 0x3328, 0x46A8, {0xAB, 0x02, 0x27, 0xE3, 0xFD, 0xA9, 0x7D, 0x43}, 1};
  struct Case {
    const VxInterfaceId* iid;
    void* expected;
  } cases[] = {
      {&IID_PANORAMA, static_cast<IPanorama*>(&o)},
      {&IID_PANORAMA_EX, static_cast<IPanoramaEx*>(&o)},
      {&IID_BURST_SHOT, static_cast<IBurstShot2*>(&o)},
      {&IID_BURST_SHOT2, static_cast<IBurstShot2*>(&o)},
      {&IID_CINEMA_GRAPH, static_cast<ICinemaGraph*>(&o)},
      {&unknown, nullptr},  // differs in the reserved bytes only
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Starts non-null, so the two refused ids pass only if the query itself writes null into the
    // result.
    void* out = &o;
    EXPECT_EQ(e->QueryInterface(c.iid, &out), c.expected ? S_OK : E_FAIL);
    EXPECT_EQ(out, c.expected);
  }
  // IPanorama lies at the start of the object and IPanoramaEx does not. A void pointer to the
  // object therefore cannot be reinterpreted as the extension interface; the query must adjust the
  // address.
  EXPECT_EQ(static_cast<void*>(static_cast<IPanorama*>(&o)), static_cast<void*>(&o));
  EXPECT_NE(static_cast<void*>(static_cast<IPanoramaEx*>(&o)), static_cast<void*>(&o));
  EXPECT_EQ(e->QueryInterface(&IID_PANORAMA, nullptr), E_FAIL);
}

// Every allocation of the construction that can fail: the factory answers
// E_OUTOFMEMORY with the pointer null (and, under ASan, nothing leaks or
// outlives the failed object), or a working object where a part absorbs
// the failure (a worker that could not start); the first count that fails
// nothing gives a working object.
TEST(PanoramaFactory, FailedConstructionAnswersOutOfMemory) {
  // Two workers are fixed here, so the number of allocations does not depend on the machine and
  // the loop below also reaches the start of each worker.
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 2}});
  int refused = 0;
  bool clean = false;
  // Each pass lets the failure strike one step later. The loop ends at the first pass in which
  // nothing failed; 400 is only a cap, and reaching it leaves clean false and fails the check
  // after the loop.
  for (int calls = 0; calls < 400 && !clean; ++calls) {
    // A non-null placeholder, never dereferenced: a null afterwards proves that the failing
    // factory wrote the pointer.
    IPanorama* p = reinterpret_cast<IPanorama*>(&clean);
    failnew::FailAfter(calls);
    const HRESULT hr = panorama::CreatePanoramaObject(&p);
    // The result is read and the injection switched off before any assertion, because the
    // assertions and the release may allocate as well.
    clean = !failnew::Failed();
    failnew::FailNone();
    if (hr == S_OK) {
      ASSERT_NE(p, nullptr) << calls;
      // A worker that could not start lowers the count instead of failing the construction, but at
      // least one must be left.
      EXPECT_GE(static_cast<PanoramaProcess*>(p)->m_nThreadCount, 1) << calls;
      int32_t percent = -1;
      EXPECT_EQ(p->GetCurrentProgress(&percent), S_OK);
      panorama::ReleasePanoramaObject(&p);
    } else {
      EXPECT_FALSE(clean) << calls;
      EXPECT_EQ(hr, E_OUTOFMEMORY) << calls;
      EXPECT_EQ(p, nullptr) << calls;
      ++refused;
    }
  }
  EXPECT_TRUE(clean);
  // Guards against a vacuous pass: if the injection never reached the factory, the first pass
  // would already be clean and no refusal would have been seen.
  EXPECT_GT(refused, 0);
}

TEST(PanoramaObject, ConstructionValues) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  int32_t percent = -1;
  Panorama_State state = BLENDING;
  EXPECT_EQ(e->GetCurrentProgress(&percent), S_OK);
  EXPECT_EQ(e->GetCurrentStatus(&state), S_OK);
  EXPECT_EQ(percent, 0);
  EXPECT_EQ(state, INITIALIZE);
  EXPECT_EQ(o.m_nMode, panorama::kProductionMode);
  EXPECT_EQ(o.m_nMaxMemoryUsage, 2048);
  EXPECT_EQ(o.m_fOutputSizeRatio, 100.0f);

  PanoramaSetting s{};
  // Every byte is given a pattern first. A field the getter skipped would keep 0x5A and differ
  // from the default-constructed setting in the bytewise comparison.
  std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
  EXPECT_EQ(o.GetPanoramaSetting(s), S_OK);
  const PanoramaSetting d;
  EXPECT_EQ(std::memcmp(&s, &d, sizeof s), 0);
  EXPECT_TRUE(s.bMatchRefinement && s.bDumpMatchingOption && !s.bNoStraightening && !s.bSkipVerification);
  EXPECT_EQ(s.nReserved1, 600);
  EXPECT_EQ(s.nHypothesesPerBatch, 2500);
  EXPECT_EQ(s.fMaxInlierDistance, 2.0f);
  EXPECT_EQ(s.fMinLooseInlierRatio, 0.05f);
  EXPECT_EQ(s.nMinInliers, 9);
  EXPECT_EQ(s.nReserved2, 100);
  EXPECT_EQ(s.nReserved3, 2048);

  // Gaussian weights: sum 1, centre largest, symmetric, sigma 6.4.
  double sum = 0.0;
  for (auto& row : o.m_fGaussianWeight)
    for (float w : row) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-5);
  // The table is 45 x 45 with its centre at index 22. Nine columns away the weight falls by exp(-9
  // x 9 / (2 x 6.4 x 6.4)) = exp(-81 / 81.92), about 0.372 of the centre.
  const float centre = o.m_fGaussianWeight[22][22];
  EXPECT_NEAR(o.m_fGaussianWeight[22][22 + 9] / centre, std::exp(-81.0 / 81.92), 1e-5);
  // These two cells mirror each other through the centre: 44 - 0 = 44 and 44 - 3 = 41. Their
  // distances are equal, so the weights must be equal exactly, not just nearly.
  EXPECT_EQ(o.m_fGaussianWeight[0][3], o.m_fGaussianWeight[44][41]);
  EXPECT_EQ(o.m_fGammaTable[0], 0.0f);
  // An entry is (i / 255) to the power 2.2, scaled back to 255. For 128 that is about 0.2195 x
  // 255, close to 56.
  EXPECT_NEAR(o.m_fGammaTable[128], std::pow(128 / 255.0, 2.2) * 255.0, 1e-4);
  EXPECT_NEAR(o.m_fGammaTable[255], 255.0f, 1e-3);

  // Null out-pointers of the getters.
  EXPECT_EQ(e->GetCurrentProgress(nullptr), E_FAIL);
  EXPECT_EQ(e->GetCurrentStatus(nullptr), E_FAIL);
  EXPECT_EQ(e->GetNumberOfPanorama(nullptr), E_FAIL);
  EXPECT_EQ(e->GetOutputRenderRatio(nullptr), E_FAIL);
  float f = 0.0f;
  EXPECT_EQ(o.GetIncrementalTimeCostInfo(&f, nullptr), E_FAIL);
}

TEST(PanoramaObject, ProgressPerState) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  struct Case {
    Panorama_State state;
    int32_t images, progress, adjust, records, total, expected;
  } cases[] = {
      {FEATURE_EXTRACTION, 20, 10, 0, 0, 0, 5},
      {FEATURE_EXTRACTION, 0, 10, 0, 0, 0, 0},
      {FEATURE_EXTRACTION, 20, 40, 0, 0, 0, 10},  // clamped to its state's end
      // 0.1 + 10 x 0.59999996 / 20 is just below 0.4 in single precision.
      {IMAGE_MATCHING, 20, 10, 0, 0, 0, 39},
      {IMAGE_MATCHING, 0, 10, 0, 0, 0, 10},
      {BUNDLE_ADJUSTMENT, 20, 30, 3, 0, 0, 73},
      {STRAIGHTENING, 0, 0, 0, 0, 0, 73},
      {STRAIGHTENING, 0, 1, 0, 0, 0, 75},
      {POST_PROCESSING, 0, 100, 0, 2, 0, 85},
      {BLENDING, 0, 2, 0, 4, 4, 92},
      {BLENDING, 0, 10, 0, 4, 4, 100},
      {BLENDING, 0, 2, 0, 0, 4, 85},
      {BLENDING, 0, 2, 0, 4, 0, 85},  // no total: no division by zero
      {UNINITIALIZE, 20, 10, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The percentage is worked out on each call from the state and these counters, so a case needs
    // no real stitch. Blending, for example, covers 85 to 100: 2 of 4 images give 85 + 15 x 2 / 4
    // = 92.5, which is cut to 92. A zero divisor leaves the percentage at the start of the state's
    // range.
    o.m_eState = c.state;
    o.m_nImageCount = c.images;
    o.m_nProgressCount = c.progress;
    o.m_nAdjustSequenceCount = c.adjust;
    o.m_nRenderingInfoCount = c.records;
    o.m_nBlendImageTotal = c.total;
    int32_t percent = -1;
    EXPECT_EQ(e->GetCurrentProgress(&percent), S_OK);
    EXPECT_EQ(percent, c.expected) << "state " << c.state << " progress " << c.progress;
  }
}

// The mode and its tuning values must change together, otherwise stages would run with the sizes
// and hypothesis counts of the other mode.
void ExpectTuning(const PanoramaProcess& o, const panorama::PanoramaTuning& t, int32_t mode) {
  EXPECT_EQ(o.m_nMode, mode);
  EXPECT_EQ(o.m_nFeatureImageSize, t.nFeatureImageSize);
  EXPECT_EQ(o.m_nMatchingImageSize, t.nMatchingImageSize);
  EXPECT_EQ(o.m_nHypothesisCount, t.nHypothesisCount);
  EXPECT_EQ(o.m_nRetryHypothesisCount, t.nRetryHypothesisCount);
  EXPECT_EQ(o.m_nSearchChecks, t.nSearchChecks);
  EXPECT_EQ(o.m_nSearchChecksFast, t.nSearchChecksFast);
}

TEST(PanoramaObject, ModesCancelAndTuning) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  ExpectTuning(o, {600, 600, 7000, 5000, 64, 16}, 0);

  // Cancelling does two things: it raises the flag that running tasks poll, and it leaves
  // production mode 0 for mode 1 with its smaller tuning.
  EXPECT_EQ(e->CancelProductionAnalysis(), S_OK);
  EXPECT_TRUE(o.IsCancelled());
  ExpectTuning(o, {240, 240, 800, 500, 32, 16}, 1);
  EXPECT_EQ(e->CancelProductionAnalysis(), E_FAIL);  // the first switched modes

  // A run keeps the output ratio and memory budget, and clears the cancel.
  EXPECT_EQ(o.SetOutputImageSizeRatio(40), S_OK);
  EXPECT_EQ(e->SetMaxMemoryUsage(512), S_OK);
  // Leftovers of an earlier run are planted in the counter, the state and the box, so the checks
  // after the start show that it resets them and does not merely find them at their initial
  // values.
  o.m_nProgressCount = 7;
  o.m_eState = BLENDING;
  o.m_roiPanorama = panorama::SphericalROI{-1.0f, 1.0f, -0.5f, 0.5f};  // the previous run's box
  EXPECT_EQ(e->StartProductionStitch(), S_OK);
  EXPECT_EQ(o.m_roiPanorama.fMinTheta, 0.0f);
  EXPECT_EQ(o.m_roiPanorama.fMaxTheta, 0.0f);
  EXPECT_EQ(o.m_roiPanorama.fMinPhi, 0.0f);
  EXPECT_EQ(o.m_roiPanorama.fMaxPhi, 0.0f);
  ExpectTuning(o, {600, 600, 7000, 5000, 64, 16}, 0);
  // A flag left raised would make the tasks of the new run return without doing any work.
  EXPECT_FALSE(o.IsCancelled());
  EXPECT_TRUE(o.m_bProductionStarted);
  EXPECT_EQ(o.m_eState, INITIALIZE);
  EXPECT_EQ(o.m_nProgressCount, 0);
  EXPECT_EQ(o.m_fOutputSizeRatio, 40.0f);
  EXPECT_EQ(o.m_nMaxMemoryUsage, 512);

  EXPECT_EQ(e->EndProductionStitch(), S_OK);
  ExpectTuning(o, {240, 240, 800, 500, 32, 16}, 1);
  EXPECT_FALSE(o.m_bProductionStarted);
  Panorama_State state = BLENDING;
  EXPECT_EQ(e->GetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, UNINITIALIZE);
  // Ending the run already went back to mode 1, so there is no production run left to cancel.
  EXPECT_EQ(e->CancelProductionAnalysis(), E_FAIL);
}

TEST(PanoramaObject, OutputRatioIsClampedAndRounded) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  struct Case {
    int32_t percent, ratio;
  } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {57, 57}, {100, 100}, {250, 100}};
  // Values outside 1 to 100 are clamped, not refused: -5 is stored as 1 and 250 as 100, and the
  // setter still answers S_OK.
  for (const Case& c : cases) {
    EXPECT_EQ(o.SetOutputImageSizeRatio(c.percent), S_OK);
    int32_t ratio = -1;
    EXPECT_EQ(e->GetOutputRenderRatio(&ratio), S_OK);
    EXPECT_EQ(ratio, c.ratio) << c.percent;
  }
  // 14.5 tells the rounding rules apart: truncation and rounding half to even would both give 14.
  o.m_fOutputSizeRatio = 14.5f;  // lowered by a stitch: rounded half away from zero
  int32_t ratio = -1;
  EXPECT_EQ(e->GetOutputRenderRatio(&ratio), S_OK);
  EXPECT_EQ(ratio, 15);
}

TEST(PanoramaObject, SettingsAndCallbacksAreStored) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  PanoramaSetting s;
  // The changed values differ from the defaults checked above (12 against 9, 3.5 against 2.0), so
  // a getter that answered defaults would fail.
  s.bNoBlend = true;
  s.nMinInliers = 12;
  s.fMaxInlierDistance = 3.5f;
  EXPECT_EQ(o.SetPanoramaSetting(s), S_OK);
  PanoramaSetting back{};
  EXPECT_EQ(o.GetPanoramaSetting(back), S_OK);
  EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0);

  // The unary plus turns a lambda without captures into a plain function pointer, which can be
  // stored by the engine and compared with its member below.
  auto buffer = +[](void*, const char*, unsigned char*, int, int, int) { return 1; };
  auto size = +[](void*, const char*, int&, int&) { return 1; };
  int host = 0;
  // The arguments are checked before any is stored: after this refusal the buffer callback is
  // still null.
  EXPECT_EQ(e->Initialize(&host, buffer, size, nullptr), E_FAIL);  // every argument is required
  EXPECT_EQ(o.m_pfnRequestImageBuffer, nullptr);
  EXPECT_EQ(e->Initialize(&host, buffer, size, &host), S_OK);
  EXPECT_EQ(o.m_pfnRequestImageSize, size);
  EXPECT_EQ(e->UnInitialize(), S_OK);
  EXPECT_EQ(o.m_pfnRequestImageBuffer, nullptr);
  EXPECT_EQ(o.m_pImageContext, &host);  // the contexts stay
}

// The object's generator repeats the C library's sequence after its seed,
// and neither another object's run nor rand() itself moves it.
TEST(PanoramaObject, RunsDrawTheLibrarySequenceOfSeed17) {
  Engine a = Make();
  Engine b = Make();
  // The reference numbers are drawn before either object starts, so the comparison does not depend
  // on what happens to the global generator later.
  std::srand(17);
  int expected[8];
  for (int& v : expected) v = std::rand();
  EXPECT_EQ(a->StartProductionStitch(), S_OK);
  // Object a is now one number ahead when b starts. If the two shared a generator, b's start would
  // rewind it and a's later draws would no longer match.
  Of(a).m_random.Next();
  EXPECT_EQ(b->StartProductionStitch(), S_OK);
  std::srand(5);
  (void)std::rand();
  EXPECT_EQ(Of(b).m_random.Next(), expected[0]);
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(Of(a).m_random.Next(), expected[i]);
    EXPECT_EQ(Of(b).m_random.Next(), expected[i]);
  }
}

struct NotifyLog {
  // Atomic because the callback runs during a job while the test thread reads the log.
  std::atomic<int> count{0};
  std::atomic<int> last{-1};
  static int Record(void* context, PA_Notify code) {
    auto* log = static_cast<NotifyLog*>(context);
    // The code is stored before the count rises, so a reader that sees the new count also sees its
    // code.
    log->last = code;
    ++log->count;
    return 0;
  }
};

// Global because the job lambda has no captures and cannot reach the test's locals.
std::atomic<int> g_jobRuns{0};

TEST(PanoramaObject, AThrowingJobNotifiesItsFailureAndTheNextJobRuns) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  NotifyLog log;
  EXPECT_EQ(e->SetCallbackNotify(&log, &NotifyLog::Record), S_OK);
  // The object takes ownership of this image; cleaning up after the failed job empties the list,
  // so the test must not delete it.
  o.m_vImages.push_back(new panorama::ImageInfo());

  g_jobRuns = 0;
  // The exception must be caught on the job thread, since one leaving a thread function ends the
  // process. The second argument is the code the host receives instead.
  EXPECT_EQ(o.StartJob([](PanoramaProcess&) { throw std::bad_alloc(); }, PA_THREAD_END_STITCH_FAIL), S_OK);
  // The image list is not atomic, so it may be read only after the job has ended.
  o.WaitForJob();
  EXPECT_EQ(log.count, 1);
  EXPECT_EQ(log.last, PA_THREAD_END_STITCH_FAIL);
  EXPECT_TRUE(o.m_vImages.empty());  // the failed run was freed

  // This job returns normally and sends its own code, so the failure code given with it must stay
  // unsent: the count goes from 1 to 2, not 3.
  EXPECT_EQ(o.StartJob(
                [](PanoramaProcess& engine) {
                  ++g_jobRuns;
                  engine.Notify(PA_THREAD_END_RENDER);
                },
                PA_THREAD_END_RENDER_FAIL),
            S_OK);
  o.WaitForJob();
  EXPECT_EQ(g_jobRuns, 1);
  EXPECT_EQ(log.count, 2);
  EXPECT_EQ(log.last, PA_THREAD_END_RENDER);

  // No context: the callback is not called.
  EXPECT_EQ(e->SetCallbackNotify(nullptr, &NotifyLog::Record), S_OK);
  o.Notify(PA_THREAD_END_STITCH);
  EXPECT_EQ(log.count, 2);
}

std::atomic<bool> g_jobStarted{false};
std::atomic<bool> g_jobDone{false};

TEST(PanoramaObject, DestructionWaitsForARunningJob) {
  Engine e = Make();
  g_jobStarted = false;
  g_jobDone = false;
  EXPECT_EQ(Of(e).StartJob(
                [](PanoramaProcess&) {
                  g_jobStarted = true;
                  // Keeps the job running while the test thread enters the destructor. One that
                  // did not wait would return with g_jobDone still false.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  g_jobDone = true;
                },
                PA_THREAD_END_STITCH_FAIL),
            S_OK);
  while (!g_jobStarted) std::this_thread::yield();
  // Reached only once the job has begun, so the destructor meets a running job and not one still
  // waiting to start.
  e.reset();
  EXPECT_TRUE(g_jobDone);
}

TEST(PanoramaObject, OneWorkerPerHardwareThread) {
  struct Case {
    std::vector<fakehost::Answer> answers;
    int32_t workers;
  } cases[] = {
      {{{"machdep.cpu.thread_count", 3}}, 3},
      {{}, 1},  // no count: still one worker
  };
  for (const Case& c : cases) {
    // Must exist before the engine is made, because the number of workers is settled during
    // construction.
    fakehost::FakeHost host(c.answers);
    Engine e = Make();
    PanoramaProcess& o = Of(e);
    // Fatal on a mismatch, because the count bounds the index into the worker records below.
    ASSERT_EQ(o.m_nThreadCount, c.workers);
    for (int32_t i = 0; i < o.m_nThreadCount; ++i) {
      EXPECT_EQ(o.m_pWorkerParams[i].nThreadIndex, i);
      EXPECT_EQ(o.m_pWorkerParams[i].pProcess, &o);
      // A null parameter marks a worker without a task.
      EXPECT_EQ(o.m_pWorkerParams[i].pTaskParameter, nullptr);
    }
  }
}

// A counting task: each share adds its items (stride ShareCount()) into its
// own record and into one shared total.
struct CountShare {
  // Shared by all workers and therefore atomic; the other two fields are written only by the
  // worker that owns the record.
  std::atomic<int64_t>* total;
  int64_t own = 0;
  int32_t seenWorker = -1;
};
constexpr int kItems = 1000;
void CountBody(PanoramaProcess& engine, void* param, int32_t worker) {
  auto* share = static_cast<CountShare*>(param);
  share->seenWorker = worker;
  // Worker w takes w, w + n, w + 2n and so on for n shares, so every item is counted exactly once.
  // With 8 workers, worker 1 adds 1, 9, 17 and onwards.
  for (int k = worker; k < kItems; k += engine.ShareCount()) {
    // Tested before the item is added, so a task dispatched after a cancel leaves the total at 0.
    if (engine.IsCancelled()) return;
    share->own += k;
    *share->total += k;
  }
}

TEST(PanoramaDispatch, EveryWorkerCountEqualsTheWholeWork) {
  for (int workers : {1, 8}) {
    fakehost::FakeHost host({{"machdep.cpu.thread_count", workers}});
    Engine e = Make();
    PanoramaProcess& o = Of(e);
    ASSERT_EQ(o.m_nThreadCount, workers);
    o.m_pTaskBodies[panorama::TASK_HOMOGRAPHY_ESTIMATION] = &CountBody;
    for (int round = 0; round < 3; ++round) {  // the workers serve task after task
      std::atomic<int64_t> total{0};
      std::vector<CountShare> shares(workers, CountShare{&total});
      // The last argument is the distance between shares: worker i gets the address i x
      // sizeof(CountShare) past the first. The array therefore needs one record per worker.
      EXPECT_TRUE(o.DispatchTask(panorama::TASK_HOMOGRAPHY_ESTIMATION, shares.data(), sizeof(CountShare)));
      // The sum of 0 to 999, 1000 x 999 / 2 = 499500. A skipped or repeated share would change it.
      EXPECT_EQ(total, int64_t{kItems} * (kItems - 1) / 2) << workers;
      for (int i = 0; i < workers; ++i) {
        EXPECT_EQ(shares[i].seenWorker, i);
        EXPECT_EQ(o.m_pWorkerParams[i].pTaskParameter, nullptr);  // cleared after the task
      }
    }
    // Already cancelled: every worker completes, no work is done.
    o.SetCancel(true);
    std::atomic<int64_t> total{0};
    std::vector<CountShare> shares(workers, CountShare{&total});
    EXPECT_TRUE(o.DispatchTask(panorama::TASK_HOMOGRAPHY_ESTIMATION, shares.data(), sizeof(CountShare)));
    EXPECT_EQ(total, 0);
  }
}

TEST(PanoramaDispatch, UnknownKindsAndFailingShares) {
  fakehost::FakeHost host({{"machdep.cpu.thread_count", 4}});
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  std::atomic<int64_t> total{0};
  CountShare shared{&total};
  // Numbers outside the table and a kind without a body count as finished work: the dispatch
  // answers true and no worker touches the share. The step of 0 would hand all workers the same
  // record.
  for (int32_t kind : {7, -1, int32_t{panorama::TASK_MAPPING_BY_RADIANCE}}) {  // the last has no body yet
    EXPECT_TRUE(o.DispatchTask(kind, &shared, 0)) << kind;
  }
  EXPECT_EQ(total, 0);
  EXPECT_EQ(shared.seenWorker, -1);

  // Worker 2 throws: every worker still completes, and the stage sees it.
  o.m_pTaskBodies[panorama::TASK_PICK_INLIERS] = [](PanoramaProcess&, void*, int32_t worker) {
    if (worker == 2) throw std::bad_alloc();
  };
  // An allocation failure in a worker is carried over and thrown again on the dispatching thread,
  // where the stage can handle it.
  EXPECT_THROW(o.DispatchTask(panorama::TASK_PICK_INLIERS, nullptr, 0), std::bad_alloc);
  o.m_pTaskBodies[panorama::TASK_PICK_INLIERS] = [](PanoramaProcess&, void*, int32_t worker) {
    if (worker == 1) throw 5;
  };
  // An exception of another type is not rethrown; it is reported only by the false result.
  EXPECT_FALSE(o.DispatchTask(panorama::TASK_PICK_INLIERS, nullptr, 0));
  // The workers go on serving after a failed task.
  o.m_pTaskBodies[panorama::TASK_HOMOGRAPHY_ESTIMATION] = &CountBody;
  // The total is still 0 here, as the earlier dispatches never ran the counting body, so the full
  // sum can be expected exactly.
  std::vector<CountShare> shares(4, CountShare{&total});
  EXPECT_TRUE(o.DispatchTask(panorama::TASK_HOMOGRAPHY_ESTIMATION, shares.data(), sizeof(CountShare)));
  EXPECT_EQ(total, int64_t{kItems} * (kItems - 1) / 2);
}

// With no worker running (none could be started) the caller runs the one
// share itself, so no dispatch waits for a thread that does not exist.
TEST(PanoramaDispatch, WithoutWorkersTheCallerRunsTheWork) {
  Engine e = Make();
  PanoramaProcess& o = Of(e);
  o.m_pTaskBodies[panorama::TASK_HOMOGRAPHY_ESTIMATION] = &CountBody;
  const int32_t running = o.m_nThreadCount;
  // With no workers ShareCount() must still answer 1: CountBody steps by it, and a step of 0 would
  // never end. Up to the line that restores the count only EXPECT may be used, because a failing
  // ASSERT would return early.
  o.m_nThreadCount = 0;
  std::atomic<int64_t> total{0};
  CountShare share{&total};
  EXPECT_TRUE(o.DispatchTask(panorama::TASK_HOMOGRAPHY_ESTIMATION, &share, sizeof share));
  EXPECT_EQ(total, int64_t{kItems} * (kItems - 1) / 2);
  EXPECT_EQ(share.seenWorker, 0);
  o.m_nThreadCount = running;  // so that the destructor joins them
}

}  // namespace
