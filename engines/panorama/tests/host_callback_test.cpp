// A host that calls back into the engine from its callbacks, which run on
// the engine's job thread: every call that would wait for that job answers
// at once (E_FAIL, the busy answer) and changes nothing, the queries answer
// what the job wrote, and the engine serves the same calls from the host's
// own thread afterwards. UnInitialize and a cancel right after a job starts
// wait for it. A call that waited for its own job would hang: the waits here
// are bounded and end the program with a message instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BurstShotHost.h"
#include "CinemaGraphFixture.h"
#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TurningViews.h"

namespace {

using panorama::PanoramaProcess;

// A job that does not end in this time is taken for one waiting for itself.
constexpr auto kHangLimit = std::chrono::minutes(3);

// Waits on `changed` until `ready`; past kHangLimit a call from a callback
// is taken to wait for its own job, and the program ends with a message.
template <class Ready>
void AwaitOrEnd(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Ready ready) {
  if (changed.wait_for(lock, kHangLimit, ready)) return;
  std::fprintf(stderr, "no notification: a call from a job's callback waits for its own job\n");
  std::fflush(stderr);
  std::_Exit(1);
}

// Notifications kept in order; `hook` runs once, on the thread that
// notifies, before its note is kept. The test sets the hook only while no
// job runs.
class Notes {
 public:
  std::function<void(int32_t)> hook;

  void Take(int32_t code) {
    std::function<void(int32_t)> once;
    once.swap(hook);
    if (once) once(code);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      notes_.push_back(code);
    }
    changed_.notify_all();
  }
  // The notes once `count` have come; the program ends when they do not.
  std::vector<int32_t> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    AwaitOrEnd(changed_, lock, [&] { return notes_.size() >= count; });
    return notes_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int32_t> notes_;
};

int PanoramaNote(void* context, PA_Notify code) {
  static_cast<Notes*>(context)->Take(code);
  return 0;
}

// Views 18 degrees apart of the wide photo, served by path.
struct Views : panoramatest::TurningViewSet {
  explicit Views(int count) : TurningViewSet(panoramatest::kWidePhoto, count, 18.0) {}
  void ServeTo(panotest::StitchHost& host) const {
    for (size_t i = 0; i < Paths().size(); ++i) host.Serve(Paths()[i], Image(i));
  }
};

class PanoramaHostCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!views.Loaded()) GTEST_SKIP() << "the photo " << panoramatest::kWidePhoto << " is not installed";
    views.ServeTo(host);
    ASSERT_TRUE(host.Attach(engine.get()));
    ASSERT_EQ(engine->SetCallbackNotify(&notes, &PanoramaNote), S_OK);
  }
  // Queues the views with the test's short hypothesis counts and stitches.
  void StartStitch() {
    for (const std::string& path : views.Paths()) ASSERT_EQ(engine->AddImage(path.c_str()), S_OK);
    PanoramaProcess& o = panotest::Of(engine);
    o.m_nHypothesisCount = 500;
    o.m_nRetryHypothesisCount = 300;
    ASSERT_EQ(engine->Stitch(), S_OK);
  }
  IPanoramaEx* Ex() {
    void* ex = nullptr;
    EXPECT_EQ(engine->QueryInterface(&IID_PANORAMA_EX, &ex), S_OK);
    return static_cast<IPanoramaEx*>(ex);
  }

  Views views{3};
  panotest::StitchHost host;
  Notes notes;
  panotest::Engine engine = panotest::Make();
};

TEST_F(PanoramaHostCallbacks, CallsFromTheStitchNotificationAnswerAtOnce) {
  IPanoramaEx* ex = Ex();
  ASSERT_NE(ex, nullptr);
  std::vector<uint8_t> pixels(3 * 64 * 64);
  PA_Image target{64, 64, 3, 3 * 64, PA_FORMAT_BGR24, pixels.data()};
  struct Answer {
    const char* call;
    HRESULT result;
  };
  std::vector<Answer> answers;
  int32_t countSeen = -1;
  notes.hook = [&](int32_t) {
    IPanorama* e = engine.get();
    answers = {
        {"AddImage", e->AddImage("another.jpg")},
        {"Stitch", e->Stitch()},
        {"Render", e->Render(0, target)},
        {"Render with a tag", ex->Render(0, target, "folder")},
        {"StartProductionStitch", e->StartProductionStitch()},
        {"EndProductionStitch", e->EndProductionStitch()},
        {"StartIncrementalStitch", e->StartIncrementalStitch()},
        {"UnInitialize", e->UnInitialize()},
        {"Initialize", e->Initialize(&host, &panotest::StitchHost::Buffer, &panotest::StitchHost::Size, &host)},
        {"SetCallbackNotify", e->SetCallbackNotify(nullptr, nullptr)},
        {"InitializeEx", ex->InitializeEx(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"UnInitializeEx", ex->UnInitializeEx()},
    };
    IPanorama* released = e;
    answers.push_back({"ReleasePanoramaObject", panorama::ReleasePanoramaObject(&released)});
    // A query reads what the job wrote.
    e->GetNumberOfPanorama(&countSeen);
  };
  StartStitch();
  ASSERT_EQ(notes.WaitFor(1), (std::vector<int32_t>{PA_THREAD_END_STITCH}));
  for (const Answer& a : answers) EXPECT_EQ(a.result, E_FAIL) << a.call;
  EXPECT_EQ(answers.size(), 13u);
  EXPECT_EQ(countSeen, 1);

  // Nothing changed, and the same calls from the host's thread are served.
  PanoramaProcess& o = panotest::Of(engine);
  o.WaitForJob();
  EXPECT_EQ(o.m_vImagePaths, views.Paths());
  EXPECT_TRUE(o.m_bProductionStarted);
  EXPECT_EQ(o.m_pfnRequestImageBuffer, &panotest::StitchHost::Buffer);
  int32_t count = 0;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  ASSERT_EQ(count, 1);
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetPanoramaImageInfo(0, &info), S_OK);
  pixels.assign(size_t(info.stride) * size_t(info.height), 0);
  target = PA_Image{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, pixels.data()};
  ASSERT_EQ(engine->Render(0, target), S_OK);
  EXPECT_EQ(notes.WaitFor(2)[1], PA_THREAD_END_RENDER);
  o.WaitForJob();
  size_t drawn = 0;
  for (uint8_t v : pixels) drawn += v != 0;
  EXPECT_GT(drawn, pixels.size() / 2);
  EXPECT_EQ(engine->EndProductionStitch(), S_OK);
}

// UnInitialize and a cancel right after the stitch starts return once the
// job has ended: the stitch that UnInitialize waited for kept its
// callbacks and found its panorama; the cancelled one changed mode only
// after it ended.
TEST_F(PanoramaHostCallbacks, UnInitializeAndCancelRightAfterAStitchStartsWaitForIt) {
  StartStitch();
  ASSERT_EQ(engine->UnInitialize(), S_OK);
  ASSERT_EQ(notes.Count(), 1u);
  EXPECT_EQ(notes.WaitFor(1)[0], PA_THREAD_END_STITCH);
  int32_t count = 0;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(panotest::Of(engine).m_pfnRequestImageBuffer, nullptr);

  ASSERT_EQ(engine->EndProductionStitch(), S_OK);
  ASSERT_TRUE(host.Attach(engine.get()));
  ASSERT_EQ(engine->SetCallbackNotify(&notes, &PanoramaNote), S_OK);
  StartStitch();
  ASSERT_EQ(engine->CancelProductionAnalysis(), S_OK);
  ASSERT_EQ(notes.Count(), 2u);
  const int32_t second = notes.WaitFor(2)[1];
  EXPECT_TRUE(second == PA_THREAD_END_CANCEL || second == PA_THREAD_END_STITCH) << second;
  PanoramaProcess& o = panotest::Of(engine);
  EXPECT_EQ(o.m_nMode, panorama::kIncrementalMode);
  EXPECT_EQ(o.m_nHypothesisCount, 800);
}

// The incremental step's notification: a new step, a render, an undo, the
// caller's-thread render and the run's start and end answer at once; the
// step's size and mask are there to be read.
TEST_F(PanoramaHostCallbacks, CallsFromAnIncrementalStepNotificationAnswerAtOnce) {
  ASSERT_EQ(engine->StartIncrementalStitch(), S_OK);
  const auto picture = [](const engutil::QvImage* image) {
    return PA_Image{image->width, image->height, image->channels, image->rowStride, PA_FORMAT_BGR24,
                    image->imageData};
  };
  ASSERT_EQ(engine->AddImageForIncremental(picture(views.Image(0)), nullptr), S_OK);
  ASSERT_EQ(notes.WaitFor(1)[0], PA_THREAD_END_STITCH);
  panotest::Of(engine).WaitForJob();
  PA_ImageInfo first{};
  ASSERT_EQ(engine->GetIncrementalImageInfo(&first), S_OK);
  // The previous panorama the host hands over with the next image.
  std::vector<uint8_t> previous(size_t(first.stride) * size_t(first.height), 0);
  PA_Image previousPicture{first.width, first.height, 3, first.stride, PA_FORMAT_BGR24, previous.data()};
  ASSERT_EQ(engine->RenderIncrementalImage(previousPicture), S_OK);
  ASSERT_EQ(notes.WaitFor(2)[1], PA_THREAD_END_RENDER);
  panotest::Of(engine).WaitForJob();

  std::vector<uint8_t> pixels(3 * 64 * 64);
  PA_Image target{64, 64, 3, 3 * 64, PA_FORMAT_BGR24, pixels.data()};
  std::vector<std::pair<const char*, HRESULT>> refused;
  int rendered = -1;
  HRESULT infoAnswer = E_FAIL, maskAnswer = E_FAIL;
  PA_ImageInfo seen{};
  int32_t maskWidth = 0, maskHeight = 0;
  notes.hook = [&](int32_t) {
    IPanorama* e = engine.get();
    refused = {{"AddImageForIncremental", e->AddImageForIncremental(picture(views.Image(2)), nullptr)},
               {"RenderIncrementalImage", e->RenderIncrementalImage(target)},
               {"UndoIncrementalStitch", e->UndoIncrementalStitch()},
               {"StartIncrementalStitch", e->StartIncrementalStitch()},
               {"EndIncrementalStitch", e->EndIncrementalStitch()}};
    rendered = static_cast<PanoramaProcess*>(e)->GetIncrementalImage(target);
    infoAnswer = e->GetIncrementalImageInfo(&seen);
    maskAnswer = e->GetIncrementalMaskInfo(&maskWidth, &maskHeight);
  };
  ASSERT_EQ(engine->AddImageForIncremental(picture(views.Image(1)), &previousPicture), S_OK);
  ASSERT_EQ(notes.WaitFor(3)[2], PA_THREAD_END_STITCH);
  for (const auto& r : refused) EXPECT_EQ(r.second, E_FAIL) << r.first;
  EXPECT_EQ(refused.size(), 5u);
  EXPECT_EQ(rendered, 0);
  PanoramaProcess& o = panotest::Of(engine);
  o.WaitForJob();
  EXPECT_EQ(o.m_nIncrementalStage, 2);
  PA_ImageInfo info{};
  ASSERT_EQ(engine->GetIncrementalImageInfo(&info), S_OK);
  EXPECT_EQ(infoAnswer, S_OK);
  EXPECT_EQ(seen.width, info.width);
  EXPECT_EQ(seen.height, info.height);
  int32_t w = 0, h = 0;
  EXPECT_EQ(maskAnswer, engine->GetIncrementalMaskInfo(&w, &h));
  EXPECT_EQ(maskWidth, w);
  EXPECT_EQ(maskHeight, h);

  // The engine kept its own copy of the previous panorama: the host's may
  // go once the step has started.
  ASSERT_NE(o.m_pPrevPanorama, nullptr);
  EXPECT_NE(o.m_pPrevPanorama->imageData, previous.data());
  size_t same = 0;
  for (int y = 0; y < first.height; ++y)
    same += std::equal(previous.begin() + int64_t(y) * first.stride,
                       previous.begin() + int64_t(y) * first.stride + 3 * first.width,
                       o.m_pPrevPanorama->imageData + int64_t(y) * o.m_pPrevPanorama->rowStride);
  EXPECT_EQ(same, size_t(first.height));
  previous.assign(previous.size(), 0);
  std::vector<uint8_t>().swap(previous);
  pixels.assign(size_t(info.stride) * size_t(info.height), 0);
  target = PA_Image{info.width, info.height, 3, info.stride, PA_FORMAT_BGR24, pixels.data()};
  ASSERT_EQ(engine->RenderIncrementalImage(target), S_OK);
  EXPECT_EQ(notes.WaitFor(4)[3], PA_THREAD_END_RENDER);
  EXPECT_EQ(engine->EndIncrementalStitch(), S_OK);
}

// ---- burst shot and cinemagraph ----

// The burst-shot host with a hook in its notifications and its progress
// reports (each runs once, on the reporting thread).
struct CallingHost : bstest::Host {
  std::function<void()> onNote;
  std::function<void()> onProgress;  // set only while a stage runs
  std::mutex hooks;

  static void RunOnce(CallingHost& host, std::function<void()>& hook) {
    std::function<void()> once;
    {
      std::lock_guard<std::mutex> lock(host.hooks);
      once.swap(hook);
    }
    if (once) once();
  }
  static int Notify(void* context, int32_t code) {
    CallingHost& host = *static_cast<CallingHost*>(context);
    RunOnce(host, host.onNote);
    return bstest::Host::Notify(context, code);
  }
  static int Progress(void* context, int32_t state, float value) {
    CallingHost& host = *static_cast<CallingHost*>(context);
    RunOnce(host, host.onProgress);
    return bstest::Host::Progress(context, state, value);
  }
  void Set(std::function<void()>& hook, std::function<void()> to) {
    std::lock_guard<std::mutex> lock(hooks);
    hook = std::move(to);
  }
  // The notes once `count` have come; the program ends when they do not.
  std::vector<int32_t> Await(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    AwaitOrEnd(arrived, lock, [&] { return notes.size() >= count; });
    return notes;
  }
};

struct StageCall {
  const char* call;
  HRESULT result;
};

TEST(BurstShotHostCallbacks, CallsFromTheAnalysisCallbacksAnswerAtOnce) {
  CallingHost host;
  host.frames = {{"f0", {100, 80}}, {"f1", {100, 80}}, {"f2", {100, 80}}};
  PanoramaProcess o;
  ASSERT_EQ(o.BSInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &CallingHost::Notify, &host,
                           &CallingHost::Progress),
            S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  bstest::FrameList frames({"f0", "f1", "f2"}, 1, {3, 4, 60, 50});
  std::vector<uint8_t> pixels(size_t(300) * 80);
  Burst_Shot_Render_Data render{100, 80, 24, 300, 0, pixels.data(), 0, 1};
  Burst_Shot_Gif_Render_Data gif{100, 80, 24, 300, 0, pixels.data(), 0, 0};
  std::vector<StageCall> fromNote, fromProgress;
  host.Set(host.onProgress, [&] { fromProgress = {{"BSProcess", o.BSProcess(frames.data)}}; });
  host.Set(host.onNote, [&] {
    Burst_Shot_Gif_Output_Data out{};
    out.show_count = 1;
    out.window = 1;
    fromNote = {{"BSAnalyze", o.BSAnalyze(frames.data)},
                {"BSProcess", o.BSProcess(frames.data)},
                {"BSRender", o.BSRender(render)},
                {"BSGifRender", o.BSGifRender(gif)},
                {"BSGifGetOutputData", o.BSGifGetOutputData(&out)},
                {"BSStartProduction", o.BSStartProduction()},
                {"BSEndProduction", o.BSEndProduction()},
                {"BSUnInitialize", o.BSUnInitialize()},
                {"BSInitialize", o.BSInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host,
                                                &bstest::Host::Notify, &host, &bstest::Host::Progress)}};
  });
  ASSERT_EQ(o.BSAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.Await(1), (std::vector<int32_t>{BS_NOTIFY_END_ANALYZE}));
  o.WaitForJob();
  ASSERT_EQ(fromNote.size(), 9u);
  for (const StageCall& c : fromNote) EXPECT_EQ(c.result, E_FAIL) << c.call;
  ASSERT_EQ(fromProgress.size(), 1u);
  EXPECT_EQ(fromProgress[0].result, E_FAIL);
  // The run and the callbacks stand: the process stage starts from here.
  EXPECT_TRUE(o.m_bBSProductionStarted);
  EXPECT_EQ(o.m_pfnBSNotify, &CallingHost::Notify);
  ASSERT_EQ(o.BSProcess(frames.data), S_OK);
  EXPECT_EQ(host.Await(2)[1], BS_NOTIFY_END_PROCESS);
  EXPECT_EQ(o.BSEndProduction(), S_OK);
}

TEST(CinemaGraphHostCallbacks, CallsFromTheAnalysisNotificationAnswerAtOnce) {
  CallingHost host;
  host.frames = {{"f0", {100, 80}}, {"f1", {100, 80}}, {"f2", {100, 80}}};
  PanoramaProcess o;
  ASSERT_EQ(o.CGInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &CallingHost::Notify, &host,
                           &CallingHost::Progress),
            S_OK);
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  cgtest::FrameList frames({"f0", "f1", "f2"}, 0, 100, 80);
  frames.Fill(20, 20, 40, 30);
  std::vector<uint8_t> pixels(size_t(300) * 80);
  Cinema_Graph_Render_Data render{100, 80, 3, 300, 0, pixels.data(), 0};
  std::vector<StageCall> fromNote;
  host.Set(host.onNote, [&] {
    fromNote = {{"CGAnalyze", o.CGAnalyze(frames.data)},
                {"CGProcess", o.CGProcess(frames.data)},
                {"CGRender", o.CGRender(render)},
                {"CGStartProduction", o.CGStartProduction()},
                {"CGEndProduction", o.CGEndProduction()},
                {"CGUnInitialize", o.CGUnInitialize()}};
  });
  ASSERT_EQ(o.CGAnalyze(frames.data), S_OK);
  const int32_t analysed = host.Await(1)[0];
  o.WaitForJob();
  ASSERT_EQ(fromNote.size(), 6u);
  for (const StageCall& c : fromNote) EXPECT_EQ(c.result, E_FAIL) << c.call;
  EXPECT_TRUE(o.m_bCGProductionStarted);
  EXPECT_TRUE(analysed == CG_NOTIFY_END_ANALYZE || analysed == CG_NOTIFY_END_ANALYZE_FAIL) << analysed;
  // The run stands: a stage starts from the host's thread.
  ASSERT_EQ(o.CGProcess(frames.data), S_OK);
  host.Await(2);
  EXPECT_EQ(o.CGEndProduction(), S_OK);
}

}  // namespace
