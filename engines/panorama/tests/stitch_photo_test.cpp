// The batch stitch on photos through the engine's slots: three views of a
// wide photo by a turning camera become one panorama, the same twice; with
// verification skipped no pair and no panorama; a large source gets its
// working size.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PanoramaEngineHandle.h"
#include "StitchHost.h"
#include "TurningViews.h"

namespace {

using panorama::PanoramaProcess;

// Views 18 degrees apart, served by path.
struct Views : panoramatest::TurningViewSet {
  explicit Views(int count) : TurningViewSet(panoramatest::kWidePhoto, count, 18.0) {}
  void ServeTo(panotest::StitchHost& host) const {
    for (size_t i = 0; i < Paths().size(); ++i) host.Serve(Paths()[i], Image(i));
  }
};

// What a render state holds that the next stitch must repeat.
struct Snapshot {
  float renderScale, outputScale;
  panorama::PanoramaSizeInfo panorama, output;
  bool memory;
  std::vector<int> order;
  std::vector<float> extents, gains;
  bool operator==(const Snapshot& o) const {
    auto same = [](const panorama::PanoramaSizeInfo& a, const panorama::PanoramaSizeInfo& b) {
      return a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.nOffsetX == b.nOffsetX && a.nOffsetY == b.nOffsetY;
    };
    return renderScale == o.renderScale && outputScale == o.outputScale && same(panorama, o.panorama) &&
           same(output, o.output) && memory == o.memory && order == o.order && extents == o.extents &&
           gains == o.gains;
  }
};

Snapshot Take(const PanoramaProcess::PanoramaRenderState& state) {
  Snapshot s{state.fRenderScale, state.fOutputScale, state.sizePanorama, state.sizeOutput, state.bMemoryEnough,
             {}, {}, {}};
  for (const panorama::ImageRenderingInfo& r : state.vecRenderInfo) {
    s.order.push_back(r.nImageIndex);
    s.extents.insert(s.extents.end(), {r.sphericalROI.fMinTheta, r.sphericalROI.fMaxTheta, r.sphericalROI.fMinPhi,
                                       r.sphericalROI.fMaxPhi});
    s.gains.push_back(r.fGain);
  }
  return s;
}

// Queues the paths, keeps the test's hypothesis counts short (the run's
// opening sets the batch ones) and stitches.
void Stitch(IPanorama* engine, panotest::StitchHost& host, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ASSERT_EQ(engine->AddImage(path.c_str()), S_OK);
  PanoramaProcess& o = *static_cast<PanoramaProcess*>(engine);
  o.m_nHypothesisCount = 500;
  o.m_nRetryHypothesisCount = 300;
  ASSERT_EQ(engine->Stitch(), S_OK);
  EXPECT_EQ(host.WaitForEnd(), PA_THREAD_END_STITCH);
  o.WaitForJob();
}

// Three views, not six: the run twice stays short under the address
// sanitizer.
TEST(PanoramaStitchPhoto, ThreeViewsOfATurningCameraAreOnePanoramaAndTheSameTwice) {
  const Views views(3);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  views.ServeTo(host);
  ASSERT_TRUE(host.Attach(engine.get()));

  std::vector<Snapshot> runs;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Stitch(engine.get(), host, views.Paths());
    int32_t count = -1;
    ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(o.m_vecRenderState.size(), 1u);
    const PanoramaProcess::PanoramaRenderState& state = *o.m_vecRenderState[0];
    EXPECT_EQ(state.vecRenderInfo.size(), 3u);
    EXPECT_TRUE(state.bMemoryEnough);
    // Full-size working images: the output is the working canvas, some
    // 36 + 38 degrees wide at about a focal length per radian, and as high
    // as one level view's middle column spans.
    EXPECT_FALSE(o.m_bOutputScaled);
    EXPECT_EQ(state.fOutputScale, state.fRenderScale);
    const double s = state.fRenderScale;
    EXPECT_NEAR(state.sizeOutput.nWidth, 1.30 * s, 0.1 * s);
    EXPECT_NEAR(state.sizeOutput.nHeight, 2.0 * std::atan(95.5 / s) * s, 6.0);
    int32_t ratio = 0;
    ASSERT_EQ(engine->GetOutputRenderRatio(&ratio), S_OK);
    EXPECT_EQ(ratio, 100);
    ASSERT_EQ(o.m_vPickedSequences.size(), 1u);
    EXPECT_EQ(o.m_vPickedSequences[0], std::vector<bool>(3, true));
    for (const panorama::ImageInfo* image : o.m_vImages) EXPECT_TRUE(image->vecFeatures.empty());
    runs.push_back(Take(state));
    ASSERT_EQ(engine->EndProductionStitch(), S_OK);  // the next path opens a new run
  }
  EXPECT_TRUE(runs[0] == runs[1]);
}

TEST(PanoramaStitchPhoto, SkippedVerificationAcceptsNoPair) {
  const Views views(2);
  ASSERT_TRUE(views.Loaded());
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  PanoramaSetting setting;
  setting.bSkipVerification = true;
  ASSERT_EQ(o.SetPanoramaSetting(setting), S_OK);
  panotest::StitchHost host;
  views.ServeTo(host);
  ASSERT_TRUE(host.Attach(engine.get()));
  Stitch(engine.get(), host, views.Paths());
  EXPECT_TRUE(o.m_vVerifiedMatchings.empty());
  int32_t count = -1;
  ASSERT_EQ(engine->GetNumberOfPanorama(&count), S_OK);
  EXPECT_EQ(count, 0);
}

TEST(PanoramaStitchPhoto, ALargeSourceIsWorkedOnAtSixHundredPixelsShortSide) {
  panotest::Engine engine = panotest::Make();
  PanoramaProcess& o = panotest::Of(engine);
  panotest::StitchHost host;
  host.Serve("large.jpg", 4000, 3000);
  host.Serve("small.jpg", 500, 400);
  ASSERT_TRUE(host.Attach(engine.get()));
  Stitch(engine.get(), host, {"large.jpg", "small.jpg"});
  ASSERT_EQ(o.m_vImages.size(), 2u);
  EXPECT_EQ(o.m_vImages[0]->nWidth, 4000);
  EXPECT_EQ(o.m_vImages[0]->nScaledWidth, 800);
  EXPECT_EQ(o.m_vImages[0]->nScaledHeight, 600);
  EXPECT_EQ(o.m_vImages[1]->nScaledWidth, 500);
  EXPECT_EQ(o.m_vImages[1]->nScaledHeight, 400);
  EXPECT_FLOAT_EQ(o.m_vImages[0]->fMeanLightness, 128.0f);  // the plain grey's
}

}  // namespace
