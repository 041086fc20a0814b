// The cinemagraph production frame on the engine's source set with a fake
// host (frames of one ramp picture): callbacks, the run, the frame-list and
// mask check, the stage worker's notifications and cancel, the run ended
// during its analysis, the process stage's output record and the render
// requests that are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BurstShotHost.h"
#include "CinemaGraphFixture.h"
#include "panorama/engine/PanoramaProcess.h"

namespace {

using panorama::PanoramaProcess;

class CinemaGraphFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    host.frames = {{"f0", {100, 80}}, {"f1", {100, 80}}, {"f2", {100, 80}}, {"narrow", {99, 80}}};
  }
  HRESULT Initialize() {
    return o.CGInitialize(&host, &bstest::Host::Pixels, &bstest::Host::Size, &host, &bstest::Host::Notify, &host,
                          &bstest::Host::Progress);
  }

  bstest::Host host;
  PanoramaProcess o;
};

TEST_F(CinemaGraphFrame, EveryCallbackIsRequiredAndTheRunNeedsOne) {
  void* c = &host;
  for (int missing = 0; missing < 7; ++missing) {
    EXPECT_EQ(o.CGInitialize(missing == 0 ? nullptr : c, missing == 1 ? nullptr : &bstest::Host::Pixels,
                             missing == 2 ? nullptr : &bstest::Host::Size, missing == 3 ? nullptr : c,
                             missing == 4 ? nullptr : &bstest::Host::Notify, missing == 5 ? nullptr : c,
                             missing == 6 ? nullptr : &bstest::Host::Progress),
              E_POINTER)
        << missing;
  }
  EXPECT_EQ(o.m_pCGUserData, nullptr);
  EXPECT_EQ(o.CGStartProduction(), E_FAIL);
  EXPECT_EQ(o.CGEndProduction(), E_FAIL);
  cgtest::FrameList frames({"f0", "f1"}, 0, 100, 80);
  EXPECT_EQ(o.CGAnalyze(frames.data), E_FAIL);
  EXPECT_EQ(o.CGProcess(frames.data), E_FAIL);

  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.m_vecCGProgress.size(), 5u);
  EXPECT_EQ(o.CGAnalyze(frames.data), E_FAIL);  // no production yet
  EXPECT_EQ(o.CGUnInitialize(), S_OK);
  EXPECT_EQ(o.CGStartProduction(), E_FAIL);
  EXPECT_TRUE(host.Notes().empty());
  EXPECT_EQ(host.sizeRequests, 0);
}

TEST_F(CinemaGraphFrame, TheRunReportsItsStartAndEndsIdle) {
  float progress = -1.0f;
  int32_t state = -1;
  Cinema_Graph_Output_Data output{-1, -1, -1, -1, -1};
  EXPECT_EQ(o.CGGetOutputData(&output), S_OK);  // no process stage yet: zeros
  EXPECT_EQ(output.width, 0);
  EXPECT_EQ(output.bpp, 0);
  EXPECT_EQ(output.stride, 0);
  // A null argument is answered as such (0x80004003), not as a wrong state.
  EXPECT_EQ(o.CGGetOutputData(nullptr), E_POINTER);
  EXPECT_EQ(o.CGGetCurrentStatus(nullptr), E_POINTER);
  EXPECT_EQ(o.CGGetCurrentProgress(static_cast<float*>(nullptr)), E_POINTER);
  ASSERT_EQ(Initialize(), S_OK);
  o.CGCancel();
  o.m_random.Seed(3);
  o.m_bIdentityAlignment = true;  // as a burst-shot run may leave it
  o.m_rcBaseObject = engutil::QvRect{1, 2, 3, 4};
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  EXPECT_FALSE(o.IsCancelled());
  EXPECT_FALSE(o.m_bIdentityAlignment);
  EXPECT_EQ(o.m_rcBaseObject.width, 0);
  EXPECT_EQ(o.m_random.Next(), engutil::RandCompatible(17).Next());
  EXPECT_EQ(o.m_nHypothesisCount, 7000);
  EXPECT_EQ(o.m_nRetryHypothesisCount, 5000);
  EXPECT_EQ(host.Progressed(), (std::vector<std::pair<int32_t, float>>{{CG_START_PRODUCTION, 0.1f}}));
  EXPECT_EQ(o.CGGetCurrentProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.1f);
  EXPECT_EQ(o.CGGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, CG_START_PRODUCTION);
  EXPECT_EQ(o.CGEndProduction(), S_OK);
  EXPECT_EQ(o.CGGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, CG_IDLE);
  EXPECT_EQ(o.CGGetCurrentProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.0f);
  EXPECT_TRUE(host.Notes().empty());
}

// Refused lists and masks start no stage and leave no path behind, so the
// host may send a corrected list in the same run.
TEST_F(CinemaGraphFrame, FrameListsAndMasksThatAreRefused) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  struct Case {
    const char* name;
    std::vector<std::string> frames;
    int32_t baseIndex;
    int32_t maskWidth, maskHeight, maskStride;
    bool noMask, noMaskPixels;
  } cases[] = {
      {"no frame", {}, 0, 100, 80, 100, false, false},
      {"base index -1", {"f0", "f1"}, -1, 100, 80, 100, false, false},
      {"base index = count", {"f0", "f1"}, 2, 100, 80, 100, false, false},
      {"no mask", {"f0", "f1"}, 0, 100, 80, 100, true, false},
      {"third frame one pixel narrower", {"f0", "f1", "narrow"}, 0, 100, 80, 100, false, false},
      {"unknown frame", {"f0", "f1", "missing"}, 1, 100, 80, 100, false, false},
      {"unknown base frame", {"f0", "missing"}, 1, 100, 80, 100, false, false},
      {"mask one pixel narrower", {"f0", "f1", "f2"}, 0, 99, 80, 100, false, false},
      {"mask one row short", {"f0", "f1", "f2"}, 0, 100, 79, 100, false, false},
      {"mask stride below its width", {"f0", "f1", "f2"}, 0, 100, 80, 99, false, false},
      {"mask without pixels", {"f0", "f1", "f2"}, 0, 100, 80, 100, false, true},
  };
  for (const Case& c : cases) {
    cgtest::FrameList frames(c.frames, c.baseIndex, 100, 80);
    frames.mask.width = c.maskWidth;
    frames.mask.height = c.maskHeight;
    frames.mask.stride = c.maskStride;
    if (c.noMaskPixels) frames.mask.p_pixels = nullptr;
    if (c.noMask) frames.data.p_mask = nullptr;
    EXPECT_EQ(o.CGAnalyze(frames.data), E_INVALIDARG) << c.name;
    EXPECT_TRUE(o.m_vImagePaths.empty()) << c.name;
    EXPECT_EQ(o.m_pCGProcessData, nullptr) << c.name;
  }
  EXPECT_TRUE(host.Notes().empty());

  // The fake host's frames are one picture: taken and aligned. A second
  // list in the same run is refused while the run holds the first's frames.
  cgtest::FrameList frames({"f0", "f1", "f2"}, 1, 100, 80);
  ASSERT_EQ(o.CGAnalyze(frames.data), S_OK);
  EXPECT_EQ(o.m_pCGProcessData, &frames.data);
  EXPECT_EQ(o.m_nWorkWidth, 100);
  EXPECT_EQ(o.m_nWorkHeight, 80);
  EXPECT_EQ(host.WaitForNotes(1), std::vector<int32_t>{CG_NOTIFY_END_ANALYZE});
  EXPECT_EQ(o.m_vImages.size(), 3u);
  cgtest::FrameList again({"f0", "f1"}, 0, 100, 80);
  EXPECT_EQ(o.CGAnalyze(again.data), E_FAIL);
  EXPECT_EQ(o.m_pCGProcessData, &frames.data);
  EXPECT_EQ(o.CGEndProduction(), S_OK);
  EXPECT_TRUE(o.m_vImages.empty());
  EXPECT_EQ(host.Notes().size(), 1u);
}

TEST_F(CinemaGraphFrame, ACancelWhileIdleIsTakenByTheNextStageAlone) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  cgtest::FrameList frames({"f0", "f1"}, 0, 100, 80);
  EXPECT_EQ(o.CGCancel(), S_OK);
  ASSERT_EQ(o.CGProcess(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), std::vector<int32_t>{CG_NOTIFY_END_CANCEL});
  Cinema_Graph_Output_Data output{};
  EXPECT_EQ(o.CGGetOutputData(&output), S_OK);
  EXPECT_EQ(output.bpp, 0);  // the cancelled stage did not run

  // The process stage describes the frames' picture: rows of 3 x width bytes
  // raised to a multiple of 16. It keeps the state and reports no progress.
  o.m_nWorkWidth = 1001;
  o.m_nWorkHeight = 7;
  ASSERT_EQ(o.CGProcess(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(2).back(), CG_NOTIFY_END_PROCESS);
  ASSERT_EQ(o.CGGetOutputData(&output), S_OK);
  EXPECT_EQ(output.width, 1001);
  EXPECT_EQ(output.height, 7);
  EXPECT_EQ(output.reserved, 0);
  EXPECT_EQ(output.bpp, 3);
  EXPECT_EQ(output.stride, 3008);
  int32_t state = -1;
  EXPECT_EQ(o.CGGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, CG_START_PRODUCTION);
  EXPECT_EQ(host.Progressed().size(), 1u);

  // A cancelled analysis keeps the list it took: a second one is refused.
  EXPECT_EQ(o.CGCancel(), S_OK);
  ASSERT_EQ(o.CGAnalyze(frames.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(3).back(), CG_NOTIFY_END_CANCEL);
  EXPECT_EQ(o.CGAnalyze(frames.data), E_FAIL);
  EXPECT_EQ(o.CGEndProduction(), S_OK);
  EXPECT_TRUE(o.m_vImagePaths.empty());
  EXPECT_EQ(o.m_pCGProcessData, nullptr);
  EXPECT_EQ(host.Notes().size(), 3u);
}

// A host whose second frame comes only once the run is being ended: the
// end raises the cancel flag, the analysis stops at its next frame, the
// host hears the cancel, and the run is released.
struct EndingHost {
  bstest::Host host;
  PanoramaProcess* engine = nullptr;
  static int Pixels(void* context, const char* path, unsigned char* buffer, int width, int height, int stride) {
    EndingHost& self = *static_cast<EndingHost*>(context);
    if (std::string(path) == "f1") {
      while (!self.engine->IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return bstest::Host::Pixels(&self.host, path, buffer, width, height, stride);
  }
  static int Size(void* context, const char* path, int& width, int& height) {
    return bstest::Host::Size(&static_cast<EndingHost*>(context)->host, path, width, height);
  }
};

TEST_F(CinemaGraphFrame, EndingTheRunDuringTheAnalysisCancelsIt) {
  EndingHost ending;
  ending.host.frames = host.frames;
  ending.engine = &o;
  ASSERT_EQ(o.CGInitialize(&ending, &EndingHost::Pixels, &EndingHost::Size, &host, &bstest::Host::Notify, &host,
                           &bstest::Host::Progress),
            S_OK);
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  cgtest::FrameList frames({"f0", "f1", "f2"}, 0, 100, 80);
  ASSERT_EQ(o.CGAnalyze(frames.data), S_OK);
  EXPECT_EQ(o.CGEndProduction(), S_OK);
  EXPECT_EQ(host.Notes(), std::vector<int32_t>{CG_NOTIFY_END_CANCEL});
  EXPECT_TRUE(o.m_vImages.empty());
  EXPECT_TRUE(o.m_vImagePaths.empty());
  int32_t state = -1;
  float progress = -1.0f;
  EXPECT_EQ(o.CGGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, CG_IDLE);
  EXPECT_EQ(o.CGGetCurrentProgress(&progress), S_OK);
  EXPECT_EQ(progress, 0.0f);
}

// The render writes the whole picture through p_data: a request that cannot
// hold it is refused at the call; one that can, with no frames analysed,
// fails at its stage and leaves the buffer as it was.
TEST_F(CinemaGraphFrame, RenderRequestsThatCannotHoldThePictureAreRefused) {
  ASSERT_EQ(Initialize(), S_OK);
  Cinema_Graph_Output_Data described{40, 10, 0, 3, 128};
  cgtest::RenderTarget target(described, 0);
  EXPECT_EQ(o.CGRender(target.data), E_FAIL);  // no production
  ASSERT_EQ(o.CGStartProduction(), S_OK);
  o.m_nWorkWidth = 40;
  o.m_nWorkHeight = 10;
  struct Case {
    const char* name;
    Cinema_Graph_Render_Data request;
  } cases[] = {
      {"no buffer", {40, 10, 3, 128, 0, nullptr, 0}},
      {"four channels", {40, 10, 4, 160, 0, target.bytes.data(), 0}},
      {"one column short", {39, 10, 3, 128, 0, target.bytes.data(), 0}},
      {"one row short", {40, 9, 3, 128, 0, target.bytes.data(), 0}},
      {"stride below 3 x width", {40, 10, 3, 119, 0, target.bytes.data(), 0}},
  };
  for (Case& c : cases) EXPECT_EQ(o.CGRender(c.request), E_FAIL) << c.name;
  EXPECT_TRUE(host.Notes().empty());

  ASSERT_EQ(o.CGRender(target.data), S_OK);
  EXPECT_EQ(host.WaitForNotes(1), std::vector<int32_t>{CG_NOTIFY_END_RENDER_FAIL});
  EXPECT_EQ(host.Progressed().back(), (std::pair<int32_t, float>{CG_OBJECT_BLENDING, 1.0f}));
  EXPECT_EQ(target.bytes, std::vector<uint8_t>(target.bytes.size(), 7));
  int32_t state = -1;
  EXPECT_EQ(o.CGGetCurrentStatus(&state), S_OK);
  EXPECT_EQ(state, CG_OBJECT_BLENDING);
  EXPECT_EQ(o.CGEndProduction(), S_OK);
}

// Pixel copies: rows of width x channels bytes between strides, for one,
// three and four channels only.
TEST(CinemaGraphCopy, RowsOfOneThreeOrFourChannels) {
  const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int channels : {1, 2, 3, 4, 5}) {
    std::vector<uint8_t> target(12, 0);
    const bool copied = panorama::ippi_copy_image(source.data(), 8, target.data(), 6, 1, 2, channels);
    EXPECT_EQ(copied, channels == 1 || channels == 3 || channels == 4) << channels;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) {
        const uint8_t expected = copied && x < channels ? source[size_t(y * 8 + x)] : 0;
        EXPECT_EQ(target[size_t(y * 6 + x)], expected) << channels << " at " << x << ", " << y;
      }
  }
}

}  // namespace
