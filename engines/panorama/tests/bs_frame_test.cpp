// The host's image requests and the burst-shot production frame on the
// engine's source set: callback choice, the image request and its
// refusals, source validity, lightness statistics; the burst-shot
// callbacks, run, frame-list check, stage worker, cancel and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "BurstShotHost.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::PanoramaProcess;

// ---- host image requests ----

int g_sizeCalls[3];
void* g_sizeContext = nullptr;

template <int Set>
int SizeOf(void* context, const char*, int& w, int& h) {
  ++g_sizeCalls[Set];
  g_sizeContext = context;
  w = 4;
  h = 2;
  return 1;
}

TEST(PanoramaHostImages, TheFirstRegisteredSetAnswersEachRequest) {
  PanoramaProcess o;
  int cinemagraph = 0, burst = 0, panorama = 0;
  int w = 0, h = 0;
  EXPECT_EQ(o.RequestImageSize("a", w, h), 0);  // no set
  std::fill(std::begin(g_sizeCalls), std::end(g_sizeCalls), 0);
  o.m_pCGUserData = &cinemagraph;
  o.m_pfnCGRequestImageSize = &SizeOf<2>;
  EXPECT_EQ(o.RequestImageSize("a", w, h), 1);
  EXPECT_EQ(g_sizeContext, &cinemagraph);
  EXPECT_EQ(w, 4);
  o.m_pBSUserData = &burst;
  o.m_pfnBSRequestImageSize = &SizeOf<1>;
  EXPECT_EQ(o.RequestImageSize("a", w, h), 1);
  EXPECT_EQ(g_sizeContext, &burst);
  o.m_pImageContext = &panorama;
  o.m_pfnRequestImageSize = &SizeOf<0>;
  EXPECT_EQ(o.RequestImageSize("a", w, h), 1);
  EXPECT_EQ(g_sizeContext, &panorama);
  EXPECT_EQ(g_sizeCalls[0] + g_sizeCalls[1] + g_sizeCalls[2], 3);

  // A size callback and no buffer callback in any set: no image is left.
  engutil::QvImage* image = engutil::qvCreateImage({1, 1}, 8, 3);
  EXPECT_EQ(o.RequestImage("a", image), 0);
  EXPECT_EQ(image, nullptr);

  // The buffer callback of the burst-shot set serves the panorama's size.
  bstest::Host host;
  host.frames["a"] = {4, 2};
  o.m_pfnBSRequestImageBuffer = &bstest::Host::Pixels;
  o.m_pBSUserData = &host;
  ASSERT_EQ(o.RequestImage("a", image), 1);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->imageData[image->rowStride + 5], 6);  // row 1, sample 5
  // The host refuses the buffer: the image is released.
  host.frames.clear();
  EXPECT_EQ(o.RequestImage("a", image), 0);
  EXPECT_EQ(image, nullptr);
}

// The batch fetch needs both panorama callbacks; a delivered image is
// handed on (the record step answers false until it lands) and released.
TEST(PanoramaHostImages, TheBatchFetchTakesThePanoramaSetOnly) {
  PanoramaProcess o;
  bstest::Host host;
  host.frames["a"] = {6, 4};
  int index = -1;
  o.m_pBSUserData = &host;
  o.m_pfnBSRequestImageSize = &bstest::Host::Size;
  o.m_pfnBSRequestImageBuffer = &bstest::Host::Pixels;
  EXPECT_EQ(o.AddImageForStitch("a", index), 0);
  EXPECT_EQ(host.sizeRequests, 0);
  o.m_fImageFetchTime = -1.0f;
  ASSERT_EQ(o.Initialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host), S_OK);
  EXPECT_EQ(o.AddImageForStitch("unknown", index), 0);
  EXPECT_EQ(o.m_fImageFetchTime, -1.0f);  // nothing was loaded
  EXPECT_EQ(o.AddImageForStitch("a", index), 0);
  EXPECT_GE(o.m_fImageFetchTime, 0.0f);
  EXPECT_TRUE(o.m_vImages.empty());
}

TEST(PanoramaHostImages, AnImageThatCannotBeAllocatedIsAFailedRequest) {
  PanoramaProcess o;
  bstest::Host host;
  host.frames["huge"] = {1 << 30, 1 << 30};  // rows of 3 GiB: no image header holds them
  o.m_pImageContext = &host;
  o.m_pfnRequestImageSize = &bstest::Host::Size;
  o.m_pfnRequestImageBuffer = &bstest::Host::Pixels;
  engutil::QvImage* image = nullptr;
  EXPECT_EQ(o.RequestImage("huge", image), 0);
  EXPECT_EQ(image, nullptr);
}

TEST(PanoramaHostImages, SourceValidity) {
  unsigned char pixel = 0;
  struct Case {
    int32_t width, height, channel, stride, format;
    bool hasPixels, valid;
  } cases[] = {
      {100, 50, 3, 600, 2, true, true},  {100, 50, 3, 599, 2, true, false}, {100, 50, 3, 300, 0, true, true},
      {100, 50, 3, 299, 1, true, false}, {100, 50, 3, 600, 5, true, false}, {100, 50, 3, 600, -1, true, false},
      {100, 50, 3, 600, 0, false, false}, {0, 50, 3, 600, 0, true, false},  {100, 0, 3, 600, 0, true, false},
      // A negative channel count would let any stride pass.
      {100, 50, -3, 0, 0, true, false},
      // 2^30 x 3 samples wraps in 32 bits; in 64 bits no stride suffices.
      {1 << 30, 1, 3, 0x7FFFFFFF, 0, true, false},
  };
  for (const Case& c : cases) {
    const PA_Image image{c.width, c.height, c.channel, c.stride, c.format, c.hasPixels ? &pixel : nullptr};
    EXPECT_EQ(PanoramaProcess::IsSourceImageValid(image), c.valid)
        << c.width << " x " << c.height << " stride " << c.stride << " format " << c.format;
  }
}

TEST(PanoramaHostImages, LightnessStatistics) {
  panorama::ImageInfo info;
  engutil::QvImage* image = engutil::qvCreateImage({1, 1}, 8, 3);
  std::memset(image->imageData, 0, 3);
  PanoramaProcess::ComputeImageStatistic(image, info);
  EXPECT_EQ(info.fMeanLightness, 0.0f);
  EXPECT_EQ(info.fBrightRatio, 0.0f);
  EXPECT_EQ(info.fDarkRatio, 1.0f);
  engutil::qvReleaseImage(&image);

  // Lightness (max + min) / 2 of each pixel whatever the channel order:
  // 255, (240 + 240) / 2 = 240 (bright), (200 + 0) / 2 = 100, (30 + 0) / 2 = 15 (dark).
  image = engutil::qvCreateImage({2, 2}, 8, 3);
  const unsigned char rows[2][6] = {{255, 255, 255, 240, 240, 240}, {0, 100, 200, 30, 0, 0}};
  for (int y = 0; y < 2; ++y) std::memcpy(image->imageData + y * image->rowStride, rows[y], 6);
  PanoramaProcess::ComputeImageStatistic(image, info);
  EXPECT_FLOAT_EQ(info.fMeanLightness, (255.0f + 240.0f + 100.0f + 15.0f) / 4.0f);
  EXPECT_EQ(info.fBrightRatio, 0.5f);
  EXPECT_EQ(info.fDarkRatio, 0.25f);
  engutil::qvReleaseImage(&image);

  // An odd sum truncates: (31 + 0) / 2 = 15, (41 + 0) / 2 = 20 (not dark).
  image = engutil::qvCreateImage({2, 1}, 8, 3);
  const unsigned char odd[6] = {0, 31, 0, 41, 0, 0};
  std::memcpy(image->imageData, odd, 6);
  PanoramaProcess::ComputeImageStatistic(image, info);
  EXPECT_FLOAT_EQ(info.fMeanLightness, 17.5f);
  EXPECT_EQ(info.fDarkRatio, 0.5f);
  engutil::qvReleaseImage(&image);

  // The mean is the sum times 1 / n in single precision: greys 1, 2, 2 give
  // 5 x (1 / 3) = 1.66666675, one step above the rounded quotient 5 / 3.
  image = engutil::qvCreateImage({3, 1}, 8, 3);
  const unsigned char greys[9] = {1, 1, 1, 2, 2, 2, 2, 2, 2};
  std::memcpy(image->imageData, greys, 9);
  PanoramaProcess::ComputeImageStatistic(image, info);
  EXPECT_EQ(info.fMeanLightness, 5.0f * (1.0f / 3.0f));
  engutil::qvReleaseImage(&image);
}

TEST(PanoramaHostImages, ClearingTheSequenceKeepsTheImagesOfOtherLists) {
  PanoramaProcess o;
  ASSERT_EQ(o.StartProductionStitch(), S_OK);
  o.m_vImages.push_back(new panorama::ImageInfo(0, 8, 8, false, 600));
  o.m_vSequenceImages.push_back(o.m_vImages[0]);
  o.m_vRegisteredImageCopies.push_back(new panorama::ImageInfo(*o.m_vImages[0]));
  o.ClearSequenceData();
  EXPECT_TRUE(o.m_vSequenceImages.empty());
  EXPECT_TRUE(o.m_vRegisteredImageCopies.empty());  // deleted (the leak checker sees it)
  ASSERT_EQ(o.m_vImages.size(), 1u);
  EXPECT_EQ(o.m_vImages[0]->nWidth, 8);
  EXPECT_EQ(o.EndProductionStitch(), S_OK);
  EXPECT_TRUE(o.m_vImages.empty());
}

TEST(PanoramaHostImages, ClearingThePostprocessInfoDropsTheTargetHeaderAndRecords) {
  PanoramaProcess o;
  unsigned char pixels[2 * 3 * 2] = {};
  PA_Image target{2, 2, 3, 6, PA_FORMAT_BGR24, pixels};
  o.m_pPanoramaImage = PanoramaProcess::WrapHostPicture(target);
  ASSERT_NE(o.m_pPanoramaImage, nullptr);
  o.m_vecRenderInfo.resize(2);
  o.ClearPostprocessInfo();
  EXPECT_EQ(o.m_pPanoramaImage, nullptr);  // the header only: the leak checker sees the rest
  EXPECT_TRUE(o.m_vecRenderInfo.empty());
  o.ClearPostprocessInfo();  // nothing left to clear
  EXPECT_EQ(o.m_pPanoramaImage, nullptr);
}

// ---- the burst-shot frame ----

// An engine whose stages the test supplies.
class StagedEngine : public PanoramaProcess {
 public:
  bool Succeeds() { ++runs; return true; }
  bool Fails() { ++runs; return false; }
  bool RunsOutOfMemory() { ++runs; throw std::bad_alloc(); }
  bool Throws() { ++runs; throw std::runtime_error("stage"); }
  // Waits until the test releases it, then succeeds.
  bool WaitsThenSucceeds() {
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [this] { return released; });
    ++runs;
    return true;
  }
  void CleansUp() { ++cleanUps; }

  HRESULT Start(bool (StagedEngine::*stage)(), bool withCleanUp = true) {
    return StartBurstShotStage(static_cast<Stage>(stage), BS_NOTIFY_END_PROCESS, BS_NOTIFY_END_PROCESS_FAIL,
                               withCleanUp ? static_cast<CleanUp>(&StagedEngine::CleansUp) : nullptr);
  }

  using Stage = panorama::ThreadBurstShotWorkerParam::Stage;
  using CleanUp = panorama::ThreadBurstShotWorkerParam::CleanUp;
  std::atomic<int> runs{0};
  std::atomic<int> cleanUps{0};
  std::mutex gate;
  std::condition_variable gateChanged;
  bool entered = false;   // guarded by gate
  bool released = false;  // guarded by gate
};

class BurstShotFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    host.frames = {{"f0", {100, 100}}, {"f1", {100, 100}}, {"f2", {100, 100}}, {"odd", {100, 99}}};
  }
  HRESULT Initialize() {
    return o.BSInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &bstest::Host::Notify, &host,
                          &bstest::Host::Progress);
  }

  bstest::Host host;
  StagedEngine o;
};

TEST_F(BurstShotFrame, EveryCallbackIsRequired) {
  void* c = &host;
  for (int missing = 0; missing < 7; ++missing) {
    EXPECT_EQ(o.BSInitialize(missing == 0 ? nullptr : c, missing == 1 ? nullptr : &bstest::Host::Pixels,
                             missing == 2 ? nullptr : &bstest::Host::Size, missing == 3 ? nullptr : c,
                             missing == 4 ? nullptr : &bstest::Host::Notify, missing == 5 ? nullptr : c,
                             missing == 6 ? nullptr : &bstest::Host::Progress),
              E_POINTER)
        << missing;
  }
  EXPECT_EQ(o.BSStartProduction(), E_FAIL);
  EXPECT_EQ(o.BSEndProduction(), E_FAIL);
  EXPECT_TRUE(o.m_vecBSProgress.empty());
  EXPECT_FALSE(o.m_pBSSoftMasking);

  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.m_vecBSProgress.size(), 7u);
  EXPECT_TRUE(o.m_pBSSoftMasking);  // the process stage's matting
  ASSERT_EQ(Initialize(), S_OK);  // rows are appended again
  EXPECT_EQ(o.m_vecBSProgress.size(), 14u);
  EXPECT_EQ(o.BSUnInitialize(), S_OK);
  EXPECT_FALSE(o.m_pBSSoftMasking);
  EXPECT_EQ(o.BSStartProduction(), E_FAIL);
}

TEST_F(BurstShotFrame, TheRunReportsItsStartAndEndsIdle) {
  float progress = -1.0f;
  int32_t state = -1;
  EXPECT_EQ(o.BSGetCurrentProgress(&progress), S_OK);  // idle: no row
  EXPECT_EQ(progress, 0.0f);
  ASSERT_EQ(Initialize(), S_OK);
  o.BSCancel();
  o.m_random.Seed(3);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  EXPECT_FALSE(o.IsCancelled());
  EXPECT_EQ(o.m_random.Next(), engutil::RandCompatible(17).Next());
  EXPECT_EQ(host.Progressed(), (std::vector<std::pair<int32_t, float>>{{BS_START_PRODUCTION, 0.1f}}));
  EXPECT_EQ(o.BSGetCurrentProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.1f);
  EXPECT_EQ(o.BSGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, BS_START_PRODUCTION);
  EXPECT_EQ(o.BSEndProduction(), S_OK);
  EXPECT_EQ(o.BSGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, BS_IDLE);
  EXPECT_EQ(o.BSGetCurrentProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.0f);
  EXPECT_TRUE(host.Notes().empty());
}

TEST_F(BurstShotFrame, ProgressStepsLandOnTheRowsEnd) {
  ASSERT_EQ(Initialize(), S_OK);
  panorama::BSProgressElement* row = o.BSGetProgressElement(BS_FEATURE_MATCHING);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row, &o.m_vecBSProgress[2]);
  o.SetBurstShotState(BS_FEATURE_MATCHING);
  o.BSInitializeProgressBar(row, 3);
  for (int i = 0; i < 3; ++i) o.BSPlusOneLevelProgressBar(row);
  const auto reports = host.Progressed();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_FLOAT_EQ(reports[0].second, 0.5f + 0.2f / 3.0f);
  EXPECT_EQ(reports[2], (std::pair<int32_t, float>{BS_FEATURE_MATCHING, 0.5f + (0.7f - 0.5f)}));
  EXPECT_EQ(o.BSGetProgressElement(BS_IDLE), nullptr);
  EXPECT_EQ(o.BSGetProgressElement(BS_END_PRODUCTION), nullptr);
}

TEST_F(BurstShotFrame, FrameListsThatAreRefused) {
  ASSERT_EQ(Initialize(), S_OK);
  bstest::FrameList frames({"f0", "f1", "f2"}, 0, {0, 0, 50, 50});
  EXPECT_EQ(o.BSAnalyze(frames.data), E_FAIL);  // no run
  ASSERT_EQ(o.BSStartProduction(), S_OK);

  struct Case {
    const char* name;
    std::vector<std::string> frames;
    int32_t baseIndex;
    Burst_Shot_Rect subject;
  } cases[] = {
      {"base index = count", {"f0", "f1", "f2"}, 3, {0, 0, 50, 50}},
      {"negative base index", {"f0", "f1"}, -1, {0, 0, 50, 50}},
      {"zero-width subject", {"f0", "f1"}, 0, {0, 0, 0, 50}},
      {"negative-height subject", {"f0", "f1"}, 0, {0, 0, 50, -5}},
      {"a frame of another size", {"f0", "f1", "odd", "f2"}, 0, {0, 0, 50, 50}},
      {"an unknown frame", {"f0", "nowhere"}, 0, {0, 0, 50, 50}},
      {"an unknown base frame", {"nowhere", "f0"}, 0, {0, 0, 50, 50}},
      {"subject over 95 %", {"f0", "f1"}, 0, {0, 0, 100, 96}},
      // 65536 x 65536 is 0 in 32 bits.
      {"subject sides whose product wraps", {"f0", "f1"}, 0, {0, 0, 65536, 65536}},
  };
  for (const Case& c : cases) {
    bstest::FrameList list(c.frames, c.baseIndex, c.subject);
    EXPECT_EQ(o.BSAnalyze(list.data), E_INVALIDARG) << c.name;
    EXPECT_TRUE(o.m_vImagePaths.empty()) << c.name;  // a later list in the run is taken
  }
  bstest::FrameList empty({"f0"}, 0, {0, 0, 10, 10});
  empty.data.image_count = 0;
  EXPECT_EQ(o.BSAnalyze(empty.data), E_INVALIDARG);
  empty.data.image_count = 1;
  empty.data.p_objects = nullptr;
  EXPECT_EQ(o.BSAnalyze(empty.data), E_INVALIDARG);

  EXPECT_EQ(o.BSEndProduction(), S_OK);  // joins any stage: none was started
  EXPECT_TRUE(host.Notes().empty());
}

// An accepted list starts the analyze stage, which ends with its success
// note and keeps the run for the process stage. The ramp frames are alike,
// so only the base frame shows a subject: the others' records go, and the
// base's subject, clipped to the frame, is written into its entry.
TEST_F(BurstShotFrame, AnAcceptedListStartsTheAnalyzeStage) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  bstest::FrameList frames({"f0", "f1", "f2"}, 1, {3, 4, 100, 95});
  ASSERT_EQ(o.BSAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_ANALYZE}));
  EXPECT_EQ(o.m_nBaseIndex, 1);
  EXPECT_EQ(o.m_nWorkWidth, 100);
  EXPECT_EQ(o.m_rcBaseObject.height, 95);
  EXPECT_EQ(o.m_pBSProcessData, &frames.data);
  o.WaitForJob();
  ASSERT_EQ(o.m_vecSegmentationData.size(), 1u);
  EXPECT_EQ(o.m_vecSegmentationData[0].nFrameId, o.m_nBaseFrameId);
  const Burst_Shot_Object_Info& entry = frames.objects[1];
  EXPECT_EQ(entry.selected, 1);
  EXPECT_EQ(entry.x, 3);
  EXPECT_EQ(entry.y, 4);
  EXPECT_EQ(entry.width, 97);
  EXPECT_EQ(entry.height, 95);
  EXPECT_EQ(frames.objects[0].selected, 0);
  EXPECT_EQ(o.BSProcess(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(2).back(), BS_NOTIFY_END_PROCESS);
  EXPECT_EQ(o.BSEndProduction(), S_OK);
  EXPECT_EQ(o.m_pBSProcessData, nullptr);
}

TEST_F(BurstShotFrame, ACancelBeforeTheStageSkipsItAndASecondListIsRefused) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  EXPECT_EQ(o.BSCancel(), S_OK);
  bstest::FrameList frames({"f0", "f1"}, 0, {0, 0, 10, 10});
  ASSERT_EQ(o.BSAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_CANCEL}));
  o.WaitForJob();
  EXPECT_FALSE(o.IsCancelled());
  EXPECT_EQ(o.m_vImagePaths.size(), 2u);  // the stage and its clean-up were skipped
  // The run holds frames: a second list would outgrow the host's entries.
  bstest::FrameList more({"f0", "f1", "f2"}, 0, {0, 0, 10, 10});
  EXPECT_EQ(o.BSAnalyze(more.data), E_FAIL);
  ASSERT_EQ(o.BSEndProduction(), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  ASSERT_EQ(o.BSAnalyze(more.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(2)[1], BS_NOTIFY_END_ANALYZE);
}

TEST_F(BurstShotFrame, EachStageOutcomeHasItsOneNotification) {
  ASSERT_EQ(Initialize(), S_OK);
  struct Case {
    const char* name;
    bool (StagedEngine::*stage)();
    bool withCleanUp;
    int32_t note;
    int cleanUps;
  } cases[] = {
      {"success", &StagedEngine::Succeeds, true, BS_NOTIFY_END_PROCESS, 0},
      {"failure", &StagedEngine::Fails, true, BS_NOTIFY_END_PROCESS_FAIL, 1},
      {"failure without clean-up", &StagedEngine::Fails, false, BS_NOTIFY_END_PROCESS_FAIL, 0},
      {"out of memory", &StagedEngine::RunsOutOfMemory, true, BS_NOTIFY_OUT_OF_MEMORY, 1},
      {"another exception", &StagedEngine::Throws, true, BS_NOTIFY_END_PROCESS_FAIL, 1},
  };
  size_t expected = 0;
  for (const Case& c : cases) {
    o.cleanUps = 0;
    o.runs = 0;
    ASSERT_EQ(o.Start(c.stage, c.withCleanUp), S_OK) << c.name;
    const auto notes = host.WaitForNotes(++expected);
    ASSERT_EQ(notes.size(), expected) << c.name;
    EXPECT_EQ(notes.back(), c.note) << c.name;
    o.WaitForJob();
    EXPECT_EQ(o.runs, 1) << c.name;
    EXPECT_EQ(o.cleanUps, c.cleanUps) << c.name;
  }
}

// A cancel while a stage is about to succeed: exactly one notification, the
// cancel, and the next stage runs normally.
TEST_F(BurstShotFrame, ACancelDuringAStageWinsOverItsSuccess) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.Start(&StagedEngine::WaitsThenSucceeds), S_OK);
  {
    std::unique_lock<std::mutex> lock(o.gate);
    o.gateChanged.wait(lock, [this] { return o.entered; });
  }
  EXPECT_EQ(o.BSCancel(), S_OK);
  {
    std::lock_guard<std::mutex> lock(o.gate);
    o.released = true;
  }
  o.gateChanged.notify_all();
  o.WaitForJob();
  EXPECT_EQ(host.Notes(), (std::vector<int32_t>{BS_NOTIFY_END_CANCEL}));
  EXPECT_EQ(o.cleanUps, 0);  // the stage succeeded: nothing to undo
  ASSERT_EQ(o.Start(&StagedEngine::Succeeds), S_OK);
  EXPECT_EQ(host.WaitForNotes(2), (std::vector<int32_t>{BS_NOTIFY_END_CANCEL, BS_NOTIFY_END_PROCESS}));
}

TEST_F(BurstShotFrame, WithoutANotifyCallbackTheStageStillEnds) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.Start(&StagedEngine::Succeeds), S_OK);
  EXPECT_EQ(o.BSUnInitialize(), S_OK);  // waits for the stage, which notified first
  EXPECT_EQ(host.Notes().size(), 1u);
  ASSERT_EQ(o.Start(&StagedEngine::Succeeds), S_OK);
  o.WaitForJob();
  EXPECT_EQ(o.runs, 2);
  EXPECT_EQ(host.Notes().size(), 1u);
}

TEST_F(BurstShotFrame, OutputRecordsAndTheAnimatedFrameCount) {
  o.m_outputData = Burst_Shot_Output_Data{30, 20, 0, 3, 96};
  Burst_Shot_Output_Data out{};
  EXPECT_EQ(o.BSGetOutputData(&out), S_OK);  // no state check
  EXPECT_EQ(out.stride, 96);
  Burst_Shot_Gif_Output_Data gif{};
  std::memset(gif.unused, 0xA5, sizeof gif.unused);
  gif.show_count = 5;
  gif.window = 3;
  EXPECT_EQ(o.BSGifGetOutputData(&gif), S_OK);
  EXPECT_EQ(gif.frame_count, 7);
  EXPECT_EQ(gif.width, 30);
  EXPECT_EQ(gif.stride, 96);
  EXPECT_EQ(gif.unused[15], 0xA5);
  EXPECT_EQ(o.m_nGifWindow, 3);

  std::vector<unsigned char> pixels(20 * 96);
  Burst_Shot_Render_Data render{30, 20, 3, 96, 0, pixels.data(), 2, 4};
  EXPECT_EQ(o.BSRender(render), E_FAIL);  // no run
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.BSStartProduction(), S_OK);
  ASSERT_EQ(o.BSRender(render), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), (std::vector<int32_t>{BS_NOTIFY_END_RENDER_FAIL}));  // no process stage yet
  EXPECT_EQ(o.m_nBlendingMode, 2);
  EXPECT_EQ(o.m_nShowCount, 4);
  Burst_Shot_Gif_Render_Data frame{30, 20, 3, 96, 0, pixels.data(), 1, 6};
  ASSERT_EQ(o.BSGifRender(frame), S_OK);
  EXPECT_EQ(host.WaitForNotes(2)[1], BS_NOTIFY_END_RENDER_FAIL);
  EXPECT_EQ(o.m_nGifFrameIndex, 6);
  EXPECT_EQ(o.BSEndProduction(), S_OK);
}

}  // namespace
